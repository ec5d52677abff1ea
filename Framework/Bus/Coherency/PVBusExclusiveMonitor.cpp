/*
 * Builds the exclusive monitor component around two helpers: a bus mapper child that carries the
 * traffic and a monitor engine that decides on it. The mapper asks for a route through the control
 * port, remap hands the request to the engine, and the engine reports cleared records back through
 * signalExclusiveCleared, which pulses a signal. A separate debug target reads the same engine
 * through its debug view. The constructor fixes the order: parameters are checked first, then the
 * debug target is made, then the engine is initialised, and last the two are joined.
 */
#include "Framework/Bus/Coherency/PVBusExclusiveMonitor.h"

#include <algorithm>
#include <cstring>

#include "Framework/Bus/Coherency/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/Routing/PVBusMapper.h"
#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Bus/VESKTraceStub.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESK.h"

namespace {

using vadedi::VESKParameterInfo_t;

// A granule of 2 to the 11th is 2048 bytes, half a 4 KiB page. The parameter table and the check
// in readConfig share this limit.
constexpr uint32_t LARGEST_LOG2_GRANULE = 11;

// The numbers before the closing string are the minimum, the maximum and the default. readConfig
// does not look at this table: it takes its fallbacks from Config or from literals, so a changed
// default has to be changed in both places. The names must match the strings that readConfig looks
// up.
const VESKParameterInfo_t PARAMETERS[] = {
    {0, "enable_component", vadedi::VESK_PARAM_BOOL, "Enable component", 0, 0, 1, 1, ""},
    {1, "number_of_monitors", vadedi::VESK_PARAM_INT, "Number of monitors", 0, 1, pv::ExclusiveMonitor::MAX_MONITORS,
     8, ""},
    {2, "log2_granule_size", vadedi::VESK_PARAM_INT, "log2 of address granule size", 0, 0, LARGEST_LOG2_GRANULE, 0,
     ""},
    {3, "match_access_width", vadedi::VESK_PARAM_BOOL, "Fail STREX if not the same access width as LDREX", 0, 0, 1, 0,
     ""},
    {4, "monitor_non_excl_stores", vadedi::VESK_PARAM_BOOL, "Monitor non-exclusive stores from the same master", 0, 0,
     1, 0, ""},
    {5, "exclusive_monitor_clear_on_atomic_from_same_master", vadedi::VESK_PARAM_BOOL,
     "Monitor atomics from the same master", 0, 0, 1, 1, ""},
    {6, "match_secure_state", vadedi::VESK_PARAM_BOOL, "Treat the secure state like an address bit", 0, 0, 1, 1, ""},
    {7, "shareability_domain", vadedi::VESK_PARAM_INT,
     "Maximum shareability domain of interest, transactions outside of the domain will pass through un-monitored "
     "(0-non-shared, 1-inner, 2-outer, 3-system)",
     0, 0, 3, 3, ""},
    {8, "apply_access_width_criteria_to_non_excl_stores", vadedi::VESK_PARAM_BOOL,
     "Apply the given exclusive store width matching criteria to non-exclusive stores", 0, 0, 1, 1, ""},
    {9, "clear_on_strex_address_mismatch", vadedi::VESK_PARAM_BOOL,
     "Whether monitor is cleared when strex fails due to address mismatch", 0, 0, 1, 1, ""},
    {10, "monitor_access_level", vadedi::VESK_PARAM_INT,
     "0: Monitor all accesses, 1: Monitor all accesses except WriteBack, 2: Only monitor accesses with memory type "
     "NonCacheable or Device",
     0, 0, 2, 0, ""},
};
constexpr uint32_t PARAMETER_COUNT = sizeof PARAMETERS / sizeof PARAMETERS[0];

const vadedi::VESKTargetInfo_t TARGET(0, "PVBusExclusiveMonitor", "", "unreleased", "Global exclusive monitor", "Bus",
                                      PARAMETER_COUNT, false, 0, "", 0, "", false);

// The factory and the debug target both describe the component from this one function, so their
// parameter lists agree.
fab::TargetInfo targetInfo()
{
    return fab::componentTargetInfo(TARGET, PARAMETERS);
}

// The five registers of one record, in id order.
enum MonitorRegister : uint32_t
{
    // Offsets inside a record's block of register ids. declareMonitor adds them to the block's
    // base and readReg recovers them with a modulo, so they must stay below REGISTERS_PER_MONITOR,
    // which has to grow with any new register.
    REG_MASTER_ID = 0,
    REG_STATE = 1,
    REG_ADDRESS = 2,
    REG_SECURE_STATE = 3,
    REG_EXTENT = 4
};

}  // namespace

