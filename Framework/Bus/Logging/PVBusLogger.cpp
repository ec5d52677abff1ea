/*
 * Builds a bus component that fires trace events for the accesses and snoops passing through it
 * and hands both on to the far side. The constructor reads the parameters, wires an inner mapper
 * to the two ports and registers the event sources. When a consumer joins or leaves an access
 * source, updateTracingActive recomputes one flag; a change of that flag makes the mapper ask
 * remap again, and remap decides whether accesses visit logAccess. Snoops take a separate path
 * through handleSnoopRequest, and their sources exist only when trace_snoops is set. The helpers
 * at the top build field descriptions and pack event data.
 */
#include "Framework/Bus/Logging/PVBusLogger.h"

#include <initializer_list>

#include "Framework/Bus/Coherency/GlobalExclusiveMonitor.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/VESK.h"

namespace pv {

namespace {

using Description = trace_source_details::description;
using vadedi::VESKParameterInfo_t;

// Both switches are read once, in the constructor, so a later change of a value has no effect on a
// running logger. The names here must match the strings given to getWithDefault there.
const VESKParameterInfo_t PARAMETERS[] = {
    {0, "trace_snoops", vadedi::VESK_PARAM_BOOL, "Enable tracing of ACE snoop requests", 0, 0, 1, 0, ""},
    {1, "trace_debug", vadedi::VESK_PARAM_BOOL, "Enable tracing of debug transactions", 0, 0, 1, 0, ""},
};
constexpr uint32_t PARAMETER_COUNT = sizeof PARAMETERS / sizeof PARAMETERS[0];

const vadedi::VESKTargetInfo_t TARGET(0, "PVBusLogger", "", "unreleased", "Bus Logger", "Bus", PARAMETER_COUNT, false,
                                      0, "", 0, "", false);

fab::TargetInfo targetInfo()
{
    return fab::componentTargetInfo(TARGET, PARAMETERS);
}

const char* const ACCESS_DESCRIPTION = "Trace access at this point in the PVBus hierarchy";
// Example: the value 0xD00 has bits 11, 10 and 8 set, so it reads as a non-secure, privileged
// access in the inner shareable domain (1=ish), not an instruction fetch, with all memory
// attribute bits clear.
const char* const ATTR_DESCRIPTION =
    "Transaction Attributes: [12] Instruction fetch [11] Non-secure, [10] Privileged, [9:8] shareability domain "
    "(0=nsh, 1=ish, 2=osh, 3=system), [7:4] outer memory attributes, [3:0] inner memory attributes ([7]/[3] Allocate "
    "(Other Allocate when read), [6]/[2] Allocate (Other Allocate when write), [5]/[1] Modifiable, [4]/[0] "
    "Bufferable). All other bits are implementation defined";
const char* const ACE_DESCRIPTION = "Encodes the ACE operation";
const char* const FOR_ACE_DESCRIPTION = "Encodes the downstream ACE operation that triggered the snoop";

// The ACE operations an access or a triggering access can carry, and those a snoop can.
const std::initializer_list<unsigned> ACCESS_OPERATIONS = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                           11, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23};
const std::initializer_list<unsigned> SNOOP_OPERATIONS = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 18, 19, 20};

// Starts from the text and adds one value and name pair per listed operation, so a value outside
// the list has no symbol in the description. For example, 12 and 21 are missing from
// ACCESS_OPERATIONS and stay unnamed in the start event.
Description operationNames(const char* text, std::initializer_list<unsigned> operations)
{
    Description description(text);
    for (unsigned operation : operations)
        description(operation, ACE::getOperationName(ACE::ace_operation_t(operation)));
    return description;
}

Description allOperationNames()
{
    Description description(ACE_DESCRIPTION);
    for (unsigned operation = 0; operation < ACE::ACE_OPERATION_COUNT; ++operation)
        description(operation, ACE::getOperationName(ACE::ace_operation_t(operation)));
    return description;
}

