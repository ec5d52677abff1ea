// The records that follow an instruction: registers, memory accesses, events, branches
// and coprocessor writes, as a scripted core's events produce them.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "RecordSources.h"
#include "TraceRig.h"

namespace {

using korrin_test::Inst;
using korrin_test::RecordSources;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;
using Access = RecordSources::Access;
using Script = std::function<void(RecordSources&)>;

// What follows the first instruction's record on a core of `profile` when `script` runs
// after it.
// `errors` receives what was written to the standard error stream after registration.
std::string recordsAfter(const Script& script, Values values = Values(), uint8_t profile = 0,
                         std::string* errors = nullptr)
{
    // The profile is set and the sources are registered before the rig starts, so that the trace
    // finds both when it attaches to the core.
    TestCore core;
    core.coreInfo.profile = profile;
    RecordSources sources(core);
    TraceRig rig(core);
    testing::internal::CaptureStderr();
    // These settings are added to the ones the case brought along, so they hold for all cases that
    // run through here.
    EXPECT_EQ(rig.start(values.number(19, 1).number(12, 1).number(13, 1)), vadedi::VESK_STATUS_OK);
    // Ends the first capture and drops its text. The second capture then starts empty, and
    // `errors` holds nothing that was printed during registration.
    testing::internal::GetCapturedStderr();
    testing::internal::CaptureStderr();
    core.step(Inst());
    script(sources);
    // Releasing writes out the records still pending and returns the file's text. It comes before
    // the capture ends, so a message printed during the release is part of `errors` too.
    const std::string trace = rig.release();
    const std::string written = testing::internal::GetCapturedStderr();
    if (errors)
        *errors = written;
    // The first line is the record of the stepped instruction itself and is cut off. A trace
    // without a line end is returned whole, so that a failing comparison shows it.
    const size_t firstLine = trace.find('\n');
    return firstLine == std::string::npos ? trace : trace.substr(firstLine + 1);
}

// One row of the tables below. `what` labels a failure, and `records` is compared with the whole
// text after the instruction's line, so an unexpected extra line fails the case as well.
struct Case
{
    const char* what;
    Script script;
    const char* records;
    Values values;
    // The rows use 0 for an A profile core and 1 for an M profile core.
    uint8_t profile;
};

// Each row runs on a core, sources and rig of its own, so a state such as the big-endian switch
// does not leak into the next row. A failing row does not stop the others.
void expectRecords(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(recordsAfter(c.script, c.values, c.profile), c.records) << c.what;
}

Values with(uint32_t id, int64_t value)
{
    Values values;
    values.number(id, value);
    return values;
}

// Starts from the default word load and applies one change. The parameter is a plain function
// pointer, so the lambda passed in cannot capture anything.
Access access(void (*change)(Access&))
{
    Access a;
    change(a);
    return a;
}

TEST(KorrinRegisterRecords, ShowTheWritesOfAnInstruction)
{
    // The leading number shows when a record was printed. Pending records written at the release
    // carry 2, although their instruction ran at 1; those printed at once, or pushed out by a
    // later group, carry 1.
    expectRecords({
        {"last value, in the order of first writes",
         [](RecordSources& s) {
             s.coreRegs.fireEvent(uint8_t(0), uint32_t(1));
             s.coreRegs.fireEvent(uint8_t(1), uint32_t(2));
             // The second write of r0 replaces the value but keeps the place of the first: r0 is
             // printed once, before r1, with 3. The "_usr" of its name is not shown, while
             // "SP_svc" becomes r13_svc.
             s.coreRegs.fireEvent(uint8_t(0), uint32_t(3));
             s.coreRegs.fireEvent(uint8_t(13), uint32_t(0x8000));
         },
         "2 clk R r0 00000003\n2 clk R r1 00000002\n2 clk R r13_svc 00008000\n", {}, 0},
        {"cpsr: 32 bits with bit 4 set, else all its digits",
         [](RecordSources& s) {
             // 0x1234500000013 has bit 4 set, so only the low 32 bits are shown, as 00000013. The
             // next row ends in 03, has bit 4 clear and keeps all its digits.
             s.cpsr.fireEvent(uint64_t(0x1234500000013));
             // The mode 0x13 has the constant "svc", which becomes the suffix. Mode 26 has none in
             // a later row and is shown in hexadecimal, as spsr_1a.
             s.spsr.fireEvent(uint32_t(0x600001d3), uint8_t(0x13));
         },
         "2 clk R cpsr 00000013\n2 clk R spsr_svc 600001d3\n", {}, 0},
        {"cpsr without bit 4", [](RecordSources& s) { s.cpsr.fireEvent(uint64_t(0x1234500000003)); },
         "2 clk R cpsr 1234500000003\n", {}, 0},
        {"spsr of an unnamed mode", [](RecordSources& s) { s.spsr.fireEvent(uint32_t(0x1a), uint8_t(26)); },
         "2 clk R spsr_1a 0000001a\n", {}, 0},
        {"masked single register",
         [](RecordSources& s) { s.sRegs.fireEvent(uint8_t(3), uint32_t(0x12345678), uint8_t(1), uint32_t(0xffff)); },
         "2 clk R s3 ----5678\n", with(6, 1), 0},
        {"double, full width unless aliased",
         [](RecordSources& s) {
             // With ALIASING 0 the write is shown as q7, its 16 digits extended with zeros to 32;
             // the same value with ALIASING 1 stays d7 with 16 digits.
             s.dRegs.fireEvent(uint8_t(7), uint64_t(0x1122334455667788), uint8_t(0));
             s.dRegs.fireEvent(uint8_t(7), uint64_t(0x1122334455667788), uint8_t(1));
         },
         "2 clk R q7 00000000000000001122334455667788\n2 clk R d7 1122334455667788\n", with(21, 1), 0},
        {"quad: high half first",
         [](RecordSources& s) { s.qRegs.fireEvent(uint8_t(2), uint64_t(0x1122), uint64_t(0x3344), uint8_t(0)); },
         "2 clk R q2 00000000000033440000000000001122\n", {}, 0},
        {"status registers: last write, fpscr first",
         [](RecordSources& s) {
             // ID 8 is written first but printed second: fpscr leads whatever the order of the
             // writes. Of the two writes to ID 1 the value 2 remains.
             s.sysRegs.fireEvent(uint8_t(8), uint32_t(0x40000000));
             s.sysRegs.fireEvent(uint8_t(1), uint32_t(1));
             s.sysRegs.fireEvent(uint8_t(1), uint32_t(2));
         },
         "2 clk R fpscr 00000002\n2 clk R fpexc 40000000\n", {}, 0},
        {"nothing written", [](RecordSources&) {}, "", {}, 0},
    });
}

TEST(KorrinRegisterRecords, ReportWhatTheyCannotName)
{
    std::string errors;
    const std::string records = recordsAfter(
        [](RecordSources& s) {
            // No constant names register 14, so an error is printed in place of a record. The
            // unknown system register 2 gives a warning instead, and neither leaves a line in the
            // trace.
            s.coreRegs.fireEvent(uint8_t(14), uint32_t(1));
            s.sysRegs.fireEvent(uint8_t(2), uint32_t(1));
        },
        Values(), 0, &errors);
    EXPECT_EQ(errors, "Error: Register index out of range 14\nWarning: Unknown VFP system register with ID 2\n");
    EXPECT_EQ(records, "");
}

TEST(KorrinRegisterRecords, AnOverlongModeNameIsCut)
{
    TestCore core;
    RecordSources sources(core);
    // The field index 1 is MODE, which the constructor adds after VALUE. The constant has to be
    // there before the rig starts and the event is fired.
    sources.spsr.AddEnumConstant(1, 0x1b, "undefined_mode_with_a_name_far_too_long_for_its_line");
    TraceRig rig(core);
    ASSERT_EQ(rig.start(with(19, 1)), vadedi::VESK_STATUS_OK);
    core.step(Inst());
    sources.spsr.fireEvent(uint32_t(0x1b), uint8_t(0x1b));
    const std::string trace = rig.release();
    // Of the 52 characters of the name 46 are left. The line end in the searched text shows that
    // the cut takes the tail of the name and not the end of the record.
    EXPECT_NE(trace.find("2 clk R spsr_undefined_mode_with_a_name_far_too_long_for_it\n"), std::string::npos) << trace;
}

TEST(KorrinMemoryRecords, SplitAccessesByElementAndDisplayWidth)
{
    // Byte values equal to their offsets make it visible in the expected text which byte landed
    // where.
    const Access eightBytes = access([](Access& a) {
        a.size = 8;
        a.element = 8;
        a.data = {0, 1, 2, 3, 4, 5, 6, 7};
    });
    // Rows that set no width are cut into pieces of four bytes. Zeroing 6 bytes at 0x2000 thus
    // gives a piece of 4 there and one of 2 at 0x2004. Allocation tags go by granules of 16 bytes,
    // so 48 bytes make three lines.
    expectRecords({
        {"little-endian: bytes 3..0, then 7..4",
         [=](RecordSources& s) { RecordSources::fire(s.loads, eightBytes); },
         "2 clk MR4 00001000 03020100\n2 clk MR4 00001004 07060504\n", {}, 0},
        {"big-endian: the lowest address shows the top bytes",
         [=](RecordSources& s) {
             // The byte order is a state of the core that applies to the accesses after it, so
             // this event has to be fired before the load.
             s.endian.fireEvent(true);
             RecordSources::fire(s.loads, eightBytes);
         },
         "2 clk MR4 00001000 07060504\n2 clk MR4 00001004 03020100\n", {}, 0},
        {"width 0: one line per element", [=](RecordSources& s) { RecordSources::fire(s.loads, eightBytes); },
         "2 clk MR8 00001000 07060504_03020100\n", with(17, 0), 0},
        {"element size 0: one element of the access size",
         [=](RecordSources& s) {
             // Works on a copy because the captured access is const inside the lambda.
             Access a = eightBytes;
             a.element = 0;
             RecordSources::fire(s.loads, a);
         },
         "2 clk MR8 00001000 07060504_03020100\n", with(17, 8), 0},
        {"unbuffered: each record at once",
         [](RecordSources& s) {
             // Printed at once, the store and the register keep the order in which they were fired
             // and both carry 1, the count of their instruction.
             RecordSources::fire(s.stores, Access());
             s.coreRegs.fireEvent(uint8_t(0), uint32_t(1));
         },
         "1 clk MW4 00001000 12345678\n1 clk R r0 00000001\n", with(20, 1), 0},
        {"exclusive, atomic",
         [](RecordSources& s) {
             RecordSources::fire(s.loads, access([](Access& a) { a.lock = 1; }));
             RecordSources::fire(s.loads, access([](Access& a) { a.lock = 7; }));
         },
         "2 clk MR4X 00001000 12345678\n2 clk MR4_SMAX 00001000 12345678\n", {}, 0},
        {"16 bytes at width 16: groups of four bytes",
         [](RecordSources& s) {
             // Underscores separate groups of four bytes, with the highest address on the left.
             RecordSources::fire(s.stores, access([](Access& a) {
                 a.size = 16;
                 a.element = 16;
                 a.data = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
             }));
         },
         "2 clk MW16 00001000 0f0e0d0c_0b0a0908_07060504_03020100\n", with(17, 16), 0},
        {"atomic, guarded control stack, unsupported",
         [](RecordSources& s) {
             // The access type goes before the size and the lock suffix after it, which gives
             // MW_GCS4_SMAX.
             RecordSources::fire(s.stores, access([](Access& a) {
                 a.lock = 7;
                 a.accessType = 5;
                 a.response = 3;
             }));
         },
         "2 clk MW_GCS4_SMAX 00001000 12345678 (UNSUPPORTED)\n", {}, 0},
        {"unknown lock, translated, aborted",
         [](RecordSources& s) {
             RecordSources::fire(s.loads, access([](Access& a) { a.lock = 25; }));
             RecordSources::fire(s.loads, access([](Access& a) {
                 a.trans = 1;
                 a.response = 0;
             }));
         },
         "2 clk MR4? 00001000 12345678\n2 clk MR4T 00001000 12345678 (ABORTED)\n", {}, 0},
        {"tag check first; data too short for its chunk",
         [](RecordSources& s) {
             // The low four bits of the tag 0x3a are printed, as a. The load holds two bytes where
             // four are due, so its line shows the address without a value and the missing bytes
             // are not read.
             RecordSources::fire(s.loads, access([](Access& a) {
                 a.tagChecked = 1;
                 a.paddrTag = 0x3a;
                 a.data = {1, 2};
             }));
         },
         "2 clk MT 00001000 a\n2 clk MR4 00001000\n", {}, 0},
        {"cache zero in chunks of the width; no suffix for an unsupported response",
         [](RecordSources& s) { s.cacheZero.fireEvent(uint64_t(0x2000), uint8_t(3), uint16_t(6)); },
         "2 clk MW4 00002000 00000000\n2 clk MW2 00002004 0000\n", {}, 0},
        {"allocation tags: one line per granule",
         [](RecordSources& s) { s.allocTags.fireEvent(uint64_t(0x2000), uint8_t(0), uint16_t(48), uint8_t(5)); },
         "2 clk TW1 00002000 0x05 (ABORTED)\n2 clk TW1 00002010 0x05 (ABORTED)\n"
         "2 clk TW1 00002020 0x05 (ABORTED)\n",
         {}, 0},
        {"tag load of 9 granules",
         [](RecordSources& s) {
             // Tags are printed from the last granule down to the first, with an underscore after
             // eight digits counted from the right: 8_76543210.
             const uint8_t tags[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
             s.tagLoads.fireEvent(uint64_t(0x1000), uint8_t(1), uint8_t(9), fab::size_and_pointer<16>(9, tags));
         },
         "2 clk TR9 00001000 8_76543210\n", {}, 0},
        {"tag store: granules beyond the tags held are not read",
         [](RecordSources& s) {
             // Four granules are claimed but two tags held: the count stays 4 and the tags shown
             // are 65. With no granules, as in the next event, the line ends after the address and
             // a space.
             const uint8_t tags[] = {5, 6};
             s.tagStores.fireEvent(uint64_t(0x2000), uint8_t(0), uint8_t(4), fab::size_and_pointer<16>(2, tags));
             s.tagStores.fireEvent(uint64_t(0x3000), uint8_t(1), uint8_t(0), fab::size_and_pointer<16>(0, tags));
         },
         "2 clk TW4 00002000 65 (ABORTED)\n2 clk TW0 00003000 \n", {}, 0},
    });
}

TEST(KorrinMemoryRecords, AVariantLackingAFieldFailsOnlyWhenItIsNotTheVectorOne)
{
    // Both variants lack the same fields and print the same error; they differ in the result.
    // SVE_LOADS is given up and the start succeeds, while NV2_CORE_LOADS makes the start fail.
    for (const char* variant : {"SVE_LOADS", "NV2_CORE_LOADS"}) {
        TestCore core;
        RecordSources sources(core);
        fab::EventSourceBase partial(variant, "");
        // With VADDR as the sole field, RESPONSE is the missing one that the message names.
        partial.AddField("VADDR", "", korrin_test::Type::FT_UINT, 8, 0);
        core.trace.RegisterTraceSource(&partial);
        TraceRig rig(core);
        testing::internal::CaptureStderr();
        const vadedi::VESKReturn_t result = rig.start(with(19, 1));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find(std::string("Error: No field RESPONSE found in ") + variant + " trace source"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(result, std::string(variant) == "SVE_LOADS" ? vadedi::VESK_STATUS_OK
                                                              : vadedi::VESK_STATUS_GeneralError)
            << variant;
    }
}

TEST(KorrinEventRecords, ShowExceptionsModeChangesBranchesAndMessages)
{
    expectRecords({
        {"supervisor call on an A profile core",
         [](RecordSources& s) {
             // The call has no record of its own. Its immediate 0x12 appears in the first eight
             // digits of the exception's record, 00000012 followed by 00000003.
             s.syscall.fireEvent(uint32_t(0x12));
             s.exception.fireEvent(uint64_t(0x8000), uint16_t(8));
         },
         "2 clk E 00008000 0000001200000003 CoreEvent_SVC\n", {}, 0},
        {"unnamed vector on an M profile core",
         [](RecordSources& s) { s.exception.fireEvent(uint64_t(0x8000), uint16_t(11)); },
         "2 clk E 00008000  IntInvoke 0b\n", {}, 1},
        {"an exception starts a group of its own",
         [](RecordSources& s) {
             // The exception pushes out the pending r0 and the end of the exception closes its
             // group, so both lines carry 1. The write of r1 comes after that and is printed at
             // the release with 2.
             s.coreRegs.fireEvent(uint8_t(0), uint32_t(1));
             s.exception.fireEvent(uint64_t(0x8000), uint16_t(11));
             s.exceptionEnd.fireEvent();
             s.coreRegs.fireEvent(uint8_t(1), uint32_t(2));
         },
         "1 clk R r0 00000001\n1 clk E 00008000  IntInvoke 0b\n2 clk R r1 00000002\n", {}, 1},
        {"lone mode change", [](RecordSources& s) { s.modeChange.fireEvent(uint8_t(0x13)); },
         "2 clk E 00000000 svc 00000019 CoreEvent_ModeChange\n", {}, 0},
        {"unnamed mode", [](RecordSources& s) { s.modeChange.fireEvent(uint8_t(0x1a)); },
         "2 clk E 00000000 mode_1a 00000019 CoreEvent_ModeChange\n", {}, 0},
        {"only the last branch",
         [](RecordSources& s) {
             // This branch is replaced by the indirect one, whose instruction count 6 and
             // instruction set 1, shown as T, are printed. An exception return has no target
             // field, so its address stands in both places.
             s.direct.fireEvent(uint64_t(0x100), uint64_t(0x200), uint8_t(0), uint64_t(5));
             s.indirect.fireEvent(uint64_t(0x104), uint64_t(0x300), uint8_t(1), uint64_t(6));
         },
         "2 clk FI (6) 00000104 00000300 T\n", {}, 0},
        {"exception return without target",
         [](RecordSources& s) { s.exceptionReturn.fireEvent(uint64_t(0x400), uint64_t(7)); },
         "2 clk FR (7) 00000400 00000400 A\n", {}, 0},
        {"each generic event starts a group of its own",
         [](RecordSources& s) {
             // The second message pushes the first one out, hence 1 and then 2. An empty message
             // leaves no line at all.
             s.event.fireEvent("first");
             s.event.fireEvent("second");
         },
         "1 clk EV first\n2 clk EV second\n", {}, 0},
        {"empty message", [](RecordSources& s) { s.event.fireEvent(""); }, "", {}, 0},
    });
}

TEST(KorrinCoprocessorRecords, NameRegistersByTableSourceOrCoordinates)
{
    expectRecords({
        {"banked, by security state",
         [](RecordSources& s) {
             // The last coordinate before the value is the security state: 1 gives sctlr_ns, 0
             // gives sctlr_s. The cpacr row has no such pair, and its table name wins over the
             // name the source sends.
             s.cp15Write(1, 0, 0, 0, 1, 0xc5187d);
             s.cp15Write(1, 0, 0, 0, 0, 0xc5187c);
             s.cp15Write(1, 0, 0, 2, 1, 0xf00000, "ignored");
         },
         "2 clk R sctlr_ns 00c5187d\n2 clk R sctlr_s 00c5187c\n2 clk R cpacr 00f00000\n", {}, 0},
        {"no row: the source's name, else the coordinates",
         [](RecordSources& s) {
             // CRn 15 has no row in the table, so the source's name is used. The next write sends
             // an empty name and falls back to the coordinates, in the order CRn, opc1, CRm, opc2.
             s.cp15Write(15, 0, 0, 0, 0, 0x1234, "IMP_CBAR");
             s.cp15Write(15, 0, 0, 0, 0, 0x1234);
         },
         "2 clk R IMP_CBAR 00001234\n2 clk R c15_0_c0_0 00001234\n", {}, 0},
        {"the value after the write", [](RecordSources& s) { s.cp15Write(3, 0, 0, 0, 0, 0x55); },
         "2 clk R dacr_s 00000056\n", with(18, 1), 0},
        {"debug coprocessor: name, coordinates, undefined ones skipped",
         [](RecordSources& s) {
             s.cp14.fireEvent(uint8_t(0), uint8_t(0), uint8_t(2), uint8_t(2), uint8_t(0), uint32_t(1), uint32_t(1),
                              false, "DBGDSCRext");
             s.cp14.fireEvent(uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(4), uint8_t(0), uint32_t(2), uint32_t(2),
                              false, "");
             // The same register as the write before, now flagged as undefined: it must leave no
             // line and must not replace the value 2.
             s.cp14.fireEvent(uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(4), uint8_t(0), uint32_t(3), uint32_t(3),
                              true, "");
         },
         "2 clk R DBGDSCRext 00000001\n2 clk R p14c1_0_c0_4 00000002\n", {}, 0},
        {"memory-mapped debug registers",
         [](RecordSources& s) {
             // Without a name the line consists of the address alone, with a prefix chosen by EXT,
             // and the value 7 is not shown. With a name the value follows, and the undefined
             // write of 9 is skipped.
             s.memmap.fireEvent(uint64_t(0x1234), uint8_t(0), uint32_t(7), false, "");
             s.memmap.fireEvent(uint64_t(0x10), uint8_t(1), uint32_t(7), false, "");
             s.memmap.fireEvent(uint64_t(0x10), uint8_t(1), uint32_t(8), false, "EDSCR");
             s.memmap.fireEvent(uint64_t(0x10), uint8_t(1), uint32_t(9), true, "EDSCR");
         },
         "2 clk R memmap_debug_0x1234\n2 clk R ext_debug_0x10\n2 clk R EDSCR 00000008\n", {}, 0},
        {"none on an M profile core", [](RecordSources& s) { s.cp15Write(1, 0, 0, 0, 1, 1); }, "", {}, 1},
    });
}

TEST(KorrinCoprocessorRecords, TheTableFollowsTheMemoryArchitecture)
{
    for (uint8_t architecture : {0, 1}) {
        TestCore core;
        // Set before the rig starts, so that the core is already of the wanted architecture when
        // the trace attaches to it.
        core.coreInfo.memArch = architecture;
        RecordSources sources(core);
        TraceRig rig(core);
        ASSERT_EQ(rig.start(with(19, 1)), vadedi::VESK_STATUS_OK);
        core.step(Inst());
        // No name is sent, so the one printed comes from the table: the same coordinates read
        // tlbtr for architecture 0 and midr for 1.
        sources.cp15Write(0, 0, 0, 3, 0, 1);
        const std::string trace = rig.release();
        EXPECT_NE(trace.find(architecture ? "R midr 00000001" : "R tlbtr 00000001"), std::string::npos) << trace;
    }
}

TEST(KorrinRecords, PrintInTheFixedOrderBehindTheirInstruction)
{
    // The records after the message are fired in the reverse of the order expected, so that
    // printing them as they arrive would fail. The message itself goes first because a generic
    // event starts a group; fired later, it would push the records before it out with an earlier
    // count.
    const std::string records = recordsAfter([](RecordSources& s) {
        s.event.fireEvent("hello");
        s.cp15Write(3, 0, 0, 0, 0, 1);
        s.sysRegs.fireEvent(uint8_t(1), uint32_t(1));
        s.coreRegs.fireEvent(uint8_t(0), uint32_t(1));
        RecordSources::fire(s.stores, Access());
        s.direct.fireEvent(uint64_t(0x100), uint64_t(0x200), uint8_t(0), uint64_t(5));
        s.modeChange.fireEvent(uint8_t(0x13));
    });
    EXPECT_EQ(records, "2 clk EV hello\n"
                       "2 clk E 00000000 svc 00000019 CoreEvent_ModeChange\n"
                       "2 clk FD (5) 00000100 00000200 A\n"
                       "2 clk MW4 00001000 12345678\n"
                       "2 clk R r0 00000001\n"
                       "2 clk R fpscr 00000001\n"
                       "2 clk R dacr_s 00000001\n");
}

}  // namespace