// ---- Debug target ----

PVBusExclusiveMonitorVESK::PVBusExclusiveMonitorVESK(const std::string& name, fab::SimulationContext* context,
                                                     uint32_t monitorCount, uint64_t granuleBytes)
    : pl::VESKInterface(name, context), monitorCount_(monitorCount), granuleBytes_(granuleBytes)
{
    vadedi::AssignString(features.targetName, "PVBusExclusiveMonitor", sizeof features.targetName);
    vadedi::AssignString(features.targetVersion, pl::VESKTraceStub::releaseVersion().c_str(),
                         sizeof features.targetVersion);
    // A debugger seldom looks at the records: their registers are declared when it first does.
    declareRegistersWhenNeeded(fastdelegate::MakeDelegate(this, &PVBusExclusiveMonitorVESK::declareMonitors));
}

void PVBusExclusiveMonitorVESK::declareMonitors()
{
    for (uint32_t n = 0; n < monitorCount_; ++n)
        declareMonitor(n);
}

void PVBusExclusiveMonitorVESK::declareMonitor(uint32_t n)
{
    // Each record takes five consecutive ids: the address register of record 2 is 5 * 2 + 2 = 12.
    const uint32_t base = REGISTERS_PER_MONITOR * n;
    startGroup("GLOBAL_MONITOR_" + std::to_string(n), fastdelegate::MakeDelegate(this, &PVBusExclusiveMonitorVESK::readReg),
               fastdelegate::MakeDelegate(this, &PVBusExclusiveMonitorVESK::writeReg), false);
    constexpr auto READ_ONLY = vadedi::VESK_REG_READ_ONLY;
    constexpr auto HEX = vadedi::VESK_REGTYPE_HEX;
    addReg("GLOBAL_MONITOR_MASTER_ID", base + REG_MASTER_ID, 64, "Global monitor master id", READ_ONLY, false, HEX, -1);
    addReg("GLOBAL_MONITOR_STATE", base + REG_STATE, 1, "Global monitor state", READ_ONLY, false, HEX, -1);
    // The names are listed by value: 0 shows as Open, 1 as Exclusive.
    addRegSymbolField("STATE", 0, 1, "Global monitor state", "Open,Exclusive", false);
    addReg("GLOBAL_MONITOR_ADDRESS", base + REG_ADDRESS, 64, "Global monitor address", READ_ONLY, false, HEX, -1);
    addReg("GLOBAL_MONITOR_SECURE_STATE", base + REG_SECURE_STATE, 1, "Global monitor Secure state", READ_ONLY, false,
           HEX, -1);
    addRegSymbolField("NS", 0, 1, "Global monitor secure state", "Secure,Non Secure", false);
    addReg("GLOBAL_MONITOR_EXTENT", base + REG_EXTENT, EXTENT_BITS, "Global monitor extent in bytes", READ_ONLY, false,
           HEX, -1);
}

// Undoes the numbering of declareMonitor: id 12 gives record 12 / 5 = 2 and register 12 % 5 = 2,
// the address. An id past the last record is refused and leaves the data untouched. Before
// setDebugInterface has supplied the engine's view, every register but the extent reads as 0.
vadedi::VESKReturn_t PVBusExclusiveMonitorVESK::readReg(unsigned int id, unsigned char* data, bool)
{
    const uint32_t n = id / REGISTERS_PER_MONITOR;
    if (n >= monitorCount_)
        return vadedi::VESK_STATUS_ArgNotSupported;
    uint64_t value = 0;
    switch (id % REGISTERS_PER_MONITOR) {
    case REG_MASTER_ID:
        value = debug_ ? debug_->getMonitorMasterId(n) : 0;
        break;
    case REG_STATE:
        value = debug_ ? debug_->getMonitorState(n) : 0;
        break;
    case REG_ADDRESS:
        value = debug_ ? debug_->getMonitorAddress(n) : 0;
        break;
    case REG_SECURE_STATE:
        value = debug_ && debug_->isMonitorNonSecure(n);
        break;
    // The modulo yields 0 to 4, so what arrives here is REG_EXTENT. It comes from the
    // configuration and needs no engine.
    default:
        // The largest granule (2 KiB) is one more than the register holds: it shows
        // the largest extent it can.
        value = std::min<uint64_t>(granuleBytes_, (uint64_t(1) << EXTENT_BITS) - 1);
        break;
    }
    // Copies all eight bytes whatever the declared width, so the buffer must hold eight bytes even
    // for a one-bit register.
    std::memcpy(data, &value, sizeof value);
    return vadedi::VESK_STATUS_OK;
}

