/*
 * Turns a source text into a program file, builds a SystemC top module around a factory that
 * creates TestTop, loads the file through the runtime and advances the kernel to its end or to a
 * time limit. TestTop wires core, labeller and decoder, then lets the test's builder add devices,
 * and last hooks a trace callback that appends exit codes to its own vector. runProgram reaches
 * that vector through the static TopFactory::built, because the factory creates the top and
 * runProgram never receives it directly. Kernel and pointer are process-wide state.
 */
#include "EndToEnd/EndToEndRig.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <gtest/gtest.h>
#include <systemc>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Engine/ZavModuleBase.h"
#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Runtime/zav_simcontroller.h"
#include "Framework/Scheduling/SchedulerComponentFactories.h"
#include "Platform/Generated/Common/Labeller.h"
#include "Support/vantorctmodel/Program.h"

namespace e2e {

namespace {

// `user` is the vector that watchExitCode registered, so codes arrive in the order the events
// fire. The position of EXITCODE is looked up in the event class for each record, and memcpy reads
// it without assuming alignment.
void recordExitCode(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    int32_t code = 0;
    const uint64_t offset = eventClass->GetValueOffset(eventClass->GetValueIndex("EXITCODE"));
    std::memcpy(&code, reinterpret_cast<const uint8_t*>(record) + offset, sizeof code);
    static_cast<std::vector<int32_t>*>(user)->push_back(code);
}

// The top's factory: the top itself and its core, which executes software.
class TopFactory : public fab::BasicComponentFactory
{
public:
    // Publishes two targets before anything is built: the top under the empty name and its core
    // under RigCore. TargetInfo carries only the addresses of topInfo and coreInfo, so these are
    // members that last as long as the factory, not locals.
    TopFactory(Builder build, std::string programCore) : build(std::move(build)), programCore(std::move(programCore))
    {
        fab::TargetInfo top;
        top.targetInfo = &topInfo;
        publishTarget(top, "");
        fab::TargetInfo core;
        core.targetInfo = &coreInfo;
        publishTarget(core, RigCore);
    }
    // The first dereference destroys the factory, so it must come from `new`, have a single owner
    // and not be touched afterwards.
    void dereference() override { delete this; }
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params&) override
    {
        built = new TestTop(name, context, build, programCore);
        return built;
    }

    // Set once the top is built; it lives as long as the subsystem.
    static TestTop* built;

private:
    Builder build;
    std::string programCore;
    vadedi::VESKTargetInfo_t topInfo{0, "EndToEndTop", "", "1.0", "test top", "Container", 0, false, 1, "", 0, "", false};
    vadedi::VESKTargetInfo_t coreInfo{0, "VANTOR_Pellix-M2+", "", "1.0", "core", "Core", 0, true, 1, "", 0, "", false};
};

TestTop* TopFactory::built = nullptr;

// The platform's top module: the kernel's phases carry the exported subsystem.
class TopModule : public sc_core::sc_module, public zav::zav_evs_base
{
public:
    TopModule(const char* name, fab::ComponentFactory* factory)
        : sc_core::sc_module(sc_core::sc_module_name(name)), zav::zav_evs_base(name, factory)
    {
    }

private:
    // The kernel calls these hooks on the sc_module, and each passes its phase on to the runtime's
    // base. The qualified names matter: an unqualified call would come back to the override
    // itself.
    void before_end_of_elaboration() override { zav::zav_evs_base::before_end_of_elaboration(); }
    void end_of_elaboration() override { zav::zav_evs_base::end_of_elaboration(); }
    void start_of_simulation() override { zav::zav_evs_base::start_of_simulation(); }
    void end_of_simulation() override { zav::zav_evs_base::end_of_simulation(); }
};

// Where the program goes to another core, the rig's own waits for interrupts: stopped by
// the undefined word at 0 it would end the run.
const char* const IdleLoop = "        .org 0\nidle:   wfi\n        b idle\n";

// The process ID in the name keeps test processes running side by side apart, and the stem keeps
// the two programs of one run apart. The EXPECTs do not stop the function, so a path is returned
// even after a failure; the caller removes the file.
std::string writeProgram(const std::string& source, const std::string& stem)
{
    vantorct::ProgramImage image;
    std::string error;
    EXPECT_TRUE(vantorct::assemble(source, image, error)) << error;
    const std::string file = ::testing::TempDir() + stem + "_" + std::to_string(::getpid()) + ".hctp";
    EXPECT_TRUE(vantorct::writeProgramFile(file, image, error)) << error;
    return file;
}

bool simulationEnded()
{
    // An sc_start that merely used up its time leaves the kernel paused, which is neither of these
    // states, so reaching the time limit reads as not ended.
    const sc_core::sc_status status = sc_core::sc_get_status();
    return status == sc_core::SC_STOPPED || status == sc_core::SC_END_OF_SIMULATION;
}

}  // namespace

