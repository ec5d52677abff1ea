// The board and the top built from their factories: the board's memory map with its
// size guards, the SE flash size decision, parameter access by id, what the factories
// publish (the board's fixed child parameters hidden), and the top's reset button.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Board/IoT_Halvane_2400.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"
#include "support/SettingsParams.h"

namespace {

using IoT_Halvane_2400_NMS::Component__IoT_Halvane_2400;
using IoT_Halvane_2400_NMS::Component__TOLVAR_Board;
using IoT_Halvane_2400_NMS::IoT_Halvane_2400_GetFactory;
using IoT_Halvane_2400_NMS::TOLVAR_Board_GetFactory;

using halvane_test::paramsOfSettings;

struct Board
{
    explicit Board(const std::vector<std::string>& settings = {})
        : board(TOLVAR_Board_GetFactory, scheduler, "platform.board", paramsOfSettings(settings))
    {
        board.start();
    }
    ~Board() { board.terminate(); }

    bool reaches(uint64_t address)
    {
        uint64_t value = 0;
        return bus.read(address, value, 4) == pv::Tx_Result::OK;
    }
    std::vector<std::string> texts(int severity) const
    {
        std::vector<std::string> found;
        for (const auto& message : board.messages)
            if (message.second == severity)
                found.push_back(message.first);
        return found;
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board;
    register_test::BusMaster bus{board->findPort("pvbus_s")};
};

struct Window
{
    uint64_t address;
    bool reaches;
};

void expectWindows(const std::vector<std::string>& settings, const std::vector<Window>& windows)
{
    Board board(settings);
    for (const Window& window : windows)
        EXPECT_EQ(board.reaches(window.address), window.reaches)
            << "0x" << std::hex << window.address << " with " << ::testing::PrintToString(settings);
}

TEST(Board, OnlyTheUsablePartOfEachMemoryWindowReachesItsDevice)
{
    expectWindows({}, {{0x08000000, true},  {0x087FFFFC, true},  {0x08800000, false}, {0x0BFFFFFC, false},
                       {0x0C000000, false}, {0x02000000, true},  {0x03FFFFFC, true},  {0x60010000, true},
                       {0x6001FFFC, true},  {0x60020000, false}, {0x80000000, true},  {0xFFFFFFFC, true},
                       {0x40300000, true},  {0x50000000, true}});
    expectWindows({"xnvm_size=5", "cvm_size=4", "se_flash_size=256"},
                  {{0x084FFFFC, true}, {0x08500000, false}, {0x023FFFFC, true}, {0x02400000, false},
                   {0x6004FFFC, true}, {0x60050000, false}});
    // Out of range: clamped without a word.
    expectWindows({"xnvm_size=100", "cvm_size=1"}, {{0x0BFFFFFC, true}, {0x023FFFFC, true}, {0x02400000, false}});
}

TEST(Board, DramStartsAtTwoGiBAndShowsTheFillPattern)
{
    Board board;
    uint64_t value = 0;
    ASSERT_EQ(board.bus.read(0x80000000, value, 4), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0xdfdfdfcfu);
    ASSERT_EQ(board.bus.write(0x80000010, 0xA1B2C3D4, 4), pv::Tx_Result::OK);
    ASSERT_EQ(board.bus.read(0x80000010, value, 4), pv::Tx_Result::OK);
    EXPECT_EQ(value, 0xA1B2C3D4u);
}

// The firmware path end to end: an 8 MiB gzip image through flashloader0 fills the
// 8 MiB flash0 window, which a bus master on the board's bus port reads and programs.
TEST(Board, AGzipImageLoadedIntoFlash0IsReadAndProgrammedThroughTheBoardsBus)
{
    constexpr uint64_t Flash0Base = 0x08000000;
    constexpr std::size_t ImageBytes = 8u << 20;  // the default xnvm_size window
    struct ScratchFolder
    {
        ScratchFolder() : path(::mkdtemp(pattern)) {}
        ~ScratchFolder() { EXPECT_EQ(std::system(("rm -rf '" + path + "'").c_str()), 0); }
        char pattern[32] = "/tmp/board-flash0-XXXXXX";  // before path: mkdtemp fills it in
        const std::string path;
    } scratch;
    const std::string& folder = scratch.path;
    const std::string plain = folder + "/fw.bin";
    const std::string image = plain + ".gz";
    std::vector<uint32_t> words(ImageBytes / 4);
    uint32_t state = 48;
    for (uint32_t& word : words)
        word = state = state * 1664525u + 1013904223u;
    std::ofstream(plain, std::ios::binary)
        .write(reinterpret_cast<const char*>(words.data()), std::streamsize(ImageBytes));
    ASSERT_EQ(std::system(("gzip '" + plain + "'").c_str()), 0);

    // A word program overwrites by default and only clears bits with unphysical_writes off;
    // the board's flash reports status until read array is asked for again.
    constexpr uint32_t Programmed = 0x00FF00FF;
    ASSERT_NE(words.front() & ~Programmed, 0u);
    ASSERT_NE(~words.front() & Programmed, 0u);
    struct Case
    {
        const char* setting;
        uint32_t programmed;
    };
    for (const Case& c : {Case{"flash0.unphysical_writes=true", Programmed},
                          Case{"flash0.unphysical_writes=false", words.front() & Programmed}}) {
        SCOPED_TRACE(c.setting);
        Board board({"flashloader0.fname=" + image, c.setting});
        const std::vector<std::string> loaded{"platform.board.flashloader0: FlashLoader: Loaded 8 MB from file '" +
                                              image + "'\n"};
        EXPECT_EQ(board.texts(1), loaded);
        EXPECT_EQ(board.bus.read32(Flash0Base), words.front());
        EXPECT_EQ(board.bus.read32(Flash0Base + ImageBytes - 4), words.back());

        board.bus.write32(Flash0Base, 0x40);
        board.bus.write32(Flash0Base, Programmed);
        EXPECT_EQ(board.bus.read32(Flash0Base), 0x00800080u);
        board.bus.write32(Flash0Base, 0xFF);
        EXPECT_EQ(board.bus.read32(Flash0Base), c.programmed);
        EXPECT_EQ(board.bus.read32(Flash0Base + 4), words[1]);

        // The window ends with the image although flash0 holds 64 MiB.
        uint64_t value = 0;
        EXPECT_EQ(board.bus.read(Flash0Base + ImageBytes, value, 4), pv::Tx_Result::ABORT);
        EXPECT_EQ(board.bus.write(Flash0Base + ImageBytes, 0x40, 4), pv::Tx_Result::ABORT);
    }
}

TEST(Board, AnUnsupportedSeFlashSizeIsReportedOnceAndReplacedBy64KiB)
{
    struct Case
    {
        const char* setting;
        uint32_t effective;
        bool reported;
    };
    for (const Case& c : {Case{"se_flash_size=100", 64, true}, Case{"se_flash_size=256", 256, false},
                          Case{"se_flash_size=20000", 8192, false}, Case{"se_flash_size=64", 64, false}}) {
        Board board({c.setting});
        EXPECT_EQ(board.board->effectiveSeFlashSize(), c.effective) << c.setting;
        const std::vector<std::string> expected =
            c.reported ? std::vector<std::string>{"board: Unsupported SE Flash size 100KB. Defaulting to 64KB.\n"}
                       : std::vector<std::string>{};
        EXPECT_EQ(board.texts(1), expected) << c.setting;
    }
}

TEST(Board, TheSeFlashGuardReportsOnlyAtDiagnosticsFour)
{
    for (int diagnostics : {3, 4}) {
        Board board({"diagnostics=" + std::to_string(diagnostics)});
        EXPECT_FALSE(board.reaches(0x60020000));
        const std::vector<std::string> expected =
            diagnostics == 4 ? std::vector<std::string>{"board: Address out of range: Flash size set to 64\n"}
                             : std::vector<std::string>{};
        EXPECT_EQ(board.texts(-1), expected) << diagnostics;
    }
}

TEST(Board, CardPresenceIsReportedOnlyAtDiagnosticsFour)
{
    for (int diagnostics : {3, 4}) {
        // No image: both cards report themselves absent at reset.
        Board board({"diagnostics=" + std::to_string(diagnostics), "msd_mmc.p_mmc_file=", "msd_mmc_2.p_mmc_file="});
        const std::vector<std::string> texts = board.texts(1);
        const bool first = std::find(texts.begin(), texts.end(), "board: mmc_present set to 0\n") != texts.end();
        const bool second = std::find(texts.begin(), texts.end(), "board: mmc_2_present set to 0\n") != texts.end();
        EXPECT_EQ(first, diagnostics == 4) << diagnostics;
        EXPECT_EQ(second, diagnostics == 4) << diagnostics;
    }
}

TEST(Board, ParametersAreReadAndWrittenByTheirIds)
{
    Board board({"ref_clk_frequency=1"});
    Component__TOLVAR_Board& component = *board.board;
    EXPECT_EQ(component.paramNameToParamAccessFuncID("se_flash_size"), 0x1000000Du);
    EXPECT_EQ(component.paramNameToParamAccessFuncID("nothing"), 0u);
    int64_t value = 0;
    ASSERT_EQ(component.parameter_read_func(0x1000000A, &value), 0);
    EXPECT_EQ(value, 25000000);
    std::string text;
    EXPECT_EQ(component.parameter_read_string_func(0x1000000A, text), 1);
    EXPECT_EQ(component.parameter_read_func(0x1000000A, nullptr), 3);
}

// The parameter names a factory publishes for the target `name`.
std::vector<std::string> publishedNames(fab::ComponentFactory& factory, const std::string& name)
{
    std::vector<std::string> names;
    if (const fab::TargetInfo* target = factory.getTargetInfo(name))
        for (uint32_t i = 0; i < target->parameterCount; ++i)
            names.push_back(target->parameterInfo[i].name);
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Board, TheFactoryHidesWhatTheBoardFixes)
{
    fab::ComponentFactory* factory = TOLVAR_Board_GetFactory();
    EXPECT_EQ(publishedNames(*factory, ""), (std::vector<std::string>{"diagnostics", "ref_clk_frequency", "xnvm_size",
                                                                       "cvm_size", "se_flash_size"}));
    for (const char* flash : {"flash0", "se_flash"}) {
        const std::vector<std::string> names = publishedNames(*factory, flash);
        EXPECT_FALSE(contains(names, "size")) << flash;
        EXPECT_FALSE(contains(names, "enable_read_status_logic")) << flash;
        EXPECT_TRUE(contains(names, "trapwrite")) << flash;
    }
    for (const char* ram : {"sram", "dram"}) {
        EXPECT_FALSE(contains(publishedNames(*factory, ram), "size")) << ram;
        EXPECT_TRUE(contains(publishedNames(*factory, ram), "fill1")) << ram;
    }
    for (const char* divider : {"clock32k", "clock1MHz", "clock32MHz", "clock100Hz", "clock50Hz", "clock24MHz"}) {
        EXPECT_FALSE(contains(publishedNames(*factory, divider), "mul")) << divider;
        EXPECT_TRUE(contains(publishedNames(*factory, divider), "div")) << divider;
    }
    EXPECT_TRUE(publishedNames(*factory, "clockRef").empty());
    ASSERT_NE(factory->getTargetInfo("clockRef"), nullptr);
    EXPECT_NE(factory->getTargetInfo("msd_mmc_2"), nullptr);

    // A second factory publishes the same list.
    fab::ComponentFactory* second = TOLVAR_Board_GetFactory();
    ASSERT_EQ(second->getTargetCount(), factory->getTargetCount());
    for (unsigned i = 0; i < factory->getTargetCount(); ++i)
        EXPECT_EQ(second->getTargetInfo(i)->instanceName, factory->getTargetInfo(i)->instanceName);
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetCount()), nullptr);
    second->dereference();
    factory->dereference();
}

