#pragma once

// WarningMemory: a bus slave standing in for an address region that software must not
// use. Every access that reaches it may print a warning naming the region, and each
// direction may abort instead of completing; a completed read returns `read_data`, a
// completed write is discarded.

#include <cstdint>
#include <string>

#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Bus/Transactions/TxResult.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Debug/BasicTargetInfo.h"

namespace WarningMemory_NS {

class WarningMemory : public fab::Component
{
public:
    WarningMemory(const std::string& name, fab::SimulationContext* context, const fab::Params& params);

    // Debug accesses behave as the plain ones, message and abort included.
    pv::Tx_Result read(pv::ReadTransaction tx);
    pv::Tx_Result write(pv::WriteTransaction tx);

private:
    bool warn_on_reads;
    bool warn_on_writes;
    bool abort_on_reads;
    bool abort_on_writes;
    uint64_t read_data;
    std::string warning;
    pv::Bus pvbus;
    pv::Device device;
};

class WarningMemory_Factory : public fab::PLComponentFactory
{
public:
    class TargetDescription : public BasicTargetInfo
    {
    public:
        void targetData() override;
    };
    // Built on first use, destroyed at process exit.
    static TargetDescription& bti();

    WarningMemory_Factory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
};

}  // namespace WarningMemory_NS

// A new factory with one reference, the caller's.
WarningMemory_NS::WarningMemory_Factory* WarningMemory_GetFactory();
