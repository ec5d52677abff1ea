// The V8 layer's records of a scripted 64-bit core: instructions of the 64-bit state,
// 64-bit core registers, vector and matrix registers, system register writes, the
// sources printed field by field, and the order in which they print.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OmnelSources.h"
#include "RecordSources.h"
#include "TraceRig.h"

namespace {

using korrin_test::addEnum;
using korrin_test::addFields;
using korrin_test::bytes;
using korrin_test::flag;
using korrin_test::Inst;
using korrin_test::number;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Type;
using korrin_test::Values;
using Source = fab::EventSourceBase;

// 70 characters, longer than the 63 that core and system register names are cut to. It is a
// global, so the pointers to its text given to the sources stay valid.
const std::string LongName(70, 'n');
// Matches the constant 2, "A64", of the ARCH_PROFILE field in CoreInfoSource.
constexpr uint8_t A64 = 2;
constexpr uint8_t NoMmu = 1;

// The sources of a 64-bit core's registers and exception reasons.
struct V8Sources
{
    // Gives each source the fields its events carry; the scripts' fireEvent arguments follow these
    // fields in order and width.
    V8Sources()
    {
        // The ID field is one byte wide while one constant is 0x105: an event can carry just its
        // low byte, 5, and is still expected to print as X5.
        addEnum(coreRegs64, "ID", 1, {{0, "X0"}, {1, LongName.c_str()}, {0x105, "X5"}});
        addFields(coreRegs64, {number("VALUE", 8)});
        // The three vector sources share one layout, so fireVector serves them all.
        for (Source* vector : {&sveWrite, &sveUpdate, &nimboWrite}) {
            addEnum(*vector, "ID", 4, {{0, "Z0"}, {0x10000, "P0"}, {2, LongName.c_str()}});
            addFields(*vector, {bytes("VALUE", 256)});
        }
        // This ID has two bytes, unlike the vectors' four, so scripts fire the source directly
        // with a uint16_t and not through fireVector.
        addEnum(smeWrite, "ID", 2, {{5, "ZA5"}});
        addFields(smeWrite, {bytes("VALUE", 256)});
        for (Source* sysreg : {&sysreg64, &sysreg128}) {
            addEnum(*sysreg, "REGNUM", 4, {{0x4000, "SCTLR_EL1"}, {0x4001, LongName.c_str()}});
            // A 16-byte value is fired as two 64-bit arguments, so an event of the 128-bit source
            // takes four of them after the register number.
            const uint16_t size = sysreg == &sysreg64 ? 8 : 16;
            addFields(*sysreg, {number("VALUE", size), number("UPDATED_VALUE", size)});
        }
        // Carries the same event name as sysreg64, but its REGNUM is a plain number with no
        // constants and it has no UPDATED_VALUE. A case registers one of the two, not both.
        addFields(plainSysreg64, {number("REGNUM", 4), number("VALUE", 8)});
        addFields(signal, {number("A", 1), flag("B")});
        addEnum(exceptionReason, "REASON", 1, {{3, "SVC"}});
    }