Description responseNames()
{
    Description description("Whether the transaction was successful, or an error occurred");
    for (unsigned response = 0; response < 4; ++response)
        description(response, AXI_RESPONSE_NAMES[response]);
    return description;
}

// The field descriptions with symbols, built once: every logger's sources share their
// symbol texts, and a platform has a logger per firewall region.
struct SymbolDescriptions
{
    Description allOperations = allOperationNames();
    Description accessOperations = operationNames(ACE_DESCRIPTION, ACCESS_OPERATIONS);
    Description snoopOperations = operationNames(ACE_DESCRIPTION, SNOOP_OPERATIONS);
    Description triggeringOperations = operationNames(FOR_ACE_DESCRIPTION, ACCESS_OPERATIONS);
    Description responses = responseNames();
    Description domains = Description("Shareability domain")(0, "nsh")(1, "ish")(2, "osh")(3, "sys");
};

const SymbolDescriptions& symbols()
{
    // A function-local static is built on the first call, and concurrent first callers wait until
    // it is complete.
    static const SymbolDescriptions descriptions;
    return descriptions;
}

uint64_t dataBytes(const Payload& payload)
{
    // The cast widens the beat count before the multiplication, so the product is computed in 64
    // bits. Four beats of 8 bytes give 32.
    return uint64_t(payload.beatCount) * payload.getByteWidth();
}

// One zero byte stands for data the event does not carry.
const uint8_t NO_DATA = 0;

PVBusLogger::AccessData accessData(const Payload& payload, bool withData)
{
    // The event needs a valid pointer and a size, so absent data becomes one zero byte.
    // NUMBER_OF_BEATS and ACCESS_SIZE still describe the real transfer.
    if (!withData || !payload.data)
        return PVBusLogger::AccessData(1, &NO_DATA);
    return PVBusLogger::AccessData(dataBytes(payload), payload.data);
}

// The request's addresses without their security and reserved bits.
struct SnoopRange
{
    explicit SnoopRange(const ACE::SnoopRequest& request)
    {
        // Shifting all ones right by two leaves the low 62 bits, so the two top bits of both ends
        // are cleared before any arithmetic.
        constexpr uint64_t ADDRESS_BITS = ~uint64_t(0) >> 2;
        first = request.start & ADDRESS_BITS;
        const uint64_t last = request.end & ADDRESS_BITS;
        // The end address is inclusive, hence the + 1: 0x1000 to 0x103F gives 64 bytes. An end
        // below the start gives 0 instead of wrapping round.
        size = last < first ? 0 : uint32_t(last - first + 1);
        nonSecure = (request.start & ACE::SnoopRequest::NON_SECURE_BIT) != 0;
    }
    uint64_t first;
    uint32_t size;
    bool nonSecure;
};

}  // namespace

// ---- Trace sources ----

void PVBusLogger::trace_access_base_t::init()
{
    nameIfUnnamed("TRACE_ACCESS", ACCESS_DESCRIPTION);
    // The name and text pairs must follow the parameter order of the trace_source_t signature, as
    // fire passes its values by position. ACCESS_SIZE 3 with NUMBER_OF_BEATS 4 stands for 32
    // bytes.
    describe_fields("PADDR", "Physical address of access", "ACCESS_SIZE",
                    "Log2 of access size (i.e. 0=byte, 1=halfword, 2=word, 3=doubleword ...)", "NUMBER_OF_BEATS",
                    "The number of data transfers (beats) in this burst", "MASTER_ID", "The AXI Master ID", "ATTR",
                    ATTR_DESCRIPTION, "ACE", symbols().allOperations, "RESPONSE", symbols().responses, "USER_FLAGS",
                    "Core specific additional signals", "EXTENDED_ID", "The Extended ID", "LATENCY",
                    "Time downstream (ticks)", "DATA", "The data transferred");
}