// Reports success, so a debugger that tries to write sees no error.
vadedi::VESKReturn_t PVBusExclusiveMonitorVESK::writeReg(unsigned int, const unsigned char*, bool)
{
    return vadedi::VESK_STATUS_OK;
}

// ---- Component ----

PVBusExclusiveMonitor::PVBusExclusiveMonitor(const std::string& name, fab::SimulationContext* context,
                                             const fab::Params& params)
    : fab::Component(name, context)
{
    pv::PVBusModifierFactory* factory = PVBusModifier_GetFactory();
    bus_mapper_ = factory->instantiate(subcompHierName("bus_mapper"), context, fab::Params());
    // The factory is needed for this one child, so the reference obtained with it is given back at
    // once.
    factory->dereference();
    add(bus_mapper_);

    publishSlavePort("pvbus_s", pvbus_s_);
    publishMasterPort("pvbus_m", pvbus_m_);
    publishMasterPort("excl_cleared", excl_cleared_);

    // From here on the mapper's route questions end in remap; the control port itself is joined to
    // the mapper further down.
    control_.remap.addBinding(fab::memberBinding(this, &PVBusExclusiveMonitor::remap));
    getControlPort().reset.addBinding(fab::memberBinding(this, &PVBusExclusiveMonitor::reset));
    // The cast gives the object the same class as the method pointer, which is a member of
    // fab::Component.
    getControlPort().populateVESKMap.addBinding(
        fab::memberBinding(static_cast<fab::Component*>(this), &fab::Component::populateVESKMap));

    pvbus_s_ >> bus_mapper_->findPort("pvbus_s");
    bus_mapper_->findPort("pvbus_m") >> pvbus_m_;
    bus_mapper_->findPort("control") >> control_;

    // Read before anything is sized: the debug target needs the checked monitor count and granule,
    // and must agree with the engine on both.
    const pv::ExclusiveMonitor::Config config = readConfig(params);
    debug_ = std::make_unique<PVBusExclusiveMonitorVESK>(getName(), context, config.number_of_monitors,
                                                         config.granuleBytes());
    // Passes this component as the external interface, through which the engine announces cleared
    // records. Its checkpoint, debug view and trace sources are fetched after this point.
    monitor_.init(this, config);
    // The registry is optional: if the debug target offers none, the cast gives null, no
    // checkpoint is registered and construction goes on.
    if (auto* registry = dynamic_cast<vadedi::CAInterfaceRegistryIF*>(
            debug_->ObtainInterface(vadedi::CAInterfaceRegistryIF::IFNAME(), 0, nullptr)))
        registry->RegisterInterface(cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(),
                                    monitor_.getCheckpointInterface(debug_.get()));
    debug_->setDebugInterface(monitor_.getDebugInterface());
    monitor_.registerTraceSources(debug_.get());
    const fab::TargetInfo info = targetInfo();
    debug_->addParameters(&info, params);
    addVESK("", debug_.get());
}

PVBusExclusiveMonitor::~PVBusExclusiveMonitor()
{
    // The body runs before any member is destroyed, so the debug target is unlisted, under the
    // same empty name it was added with, while it still exists.
    removeVESK("");
}

