#pragma once

// The firewall: a controller and 32 firewall components, each a pass-through on its own
// pair of bus ports. Traffic into element n of pvbus_component_s passes a bus logger and
// a bus mapper, whose remap decision is component n's, and leaves at element n of
// pvbus_component_m. The controller and every component are programmed through
// pvbus_program_iface: a 2 MiB window of 32 frames of 64 KiB, frame 0 shared by the
// controller and component 0. Only 32-bit aligned accesses reach the registers; anything
// else, and any write no register accepts, raises component 0's configuration access
// error and, while the controller's error response is on, a bus abort.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "Components/firewall/FirewallComponent.h"
#include "Components/firewall/FirewallController.h"
#include "Components/firewall/FirewallParameters.h"
#include "Framework/Bus/Transactions/PVBus.h"
#include "Framework/Bus/Slaves/PVDevice.h"
#include "Framework/Bus/Transactions/Transaction.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Components/Trace/FABTraceSource.h"
#include "Framework/Scheduling/Signal.h"

namespace fab {
class Params;
}

namespace Firewall_ns {

class Firewall_VESK;

// The texts of one trace source: its name, its description and its fields' names and
// descriptions, in field order.
struct FirewallTraceText
{
    const char* name;
    const char* description;
    const char* fields[6];
};

template <typename... Fields>
class FirewallTraceSource : public trace_source_t<void(Fields...)>
{
public:
    explicit FirewallTraceSource(const FirewallTraceText& text) : text(text) {}
    void init() override
    {
        this->nameIfUnnamed(text.name, text.description);
        describe(std::make_index_sequence<2 * sizeof...(Fields)>());
    }

private:
    template <std::size_t... Index>
    void describe(std::index_sequence<Index...>)
    {
        this->describe_fields(text.fields[Index]...);
    }

    const FirewallTraceText& text;
};

// OFFSET, NSECURE (true for a non-secure access) and DATA, or the field orders below.
using registerRead_t = FirewallTraceSource<uint64_t, bool, uint32_t>;
using readInReset_t = FirewallTraceSource<uint64_t, bool>;
using ignoredRead_t = FirewallTraceSource<uint64_t, bool>;
using readFromWriteOnlyRegister_t = FirewallTraceSource<uint64_t, bool>;
using registerWrite_t = FirewallTraceSource<uint64_t, bool, uint32_t>;
using writeInReset_t = FirewallTraceSource<uint64_t, uint32_t, bool>;
using ignoredWrite_t = FirewallTraceSource<uint64_t, uint32_t, bool>;
using writeToReadOnlyRegister_t = FirewallTraceSource<uint64_t, uint32_t, bool>;
using unalignedAccessRegister_t = FirewallTraceSource<uint64_t, bool, bool>;  // OFFSET, WRITE, NSECURE
using initialised_t = FirewallTraceSource<>;
using resetting_t = FirewallTraceSource<>;

// The firewall's trace sources. Those that nothing fires are there for tools to
// subscribe to.
struct FirewallTrace
{
    FirewallTrace();

    // In the order tools see them registered.
    std::array<std::pair<trace_source_details::base*, fab::EventSourceBase*>, 11> inRegistrationOrder();

    registerRead_t registerRead;
    readInReset_t readInReset;
    ignoredRead_t ignoredRead;
    readFromWriteOnlyRegister_t readFromWriteOnlyRegister;
    registerWrite_t registerWrite;
    writeInReset_t writeInReset;
    ignoredWrite_t ignoredWrite;
    writeToReadOnlyRegister_t writeToReadOnlyRegister;
    unalignedAccessRegister_t unalignedAccessRegister;
    initialised_t initialised;
    resetting_t resetting;
};

class Firewall : public fab::Component
{
public:
    static constexpr uint32_t ProgrammingWindowSize = 0x200000;

    Firewall(const std::string& name, fab::SimulationContext* context, const fab::Params& params);
    ~Firewall() override;

    // A register access by offset in the programming window: false when no frame holds
    // the offset (a read) or no register accepts the write.
    bool readReg(uint32_t offset, bool secure, uint32_t* value);
    bool writeReg(uint32_t offset, bool secure, uint32_t value);

    // The programming device port's behaviours.
    pv::Tx_Result readMemoryMappedReg(pv::ReadTransaction transaction);
    pv::Tx_Result writeMemoryMappedReg(pv::WriteTransaction transaction);
    pv::Tx_Result debugRead(pv::ReadTransaction transaction);
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction);

    // The behaviours of reset_signal and lockdown.
    void setValueReset(fab::Signal::State state);
    void setLockStatus(fab::Signal::State state);

    FirewallComponent_ns::FirewallComponent& getComponent(unsigned n) { return components[n]; }
    FirewallController_ns::FirewallController& getController() { return controller; }
    Firewall_VESK* getDebugView() const { return debug_view.get(); }

private:
    void publishPorts();
    void buildProgrammingInterface();
    void buildComponent(unsigned n, const fab::Params& params);
    void register_trace_sources();
    // Width and alignment; a misshapen access raises the error and is aborted.
    bool wellShaped(const pv::Transaction& transaction, bool write);
    // The answer to a register access that `accepted` tells of.
    pv::Tx_Result answer(bool accepted);
    FirewallComponent_ns::FirewallComponent* componentAt(uint32_t offset);

    fab::Signal reset_signal;
    fab::Signal lockdown;
    fab::Signal irq_signal;
    fab::Signal irq_signal_tamper;
    pv::Bus pvbus_program_iface;
    pv::Device programming;
    pv::Bus pvbus_component_s[FirewallComponentCount];
    pv::Bus pvbus_component_m[FirewallComponentCount];
    FirewallComponent_ns::FirewallComponent components[FirewallComponentCount];
    FirewallController_ns::FirewallController controller;
    FirewallTrace trace;
    std::unique_ptr<Firewall_VESK> debug_view;
};

// Reference counted from 1; the last dereference deletes it.
class FirewallFactory : public fab::PLComponentFactory
{
public:
    FirewallFactory();
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;
    static std::string getClassName() { return "Firewall"; }
};

}  // namespace Firewall_ns

// A new factory with one reference, the caller's.
Firewall_ns::FirewallFactory* Firewall_GetFactory();
