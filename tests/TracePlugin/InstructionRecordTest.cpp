// Instruction records as a scripted core's events produce them.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TraceRig.h"
#include "TracePlugin/Binding/PerComponent.h"

namespace {

using korrin_test::Inst;
using korrin_test::Layout;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

// The record of one instruction, the first of a run on a single core.
std::string recordOf(const Inst& inst, Layout layout = Layout::Full, Values values = Values())
{
    TestCore core(layout);
    TraceRig rig(core);
    EXPECT_EQ(rig.start(values), vadedi::VESK_STATUS_OK);
    core.step(inst);
    return rig.release();
}

Inst with(void (*change)(Inst&))
{
    Inst inst;
    change(inst);
    return inst;
}

TEST(KorrinInstructionRecord, ShowsCountAddressOpcodeSetModeAndDisassembly)
{
    struct Case
    {
        const char* what;
        Inst inst;
        const char* record;
    };
    const Case cases[] = {
        {"executed", Inst(), "1 clk IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"},
        {"condition failed", with([](Inst& i) { i.condFailed = true; }),
         "1 clk IS (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"},
        {"non-secure", with([](Inst& i) { i.ns = 1; }), "1 clk IT (0) 00008008 e3a00001 A svc_n : mov r0,#1\n"},
        {"mode without a name", with([](Inst& i) { i.mode = 31; }),
         "1 clk IT (0) 00008008 e3a00001 A mode_1f_s : mov r0,#1\n"},
        {"root state", with([](Inst& i) { i.securityState = 2; }),
         "1 clk IT (0) 00008008 e3a00001 A svc_rt : mov r0,#1\n"},
        {"realm state", with([](Inst& i) { i.securityState = 3; i.ns = 1; }),
         "1 clk IT (0) 00008008 e3a00001 A svc_rl : mov r0,#1\n"},
        {"16-bit thumb", with([](Inst& i) { i.iset = 1; i.size = 2; i.opcode = 0x4770; }),
         "1 clk IT (0) 00008008 4770 T svc_s : mov r0,#1\n"},
        {"32-bit thumb, low halfword first", with([](Inst& i) { i.iset = 1; i.opcode = 0xf000f8df; }),
         "1 clk IT (0) 00008008 f8dff000 T svc_s : mov r0,#1\n"},
        {"jazelle", with([](Inst& i) { i.iset = 2; }), "1 clk IT (0) 00008008 ? J svc_s : mov r0,#1\n"},
        {"64-bit state", with([](Inst& i) { i.iset = 4; }), "1 clk IT (0) 00008008 e3a00001 O svc_s : mov r0,#1\n"},
        {"unknown set", with([](Inst& i) { i.iset = 5; }), "1 clk IT (0) 00008008 e3a00001 ? svc_s : mov r0,#1\n"},
        {"wide address", with([](Inst& i) { i.pc = 0x100008008ULL; }),
         "1 clk IT (0) 0000000100008008 e3a00001 A svc_s : mov r0,#1\n"},
        {"empty disassembly", with([](Inst& i) { i.disass = ""; }), "1 clk IT (0) 00008008 e3a00001 A svc_s : \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordOf(c.inst), c.record) << c.what;
}

TEST(KorrinInstructionRecord, WithoutModeTheLetterIsFollowedByTheDisassembly)
{
    Values countsAsTime;
    countsAsTime.number(23, 1);
    EXPECT_EQ(recordOf(Inst(), Layout::Bare, countsAsTime), "1 clk IT (0) 00008008 e3a00001 A : mov r0,#1\n");
}

TEST(KorrinInstructionRecord, AFailedConditionMarksOnlyItsOwnInstruction)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    Inst failed;
    failed.condFailed = true;
    core.step(failed);
    core.step(Inst());
    core.condFail.fireEvent();
    EXPECT_EQ(rig.release(), "1 clk IS (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                             "2 clk IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

// The count of each record in decimal, whether it is one more than the last (across every
// carry), the same, smaller or far larger.
TEST(KorrinInstructionRecord, ShowsEveryCountInDecimal)
{
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    std::vector<uint64_t> counts;
    for (uint64_t count = 0; count <= 1001; ++count)
        counts.push_back(count);
    for (uint64_t count : {1001u, 999u, 99999u, 100000u, 7u, 10u})
        counts.push_back(count);
    for (uint64_t count : counts) {
        core.executed = count;
        core.step(Inst());
    }
    std::istringstream lines(rig.release());
    std::string line;
    for (uint64_t count : counts) {
        ASSERT_TRUE(std::getline(lines, line)) << count;
        EXPECT_EQ(line.substr(line.find('(')), "(" + std::to_string(count) + ") 00008008 e3a00001 A svc_s : mov r0,#1");
    }
}

// The text after the count of a record, as a fresh trace shows it.
std::string tailOf(const std::string& record)
{
    return record.substr(record.find(") ") + 2);
}

// The text of an instruction seen before is kept, and made again for anything its record
// says otherwise: every field at the same address, a disassembly of the same length, and
// more addresses than the kept texts, in turn and again.
TEST(KorrinInstructionRecord, EachRecordShowsWhatItsOwnEventSays)
{
    const Inst variants[] = {
        with([](Inst& i) { i.opcode = 0xe3a00002; }),
        with([](Inst& i) { i.disass = "mov r0,#2"; }),
        with([](Inst& i) { i.disass = "mov r0, #1"; }),
        with([](Inst& i) { i.mode = 0x10; }),
        with([](Inst& i) { i.ns = 1; }),
        with([](Inst& i) { i.securityState = 2; }),
        with([](Inst& i) { i.iset = 1; i.size = 2; i.opcode = 0x4770; }),
        with([](Inst& i) { i.iset = 1; i.opcode = 0x4770; }),
        with([](Inst& i) { i.paddr = 0x10008008; }),
        with([](Inst& i) { i.paddr2 = 0x20008008; }),
    };
    // Each after the plain instruction at its address.
    std::vector<Inst> sequence;
    for (const Inst& variant : variants) {
        sequence.push_back(Inst());
        sequence.push_back(variant);
    }
    std::vector<std::string> texts(300);
    for (uint64_t n = 0; n < texts.size(); ++n) {
        texts[n] = "add r1, r1, #" + std::to_string(n);
        Inst inst;
        inst.pc = 0x8000 + 4 * n;
        inst.disass = texts[n].c_str();
        sequence.push_back(inst);
    }
    std::vector<std::string> tails;
    for (const Inst& inst : sequence)
        tails.push_back(tailOf(recordOf(inst)));

    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    for (int pass = 0; pass < 2; ++pass)
        for (const Inst& inst : sequence)
            core.step(inst);
    std::istringstream lines(rig.release());
    std::string line;
    for (size_t n = 0; n < 2 * sequence.size(); ++n) {
        ASSERT_TRUE(std::getline(lines, line)) << n;
        EXPECT_EQ(tailOf(line) + "\n", tails[n % sequence.size()]) << n;
    }
}

TEST(KorrinInstructionRecord, UnbufferedThumbRecordsJudgeTheirConditionFromTheLastStatusRegister)
{
    struct Case
    {
        uint32_t cpsr;
        uint32_t opcode;
        uint8_t size;
        const char* mark;
    };
    constexpr uint32_t Z = 1u << 30;
    // Outside an IT block a 16-bit branch's own condition counts (0: equal); inside one,
    // the block's (ITSTATE 0x08 with condition 1: not equal).
    const uint32_t inItBlock = (0x18u & 0xFC) << 8;
    for (const Case& c : {Case{0, 0xd0fe, 2, "IS"}, Case{Z, 0xd0fe, 2, "IT"}, Case{0, 0x4770, 2, "IT"},
                          Case{inItBlock, 0x4770, 2, "IT"}, Case{inItBlock | Z, 0x4770, 2, "IS"},
                          Case{0, 0x8000f000, 4, "IS"}, Case{Z, 0x8000f000, 4, "IT"}}) {
        TestCore core;
        TraceRig rig;
        rig.add("top.cpu", core);
        Values unbuffered;
        unbuffered.number(20, 1);
        ASSERT_EQ(rig.start(unbuffered), vadedi::VESK_STATUS_OK);
        rig.instance->components.front()->lastCpsr = c.cpsr;
        Inst inst;
        inst.iset = 1;
        inst.opcode = c.opcode;
        inst.size = c.size;
        core.step(inst);
        const std::string trace = rig.release();
        EXPECT_EQ(trace.substr(6, 2), c.mark) << std::hex << c.cpsr << " " << c.opcode << ": " << trace;
    }
}

TEST(KorrinInstructionRecord, LocalTimeGivesSimulatedTimeStampsFromTheLastSync)
{
    TestCore core(Layout::Bare);
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    rig.scheduler.runFor(1000);
    // Records are stamped when they are written, at the end of their instruction: the
    // time read at the first time stamp after a sync, plus the local time reported last.
    Inst inst;
    for (uint64_t localTime : {5, 7}) {
        inst.localTime = localTime;
        core.step(inst);
    }
    core.sync.fireEvent();
    rig.scheduler.runFor(1000);
    inst.localTime = 2;
    core.step(inst);
    EXPECT_EQ(rig.release(), "1005 ps IT (0) 00008008 e3a00001 A : mov r0,#1\n"
                             "1007 ps IT (1) 00008008 e3a00001 A : mov r0,#1\n"
                             "2002 ps IT (2) 00008008 e3a00001 A : mov r0,#1\n");
}

// Each record's stamp in decimal, whether it follows the last by the same step or another,
// across every carry and into a digit more, by a step too large to add digit by digit, or
// goes back.
TEST(KorrinInstructionRecord, ShowsEveryTimeStampInDecimal)
{
    TestCore core(Layout::Bare);
    TraceRig rig(core);
    ASSERT_EQ(rig.start(), vadedi::VESK_STATUS_OK);
    rig.scheduler.runFor(1000);
    std::vector<uint64_t> localTimes;
    for (uint64_t time = 0; time <= 1200000; time += 10000)
        localTimes.push_back(time);
    for (uint64_t time = 1200000; time <= 1201000; time += 7)
        localTimes.push_back(time);
    for (uint64_t time : std::vector<uint64_t>{98999999000u, 98999999001u, 999999999999u, 7, 8, 8, 9})
        localTimes.push_back(time);
    for (uint64_t time = 99999990000u; time <= 100000100000u; time += 10000)
        localTimes.push_back(time);
    for (uint64_t time : std::vector<uint64_t>{uint64_t(1) << 62, (uint64_t(1) << 62) + 1, 10000000000000000000u - 1000,
                                               10000000000000000000u, 1})
        localTimes.push_back(time);
    Inst inst;
    for (uint64_t time : localTimes) {
        inst.localTime = time;
        core.step(inst);
    }
    std::istringstream lines(rig.release());
    std::string line;
    for (uint64_t time : localTimes) {
        ASSERT_TRUE(std::getline(lines, line)) << time;
        EXPECT_EQ(line.substr(0, line.find(" ps ")), std::to_string(1000 + time));
    }
}

}  // namespace
