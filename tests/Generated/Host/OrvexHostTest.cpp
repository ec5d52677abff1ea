// The host subsystem container built from its factory: what the factory publishes, the
// values the container fixes, its reset and CPU-wait control on recording lines, its
// debug view and parameters, and its memory map as the enclave's and the external
// system's ports see it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Framework/Runtime/CTModelLoader.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/DummyAPB.h"
#include "Platform/Generated/Host/OrvexHost.h"
#include "support/DeviceTestSupport.h"
#include "support/SettingsParams.h"

namespace {

using IoT_Halvane_2400_NMS::Component__DummyAPB;
using IoT_Halvane_2400_NMS::Component__Orvex_Host;
using IoT_Halvane_2400_NMS::DummyAPB_GetFactory;
using IoT_Halvane_2400_NMS::Orvex_Host_GetFactory;
using IoT_Halvane_2400_NMS::Signal_63;
using State = fab::Signal::State;
constexpr State Set = fab::Signal::Set;
constexpr State Clear = fab::Signal::Clear;

using halvane_test::paramsOfSettings;

std::vector<std::string> parameterNames(const fab::TargetInfo& target)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < target.parameterCount; ++i)
        names.push_back(target.parameterInfo[i].name);
    return names;
}

bool lists(const fab::TargetInfo& target, const std::string& name)
{
    const std::vector<std::string> names = parameterNames(target);
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct Factory
{
    Factory() : factory(Orvex_Host_GetFactory()) {}
    ~Factory() { factory->dereference(); }
    const fab::TargetInfo& target(const std::string& path)
    {
        const fab::TargetInfo* found = factory->getTargetInfo(path);
        EXPECT_NE(found, nullptr) << path;
        static const fab::TargetInfo none{};
        return found ? *found : none;
    }
    fab::ComponentFactory* factory;
};

TEST(HostFactory, TheContainerPublishesItsSixParametersThenEveryChildsTargets)
{
    Factory host;
    EXPECT_EQ(parameterNames(host.target("")),
              (std::vector<std::string>{"cache_state_modelled", "monitor_clocks", "trustedSRAM_config", "diagnostics",
                                        "HOST_FW_BYPASS", "EXT_SYS0_CPUWAIT_WEN"}));
    EXPECT_STREQ(host.target("").targetInfo->description, "Orvex Host System (4x4)");
    EXPECT_EQ(host.factory->getTargetInfo(host.factory->getTargetCount()), nullptr);
    EXPECT_EQ(host.factory->getTargetInfo("host"), nullptr);
    for (const char* child : {"cluster0", "gic", "gic_adaptor", "HostSysCtrlRegs", "uart1", "host_terminal_1",
                              "firewall", "core3_ppu", "ppu_pchannel_listener", "bir"})
        host.target(child);
}

TEST(HostFactory, WhatTheContainerFixesIsHiddenAndTheSemihostingAreasReDefaulted)
{
    Factory host;
    struct Hidden
    {
        const char* target;
        const char* parameter;
    };
    const Hidden hidden[] = {
        {"cluster0_label", "label"},          {"cluster0", "CLUSTER_ID"},
        {"cluster0", "GICDISABLE"},           {"cluster0", "dcache-state_modelled"},
        {"cluster0", "icache-state_modelled"}, {"cluster0.cpu0", "RVBARADDR"},
        {"cluster0.cpu3", "RVBARADDR"},       {"gic", "NUM_SPIS"},
        {"HostSysCtrlRegs", "EXT_SYS0_CPUWAIT_WEN"}, {"HostSysCtrlRegs", "HOST_CPU_TYPE"},
        {"HostSysCtrlRegs", "num_cores"},     {"HostSysCtrlRegs", "num_extsys"},
        {"gic_adaptor.GICv3_reserved_regions", "fail"}, {"gic_adaptor.GICv3_reserved_regions", "failmsg"},
        {"firewall", "CONFIG_FILE"},          {"core2_ppu", "is_core_ppu"},
    };
    for (const Hidden& h : hidden)
        EXPECT_FALSE(lists(host.target(h.target), h.parameter)) << h.target << " " << h.parameter;
    EXPECT_TRUE(lists(host.target("HostSysCtrlRegs"), "diagnostics"));
    EXPECT_TRUE(lists(host.target("gic_adaptor.GICv3_reserved_regions"), "ram_generic"));

    const fab::TargetInfo& cpu2 = host.target("cluster0.cpu2");
    const fab::TargetInfo* clean = nullptr;
    fab::ComponentFactory* model = VANTORPellixA48x4CT_GetFactory();
    clean = model->getTargetInfo("cpu2");
    ASSERT_NE(clean, nullptr);
    for (unsigned i = 0; i < cpu2.parameterCount; ++i) {
        const vadedi::VESKParameterInfo_t& p = cpu2.parameterInfo[i];
        if (std::string(p.name) != "semihosting-stack_base")
            continue;
        for (unsigned j = 0; j < clean->parameterCount; ++j) {
            if (std::string(clean->parameterInfo[j].name) == p.name) {
                EXPECT_EQ(p.id, clean->parameterInfo[j].id);
            }
        }
        EXPECT_FALSE(p.isRunTime);
        EXPECT_EQ(p.minValue, 0);
        EXPECT_EQ(p.maxValue, 0xFFFFFFFF);
        EXPECT_EQ(p.defaultValue, 0x80B80000);
        EXPECT_STREQ(p.defaultString, "0x80b80000");
        EXPECT_STREQ(p.description, "");
    }
    EXPECT_TRUE(lists(cpu2, "semihosting-stack_base"));
    model->dereference();
}

TEST(HostFactory, TwentyFourFactoriesServeTheFortyOneChildren)
{
    std::set<fab::ComponentFactory* (*)()> factories;
    for (const auto& child : Component__Orvex_Host::describe().children)
        factories.insert(child.getFactory);
    EXPECT_EQ(Component__Orvex_Host::describe().children.size(), 41u);
    EXPECT_EQ(factories.size(), 24u);
}

// ---------------------------------------------------------------------------------------
// A built host

// Every call on the lines the container drives, in order.
struct LineLog
{
    struct Recorder
    {
        LineLog* log;
        std::string name;
        Signal_63 port;
        void record(State state) { log->calls.push_back(name + (state == Set ? "=Set" : "=Clear")); }
    };

    void watch(fab::Port& line, const std::string& name)
    {
        recorders.emplace_back(new Recorder{this, name, {}});
        Recorder& recorder = *recorders.back();
        recorder.port.setValue.addBinding(fab::memberBinding(&recorder, &Recorder::record));
        line >> recorder.port;
    }

    std::vector<std::unique_ptr<Recorder>> recorders;
    std::vector<std::string> calls;
};

struct Host
{
    explicit Host(const std::vector<std::string>& settings = {}, bool started = true)
        : host(Orvex_Host_GetFactory, scheduler, "top:host", paramsOfSettings(withQuietTerminals(settings)))
    {
        if (started)
            host.start();
    }
    ~Host() { host.terminate(); }

    // The terminals' listener threads would print into the standard output a test captures.
    static std::vector<std::string> withQuietTerminals(std::vector<std::string> settings)
    {
        for (const char* terminal : {"host_terminal_0", "host_terminal_1"})
            for (const char* setting : {".start_telnet=false", ".quiet=true", ".start_port=0"})
                settings.push_back(terminal + std::string(setting));
        return settings;
    }

    void watchLines()
    {
        for (unsigned core = 0; core < Component__Orvex_Host::CoreCount; ++core)
            lines.watch(host->cluster0_core_reset[core], "core" + std::to_string(core));
        lines.watch(host->cluster0_presetdbg, "presetdbg");
        lines.watch(host->cluster0_l2reset, "l2reset");
        lines.watch(host->host_peripherals_reset, "peripherals");
    }
    int64_t parameter(unsigned id)
    {
        int64_t value = -1;
        EXPECT_EQ(host->parameter_read_func(id, &value), 0) << std::hex << id;
        return value;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_Host> host;
    LineLog lines;
};

TEST(Host, OwnIntegersAreClampedIntoTheirRanges)
{
    struct Case
    {
        std::vector<std::string> settings;
        int64_t trustedSram;
        int64_t diagnostics;
    };
    const Case cases[] = {
        {{}, 1, 0},
        {{"trustedSRAM_config=7", "diagnostics=9"}, 2, 4},
        {{"trustedSRAM_config=-3"}, 0, 0},
    };
    for (const Case& c : cases) {
        Host host(c.settings);
        EXPECT_EQ(host.parameter(0x1000003E), c.trustedSram) << ::testing::PrintToString(c.settings);
        EXPECT_EQ(host.parameter(0x10000000), c.diagnostics) << ::testing::PrintToString(c.settings);
    }
}

TEST(Host, AUserValueOfAFixedChildParameterIsReplaced)
{
    Host host({"gic.NUM_SPIS=480"});
    register_test::BusMaster enclave(host.host->findPort("se_to_host_access_pvbus_s"));
    // GICD_TYPER: 224 shared interrupts (7) and four interfaces (3 << 5).
    EXPECT_EQ(enclave.read32(0x1C010004), 0x67u);
}

// The reset and CPU-wait events, each from a state and with what it drives in order.
TEST(Host, ResetAndCpuWaitEventsDriveTheirLinesInOrder)
{
    const std::vector<std::string> sixSet = {"core0=Set",    "core1=Set",     "core2=Set",
                                             "core3=Set",    "presetdbg=Set", "l2reset=Set"};
    auto with = [](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    enum Event
    {
        CpuWait,
        ResetRequested,
        PoReset,
    };
    struct Case
    {
        State from;
        Event event;
        State value;
        std::vector<std::string> driven;
        State next;
    };
    const Case cases[] = {
        {Set, CpuWait, Set, sixSet, Set},
        {Clear, CpuWait, Set, sixSet, Set},
        {Set, CpuWait, Clear, {"presetdbg=Clear", "l2reset=Clear"}, Clear},
        {Clear, CpuWait, Clear, {"presetdbg=Clear", "l2reset=Clear"}, Clear},
        {Set, ResetRequested, Set, {"peripherals=Set"}, Set},
        {Set, ResetRequested, Clear, {"peripherals=Clear"}, Set},
        {Clear, ResetRequested, Set, with({"peripherals=Set"}, sixSet), Clear},
        {Clear, ResetRequested, Clear, with({"peripherals=Clear"}, sixSet), Clear},
        {Set, PoReset, Clear, {"peripherals=Clear"}, Set},
        {Clear, PoReset, Clear, {"peripherals=Clear"}, Clear},
    };
    // The container keeps no state but the CPU wait, so one host serves every case.
    Host host;
    host.watchLines();
    for (const Case& c : cases) {
        host.host->cpuwait.setValue(c.from);
        host.lines.calls.clear();
        Signal_63* inputs[] = {&host.host->cpuwait, &host.host->reset_requested, &host.host->poreset};
        inputs[c.event]->setValue(c.value);
        EXPECT_EQ(host.lines.calls, c.driven) << c.from << " " << c.event << " " << c.value;
        EXPECT_EQ(host.host->cpuwaitState(), c.next) << c.from << " " << c.event << " " << c.value;
    }
}

TEST(Host, InitStartsTheCpuWaitWhateverCameBefore)
{
    Host host({}, false);
    host.host->cpuwait.setValue(Clear);
    host.host.start();
    EXPECT_EQ(host.host->cpuwaitState(), Set);
    host.host->poreset.setValue(Set);
    EXPECT_EQ(host.host->cpuwaitState(), Set);
}

TEST(Host, DiagnosticsTraceEachHandlerAndTheSharedReset)
{
    Host quiet;
    EXPECT_EQ(halvane_test::printed([&] { quiet.host->reset_requested.setValue(Set); }), "");
    Host traced({"diagnostics=1"});
    EXPECT_EQ(halvane_test::printed([&] { traced.host->reset_requested.setValue(Set); }),
              "host::reset_requested(Set) enter\nhost::drive_host_peripherals_reset(Set) enter\n");
    EXPECT_EQ(halvane_test::printed([&] { traced.host->cpuwait.setValue(Clear); }), "host::cpuwait(Clear) enter\n");
}

TEST(Host, TheDebugMapHoldsEveryTargetOnceAndIsBuiltOnce)
{
    Host host;
    fab::VESKMap map;
    host.host->control_port__populateVESKMap(map, "");
    for (const char* key : {"host", "host.HostSysCtrlRegs", "host.cluster0_label", "host.gic_adaptor",
                            "host.gic_adaptor.GICv3_reserved_regions", "host.uart0", "host.bir"})
        EXPECT_EQ(map.count(key), 1u) << key;
    std::vector<VESKParameterProxy*> proxies;
    for (std::size_t child = 0; child < Component__Orvex_Host::ChildCount; ++child)
        proxies.push_back(host.host->parameterProxy(child));
    EXPECT_NE(proxies[Component__Orvex_Host::HostSysCtrlRegs], nullptr);
    EXPECT_EQ(proxies[Component__Orvex_Host::Uart0], nullptr);
    fab::VESKMap again;
    host.host->control_port__populateVESKMap(again, "top.");
    EXPECT_EQ(again.size(), map.size());
    EXPECT_EQ(again.count("top.host.HostSysCtrlRegs"), 1u);
    for (std::size_t child = 0; child < Component__Orvex_Host::ChildCount; ++child)
        EXPECT_EQ(host.host->parameterProxy(child), proxies[child]) << child;
}

TEST(Host, ParametersByIdTakeTheirFieldsWidth)
{
    Host host;
    Component__Orvex_Host& component = *host.host;
    const int64_t two = 2;
    EXPECT_EQ(component.parameter_write_func(0x10000028, &two), 0);
    EXPECT_EQ(host.parameter(0x10000028), 1);
    EXPECT_EQ(halvane_test::printed([&] { EXPECT_EQ(component.parameter_read_func(0x10000000, nullptr), 3); }), "");
    int64_t value = 0;
    EXPECT_EQ(halvane_test::printed([&] { EXPECT_EQ(component.parameter_read_func(0x10000001, &value), 1); }),
              "error: Component__Orvex_Host::parameter_read_func: undefined parameter id '0x10000001'\n");
    EXPECT_EQ(component.paramNameToParamAccessFuncID("diagnostics"), 0x10000000u);
    EXPECT_EQ(component.paramNameToParamAccessFuncID(""), 0xFFFFFFFFu);
    EXPECT_EQ(component.paramNameToParamAccessFuncID("Diagnostics"), 0u);
    std::string property;
    EXPECT_EQ(component.veskPort__GetProperty("no_such_key", property), 1);
    EXPECT_EQ(component.control_port__getProperty("description"), "Orvex Host System (4x4)");
}

// ---------------------------------------------------------------------------------------
// The memory map from the ports that enter it without the cluster

// A stand-in for what lies behind one of the host's ways out: each listed address reads
// as itself.
struct Outside
{
    Outside(halvane_test::TestScheduler& scheduler, const char* name, const std::string& addresses)
        : memory(DummyAPB_GetFactory, scheduler, name, paramsOfSettings({"ram_generic=" + addresses, "warn_once=false"}))
    {
        memory.start();
    }
    ~Outside() { memory.terminate(); }
    halvane_test::BuiltComponent<Component__DummyAPB> memory;
};

TEST(HostAddressMap, EachWayInReachesItsWindowsAndAbortsElsewhere)
{
    Host host;
    Outside board(host.scheduler, "top:board", "02000010:02000010 40000000:40000000 80001000:80001000");
    Outside enclave(host.scheduler, "top:se", "1b810040:1b810040");
    Outside external(host.scheduler, "top:extsys0", "1b030000:1b030000");
    ASSERT_TRUE(host.host->findPort("ext_pvbus_m") >> board.memory->findPort("pvbus_s"));
    ASSERT_TRUE(host.host->findPort("host_to_se_pvbus_m") >> enclave.memory->findPort("pvbus_s"));
    ASSERT_TRUE(host.host->findPort("host_to_extsys_pvbus_m", 0) >> external.memory->findPort("pvbus_s"));
    register_test::BusMaster access(host.host->findPort("se_to_host_access_pvbus_s"));
    register_test::BusMaster common(host.host->findPort("se_to_host_pvbus_s"));
    register_test::BusMaster extsys(host.host->findPort("extsys_to_host_pvbus_s", 0));
    register_test::BusMaster unusedSlot(host.host->findPort("extsys_to_host_pvbus_s", 1));
    struct Case
    {
        register_test::BusMaster* from;
        const char* way;
        uint64_t address;
        bool reaches;
        uint64_t value;  // checked when not ~0
    };
    constexpr uint64_t Any = ~uint64_t(0);
    const Case cases[] = {
        {&access, "access", 0x00000FFC, true, Any},          // bir
        {&access, "access", 0x00001000, false, Any},
        {&access, "access", 0x1A010308, true, 0},            // HOST_CPU_WAKEUP
        {&access, "access", 0x1A020000, false, Any},         // after the control registers, in fc2_decoder
        {&access, "access", 0x1A220008, true, 0x11},         // two timer frames, frame 0 and 1 present
        {&access, "access", 0x1A610000, false, Any},         // after 0x1a60ffff, in busdecoder
        {&access, "access", 0x1BC4FFFC, true, Any},          // core3_ppu's last word
        {&access, "access", 0x1BC50000, false, Any},
        {&access, "access", 0x02000010, true, 0x02000010},   // out through component 5
        {&access, "access", 0x40000000, true, 0x40000000},   // out through component 11
        {&access, "access", 0x1A800010, true, Any},          // the firewall's programming interface
        {&access, "access", 0x1B810040, true, 0x1B810040},   // out to the enclave, same address
        {&access, "access", 0x1B030000, true, 0x1B030000},   // out to external system 0
        {&access, "access", 0x1C010004, true, 0x67},         // through the adaptor: GICD_TYPER
        {&access, "access", 0x1C000000, false, Any},         // a reserved region of the adaptor
        {&access, "access", 0x1C090000, false, Any},         // beyond the adaptor's frames
        {&common, "common", 0x50004000, true, Any},          // ap2secenc_mhu_s receiver frame
        {&common, "common", 0x1A010000, false, Any},
        {&extsys, "extsys", 0x80001000, true, 0x80001000},   // components 9 and 13
        {&extsys, "extsys", 0xE0000000, false, Any},
        {&unusedSlot, "slot 1", 0x80001000, false, Any},     // elements 1 to 3 lead nowhere
    };
    for (const Case& c : cases) {
        uint64_t value = 0;
        const pv::Tx_Result result = c.from->read(c.address, value);
        EXPECT_EQ(result == pv::Tx_Result::OK, c.reaches) << c.way << " 0x" << std::hex << c.address;
        if (c.reaches && c.value != Any) {
            EXPECT_EQ(value, c.value) << c.way << " 0x" << std::hex << c.address;
        }
    }
}

}  // namespace
