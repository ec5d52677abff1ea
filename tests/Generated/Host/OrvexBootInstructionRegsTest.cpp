// The boot instruction block: write-once words for one stream ID, re-armed by "poreset"
// and cleared by the control-port reset, reads of every width at a register's offset,
// reserved space for the bus and for debuggers, and the debugger's register view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Generated/RegisterWindowTestSupport.h"
#include "Platform/Generated/Host/OrvexBootInstructionRegs.h"
#include "Platform/Generated/Protocols/Signal_63.h"

namespace {

using namespace IoT_Halvane_2400_NMS;
using window_test::at;

struct BootWindow : window_test::Window<Component__Orvex_Boot_InstructionRegs>
{
    explicit BootWindow(const fab::Params& params = fab::Params())
        : Window(Orvex_Boot_InstructionRegs_GetFactory, params)
    {
        EXPECT_TRUE(reset >> block->findPort("poreset"));
    }
    void asStream(uint32_t stream) { bus.attributes.masterID = stream << 16 | 0x3; }
    pv::Tx_Result writeWord(uint64_t offset, uint32_t value) { return bus.write(offset, value, 4); }
    uint64_t readAt(uint64_t offset, uint32_t bytes, pv::Tx_Result expected = pv::Tx_Result::OK)
    {
        uint64_t value = 0;
        EXPECT_EQ(read(offset, bytes, value), expected) << std::hex << offset << "/" << bytes;
        return value;
    }

