// The platform's window "vis_dashboard" on the top: the values the top fixes for it over
// whatever the host gives, what the top publishes of it, what a debugger reads of it
// directly and through the top's proxy, and its rows to the board and the reset tree.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Components/Visualisation/GUIPoll.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/TargetInfo.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "Platform/Generated/Storage/KEMBO_KMI.h"
#include "Platform/Generated/Visualisation/Visualisation_sdl2.h"

#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Generated/RegisterWindowTestSupport.h"
#include "Generated/VisDashboardFakeWindow.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

const char* const FixedByTheTop[] = {"cluster0_name", "css_spec",  "disable_visualisation",
                                     "display_object", "display_poreset_button", "mcp_name",
                                     "num_cps",        "per_core_clock",         "scp_name"};

std::vector<std::string> namesOf(const vadedi::VESKParameterInfo_t* parameters, uint32_t count)
{
    std::vector<std::string> names;
    for (uint32_t index = 0; index < count; ++index)
        names.push_back(parameters[index].name);
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    for (const std::string& listed : names)
        if (listed == name)
            return true;
    return false;
}

TEST(VisDashboard, TheTopPublishesTheWindowWithoutTheValuesItFixes)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_GetFactory();
    const fab::TargetInfo* window = factory->getTargetInfo("vis_dashboard");
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->targetInfo->targetName, "Visualisation_sdl2");
    const std::vector<std::string> names = namesOf(window->parameterInfo, window->parameterCount);
    EXPECT_EQ(names.size(), 21u);
    for (const char* fixed : FixedByTheTop)
        EXPECT_FALSE(contains(names, fixed)) << fixed;
    EXPECT_EQ(names.front(), "trap_key");
    EXPECT_EQ(window->parameterInfo[0].defaultValue, 74);
    const fab::TargetInfo* idler = factory->getTargetInfo("vis_dashboard.idler");
    ASSERT_NE(idler, nullptr);
    EXPECT_EQ(namesOf(idler->parameterInfo, idler->parameterCount), std::vector<std::string>{"delay_ms"});
    const fab::TargetInfo* recorder = factory->getTargetInfo("vis_dashboard.recorder");
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->parameterCount, 5u);
    const fab::TargetInfo* divider = factory->getTargetInfo("vis_dashboard.recorder.playbackDivider");
    ASSERT_NE(divider, nullptr);
    EXPECT_FALSE(contains(namesOf(divider->parameterInfo, divider->parameterCount), "mul"));
    factory->dereference();
}

// The platform with a recording host window in place of the host's.
struct Platform
{
    explicit Platform(std::initializer_list<const char*> settings, bool windowOpens = true)
        : top(IoT_Halvane_2400_GetFactory, scheduler, "IoT_Halvane_2400", paramsOf(settings))
    {
        top->vis_poreset_out >> resetTree;
        resetTree.setValue.addBinding(fab::memberBinding(this, &Platform::record));
        host.running = windowOpens;
        Component__Visualisation_sdl2::HostServices services = Component__Visualisation_sdl2::hostDefaults();
        services.createWindow = [this](const char*, const char*) {
            ++host.created;
            return static_cast<Visualisation*>(new vis_test::FakeWindow(host));
        };
        top->visDashboard()->useHostServices(services);
        top.start();
        top->control_port__populateVESKMap(map, "");
        // Without firmware the enclave's core stops at its first word, and that stops the
        // run: let it happen here, before the test's own runs.
        scheduler.runFor(0);
    }
    ~Platform() { top.terminate(); }

    static fab::Params paramsOf(std::initializer_list<const char*> settings)
    {
        fab::Params params;
        for (const char* setting : settings)
            params.set(setting);
        return params;
    }
    vadedi::VESK* window()
    {
        return static_cast<vadedi::VESK*>(map.at("IoT_Halvane_2400.vis_dashboard")->ObtainInterface("vadedi.VESK2", 0, nullptr));
    }
    // The window's parameter `name` as its own debug target reads it.
    vadedi::VESKParameterValue_t read(const char* name)
    {
        vadedi::VESKParameterInfo_t info;
        EXPECT_EQ(window()->VESKGetParameterInfo(name, &info), vadedi::VESK_STATUS_OK) << name;
        vadedi::VESKParameterValue_t value{};
        value.parameterID = info.id;
        value.dataType = info.dataType;
        uint32_t done = 0;
        EXPECT_EQ(window()->VESKGetParameterValues(1, &done, &value), vadedi::VESK_STATUS_OK) << name;
        return value;
    }
    void record(fab::Signal::State state) { driven.push_back(state); }