TEST(Top, TheFactoryPublishesTheTopFirstThenTheHostTheBoardAndTheGate)
{
    fab::ComponentFactory* factory = IoT_Halvane_2400_GetFactory();
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->instanceName, "");
    ASSERT_NE(factory->getTargetInfo(1u), nullptr);
    EXPECT_EQ(factory->getTargetInfo(1u)->instanceName, "host");
    EXPECT_NE(factory->getTargetInfo("host.HostSysCtrlRegs"), nullptr);
    EXPECT_STREQ(own->targetInfo->targetName, "IoT_Halvane_2400");
    EXPECT_EQ(publishedNames(*factory, ""), (std::vector<std::string>{"diagnostics", "disable_visualisation"}));
    EXPECT_STREQ(own->parameterInfo[0].defaultString, "0");
    EXPECT_EQ(own->parameterInfo[0].maxValue, 4);
    EXPECT_STREQ(own->parameterInfo[1].defaultString, "false");
    EXPECT_NE(factory->getTargetInfo("board"), nullptr);
    EXPECT_NE(factory->getTargetInfo("board.dram"), nullptr);
    EXPECT_NE(factory->getTargetInfo("resetOrGate"), nullptr);
    EXPECT_FALSE(contains(publishedNames(*factory, "board.flash0"), "size"));
    factory->dereference();
}