TestTop::TestTop(const std::string& name, fab::SimulationContext* context, const Builder& build,
                 const std::string& programCore)
    : fab::Component(name, context)
{
    // Queries for debug targets that arrive at the control port are answered by listTargets.
    getControlPort().populateVESKMap.addBinding(fastdelegate::MakeDelegate(this, &TestTop::listTargets).GetMemento());

    // The order counts: interruptInput needs `core` set before the builder runs, and watchExitCode
    // comes last because the core it looks for may belong to a device the builder adds.
    core = &adopt(RigCore, VANTORPellixM2PlusCT_GetFactory(), fab::Params());
    fab::Params label;
    fab::Params::ParamRef(label, "label") = std::to_string(CoreStreamId);
    fab::ComponentBase& labeller = device("labeller", IoT_Halvane_2400_NMS::Labeller_GetFactory, label);
    fab::ComponentBase& decoder = adopt("decoder", PVBusDecoder_GetFactory(), fab::Params());
    EXPECT_TRUE(core->findPort("pvbus_m") >> labeller.findPort("pvbus_s"));
    EXPECT_TRUE(labeller.findPort("pvbus_m") >> decoder.findPort("pvbus_s"));
    EXPECT_TRUE(addressMap >> decoder.findPort("pvbus_m_range"));

    map(0, RamSize, memory("ram", RamSize));
    build(*this);
    watchExitCode(programCore);
}

// Consumes the factory: it is released before the null check, so the failing path gives it up too.
// The child is registered under its hierarchical name and is added only once it exists.
fab::ComponentBase& TestTop::adopt(const std::string& name, fab::ComponentFactory* factory, const fab::Params& params)
{
    fab::ComponentBase* child = factory->instantiate(subcompHierName(name), simulationContext, params);
    factory->dereference();
    if (!child)
        throw std::runtime_error("the test top cannot build " + name);
    add(child);
    return *child;
}

// Both ranges have inclusive ends, so `size` must be at least 1. RamSize at base 0 covers 0 to
// 0xFFFFF and reaches offsets 0 to 0xFFFFF of the slave.
void TestTop::map(uint64_t base, uint64_t size, fab::Port& slave)
{
    EXPECT_TRUE(*addressMap.mapRange(base, base + size - 1, 0, size - 1) >> slave);
}

fab::Port& TestTop::interruptInput(unsigned n)
{
    return core->findPort("intisr", int(n));
}