void PVBusLogger::trace_pre_access_base_t::init()
{
    nameIfUnnamed("TRACE_PRE_ACCESS", ACCESS_DESCRIPTION);
    describe_fields("PADDR", "Physical address of access", "ACCESS_SIZE",
                    "Log2 of access size (i.e. 0=byte, 1=halfword, 2=word, 3=doubleword ...)", "NUMBER_OF_BEATS",
                    "The number of data transfers (beats) in this burst", "MASTER_ID", "The AXI Master ID", "ATTR",
                    ATTR_DESCRIPTION, "ACE", symbols().accessOperations, "USER_FLAGS",
                    "Core specific additional signals", "EXTENDED_ID", "The Extended ID", "DATA",
                    "The data transferred");
}

void PVBusLogger::trace_snoop_request_t::init()
{
    nameIfUnnamed("SNOOP_REQUEST", "Trace upstream snoop request at this point in the PVBus hierarchy");
    describe_fields("PADDR", "Physical address of snoop", "SIZE", "Number of bytes snooped", "NS", "Non-secure",
                    "DOMAIN", symbols().domains, "ACE_OPERATION", symbols().snoopOperations,
                    "FOR_ACE_OPERATION", symbols().triggeringOperations);
}

void PVBusLogger::trace_snoop_response_t::init()
{
    nameIfUnnamed("SNOOP_RESPONSE", "Trace downstream snoop response at this point in the PVBus hierarchy");
    describe_fields("PADDR", "Physical address of snoop", "SIZE", "Number of bytes snooped", "NS", "Non-secure",
                    "DOMAIN", symbols().domains, "ACE_OPERATION", symbols().snoopOperations,
                    "FOR_ACE_OPERATION", symbols().triggeringOperations,
                    "CRRESP_DATA_TRANSFER", "Snoop response includes a full cache line of data", "CRRESP_ERROR",
                    "Snoop request generated an error", "CRRESP_PASS_DIRTY",
                    "Cache line was dirty and is now passing the dirty responsibility downstream", "CRRESP_SHARED",
                    "Snooped cache retains a copy of the cache line", "CRRESP_WAS_UNIQUE",
                    "Cache line was in the unique state", "DATA", "Full cache line data");
}

// The new state of this one source is ignored: the logger looks at all four access sources again,
// because one losing its consumer does not mean the others have. A null logger, before
// registration ends and during destruction, makes this a no-op.
void PVBusLogger::trace_access_t::activeStateChanged(bool) const
{
    if (logger)
        logger->updateTracingActive();
}

void PVBusLogger::trace_pre_access_t::activeStateChanged(bool) const
{
    if (logger)
        logger->updateTracingActive();
}

// ---- Component ----

PVBusLogger::PVBusLogger(const std::string& name, fab::SimulationContext* context, const fab::Params& params)
    : fab::Component(name, context)
{
    traceSnoops_ = params.getWithDefault<bool>("trace_snoops", false);
    traceDebug_ = params.getWithDefault<bool>("trace_debug", false);

    debugTarget_ = std::make_unique<pl::VESKTraceStub>(context, "PVBusLogger", getName(), this);
    addVESK("", debugTarget_->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
    debugTarget_->setParameterInfoWhenOnlyNonRuntimeParameters(PARAMETER_COUNT, PARAMETERS, params);

    // The logger routes everything to its one output: a mapper with one output port,
    // not 64 of them, keeps the logger small (every firewall region has one).
    PVBusModifierFactory* factory = PVBusModifier_GetFactory();
    fab::Params mapperParams;
    if (traceSnoops_)
        mapperParams.set("handling_of_upstream_snoop_requests", std::string("handle"));
    mapper_ = factory->instantiate(subcompHierName("mapper"), context, mapperParams);
    add(mapper_);
    factory->dereference();

    mapper_->findPort("control") >> control_;
    pvbus_s_ >> mapper_->findPort("pvbus_s");
    mapper_->findPort("pvbus_m") >> pvbus_m_;

    control_.remap.addBinding(fab::memberBinding(this, &PVBusLogger::remap));
    control_.handleSnoopRequest.addBinding(fab::memberBinding(this, &PVBusLogger::handleSnoopRequest));

    publishSlavePort("pvbus_s", pvbus_s_);
    publishMasterPort("pvbus_m", pvbus_m_);
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));

    registerSources();
}

