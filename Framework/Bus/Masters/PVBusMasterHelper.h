#pragma once

// The master-port helper: a bus port that a component issuing bus accesses embeds and
// publishes. init builds a bus master component whose output reaches this port, takes a
// random-context generator from it and forwards reads and writes to it; snoop requests
// arriving at the port go to the component's callback interface, prefixed with the
// component's identifier for the port.

#include <cstdint>
#include <string>

#include "Framework/Bus/Coherency/ACE.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Masters/RandomContextTransactionGenerator.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace fab {
class Component;
class ComponentBase;
}  // namespace fab

namespace pv {

class pvbusmaster_t : public Bus
{
public:
    // Snoop callbacks of the owning component.
    class device_if
    {
    public:
        virtual ~device_if() = default;
        virtual void aceSnoopRequest(uint32_t id, ACE::SnoopRequest* request) = 0;
        virtual void debugACESnoopRequest(uint32_t id, ACE::SnoopRequest* request) = 0;
    };

    pvbusmaster_t();
    ~pvbusmaster_t() override;
    pvbusmaster_t(const pvbusmaster_t&) = delete;
    pvbusmaster_t& operator=(const pvbusmaster_t&) = delete;

    // Builds the bus master "<name>[<id>].pvbusmaster", a child of `parent` when one is
    // given (owned by the helper otherwise), wires it to this port and takes its
    // generator. Without `device` no snoop callback is bound.
    void init(uint32_t id, const std::string& name, fab::Component* parent, device_if* device);

    virtual void setNumberOfChannels(uint32_t count);
    virtual Tx_Result read(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                           RandomContextTransactionGenerator::buffer_t* buffer);
    // Works on a copy of the record, so the caller's stays unchanged.
    virtual Tx_Result write(const TransactionAttributes* attributes, ACE::Payload* ace, uint64_t address,
                            const RandomContextTransactionGenerator::buffer_t* buffer);

private:
    TransactionMasterControl control_;
    RandomContextTransactionGenerator* generator_ = nullptr;
    uint32_t id_ = 0;
    device_if* device_ = nullptr;
    fab::ComponentBase* ownedMaster_ = nullptr;
};

}  // namespace pv