// Turns parameters into an engine configuration and replaces unusable values instead of failing.
// As a side effect it sets enabled_, which is kept outside the configuration because remap tests
// it before calling the engine.
pv::ExclusiveMonitor::Config PVBusExclusiveMonitor::readConfig(const fab::Params& params)
{
    pv::ExclusiveMonitor::Config config;
    enabled_ = params.getWithDefault<bool>("enable_component", true);
    // Read in the wide type and narrowed after the range check: where unsigned long has 64 bits,
    // 4294967297 is refused and not cut down to 1.
    const unsigned long monitors = params.getWithDefault<unsigned long>("number_of_monitors", config.number_of_monitors);
    if (monitors == 0 || monitors > pv::ExclusiveMonitor::MAX_MONITORS)
        message(-2, "%s: number_of_monitors is %lu, but must lie between 1 and %u; using %u", getName().c_str(),
                monitors, pv::ExclusiveMonitor::MAX_MONITORS, config.number_of_monitors);
    else
        config.number_of_monitors = uint32_t(monitors);
    // A value of 6 means 64-byte granules. A refused value such as 12 skips setLog2GranuleSize, so
    // the granule Config starts with stays.
    const unsigned log2Granule = params.getWithDefault<unsigned>("log2_granule_size", 0);
    if (log2Granule > LARGEST_LOG2_GRANULE)
        message(-2, "%s: log2_granule_size is %u, but a granule must lie inside a 4 KiB page (at most %u); using 0",
                getName().c_str(), log2Granule, LARGEST_LOG2_GRANULE);
    else
        config.setLog2GranuleSize(log2Granule);
    config.match_access_width = params.getWithDefault<bool>("match_access_width", config.match_access_width);
    config.match_secure_state = params.getWithDefault<bool>("match_secure_state", config.match_secure_state);
    config.apply_access_width_criteria_to_non_excl_stores = params.getWithDefault<bool>(
        "apply_access_width_criteria_to_non_excl_stores", config.apply_access_width_criteria_to_non_excl_stores);
    config.clear_on_stex_address_mismatch =
        params.getWithDefault<bool>("clear_on_strex_address_mismatch", config.clear_on_stex_address_mismatch);
    // Parameter and field differ in name here: monitor_non_excl_stores is what sets
    // clear_on_store_from_same_master.
    config.clear_on_store_from_same_master =
        params.getWithDefault<bool>("monitor_non_excl_stores", config.clear_on_store_from_same_master);
    config.clear_on_atomic_from_same_master = params.getWithDefault<bool>(
        "exclusive_monitor_clear_on_atomic_from_same_master", config.clear_on_atomic_from_same_master);
    const unsigned level = params.getWithDefault<unsigned>("monitor_access_level", 0);
    // Levels 0 to 2 are kept; anything higher, such as 3, becomes 0 without a message.
    config.monitor_access_level = level <= 2 ? level : 0;
    config.shareability_domain = params.getWithDefault<unsigned>("shareability_domain", config.shareability_domain);
    return config;
}

// Which record was cleared is not passed on. Returning the signal to Clear at once lets the next
// cleared record produce a new Set.
void PVBusExclusiveMonitor::signalExclusiveCleared(uint32_t, uint64_t, uint32_t, bool)
{
    excl_cleared_.setValue(fab::Signal::Set);
    excl_cleared_.setValue(fab::Signal::Clear);
}

// Drops the extra nse flag and forwards, so that both forms give one pulse per call.
void PVBusExclusiveMonitor::signalExclusiveCleared(uint32_t master_id, uint64_t address, uint32_t log2_granule_size,
                                                   bool non_secure, bool)
{
    signalExclusiveCleared(master_id, address, log2_granule_size, non_secure);
}

// Pass-through is chosen only where the request permits it, and before the engine is called, so
// the engine receives the request with that choice made. When the component is disabled the engine
// never sees the request, and output 0 is returned directly.
uint32_t PVBusExclusiveMonitor::remap(pv::RemapRequest& request)
{
    if (request.passThroughPermitted)
        request.passThrough = true;
    return enabled_ ? monitor_.remap(request) : 0;
}

// The level is ignored: any value arriving at the reset port resets the engine, even while the
// component is disabled.
void PVBusExclusiveMonitor::reset(int)
{
    monitor_.reset();
}

// ---- Factory ----

PVBusExclusiveMonitorFactory::PVBusExclusiveMonitorFactory() : fab::PLComponentFactory(targetInfo())
{
}

// An out-of-range monitor count or granule does not make this fail; readConfig reports it and the
// component is built with a fallback.
fab::ComponentBase* PVBusExclusiveMonitorFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                                              const fab::Params& params)
{
    return new PVBusExclusiveMonitor(name, context, params);
}

// Makes a new factory on each call, so a caller has to dereference it when done, as the
// constructor above does with the mapper's factory.
PVBusExclusiveMonitorFactory* PVBusExclusiveMonitor_GetFactory()
{
    return new PVBusExclusiveMonitorFactory;
}