    halvane_test::TestScheduler scheduler;
    vis_test::WindowJournal host;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top;
    Signal_63 resetTree;
    std::vector<fab::Signal::State> driven;
    fab::VESKMap map;
};

TEST(VisDashboard, TheTopsValuesHoldWhateverTheHostGives)
{
    Platform platform({"disable_visualisation=true", "vis_dashboard.css_spec=Other", "vis_dashboard.num_cps=7",
                       "vis_dashboard.trap_key=12", "vis_dashboard.idler.has_gui=true"});
    EXPECT_STREQ(platform.read("css_spec").stringValue, "Halvane-2400");
    EXPECT_STREQ(platform.read("scp_name").stringValue, "Sec Enc: Pellix-M2+");
    EXPECT_STREQ(platform.read("mcp_name").stringValue, "Ext Sys: Pellix-M6");
    EXPECT_STREQ(platform.read("cluster0_name").stringValue, "Host: Pellix-A48");
    EXPECT_EQ(platform.read("num_cps").intValue, 2);
    EXPECT_EQ(platform.read("display_poreset_button").intValue, 1);
    EXPECT_EQ(platform.read("per_core_clock").intValue, 1);
    EXPECT_EQ(platform.read("display_object").intValue, 0);
    EXPECT_EQ(platform.read("disable_visualisation").intValue, 1);
    EXPECT_EQ(platform.read("trap_key").intValue, 12);
    EXPECT_FALSE(platform.top->visDashboard()->idler()->hasGui());
    EXPECT_NE(platform.map.count("IoT_Halvane_2400.vis_dashboard.recorder"), 0u);

    // Through the top's proxy a debugger sees none of the nine.
    std::size_t child = 0;
    while (std::string(platform.top->description().children[child].instance) != "vis_dashboard")
        ++child;
    VESKParameterProxy* proxy = platform.top->parameterProxy(child);
    ASSERT_NE(proxy, nullptr);
    vadedi::VESKParameterInfo_t listed[40];
    uint32_t count = 0;
    ASSERT_EQ(proxy->VESKGetParameters(0, 40, &count, listed), vadedi::VESK_STATUS_OK);
    const std::vector<std::string> names = namesOf(listed, count);
    EXPECT_EQ(names.size(), 21u);
    for (const char* fixed : FixedByTheTop)
        EXPECT_FALSE(contains(names, fixed)) << fixed;
}

TEST(VisDashboard, TheResetButtonReachesTheResetTreeAndTheBoardsClockTheWindow)
{
    Platform platform({});
    EXPECT_TRUE(platform.top->visDashboard()->idler()->hasGui());
    Component__Visualisation_sdl2& window = *platform.top->visDashboard();
    window.poreset.setValue(fab::Signal::Set);
    window.poreset.setValue(fab::Signal::Clear);
    // The window's reset releases the button first.
    EXPECT_EQ(platform.driven,
              (std::vector<fab::Signal::State>{fab::Signal::Clear, fab::Signal::Set, fab::Signal::Clear}));
    EXPECT_DOUBLE_EQ(window.clock_50Hz.rateInHz(), 50.0);
}

