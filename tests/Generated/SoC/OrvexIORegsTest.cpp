// The SoC's I/O register block: its register map and access shapes, the debugger's view
// with its read-only warning, and its reset input.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/SoC/OrvexIORegs.h"
#include "support/DeviceTestSupport.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;
using window_test::parameters;
using Texts = std::vector<std::string>;

struct IOWindow : window_test::Window<Component__Orvex_IORegs>
{
    explicit IOWindow(const fab::Params& params = fab::Params()) : Window(Orvex_IORegs_GetFactory, params)
    {
        EXPECT_TRUE(resetLine >> block->findPort("io_reset_in"));
    }
    Signal_63 resetLine;
};

TEST(OrvexIORegs, RegisterMap)
{
    IOWindow window;
    struct Case
    {
        uint32_t offset;
        uint32_t written;
        uint32_t readBack;
        bool warns;
    };
    const Case cases[] = {
        {0x08, 0xFFFFFFFF, 0x3, false},         // FPGAIO_BUTTON
        {0x28, 0xFFFFFFFF, 0xFF, false},        // FPGAIO_SWITCH
        {0x50, 0x12345678, 0x12345678, false},  // FPGAIO_GP_REG1, 2
        {0x54, 0, 0, false},
        {0x58, 0, 0xF00FF00F, true},            // the patterns
        {0x5C, 0, 0xABBA1234, true},
        {0x00, 0xFFFFFFFF, 0, true},            // no register
        {0xFFC, 0xFFFFFFFF, 0, true},
    };
    for (const Case& c : cases) {
        window.write(c.offset, c.written);
        EXPECT_EQ(window.read(c.offset), c.readBack) << std::hex << c.offset;
        char expected[80];
        std::snprintf(expected, sizeof expected, ": Write access error: Invalid address 0x%x\n", c.offset);
        EXPECT_EQ(window.takeTexts(), c.warns ? Texts{at(expected)} : Texts{}) << std::hex << c.offset;
    }
}

TEST(OrvexIORegs, AccessShapes)
{
    IOWindow window;
    window.write(0x08, 0x1);
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        pv::Tx_Result result;
        uint64_t value;
    };
    const Case reads[] = {
        {0x59, 1, pv::Tx_Result::OK, 0xF0},    {0x5E, 2, pv::Tx_Result::OK, 0xABBA},
        {0x5C, 1, pv::Tx_Result::OK, 0x34},    {0x51, 2, pv::Tx_Result::ABORT, 0},
        {0x52, 4, pv::Tx_Result::ABORT, 0},    {0x50, 8, pv::Tx_Result::ABORT, 0},
        {0x0A, 2, pv::Tx_Result::OK, 0},
    };
    for (const Case& c : reads) {
        uint64_t value = 0;
        EXPECT_EQ(window.read(c.offset, c.bytes, value), c.result) << std::hex << c.offset << "/" << c.bytes;
        if (c.result == pv::Tx_Result::OK) {
            EXPECT_EQ(value, c.value) << std::hex << c.offset << "/" << c.bytes;
        }
    }
    for (const uint32_t bytes : {1u, 2u, 8u})
        EXPECT_EQ(window.bus.write(0x08, 0x2, bytes), pv::Tx_Result::ABORT) << bytes;
    EXPECT_EQ(window.bus.write(0x0A, 0x2, 4), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.read(0x08), 0x1u);
    EXPECT_TRUE(window.takeMessages().empty()) << "shape faults abort without a message";
}

TEST(OrvexIORegs, ResetsRestoreTheGeneralPurposeWords)
{
    IOWindow window;
    EXPECT_EQ(window.read(0x50), 0xFFFFFFFFu) << "after init";
    EXPECT_EQ(window.read(0x54), 0xFFFFFFFFu);
    auto dirty = [&] {
        window.write(0x08, 0x3);
        window.write(0x50, 0);
        window.write(0x54, 1);
    };
    auto expectReset = [&](const char* how) {
        EXPECT_EQ(window.read(0x08), 0u) << how;
        EXPECT_EQ(window.read(0x50), 0xFFFFFFFFu) << how;
        EXPECT_EQ(window.read(0x54), 0xFFFFFFFFu) << how;
    };
    dirty();
    window.block.reset();
    expectReset("control port");

    // Set, Set, Clear, Set: the first and the fourth change reset the block.
    const fab::Signal::State levels[] = {fab::Signal::Set, fab::Signal::Set, fab::Signal::Clear, fab::Signal::Set};
    const bool resets[] = {true, false, false, true};
    for (std::size_t index = 0; index < 4; ++index) {
        dirty();
        window.resetLine.setValue(levels[index]);
        EXPECT_EQ(window.read(0x50), resets[index] ? 0xFFFFFFFFu : 0u) << index;
    }
}

TEST(OrvexIORegs, ResetTraceAtTheHighestDiagnostics)
{
    for (const char* level : {"3", "4"}) {
        IOWindow window(parameters({{"diagnostics", level}}));
        testing::internal::CaptureStdout();
        window.resetLine.setValue(fab::Signal::Set);
        const std::string expected = std::string(level) == "4"
                                         ? "host.block::reset() enter\n"
                                           "host.block::reset() about to trigger composition.reset()\n"
                                           "host.block::reset() leave\n"
                                         : "";
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << level;
    }
}

TEST(OrvexIORegs, DebuggerViewAndFactory)
{
    IOWindow window;
    EXPECT_EQ(window.debugRegisterNames(), (Texts{"FPGAIO_BUTTON", "FPGAIO_SWITCH", "FPGAIO_GP_REG1",
                                                  "FPGAIO_GP_REG2", "FPGAIO_GP_REG3", "FPGAIO_GP_REG4", "ETFR"}));
    window.debugWrite("FPGAIO_BUTTON", 0x12);
    EXPECT_EQ(window.debugRead("FPGAIO_BUTTON"), 0x2u);
    window.debugWrite("FPGAIO_GP_REG2", 0x5);
    EXPECT_EQ(window.read(0x54), 0x5u);
    EXPECT_TRUE(window.takeMessages().empty());
    window.write(0x28, 0x7);
    window.debugWrite("FPGAIO_SWITCH", 0x1);
    window.debugWrite("FPGAIO_GP_REG4", 0x1);
    EXPECT_EQ(window.takeTexts(), (Texts{at("Write access error: Read only register - 0x28\n"),
                                         at("Write access error: Read only register - 0x5c\n")}));
    EXPECT_EQ(window.debugRead("FPGAIO_SWITCH"), 0x7u);
    EXPECT_EQ(window.debugRead("FPGAIO_GP_REG3"), 0xF00FF00Fu);

    const window_test::OwnedFactory factory(Orvex_IORegs_GetFactory());
    const fab::TargetInfo* own = factory->getTargetInfo(0u);
    halvane_test::expectTargetTexts(
        *own, {"Orvex_IORegs", "unreleased", "Orvex SMM System Control and I/O Registers", "Peripheral"});
    ASSERT_EQ(own->parameterCount, 1u);
    EXPECT_STREQ(own->parameterInfo[0].name, "diagnostics");
    window_test::expectNoSizeParameter(*factory);
}

}  // namespace
