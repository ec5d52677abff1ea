/*
 * Decides where a page of bus traffic goes, and polices the accesses that a page decision alone
 * cannot settle. The mapper's question arrives at remap, which consults the protection extension
 * and answers with a route or a refusal, attaching one of three intermediaries when later accesses
 * need checking or recording. Those intermediaries then see the accesses themselves and report to
 * the fault handler or the monitor. init has to run before the first question, since it builds the
 * parts that remap dereferences.
 */
#include "Components/firewall/FirewallComponent.h"

#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Scheduling/PortBinding.h"

namespace FirewallComponent_ns {

namespace {

const pv::TransactionAttributes& attributesOf(const pv::RemapContextTransactionGenerator* context)
{
    return context->attributes;
}

bool isInstruction(const pv::RemapContextTransactionGenerator* context)
{
    return attributesOf(context).hasFlag(pv::ATTR_INSTRUCTION);
}

// Onward through the routed downstream port; a failure there is the monitor's to record.
pv::Tx_Result forwardAndMonitor(Monitor& monitor, const MPE& access, unsigned long address, pv::Payload* payload,
                                const pv::RemapContextTransactionGenerator* context)
{
    // Each access is seen here, so none may take a direct-memory grant past the check.
    const pv::Tx_Result result = context->makeDownstreamAccess(address, payload, false);
    if (result != pv::Tx_Result::OK)
        monitor.add_error(access, isInstruction(context), address);
    return result;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Intermediaries

pv::Tx_Result TransactionIntermediary::handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload* payload,
                                                    const pv::RemapContextTransactionGenerator* context)
{
    const MPE access = MPE::ofAccess(type, attributesOf(context));
    const bool secure = access.mpl.get_security() == SEC_SECURE;
    // The bytes memory moves, the beats' containers; regions bound them one past the last,
    // as they bound their windows, held at the top of the address space.
    const pv::BeatContainers moved = pv::beatContainers(address, *payload);
    // A first container at 0x1000 with 8 bytes moved gives an end of 0x1008. For bytes that reach
    // the top of the 64-bit space a plain sum would wrap to 0 and put the end below the start.
    const uint64_t end = saturatedSum(moved.first, moved.bytes);
    if (protection->check_access(moved.first, end, access, secure) == ProtectionExtension::Denied) {
        // The fault carries the address the access gave, not the container start used for the
        // check.
        faults->add_fault(access, isInstruction(context), address, FAULT_PROTECTION);
        return pv::Tx_Result::ABORT;
    }
    return forwardAndMonitor(*monitor, access, address, payload, context);
}

pv::Tx_Result TransactionIntermediaryAbort::handleAccess(TRANS_TYPE type, unsigned long address, pv::Payload*,
                                                         const pv::RemapContextTransactionGenerator* context)
{
    faults->add_fault(MPE::ofAccess(type, attributesOf(context)), isInstruction(context), address, FAULT_PROTECTION);
    return pv::Tx_Result::ABORT;
}

pv::Tx_Result TransactionIntermediaryAllowed::handleAccess(TRANS_TYPE type, unsigned long address,
                                                           pv::Payload* payload,
                                                           const pv::RemapContextTransactionGenerator* context)
{
    return forwardAndMonitor(*monitor, MPE::ofAccess(type, attributesOf(context)), address, payload, context);
}

// ---------------------------------------------------------------------------------------
// The component

FirewallComponent::FirewallComponent()
{
    // Binding here lets the mapper be connected before init, but no question may arrive until init
    // has run.
    mapper_control.remap.addBinding(fab::memberBinding(this, &FirewallComponent::remap));
}

FirewallComponent::~FirewallComponent() = default;

void FirewallComponent::init(const Firewall_ns::FirewallDefault& configuration,
                             Firewall_ns::InterruptInterface* interrupt_interface,
                             Firewall_ns::LockdownInterface* lockdown_interface)
{
    // Copied first, because the interfaces and parts below are given the address of this member,
    // not of the caller's object.
    config = configuration;
    interrupts = interrupt_interface;
    lockdown = lockdown_interface;
    interrupts->addComponentConfiguration(&config);
    lockdown->addComponentConfiguration(&config);
    // Id 3 gives 0x30000 to 0x3FFFF; the end is the frame's last byte, not one past it.
    frame_start = frame_size * config.get_fc_id();
    frame_end = frame_start + frame_size - 1;
    protection = std::make_unique<ProtectionExtension>(&config, &decisions, interrupts);
    monitor = std::make_unique<Monitor>(&config, interrupts, &decisions);
    faults = std::make_unique<FaultHandler>(&config, interrupts);
    registers = std::make_unique<RegisterMap_Component>(&config, protection.get(), monitor.get(), faults.get(),
                                                        interrupts, lockdown);
    // The intermediaries come last, as they take raw pointers to the parts made above.
    checked = std::make_unique<TransactionIntermediary>(protection.get(), monitor.get(), faults.get());
    aborted = std::make_unique<TransactionIntermediaryAbort>(faults.get());
    allowed = std::make_unique<TransactionIntermediaryAllowed>(monitor.get());
}

unsigned FirewallComponent::allow(pv::RemapRequest& request)
{
    // With the monitor off the page gets no intermediary, so its accesses skip this code and
    // downstream failures go unrecorded.
    if (monitor->isEnabled())
        request.intermediary = allowed.get();
    return Downstream;
}

unsigned FirewallComponent::deny(pv::RemapRequest& request)
{
    // The answer is a refusal either way; the intermediary only adds the fault record.
    if (faults->isEnabled())
        request.intermediary = aborted.get();
    return NoRoute;
}

unsigned FirewallComponent::remap(pv::RemapRequest& request)
{
    // Joins the decision group ahead of every return, so that refusals and bypass routes are
    // revoked too. A path that skipped this could leave a stale answer cached after a register
    // write.
    request.pendingDecisions.push_back({&decisions, decisions.registerDecisionPending()});
    // With protection off the bypass state alone decides, and a refusal here records no fault
    // because deny is not involved.
    if (!protection->isEnabled())
        return protection->get_bypass_st() ? allow(request) : NoRoute;
    // Regions are matched from the page start: 0x12345 is looked up as 0x12000.
    const ProtectionExtension::RegionMatch match = protection->get_matching_regions(request.address & ~PageOffsetMask);
    // No single region can settle such a page, so it is routed without translation and judged
    // access by access.
    if (match.count >= 2) {
        request.intermediary = checked.get();
        return Downstream;
    }
    if (match.count == 0 || !protection->is_all_page_matched(match.first, MPE(request)))
        return deny(request);
    protection->updateTransactionAttributeAndAddress(request, match.first);
    return allow(request);
}

void FirewallComponent::resetLock(uint8_t fc_id)
{
    // Level 0 leaves LD_CTRL alone; the region locks are released in either case.
    if (config.lde_lvl != 0)
        lockdown->write_ld_ctrl(fc_id, 0, true);
    protection->setRgnLock(false);
}

}  // namespace FirewallComponent_ns
