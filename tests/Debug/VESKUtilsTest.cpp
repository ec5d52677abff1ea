// The engine's debug-target utilities over a fake target with real state: the start
// address, error texts, string registers and the thread-aware breakpoint feature, memory
// writes, program breakpoints; and the equality of register descriptions.

#include "Framework/Debug/VESKUtils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/FakeDebugTarget.h"
#include "support/RecordingReports.h"

namespace {

using halvane_test::FakeDebugTarget;

class DebugTargetUtilities : public testing::Test
{
protected:
    DebugTargetUtilities() { zav::report_handler_ptr = &reports; }
    ~DebugTargetUtilities() override { zav::report_handler_ptr = nullptr; }

    std::vector<std::string> traces()
    {
        std::vector<std::string> found;
        for (const auto& report : reports.reports())
            found.push_back(report.id + ": " + report.text);
        return found;
    }

    halvane_test::RecordingReports reports;
    FakeDebugTarget target;
};

TEST_F(DebugTargetUtilities, WithoutTargetEverythingFails)
{
    zav::VESKUtils utils;
    EXPECT_FALSE(utils.setPC(0x100));
    EXPECT_EQ(utils.getError(), "target has no VESK");
    uint8_t byte = 0;
    EXPECT_FALSE(utils.writeMemory(0, 0, 1, 1, &byte));
    EXPECT_FALSE(utils.bptSet(0, false, 0, 0));
    std::string text;
    EXPECT_FALSE(utils.regStringRead(1, text));
    EXPECT_FALSE(utils.hasThreadAwareBpt());
}

TEST_F(DebugTargetUtilities, SetPCWritesTheProgramCounterWithSideEffects)
{
    zav::VESKUtils utils(&target);
    EXPECT_TRUE(utils.setPC(0x80001234));
    EXPECT_EQ(target.pc, 0x80001234u);
    EXPECT_TRUE(target.lastWriteHadSideEffects);
    EXPECT_EQ(utils.getError(), "unknown error");
}

TEST_F(DebugTargetUtilities, ATargetWithoutProgramCounterIsNotAsked)
{
    target.features.nPCRegNum = 0xFFFFFFFF;
    zav::VESKUtils utils(&target);
    target.regStatus = vadedi::VESK_STATUS_GeneralError;  // would fail if it were asked
    EXPECT_FALSE(utils.setPC(0x10));
    EXPECT_EQ(utils.getError(), "unknown error");
}

TEST_F(DebugTargetUtilities, ErrorTextsComeFromTheTargetWhenItHasThem)
{
    zav::VESKUtils utils(&target);
    target.regStatus = vadedi::VESK_STATUS_TargetBusy;
    target.errorText = "core is running";
    EXPECT_FALSE(utils.setPC(0x10));
    EXPECT_EQ(utils.getError(), "core is running");
    target.errorText = "";  // only the terminator
    EXPECT_EQ(utils.getError(), "target returned error 8");
}

TEST_F(DebugTargetUtilities, AStringRegisterIsReadInChunksUpToItsTerminator)
{
    target.stringRegister = std::string("abcdefghijklmnopqrst") + '\0' + "junk";
    zav::VESKUtils utils(&target);
    std::string text;
    ASSERT_TRUE(utils.regStringRead(FakeDebugTarget::StringRegister, text));
    EXPECT_EQ(text, std::string("abcdefghijklmnopqrst") + '\0');
    EXPECT_EQ(target.regReads, 2);
}

TEST_F(DebugTargetUtilities, TheThreadAwareFeatureMustStandAlone)
{
    const std::pair<const char*, bool> cases[] = {
        {"threadID=CONTEXTIDR", true},          {"a:threadID=CONTEXTIDR:b", true},
        {"threadID=CONTEXTIDR:b", true},        {"a:threadID=CONTEXTIDR", true},
        {"threadID=CONTEXTIDRx", false},        {"xthreadID=CONTEXTIDR", false},
        {"xthreadID=CONTEXTIDR:threadID=CONTEXTIDR", false},  // only the first one counts
        {"", false},
    };
    target.features.nExtendedTargetFeaturesRegNumValid = true;
    target.features.nExtendedTargetFeaturesRegNum = FakeDebugTarget::StringRegister;
    for (const auto& c : cases) {
        target.stringRegister = std::string(c.first) + '\0';
        zav::VESKUtils utils(&target);
        EXPECT_EQ(utils.hasThreadAwareBpt(), c.second) << c.first;
    }
    target.features.nExtendedTargetFeaturesRegNumValid = false;
    EXPECT_FALSE(zav::VESKUtils(&target).hasThreadAwareBpt());
}

TEST_F(DebugTargetUtilities, MemoryWritesGoWithoutSideEffects)
{
    zav::VESKUtils utils(&target);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_TRUE(utils.writeMemory(2, 0x40, 2, 2, data));
    ASSERT_EQ(target.writes.size(), 1u);
    EXPECT_EQ(target.writes[0].space, 2u);
    EXPECT_EQ(target.writes[0].address, 0x40u);
    EXPECT_EQ(target.writes[0].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    target.memStatus = vadedi::VESK_STATUS_PermissionDenied;
    EXPECT_FALSE(utils.writeMemory(2, 0x40, 2, 2, data));
    EXPECT_EQ(utils.getError(), "unknown error");  // a memory write records no status
}

TEST_F(DebugTargetUtilities, BreakpointsGoToTheFirstProgramMemoryUnlessASpaceIsGiven)
{
    target.features.handledBreakpoints = vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM;
    target.addSpace(0, "data");
    target.addSpace(7, "code", true);
    target.addSpace(8, "code2", true);
    zav::VESKUtils utils(&target);
    ASSERT_TRUE(utils.bptSet(0x1000, false, 0, zav::VESKUtils::ProgramMemory));
    ASSERT_TRUE(utils.bptSet(0x2000, true, 3, 0));
    ASSERT_EQ(target.breakpoints.size(), 2u);
    const vadedi::VESKBptRequest_t& first = target.breakpoints[0];
    EXPECT_EQ(first.address.location.spaceId, 7u);
    EXPECT_EQ(first.address.location.addr, 0x1000u);
    EXPECT_EQ(first.enabled, 1u);
    EXPECT_TRUE(first.useFormalCondition);
    EXPECT_EQ(first.formalCondition.conditionOperator, vadedi::VESK_BPT_COND_UNCONDITIONAL);
    EXPECT_EQ(first.type, vadedi::VESK_BPT_PROGRAM);
    const vadedi::VESKBptRequest_t& second = target.breakpoints[1];
    EXPECT_EQ(second.address.location.spaceId, 0u);
    EXPECT_EQ(static_cast<uint32_t>(second.formalCondition.conditionOperator), 0x80000000u);
    EXPECT_EQ(second.formalCondition.threadID, 3u);

    target.bptStatus = vadedi::VESK_STATUS_InsufficientResources;
    EXPECT_FALSE(utils.bptSet(0x3000, false, 0, 0));
    EXPECT_EQ(utils.getError(), "target returned error 6");
}

TEST_F(DebugTargetUtilities, BreakpointsNeedATargetThatHandlesThemAndAProgramMemory)
{
    reports.verbosity = 500;
    zav::VESKUtils refuses(&target);
    EXPECT_FALSE(refuses.bptSet(0x10, false, 0, 0));
    target.features.handledBreakpoints = vadedi::VESK_TARGET_FEATURE_BPT_PROGRAM;
    target.addSpace(0, "data");
    zav::VESKUtils noProgram(&target);
    EXPECT_FALSE(noProgram.bptSet(0x10, false, 0, zav::VESKUtils::ProgramMemory));
    EXPECT_TRUE(target.breakpoints.empty());
    const auto made = traces();
    char expected[128];
    std::snprintf(expected, sizeof expected, "VESKUtils: bptSet(): %p: target cannot handle breakpoints",
                  static_cast<void*>(&target));
    EXPECT_NE(std::find(made.begin(), made.end(), expected), made.end());
    std::snprintf(expected, sizeof expected, "VESKUtils: bptSet(): %p: program memory not found",
                  static_cast<void*>(&target));
    EXPECT_NE(std::find(made.begin(), made.end(), expected), made.end());
}

TEST(RegisterDescriptions, CompareWhatListingsShow)
{
    vadedi::VESKRegInfo_t a;
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    std::strcpy(a.name, "PC");
    a.regNumber = 15;
    a.bitsWide = 64;
    vadedi::VESKRegInfo_t b = a;
    std::strcpy(b.fpFormat, "ieee");
    static const char* const symbols[] = {"x"};
    b.symbols.Symbols = symbols;
    EXPECT_TRUE(a == b);
    b.symbols.numSymbols = 1;
    EXPECT_TRUE(a != b);
    b = a;
    b.details.count = 2;
    EXPECT_FALSE(a == b);
    b = a;
    std::strcpy(b.description, "program counter");
    EXPECT_TRUE(a != b);

    vadedi::VESKRegGroup_t g;
    std::memset(static_cast<void*>(&g), 0, sizeof g);
    vadedi::VESKRegGroup_t h = g;
    EXPECT_TRUE(g == h);
    h.isPseudoGroup = true;
    EXPECT_TRUE(g != h);
}

}  // namespace
