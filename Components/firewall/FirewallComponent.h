#pragma once

// One firewall component: the bus mapper in front of one downstream port asks it, once per
// 4 KiB page and attribute set, where the page goes. A page inside exactly one region that
// exactly one entry of the region permits is routed, translated as the region says, and
// the bus model caches the route, direct memory included; a page inside no region, or
// permitted by no single entry, is refused. Only a page inside two or more regions has
// every access checked, by the transaction intermediary the decision names; monitoring
// and fault recording are intermediaries too, attached only while they are on. Cached
// decisions are revoked as a whole, through the component's decision group, by the
// register writes that change them (PE_CTRL, RGN_CTRL0, ME_CTRL).

#include <cstdint>
#include <memory>

#include "Components/firewall/ComponentRegisters.h"
#include "Components/firewall/FaultRecords.h"
#include "Components/firewall/FirewallDefault.h"
#include "Components/firewall/ProtectionExtension.h"
#include "Framework/Bus/Routing/RemapDecisionGroup.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Scheduling/PVBusMapperControl.h"

namespace FirewallComponent_ns {

// A page's intermediary that treats reads and writes alike but for the access type.
class AccessTypeIntermediary : public pv::RemapTransactionIntermediary
{
public:
    pv::Tx_Result handleReadAccess(unsigned long address, pv::Payload* payload,
                                   const pv::RemapContextTransactionGenerator* context) final
    {
        return handleAccess(TRANS_READ, address, payload, context);
    }
    pv::Tx_Result handleWriteAccess(unsigned long address, pv::Payload* payload,
                                    const pv::RemapContextTransactionGenerator* context) final
    {
        return handleAccess(TRANS_WRITE, address, payload, context);
    }
    virtual pv::Tx_Result handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload* payload,
                                       const pv::RemapContextTransactionGenerator* context) = 0;
};

// The per-access check of a page inside several regions: a denied access is recorded as
// a fault and aborted, an allowed one goes downstream and a failure there is recorded by
// the monitor.
class TransactionIntermediary : public AccessTypeIntermediary
{
public:
    TransactionIntermediary(ProtectionExtension* protection, Monitor* monitor, FaultHandler* faults)
        : protection(protection), monitor(monitor), faults(faults)
    {
    }
    pv::Tx_Result handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload* payload,
                               const pv::RemapContextTransactionGenerator* context) override;

private:
    ProtectionExtension* protection;
    Monitor* monitor;
    FaultHandler* faults;
};

// A denied page while fault recording is on: every access is recorded and aborted.
class TransactionIntermediaryAbort : public AccessTypeIntermediary
{
public:
    explicit TransactionIntermediaryAbort(FaultHandler* faults) : faults(faults) {}
    pv::Tx_Result handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload* payload,
                               const pv::RemapContextTransactionGenerator* context) override;

private:
    FaultHandler* faults;
};

// An allowed page while the monitor is on: accesses go downstream, failures are recorded.
class TransactionIntermediaryAllowed : public AccessTypeIntermediary
{
public:
    explicit TransactionIntermediaryAllowed(Monitor* monitor) : monitor(monitor) {}
    pv::Tx_Result handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload* payload,
                               const pv::RemapContextTransactionGenerator* context) override;

private:
    Monitor* monitor;
};

class FirewallComponent
{
public:
    static constexpr uint32_t FrameSize = 0x10000;
    // The mapper's output of the component's downstream port, and its abort.
    static constexpr unsigned Downstream = 0;
    static constexpr unsigned NoRoute = 0xFFFFFFFF;

    FirewallComponent();
    ~FirewallComponent();
    // The parts point into the component.
    FirewallComponent(const FirewallComponent&) = delete;
    FirewallComponent& operator=(const FirewallComponent&) = delete;

    // Takes a copy of the configuration, registers it with both interfaces under its id,
    // and builds the parts; once, before anything else is used.
    void init(const Firewall_ns::FirewallDefault& config, Firewall_ns::InterruptInterface* interrupts,
              Firewall_ns::LockdownInterface* lockdown);

    // The mapper's question for the page of `request`: Downstream or NoRoute.
    unsigned remap(pv::RemapRequest& request);
    // What the firewall's reset input clears: LD_CTRL (under LDE) and every region lock.
    void resetLock(uint8_t fc_id);

    uint32_t frameStart() const { return frame_start; }
    uint32_t frameEnd() const { return frame_end; }
    RegisterMap_Component& getRegisterMap() { return *registers; }
    // Bound to remap; the firewall connects its mapper's "control" port here.
    pv::PVBusMapperControl& getMapperControl() { return mapper_control; }
    const Firewall_ns::FirewallDefault& getConfiguration() const { return config; }
    ProtectionExtension& getProtection() { return *protection; }
    FaultHandler& getFaultHandler() { return *faults; }
    Monitor& getMonitor() { return *monitor; }

private:
    unsigned allow(pv::RemapRequest& request);
    unsigned deny(pv::RemapRequest& request);

    uint32_t frame_size = FrameSize;
    pv::RemapDecisionGroup decisions;
    std::unique_ptr<TransactionIntermediary> checked;
    std::unique_ptr<TransactionIntermediaryAbort> aborted;
    std::unique_ptr<TransactionIntermediaryAllowed> allowed;
    uint32_t frame_start = 0;
    uint32_t frame_end = FrameSize - 1;
    Firewall_ns::FirewallDefault config;
    Firewall_ns::InterruptInterface* interrupts = nullptr;
    Firewall_ns::LockdownInterface* lockdown = nullptr;
    std::unique_ptr<ProtectionExtension> protection;
    std::unique_ptr<Monitor> monitor;
    std::unique_ptr<FaultHandler> faults;
    std::unique_ptr<RegisterMap_Component> registers;
    pv::PVBusMapperControl mapper_control;
};

}  // namespace FirewallComponent_ns