PVBusLogger::~PVBusLogger()
{
    // No source may reach back into a logger that is going away.
    readAccess_.logger = writeAccess_.logger = nullptr;
    readAccessStart_.logger = writeAccessStart_.logger = nullptr;
    // Done in the body, while the sources registered with the stub are still alive, and after the
    // logger pointers are cleared, so a state change fired by the teardown is ignored.
    debugTarget_.reset();
}

void PVBusLogger::registerSources()
{
    auto* trace = dynamic_cast<fab::ComponentTrace*>(
        debugTarget_->ObtainInterface(fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(), nullptr));
    const auto add = [trace](fab::EventSourceBase& source) {
        if (trace)
            trace->RegisterTraceSource(&source);
    };
    readAccess_.init();
    writeAccess_.init();
    readAccessStart_.init();
    writeAccessStart_.init();
    add(readAccess_);
    add(writeAccess_);
    add(readAccessStart_);
    add(writeAccessStart_);
    readAccess_.setName("READ_ACCESS");
    writeAccess_.setName("WRITE_ACCESS");
    readAccessStart_.setName("READ_ACCESS_START");
    writeAccessStart_.setName("WRITE_ACCESS_START");
    readAccess_.logger = writeAccess_.logger = this;
    readAccessStart_.logger = writeAccessStart_.logger = this;
    if (!traceSnoops_)
        return;
    snoopRequest_ = std::make_unique<trace_snoop_request_t>();
    snoopResponse_ = std::make_unique<trace_snoop_response_t>();
    snoopRequest_->init();
    snoopResponse_->init();
    add(*snoopRequest_);
    add(*snoopResponse_);
}

void PVBusLogger::updateTracingActive()
{
    // The flag is the OR of four sources: with a consumer on READ_ACCESS, adding another on
    // WRITE_ACCESS keeps it true and returns below, so routes are decided again only at the change
    // between none and some.
    const bool active = readAccess_.isActive() || writeAccess_.isActive() || readAccessStart_.isActive() ||
                        writeAccessStart_.isActive();
    if (active == tracingActive_)
        return;
    // Stored before the mapper is told, because remap reads the flag and may run from inside that
    // call.
    tracingActive_ = active;
    // Existing routes were decided for the other state.
    if (!control_.allBusMapChanging.empty())
        control_.allBusMapChanging();
}

unsigned PVBusLogger::remap(RemapRequest& request)
{
    const bool debug = request.attributes && request.attributes->hasFlag(ATTR_DEBUG);
    // With trace_debug off, a debug request gets no intermediary even while tracing, so its route
    // skips logAccess.
    if (tracingActive_ && (traceDebug_ || !debug)) {
        request.reservedWord = 0;
        request.intermediary = this;
    }
    if (request.passThroughPermitted)
        request.passThrough = true;
    return 0;
}