// A key driven on the window's keyboard port, which the top wires to the board's, reaches the
// board's PS/2 keyboard: its scan code (0x45 for key 30 in set 2) waits in the
// keyboard interface's KMIDATA eight of the board's 32 MHz ticks (250 ns) later.
TEST(VisDashboard, AKeyFromTheWindowsKeyboardPortReachesTheKeyboardInterface)
{
    Platform platform({});
    platform.top->visDashboard()->keyboard.keyDown(ATKeyCode(30));
    platform.scheduler.runFor(1000000);  // 1 us, in picoseconds
    auto* kmi = static_cast<vadedi::VESK*>(
        platform.map.at("IoT_Halvane_2400.board.kembo_kmi0")->ObtainInterface("vadedi.VESK2", 0, nullptr));
    vadedi::VESKReg_t reg{};
    reg.regNumber = window_test::debugRegisterNumber(*kmi, "KMIDATA");
    uint32_t done = 0;
    ASSERT_EQ(kmi->VESKRegRead(1, &reg, &done, false), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(reg.bytes[0], 0x45);
}

// The key 'a' (ATKeyCode 49) pressed and released in the window goes through the window's
// message loop to the board's keyboard, whose bytes a driver reads from the keyboard
// interface: make code, break prefix, make code of scan set 2. The board gives the
// interface no bus window, so the test's own bus master stands in for a core. Each read
// of KMIDATA frees the receiver; the keyboard sends its next byte eight of its 32 MHz
// ticks later.
TEST(VisDashboard, AKeyTypedInTheWindowIsReadFromTheKeyboardInterfaceAsMakeAndBreakCodes)
{
    using Kmi = Component__KEMBO_KMI;
    constexpr uint32_t ReceiveFull = 1u << 4;  // KMISTAT
    Platform platform({});
    auto* debugTarget = dynamic_cast<Component__KEMBO_KMI_VESK*>(static_cast<vadedi::VESK*>(
        platform.map.at("IoT_Halvane_2400.board.kembo_kmi0")->ObtainInterface("vadedi.VESK2", 0, nullptr)));
    ASSERT_NE(debugTarget, nullptr);
    register_test::BusMaster core(debugTarget->component->pvbus);
    core.write32(Kmi::KMICR, 0x14);  // interface on, receive interrupt enabled

    platform.host.pending.push_back(VisEvent{VisEvent::KEYDOWN, 49, 0, 0, 0, 0, 0, nullptr});
    platform.host.pending.push_back(VisEvent{VisEvent::KEYUP, 49, 0, 0, 0, 0, 0, nullptr});
    platform.top->visDashboard()->abstract_port__gui_callback__gui_callback();
    EXPECT_TRUE(platform.host.pending.empty());

    std::vector<uint32_t> read;
    for (int byte = 0; byte < 3; ++byte) {
        platform.scheduler.runFor(1000000);  // 1 us, in picoseconds
        EXPECT_NE(core.read32(Kmi::KMISTAT) & ReceiveFull, 0u) << "byte " << byte;
        read.push_back(core.read32(Kmi::KMIDATA));
    }
    EXPECT_EQ(read, (std::vector<uint32_t>{0x1C, 0xF0, 0x1C}));
    platform.scheduler.runFor(1000000);
    EXPECT_EQ(core.read32(Kmi::KMISTAT) & ReceiveFull, 0u) << "nothing more was sent";
}

// The window fails where the host has no display: the platform says so once and runs on.
TEST(VisDashboard, AWindowThatDoesNotOpenIsReportedOnceAndThePlatformRunsOn)
{
    Platform platform({}, false);
    platform.scheduler.runFor(1000000000);  // 1 ms, in picoseconds
    platform.top.reset();
    platform.scheduler.runFor(1000000000);
    std::vector<std::string> windowMessages;
    for (const auto& [text, severity] : platform.top.messages)
        if (text.find("Visualisation") != std::string::npos)
            windowMessages.push_back(text);
    EXPECT_EQ(windowMessages,
              (std::vector<std::string>{"vis_dashboard:: Visualisation setup failed - the model will run with the "
                                        "Visualisation window disabled\n"}));
    EXPECT_TRUE(platform.host.configured.empty());
}

TEST(VisDashboard, ASwitchedOffWindowIsSilentAndPollsNothing)
{
    Platform platform({"disable_visualisation=true"});
    platform.scheduler.runFor(1000000000);
    EXPECT_EQ(platform.host.created, 0u);
    for (const auto& [text, severity] : platform.top.messages)
        EXPECT_EQ(text.find("vis_dashboard"), std::string::npos) << text;
    EXPECT_FALSE(platform.top->visDashboard()->idler()->threadStarted()) << "no KV GUI thread";
}

}  // namespace