    Source coreRegs64{"CORE_REGS64", ""}, sveWrite{"SVE_REG_WRITE", ""}, sveUpdate{"SVE_REG_UPDATE", ""},
        nimboWrite{"NIMBO_REG_WRITE", ""}, smeWrite{"SME_REG_WRITE", ""}, sysreg64{"SYSREG_WRITE64", ""},
        sysreg128{"SYSREG_WRITE128", ""}, plainSysreg64{"SYSREG_WRITE64", ""}, signal{"SIGNAL", ""},
        exceptionReason{"INFO_EXCEPTION_REASON", ""}, empty{"EMPTY", ""};
};

using Script = std::function<void(V8Sources&)>;

struct Traced
{
    std::string trace;   // without prefixes, after the first instruction's record
    std::string errors;  // written during registration
};

// A 64-bit core without an MMU with `sources` (of a V8Sources), one instruction, then
// `script`.
Traced runV8(const std::vector<Source V8Sources::*>& sources, const Script& script, Values values = Values(),
             uint8_t profile = A64)
{
    // Made anew for each run and declared before the core and the rig, so it outlives both.
    V8Sources all;
    TestCore core;
    core.coreInfo.profile = profile;
    core.coreInfo.memArch = NoMmu;
    // The pointer to member selects the source within this run's own set. A source left out of the
    // list is one the plug-in can't find on the core.
    for (Source V8Sources::*source : sources)
        core.trace.RegisterTraceSource(&(all.*source));
    TraceRig rig(core);
    // The capture spans registration alone, so that errors holds just the messages written while
    // the plug-in bound its sources.
    testing::internal::CaptureStderr();
    Traced run;
    EXPECT_EQ(rig.start(values.number(19, 1)), vadedi::VESK_STATUS_OK);
    run.errors = testing::internal::GetCapturedStderr();
    // Gives the script's events an instruction to follow. Its record is the first line of the
    // trace, which is read and dropped below.
    core.step(Inst());
    // No instruction follows the script, so what its events left to print is complete only once
    // release() has ended the instance.
    script(all);
    std::istringstream lines(rig.release());
    std::string line;
    std::getline(lines, line);
    // Drops everything up to and including the 5 characters of " clk ", so the expected records
    // need no time stamps.
    while (std::getline(lines, line))
        run.trace += line.substr(line.find(" clk ") + 5) + "\n";
    return run;
}

// Gives the bytes 0, 1, 2 and so on up to count - 1, so each printed byte tells its position in
// the data.
std::vector<uint8_t> counting(uint8_t count)
{
    std::vector<uint8_t> data;
    for (uint8_t i = 0; i < count; ++i)
        data.push_back(i);
    return data;
}

// Passes the length along with the pointer, so an event can carry fewer bytes than the field's
// 256. An empty vector is fired with size 0.
void fireVector(Source& source, uint32_t id, const std::vector<uint8_t>& data)
{
    source.fireEvent(id, fab::size_and_pointer<256>(data.size(), data.data()));
}

// The expected text is a plain pointer: a case that builds it from a std::string must keep that
// string alive until expectRecords returns.
struct Case
{
    const char* what;
    std::vector<Source V8Sources::*> sources;
    Script script;
    const char* records;
    Values values = Values();
};

// Each case gets a core, a rig and sources of its own, so nothing carries over; the label names
// the case that failed.
void expectRecords(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(runV8(c.sources, c.script, c.values).trace, c.records) << c.what;
}

// Makes a one-entry list as an expression, for use inside a case's braces.
Values with(uint32_t id, int64_t value)
{
    Values values;
    values.number(id, value);
    return values;
}

TEST(KorrinV8Instructions, ThoseOfThe64BitStatePrintO)
{
    V8Sources unused;
    TestCore core;
    TraceRig rig(core);
    ASSERT_EQ(rig.start(Values().number(19, 1)), vadedi::VESK_STATUS_OK);
    Inst inst;
    // The core keeps its default profile 0 here, so the expected O can come only from the
    // instruction, not from the kind of core. The text after the colon stays the default
    // disassembly, though the opcode is changed.
    inst.iset = 4;
    inst.opcode = 0xd2800021;
    core.step(inst);
    EXPECT_NE(rig.release().find("IT (0) 00008008 d2800021 O svc_s : mov r0,#1\n"), std::string::npos);
}

TEST(KorrinV8Registers, PrintCoreVectorAndMatrixRegisters)
{
    // Core register names are cut to their first 63 characters, while the vector record below
    // keeps all 70.
    const std::string cut = LongName.substr(0, 63);
    const std::string longVector = "R " + LongName + " 0100\n";
    const std::string longCore = "R " + cut + " 0000000000000002\n";
    // An id without a constant prints as regid and the decimal number. Vector bytes print from the
    // highest down, with an underscore after every four counted from the top, so the short group
    // comes last: 6 bytes give 05040302_0100. An empty value still leaves the space after the
    // name.
    expectRecords({
        {"unnamed 64-bit register", {&V8Sources::coreRegs64},
         [](V8Sources& s) { s.coreRegs64.fireEvent(uint8_t(31), uint64_t(1)); }, "R regid31 0000000000000001\n"},
        {"named, upper case digits", {&V8Sources::coreRegs64},
         [](V8Sources& s) { s.coreRegs64.fireEvent(uint8_t(0), uint64_t(0xabcdef0123456789)); },
         "R X0 ABCDEF0123456789\n"},
        {"names keyed by the low byte", {&V8Sources::coreRegs64},
         [](V8Sources& s) { s.coreRegs64.fireEvent(uint8_t(5), uint64_t(0)); }, "R X5 0000000000000000\n"},
        {"a long name is cut to 63", {&V8Sources::coreRegs64},
         [](V8Sources& s) { s.coreRegs64.fireEvent(uint8_t(1), uint64_t(2)); }, longCore.c_str()},
        {"8 vector bytes", {&V8Sources::sveWrite}, [](V8Sources& s) { fireVector(s.sveWrite, 0, counting(8)); },
         "R Z0 07060504_03020100\n"},
        {"6 vector bytes", {&V8Sources::sveWrite}, [](V8Sources& s) { fireVector(s.sveWrite, 0x10000, counting(6)); },
         "R P0 05040302_0100\n"},
        {"2 bytes, a long name whole", {&V8Sources::sveWrite},
         [](V8Sources& s) { fireVector(s.sveWrite, 2, counting(2)); }, longVector.c_str()},
        {"no bytes, no name", {&V8Sources::sveWrite}, [](V8Sources& s) { fireVector(s.sveWrite, 9, {}); },
         "R regid9 \n"},
        {"updates share the writes' part", {&V8Sources::sveWrite, &V8Sources::sveUpdate},
         [](V8Sources& s) {
             // The two sources print as one kind, in the order fired: four bytes from the write,
             // then one from the update.
             fireVector(s.sveWrite, 0, counting(4));
             fireVector(s.sveUpdate, 0, counting(1));
         },
         "R Z0 03020100\nR Z0 00\n"},
        {"SVE wins over NIMBO", {&V8Sources::sveWrite, &V8Sources::nimboWrite},
         [](V8Sources& s) {
             // Both events carry the same id and data, so it is the single line expected that
             // shows one source was left out.
             fireVector(s.nimboWrite, 0, counting(1));
             fireVector(s.sveWrite, 0, counting(1));
         },
         "R Z0 00\n"},
        {"NIMBO when there is no SVE", {&V8Sources::nimboWrite},
         [](V8Sources& s) { fireVector(s.nimboWrite, 0, counting(1)); }, "R Z0 00\n"},
        {"a 2-byte matrix id", {&V8Sources::smeWrite},
         [](V8Sources& s) { s.smeWrite.fireEvent(uint16_t(5), fab::size_and_pointer<256>(0, nullptr)); },
         "R ZA5 \n"},
        {"core, vector, matrix in that order",
         {&V8Sources::coreRegs64, &V8Sources::sveWrite, &V8Sources::smeWrite},
         [](V8Sources& s) {
             // Fired in the reverse of the expected order, so the records must be sorted by kind
             // and not printed as they arrive.
             s.smeWrite.fireEvent(uint16_t(5), fab::size_and_pointer<256>(0, nullptr));
             fireVector(s.sveWrite, 0, counting(1));
             s.coreRegs64.fireEvent(uint8_t(0), uint64_t(1));
         },
         "R X0 0000000000000001\nR Z0 00\nR ZA5 \n"},
    });
}

TEST(KorrinV8SystemRegisters, PrintWritesByNameOrCoordinates)
{
    const std::string cut = "R " + LongName.substr(0, 63) + " 00000000:00000003\n";
    // A 64-bit value prints as two 32-bit halves, high half first: 0x123456789a gives
    // 00000012:3456789a. Without a name the register prints as four coordinates; 0x4000 gives zero
    // for all four, so they don't show the bit set in it. Parameter 18 at 1 selects UPDATED_VALUE,
    // hence 9 in place of 1.
    expectRecords({
        {"unnamed 64-bit", {&V8Sources::sysreg64},
         [](V8Sources& s) { s.sysreg64.fireEvent(uint32_t(0x1234), uint64_t(1), uint64_t(9)); },
         "R c4_4_c8_6 00000000:00000001\n"},
        {"named 64-bit", {&V8Sources::sysreg64},
         [](V8Sources& s) { s.sysreg64.fireEvent(uint32_t(0x4000), uint64_t(0x123456789a), uint64_t(0)); },
         "R SCTLR_EL1 00000012:3456789a\n"},
        {"a long name is cut to 63", {&V8Sources::sysreg64},
         [](V8Sources& s) { s.sysreg64.fireEvent(uint32_t(0x4001), uint64_t(3), uint64_t(0)); }, cut.c_str()},
        {"128-bit, high half first", {&V8Sources::sysreg128},
         [](V8Sources& s) {
             // The low half is the first argument of each pair, so 1 and 2 print as 2, a colon and
             // 1. The last two arguments are UPDATED_VALUE.
             s.sysreg128.fireEvent(uint32_t(0x4000), uint64_t(1), uint64_t(2), uint64_t(0), uint64_t(0));
         },
         "R SCTLR_EL1 0000000000000002:0000000000000001\n"},
        {"with updated registers, the updated value", {&V8Sources::sysreg64},
         [](V8Sources& s) { s.sysreg64.fireEvent(uint32_t(0x4000), uint64_t(1), uint64_t(9)); },
         "R SCTLR_EL1 00000000:00000009\n", with(18, 1)},
        {"a number that is no enumeration", {&V8Sources::plainSysreg64},
         [](V8Sources& s) { s.plainSysreg64.fireEvent(uint32_t(0x4000), uint64_t(1)); },
         "R c0_0_c0_0 00000000:00000001\n"},
        {"after the registers", {&V8Sources::sysreg64, &V8Sources::coreRegs64},
         [](V8Sources& s) {
             // The system register is fired first but expected last, after the core register.
             s.sysreg64.fireEvent(uint32_t(0x4000), uint64_t(1), uint64_t(0));
             s.coreRegs64.fireEvent(uint8_t(0), uint64_t(1));
         },
         "R X0 0000000000000001\nR SCTLR_EL1 00000000:00000001\n"},
    });
}

TEST(KorrinV8SystemRegisters, AreBoundOnlyOn64BitCoresWithCp15)
{
    const Script write = [](V8Sources& s) { s.sysreg64.fireEvent(uint32_t(0x4000), uint64_t(1), uint64_t(0)); };
    // With neither source on the core, registration still succeeds and gives a warning for each.
    const Traced missing = runV8({}, write);
    const std::string warnings = "Warning: Could not find SYSREG_WRITE64 source\n"
                                 "Warning: Could not find SYSREG_WRITE128 source\n";
    // Compares the end of the text alone, because other sources this core lacks may be warned
    // about before these two.
    EXPECT_EQ(missing.errors.substr(missing.errors.size() - warnings.size()), warnings);
    // The source is there, but parameter 7 at 0 keeps its writes out of the trace.
    EXPECT_EQ(runV8({&V8Sources::sysreg64}, write, with(7, 0)).trace, "");
    const Traced notA64 = runV8({&V8Sources::sysreg64}, write, Values(), 0);
    EXPECT_EQ(notA64.trace, "");
    // On a core of another profile the sources aren't even looked for: a missing SYSREG_WRITE128
    // must bring no warning.
    EXPECT_EQ(notA64.errors.find("SYSREG_WRITE"), std::string::npos);
}

TEST(KorrinV8Generic, PrintSourcesFieldByFieldAfterTheSystemRegisters)
{
    expectRecords({
        {"signal before the exception reason",
         {&V8Sources::exceptionReason, &V8Sources::signal, &V8Sources::sysreg64},
         [](V8Sources& s) {
             // Registered and fired with the exception reason first, yet expected last, so the
             // output follows neither order. A number prints in hexadecimal, a flag as Y and an
             // enumeration by its constant's name.
             s.exceptionReason.fireEvent(uint8_t(3));
             s.signal.fireEvent(uint8_t(1), true);
             s.sysreg64.fireEvent(uint32_t(0x4000), uint64_t(1), uint64_t(0));
         },
         "R SCTLR_EL1 00000000:00000001\nSIGNAL: A=0x01 B=Y\nINFO_EXCEPTION_REASON: REASON=SVC\n"},
        {"switched off", {&V8Sources::exceptionReason, &V8Sources::signal},
         [](V8Sources& s) {
             // Parameter 205 at 0 silences both sources, though both are registered and fired.
             s.exceptionReason.fireEvent(uint8_t(3));
             s.signal.fireEvent(uint8_t(1), false);
         },
         "", with(205, 0)},
    });
}

TEST(KorrinV8Generic, BindAtMost32FieldsWithAWarning)
{
    // All names are built before the first pointer to one is taken: adding to the vector can move
    // the strings, which would leave earlier pointers dangling.
    std::vector<std::string> names;
    Source wide("INFO_EXCEPTION_REASON", "");
    // 33 fields, F0 to F32, is one more than the limit.
    for (int i = 0; i < 33; ++i)
        names.push_back("F" + std::to_string(i));
    for (const std::string& name : names)
        wide.AddField(name.c_str(), "", Type::FT_UINT, 1, 0);
    TestCore core;
    core.coreInfo.profile = A64;
    core.coreInfo.memArch = NoMmu;
    core.trace.RegisterTraceSource(&wide);
    TraceRig rig(core);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1).number(7, 0)), vadedi::VESK_STATUS_OK);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Warning: Only the first 32 fields of INFO_EXCEPTION_REASON trace source are traced\n"),
              std::string::npos);
    core.step(Inst());
    // Fired without arguments, so the traced fields are expected to read zero.
    wide.fireEvent();
    const std::string trace = rig.release();
    // F31 is the 32nd field; the line break right after it shows that the record ends there.
    EXPECT_NE(trace.find(" F31=0x00\n"), std::string::npos);
    EXPECT_EQ(trace.find("F32"), std::string::npos);
}

}  // namespace