// Shared by both directions; the template takes either pair of start and end sources. The access
// is made exactly once and its result returned unchanged, whatever the sources are doing.
template <typename Start, typename End>
Tx_Result PVBusLogger::logAccess(bool isWrite, unsigned long address, Payload* payload,
                                 const RemapContextTransactionGenerator* context, const Start& start, const End& end)
{
    // Read before the call because the downstream side may advance localTime. Entering at 1000
    // ticks and returning at 1250 gives LATENCY 250, kept in 32 bits.
    const uint64_t startTime = payload->localTime;
    // An access without beats, such as a service request, moves no data and is not reported, but
    // it is still sent on.
    if (start.isActive() && payload->beatCount != 0) {
        const TransactionAttributes& a = context->attributes;
        // Only a write has its data at this point; a read's buffer is not filled until the access
        // returns, so for a read isWrite is false and the event carries NO_DATA.
        start.fire(address, uint8_t(payload->widthCode), uint16_t(payload->beatCount), a.masterID, a.attributeWord,
                   uint8_t(payload->ace.operation), a.userFlags, a.extendedID, accessData(*payload, isWrite));
    }
    const Tx_Result result = context->makeDownstreamAccess(address, payload, false);
    if (end.isActive() && payload->beatCount != 0) {
        const TransactionAttributes& a = context->attributes;
        // AXI reports a successful exclusive access as EXOKAY, not OKAY, so the response code
        // depends on this flag as well as on the result.
        const bool exclusive = a.hasFlag(ATTR_EXCLUSIVE);
        end.fire(address, uint8_t(payload->widthCode), uint16_t(payload->beatCount), a.masterID, a.attributeWord,
                 uint8_t(payload->ace.operation), uint8_t(axiResponseOf(result, exclusive)), a.userFlags,
                 a.extendedID, uint32_t(payload->localTime - startTime), accessData(*payload, true));
    }
    return result;
}

Tx_Result PVBusLogger::handleReadAccess(unsigned long address, Payload* payload,
                                        const RemapContextTransactionGenerator* context)
{
    return logAccess(false, address, payload, context, readAccessStart_, readAccess_);
}

Tx_Result PVBusLogger::handleWriteAccess(unsigned long address, Payload* payload,
                                         const RemapContextTransactionGenerator* context)
{
    return logAccess(true, address, payload, context, writeAccessStart_, writeAccess_);
}

void PVBusLogger::handleSnoopRequest(ACE::SnoopRequest* request, bool debug)
{
    const bool traced = !debug || traceDebug_;
    // Range, operation and trigger are copied before the request is forwarded, so both events
    // report the same values even if a handler further on writes to the request.
    const SnoopRange range(*request);
    const auto operation = uint8_t(request->operation);
    const auto trigger = uint8_t(request->downstreamOperation);
    if (traced && snoopRequest_ && snoopRequest_->isActive())
        snoopRequest_->fire(range.first, range.size, range.nonSecure, request->shareability, operation, trigger);
    if (!control_.injectSnoopRequest.empty())
        control_.injectSnoopRequest(request, debug);
    if (!traced || !snoopResponse_ || !snoopResponse_->isActive())
        return;
    // Read only now, because the response bits and the data are filled in while the snoop is
    // forwarded. With nothing bound to injectSnoopRequest they are as the caller left them.
    const uint8_t flags = request->response;
    const bool dataTransfer = flags & ACE::SnoopRequest::RESPONSE_DATA_TRANSFER;
    // Line data goes into the event only when the response claims a transfer and a buffer is
    // present; otherwise NO_DATA stands in, while CRRESP_DATA_TRANSFER still shows the flag.
    const LineData line = dataTransfer && request->data ? LineData(range.size, request->data) : LineData(1, &NO_DATA);
    snoopResponse_->fire(range.first, range.size, range.nonSecure, request->shareability, operation, trigger,
                         dataTransfer, (flags & ACE::SnoopRequest::RESPONSE_ERROR) != 0,
                         (flags & ACE::SnoopRequest::RESPONSE_PASS_DIRTY) != 0,
                         (flags & ACE::SnoopRequest::RESPONSE_SHARED) != 0,
                         (flags & ACE::SnoopRequest::RESPONSE_WAS_UNIQUE) != 0, line);
}

// ---- Factory ----

PVBusLoggerFactory::PVBusLoggerFactory() : fab::PLComponentFactory(targetInfo())
{
}

fab::ComponentBase* PVBusLoggerFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                    const fab::Params& params)
{
    return new PVBusLogger(name, context, params);
}

}  // namespace pv

pv::PVBusLoggerFactory* PVBusLogger_GetFactory()
{
    return new pv::PVBusLoggerFactory;
}