struct Top
{
    explicit Top(const std::vector<std::string>& settings)
        : top(IoT_Halvane_2400_GetFactory, scheduler, "IoT_Halvane_2400", paramsOfSettings(settings))
    {
        probe.setValue.addBinding(fab::memberBinding(this, &Top::record));
        top->vis_poreset_out >> probe;
        top.start();
    }
    ~Top() { top.terminate(); }
    void record(fab::Signal::State state) { driven.push_back(state); }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__IoT_Halvane_2400> top;
    IoT_Halvane_2400_NMS::Signal_63 probe;
    std::vector<fab::Signal::State> driven;
};

TEST(Top, TheResetButtonDrivesTheResetTreeAndSpeaksOnlyWithDiagnostics)
{
    for (int diagnostics : {0, 1}) {
        // The window is off: its own reset would release the button first.
        Top top({"diagnostics=" + std::to_string(diagnostics), "disable_visualisation=true"});
        top.top->vis_poreset_in.setValue(fab::Signal::Set);
        top.top->vis_poreset_in.setValue(fab::Signal::Clear);
        EXPECT_EQ(top.driven, (std::vector<fab::Signal::State>{fab::Signal::Set, fab::Signal::Clear}));
        std::vector<std::pair<std::string, int>> expected;
        if (diagnostics)
            expected = {{"Power-On Reset button Set\n", 1}, {"Power-On Reset button Clear\n", 1}};
        EXPECT_EQ(top.top.messages, expected) << diagnostics;
    }
}

TEST(Top, ParameterWritesAreClampedAndUnknownIdsRefused)
{
    Top top({});
    Component__IoT_Halvane_2400& component = *top.top;
    struct Case
    {
        unsigned id;
        int64_t written;
        int64_t read;
    };
    for (const Case& c : {Case{0x10000000, 7, 4}, Case{0x10000000, -1, 0}, Case{0x10000001, 5, 1}}) {
        ASSERT_EQ(component.parameter_write_func(c.id, &c.written), 0);
        int64_t value = -99;
        ASSERT_EQ(component.parameter_read_func(c.id, &value), 0);
        EXPECT_EQ(value, c.read) << std::hex << c.id << " " << std::dec << c.written;
    }
    int64_t value = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(component.parameter_read_func(0x10000002, &value), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("10000002"), std::string::npos);
}

}  // namespace