fab::Port& TestTop::memory(const std::string& name, uint64_t size)
{
    // Each Memory is allocated separately so that its address stays fixed when the vector grows:
    // init receives that address, and callers hold a reference to the port inside.
    memories.push_back(std::make_unique<Memory>());
    Memory& added = *memories.back();
    added.slave.init(nullptr, 0, name.c_str(), size, &added, nullptr, false);
    added.slave.getSlaveControl().setAccess(0, size, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    return added.slave;
}

// The master clock is built on the first call and shared by later ones, so a top without clocks
// has none. Each call adopts another divider and therefore needs its own name.
fab::Port& TestTop::clock(const std::string& name, uint64_t hz)
{
    if (!masterClock)
        masterClock = &adopt("masterclock", fab::MasterClock_GetFactory(), fab::Params());
    fab::Params rate;
    fab::Params::ParamRef(rate, "mul") = std::to_string(hz);
    fab::ComponentBase& divider = adopt(name, fab::ClockDivider_GetFactory(), rate);
    EXPECT_TRUE(masterClock->findPort("clk_out") >> divider.findPort("clk_in"));
    return divider.findPort("clk_out");
}

void TestTop::listTargets(fab::VESKMap& map, const std::string& prefix)
{
    Component::populateVESKMap(map, prefix);
}

// Compares the end of each target's name with a dot plus programCore: for "core", "a.core" matches
// and "a.mycore" does not. The length test comes first because the unsigned subtraction would wrap
// for a shorter name. A match without the trace source is passed over, and the search goes on.
void TestTop::watchExitCode(const std::string& programCore)
{
    fab::VESKMap targets;
    Component::populateVESKMap(targets, "");
    for (const auto& target : targets) {
        const std::string suffix = "." + programCore;
        if (target.first.size() < suffix.size() ||
            target.first.compare(target.first.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        auto* trace = static_cast<ZIVO::v1::ComponentTraceInterface*>(
            target.second->ObtainInterface("ComponentTraceInterface1", 2, nullptr));
        ZIVO::v1::TraceSource* source = trace ? trace->GetTraceSource("ArchMsg.Error.exit_code") : nullptr;
        // The callback keeps the address of exitCodes, so the vector must stay in place while
        // events can still fire.
        if (source && source->CreateEventClass(~0u)->RegisterCallback(recordExitCode, &exitCodes) == 0)
            return;
    }
    ADD_FAILURE() << "the core's exit code cannot be watched";
}

RunResult runProgram(const std::string& source, const Builder& build, uint64_t timeLimit,
                     const BetweenSlices& betweenSlices, const std::string& loadInto)
{
    const std::string program = writeProgram(source, "end_to_end");
    // An empty path means the program runs on the rig's own core and no idle program is needed;
    // the later checks of `idle` rely on this.
    const std::string idle = loadInto == RigCore ? std::string() : writeProgram(IdleLoop, "end_to_end_idle");
    setenv("KV_ZAV_DISABLE_BANNER", "1", 1);
    zav::zav_initialize("IoT_Halvane_2400", zav::zav_get_default_simcontrol());
    // As the platform's main does: errors and fatal errors are shown, not thrown.
    sc_core::sc_report_handler::set_actions(sc_core::SC_ERROR, sc_core::SC_DISPLAY);
    sc_core::sc_report_handler::set_actions(sc_core::SC_FATAL, sc_core::SC_DISPLAY);

    auto* top = new TopModule("IoT_Halvane_2400", new TopFactory(build, loadInto));
    top->load_application(loadInto, program);
    if (!idle.empty())
        top->load_application(RigCore, idle);
    if (!betweenSlices) {
        sc_core::sc_start(sc_core::sc_time::from_value(timeLimit));
    } else {
        // The limit is tested only between slices, so a run can pass it: with 2.5 ms and slices of
        // 1 ms, three slices run and time stops at 3 ms. The second check keeps the callback from
        // running once the simulation has ended.
        while (!simulationEnded() && sc_core::sc_time_stamp().value() < timeLimit) {
            sc_core::sc_start(sc_core::sc_time::from_value(SliceTicks));
            if (!simulationEnded())
                betweenSlices();
        }
    }

    RunResult result;
    result.ended = simulationEnded();
    result.endTime = sc_core::sc_time_stamp().value();
    // Stays null if the runtime never asked the factory for the top; the result then has no exit
    // codes.
    if (TopFactory::built)
        result.exitCodes = TopFactory::built->exitCodes;
    std::remove(program.c_str());
    if (!idle.empty())
        std::remove(idle.c_str());
    return result;
}

}  // namespace e2e