    Signal_63 reset;
};

fab::Params writerIs(const char* stream)
{
    fab::Params params;
    fab::Params::ParamRef(params, "RW_ACCESS") = stream;
    return params;
}

TEST(OrvexBootInstructionRegs, EachOfTheFirstFourWordsTakesOneWritePerResetAndReadsAtEveryWidth)
{
    BootWindow window;
    EXPECT_EQ(window.writeWord(0x0, 0x12345678), pv::Tx_Result::OK);
    EXPECT_EQ(window.readAt(0x0, 4), 0x12345678u);
    EXPECT_EQ(window.readAt(0x0, 1), 0x78u);
    EXPECT_EQ(window.readAt(0x0, 2), 0x5678u);
    EXPECT_EQ(window.readAt(0x0, 8), 0x0000000012345678u);

    EXPECT_EQ(window.writeWord(0x0, 0x1), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.takeTexts(),
              std::vector<std::string>{at(": Write access error : Attempt to write register more than once at 0x0\n")});
    EXPECT_EQ(window.read(0x0), 0x12345678u);
    for (const uint64_t offset : {0x4u, 0x8u, 0xCu})
        EXPECT_EQ(window.writeWord(offset, uint32_t(offset)), pv::Tx_Result::OK) << "counted apart";

    window.reset.setValue(fab::Signal::Set);
    EXPECT_EQ(window.read(0x0), 0x12345678u) << "poreset keeps the words";
    EXPECT_EQ(window.writeWord(0x0, 0xAB), pv::Tx_Result::OK);
    EXPECT_EQ(window.writeWord(0x0, 0xCD), pv::Tx_Result::ABORT);
    window.reset.setValue(fab::Signal::Clear);
    EXPECT_EQ(window.writeWord(0x4, 0xCD), pv::Tx_Result::OK) << "the Set re-armed every word";

    window.block.reset();
    EXPECT_EQ(window.read(0x0), 0u);
    EXPECT_EQ(window.read(0x4), 0u);
    EXPECT_EQ(window.writeWord(0x0, 0x5), pv::Tx_Result::OK);
    EXPECT_EQ(window.read(0x0), 0x5u);
    window.takeMessages();
}

TEST(OrvexBootInstructionRegs, OnlyTheWritersStreamWritesAndEveryOtherRefusalNamesItsCause)
{
    BootWindow window(writerIs("33"));
    window.asStream(5);
    EXPECT_EQ(window.writeWord(0x0, 0x1), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.writeWord(0x200, 0x1), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.takeTexts(),
              (std::vector<std::string>{at(": Write access error : Attempt to write by master id=5at addr=0x0\n"),
                                        at(": Write access error : Attempt to write by master id=5at addr=0x200\n")}));
    window.asStream(33);
    EXPECT_EQ(window.writeWord(0x0, 0x1), pv::Tx_Result::ABORT) << "33 is clamped to 32";
    window.takeMessages();
    window.asStream(32);
    EXPECT_EQ(window.writeWord(0x0, 0x1), pv::Tx_Result::OK) << "the refusals used up nothing";

    struct Case
    {
        uint64_t offset;
        const char* warning;
    };
    const Case cases[] = {
        {0x010, ": Write access error : Read Only register at 0x10\n"},
        {0x03C, ": Write access error : Read Only register at 0x3c\n"},
        {0xFD0, ": Write access error : Read Only register at 0xfd0\n"},
        {0xFFC, ": Write access error : Read Only register at 0xffc\n"},
        {0xFD4, ": Write access error : Reserved space at 0xfd4\n"},
        {0x040, ": Write access error : Reserved space at 0x40\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window.writeWord(c.offset, 0x7), pv::Tx_Result::ABORT);
        EXPECT_EQ(window.takeTexts(), std::vector<std::string>{at(c.warning)});
    }
    for (const uint32_t bytes : {1u, 2u, 8u})
        EXPECT_EQ(window.bus.write(0x4, 0x7, bytes), pv::Tx_Result::ABORT);
    EXPECT_EQ(window.writeWord(0x6, 0x7), pv::Tx_Result::ABORT);
    EXPECT_TRUE(window.takeMessages().empty()) << "shapes are refused silently";
    EXPECT_EQ(window.writeWord(0x4, 0x7), pv::Tx_Result::OK);
}

TEST(OrvexBootInstructionRegs, ReadsOfIdentificationUnwrittenWordsAndReservedSpace)
{
    BootWindow window;
    EXPECT_EQ(window.writeWord(0x0, 0x11), pv::Tx_Result::OK);
    struct Case
    {
        uint64_t offset;
        uint32_t bytes;
        uint64_t value;
    };
    const Case cases[] = {
        {0xFF0, 4, 0x0D}, {0xFF4, 4, 0xF0}, {0xFF8, 4, 0x05}, {0xFFC, 4, 0xB1}, {0xFF4, 1, 0xF0},
        {0xFEC, 4, 0x0}, {0x010, 4, 0x0}, {0x020, 4, 0x0}, {0x038, 8, 0x0}, {0x03C, 4, 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window.readAt(c.offset, c.bytes), c.value) << std::hex << c.offset;
    EXPECT_EQ(window.readAt(0xFE8, 4) & 0x8u, 0x8u) << "a JEDEC designer code";
    EXPECT_TRUE(window.takeMessages().empty());

    window.readAt(0x001, 1, pv::Tx_Result::ABORT);
    EXPECT_EQ(window.takeTexts(), std::vector<std::string>{at(": Read access error : Reserved space at 0x1\n")});
    window.readAt(0x001, 2, pv::Tx_Result::ABORT);
    EXPECT_TRUE(window.takeMessages().empty()) << "unaligned, warned of only with diagnostics";

    window.bus.setDebug(true);
    EXPECT_EQ(window.readAt(0x040, 4), 0u);
    EXPECT_EQ(window.takeTexts(),
              std::vector<std::string>{at(": Debugging allows accesing reserved space at 0x40\n")});
    window.bus.setDebug(false);
    window.readAt(0x040, 4, pv::Tx_Result::ABORT);
    EXPECT_EQ(window.takeTexts(), std::vector<std::string>{at(": Read access error : Reserved space at 0x40\n")});

    fab::Params diagnosing;
    fab::Params::ParamRef(diagnosing, "diagnostics") = "1";
    BootWindow traced(diagnosing);
    traced.readAt(0x002, 4, pv::Tx_Result::ABORT);
    EXPECT_EQ(traced.takeTexts(), std::vector<std::string>{at(": unaligned read - aborting\n")});
}

TEST(OrvexBootInstructionRegs, TheDebuggerWritesAsTheWriterUnderTheSameRulesAndLeavesNoRefusalBehind)
{
    BootWindow window(writerIs("7"));
    std::vector<std::string> expected;
    for (int word = 0; word < 16; ++word)
        expected.push_back("BIR[" + std::to_string(word) + "]");
    expected.push_back("ETFR");
    EXPECT_EQ(window.debugRegisterNames(), expected);

    window.debugWrite("BIR[1]", 0xFFFFFFFF00C0FFEE);
    EXPECT_EQ(window.read(0x4), 0x00C0FFEEu);
    EXPECT_EQ(window.debugRead("BIR[1]"), 0x00C0FFEEu);
    EXPECT_TRUE(window.takeMessages().empty());
    window.debugWrite("BIR[1]", 0x1);
    window.debugWrite("BIR[9]", 0x1);
    EXPECT_EQ(window.takeTexts(),
              (std::vector<std::string>{at(": Write access error : Attempt to write register more than once at 0x4\n"),
                                        at(": Write access error : Read Only register at 0x24\n")}));
    EXPECT_EQ(window.debugRead("BIR[1]"), 0x00C0FFEEu);
    EXPECT_EQ(window.read(0x8), 0u) << "the refusals made no later access fail";
    window.asStream(7);
    EXPECT_EQ(window.writeWord(0x8, 0x2), pv::Tx_Result::OK);
}

}  // namespace
