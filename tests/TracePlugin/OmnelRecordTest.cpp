// The Omnel layer's records of a scripted core: table walks, translations and the
// addresses they give, memory accesses, cache maintenance, TLB and walk cache entries,
// architectural events and system register updates; and how the layer binds a core.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "OmnelSources.h"
#include "TraceRig.h"
#include "TracePlugin/Omnel/KorrinMmuPart.h"

namespace {

using korrin_test::CoreCaches;
using korrin_test::Inst;
using korrin_test::OmnelSources;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;
using Walk = OmnelSources::Walk;
using MemoryAccess = OmnelSources::Access;
using OmnelScript = std::function<void(TestCore&, OmnelSources&, CoreCaches&)>;

// The lines of `trace` without their time stamp and unit.
std::string withoutPrefixes(const std::string& trace)
{
    std::istringstream lines(trace);
    std::string line, result;
    while (std::getline(lines, line)) {
        const size_t unit = line.find(" clk ");
        result += (unit == std::string::npos ? line : line.substr(unit + 5)) + "\n";
    }
    return result;
}

struct Traced
{
    std::string trace;   // without prefixes
    std::string errors;  // written during registration
    vadedi::VESKReturn_t registered;
};

// Sources the core lacks, and sources of the test's own that it has instead.
struct Tweak
{
    std::vector<OmnelSources::Member> leaveOut;
    std::vector<fab::EventSourceBase*> add;
    uint32_t coreFeatures = 0;
};

// One instruction, then `script`, on a core of `profile` and memory architecture
// `memArch` with the Omnel sources (as `tweak` changes them), a TLB and a walk cache.
Traced runOmnel(const OmnelScript& script, Values values = Values(), uint8_t profile = 0, uint8_t memArch = 0,
             const Tweak& tweak = Tweak())
{
    TestCore core;
    core.coreInfo.profile = profile;
    core.coreInfo.memArch = memArch;
    core.coreInfo.features = tweak.coreFeatures;
    OmnelSources sources(core, tweak.leaveOut);
    for (fab::EventSourceBase* source : tweak.add)
        core.trace.RegisterTraceSource(source);
    CoreCaches caches;
    TraceRig rig(core);
    caches.addTo(rig);
    testing::internal::CaptureStderr();
    Traced run;
    run.registered = rig.start(values.number(19, 1));
    run.errors = testing::internal::GetCapturedStderr();
    if (run.registered == vadedi::VESK_STATUS_OK) {
        core.step(Inst());
        script(core, sources, caches);
    }
    run.trace = withoutPrefixes(rig.release());
    return run;
}

// What follows the first instruction's record.
std::string recordsAfterFirst(const OmnelScript& script, Values values = Values())
{
    const std::string trace = runOmnel(script, values).trace;
    const size_t first = trace.find('\n');
    return first == std::string::npos ? trace : trace.substr(first + 1);
}

struct Case
{
    const char* what;
    OmnelScript script;
    const char* records;
    Values values;
};

void expectRecords(const std::vector<Case>& cases)
{
    for (const Case& c : cases)
        EXPECT_EQ(recordsAfterFirst(c.script, c.values), c.records) << c.what;
}

Values with(uint32_t id, int64_t value)
{
    Values values;
    values.number(id, value);
    return values;
}

constexpr uint32_t TraceMemory = 105;

std::string descriptorText(uint8_t kind, uint64_t d, korrin::DescriptorContext context)
{
    FormattedBuffer buffer(64);
    korrin::appendDescriptor(buffer, kind, d, context);
    return std::string(buffer.data, buffer.length);
}

TEST(KorrinOmnelWalks, DecodeShortAndLongDescriptors)
{
    struct DescriptorCase
    {
        uint8_t kind;
        uint64_t d;
        korrin::DescriptorContext context;
        const char* text;
    };
    const uint64_t out = 0x80002000;
    const DescriptorCase cases[] = {
        {0, 0x1, {2, 1, out, 0, false, false}, "???"},
        {0, 0x1, {1, 3, out, 0, false, false}, "???"},
        {0, 0x0, {1, 1, out, 0, false, false}, "FAULT"},
        {0, 0x80000c29, {1, 1, out, 0, false, false}, "PAGETABLE NS=1 DOM=1 BASE=0x80000c00"},
        {0, 0x80090c0e, {1, 1, out, 0, false, false},
         "SECTION TEX=0 C=1 B=1 XN=0 PXN=0 DOM=0 AP=3 S=1 nG=0 NS=1 BASE=0x80000000"},
        {0, 0x12f40022, {1, 1, out, 0, false, false},
         "SUPERSECTION TEX=0 C=0 B=0 XN=0 PXN=0 AP=0 S=0 nG=0 NS=0 BASE=0x0000001f12000000"},
        {0, 0x80001032, {1, 2, out, 0, false, false},
         "SMALLPAGE TEX=0 C=0 B=0 AP=3 S=0 nG=0 XN=0 BASE=0x80001000"},
        {1, 0x3, {1, 3, out, 0, false, false},
         "BLOCK ATTRIDX=0 NS=0 AP=0 SH=0 AF=0 nT=0 nG=0 16E=0 PXN=0 XN=0 ADDR=0x0000000080002000"},
        {1, 0x3, {1, 2, out, 0, false, false}, "TABLE PXN=0 XN=0 AP=0 NS=0 ADDR=0x0000000080002000"},
        {1, 0x3, {1, -1, out, 0, false, false}, "TABLE PXN=0 XN=0 AP=0 NS=0 ADDR=0x0000000080002000"},
        {1, 0x3, {1, 4, out, 0, false, false}, "FAULT"},
        {1, 0x1, {1, 3, out, 0, false, false}, "FAULT"},
        {1, 0x2, {1, 2, out, 0, false, false}, "FAULT"},
        {1, 0x3, {3, 2, out, 0, false, false}, "TABLE???"},
        {1, 0x0800000000000001, {1, 2, out, 0, false, false},
         "BLOCK ATTRIDX=0 NS=0 AP=0 SH=0 AF=0 nT=0 nG=0 16E=0 PXN=0 XN=0 ADDR=0x0000000080002000"},
        {1, 0x0800000000000001, {1, 2, out, 0, false, true},
         "BLOCK ATTRIDX=8 NS=0 AP=0 SH=0 AF=0 nT=0 nG=0 16E=0 PXN=0 XN=0 ADDR=0x0000000080002000"},
        {1, 0x8000000000000801, {1, 1, out, 3, true, false},
         "BLOCK ATTRIDX=0 NS=0 AP=0 SH=0 AF=0 nT=0 NSE=1 16E=0 PXN=0 XN=0 ADDR=0x0000000080002000"},
        {1, 0x8000000000000801, {1, 1, out, 2, true, false},
         "BLOCK ATTRIDX=0 NS=0 AP=0 SH=0 AF=0 nT=0 nG=1 16E=0 PXN=0 XN=0 AMEC=1 ADDR=0x0000000080002000"},
        {1, 0x80000000000007fd, {2, 1, out, 1, true, false},
         "BLOCK MEMATTR=15 HAP=3 SH=3 AF=1 nT=0 16E=0 XN=0 AMEC=1 ADDR=0x0000000080002000"},
        {2, 0x70680000000000c1, {1, 1, out, 1, false, false},
         "BLOCK ATTRIDX=0 NS=0 SH=0 AF=0 nT=0 nG=0 16E=0 PIIndex=15 nDirty=1 POIndex=7 ADDR=0x0000000080002000"},
        {2, 0x7000000000000003, {1, 0, out, 1, false, false}, "TABLE NS=0 ADDR=0x0000000080002000"},
    };
    for (const DescriptorCase& c : cases)
        EXPECT_EQ(descriptorText(c.kind, c.d, c.context), c.text) << std::hex << c.d;
}

TEST(KorrinOmnelWalks, DecodeD128Descriptors)
{
    struct D128Case
    {
        uint64_t high, low;
        uint8_t stage;
        int8_t level;
        const char* text;
    };
    const D128Case cases[] = {
        {uint64_t(2) << 45, 0x0, 1, 1, "FAULT SKL=2 VALID=0"},
        {uint64_t(2) << 45, 0x1, 1, 2, "FAULT SKL=2 VALID=1"},
        {uint64_t(2) << 45 | uint64_t(1) << 63, 0x7c5, 1, 1,
         "BLOCK ATTRIDX=1 NS=1 SH=3 AF=1 nT=1 nG=0 Contiguous=0 Protected=0 PIIndex=0 nDirty=1 POIndex=0 SKL=2 "
         "ADDR=0x0000000000004000"},
        {0, 0x1, 2, 0, "TABLE SKL=0 ADDR=0x0000000000004000"},
        {0, 0x1, 2, 3,
         "BLOCK MEMATTR=0 SH=0 AF=0 nT=0 Contiguous=0 Protected=0 PIIndex=0 nDirty=0 POIndex=0 SKL=0 "
         "ADDR=0x0000000000004000"},
    };
    for (const D128Case& c : cases) {
        FormattedBuffer buffer(64);
        korrin::appendD128Descriptor(buffer, c.high, c.low, {c.stage, c.level, 0x4000, 1, false, false});
        EXPECT_EQ(std::string(buffer.data, buffer.length), c.text) << c.level;
    }
}

TEST(KorrinOmnelWalks, DecodeGranuleProtectionDescriptors)
{
    struct GptCase
    {
        uint8_t level;
        uint64_t data;
        uint8_t pageBits, gpi;
        bool aborted;
        const char* text;
    };
    const GptCase cases[] = {
        {0, 0x51, 12, 0, false, "BLOCK TYPE=0x01 GPI=0x05 PGS=4KB"},
        {0, 0xfff123456789a003, 12, 0, false, "TABLE TYPE=0x03 ADDR=0x000123456789a000"},
        {0, 0x2, 12, 0, false, ""},
        {1, 0x31, 25, 0, false, "CONTIGUOUS TYPE=0x01 GPI=0x03 CRS=32MB"},
        {1, 0x30, 16, 9, false, "GRANULE TYPE=0x00 GPI=0x09 PGS=64KB"},
        {1, 0x30, 13, 9, false, "GRANULE TYPE=0x00 GPI=0x09"},
        {2, 0x51, 12, 0, false, ""},
        {0, 0x51, 12, 0, true, "FAULT"},
    };
    for (const GptCase& c : cases) {
        FormattedBuffer buffer(64);
        korrin::appendGptDescriptor(buffer, c.level, c.data, c.pageBits, c.gpi, c.aborted);
        EXPECT_EQ(std::string(buffer.data, buffer.length), c.text) << std::hex << c.data;
    }
}

TEST(KorrinOmnelWalks, PrintReadsUpdatesAndTheAttributeIndexExtension)
{
    Walk aborted;
    aborted.aborted = 1;
    Walk root;
    root.level = -1;
    root.data = 0x3;
    Walk block;
    block.level = 2;
    block.data = 0x0800000000000001;
    block.outaddr = 0x40000000;
    expectRecords({
        {"an aborted data-side read", [=](TestCore&, OmnelSources& s, CoreCaches&) { s.walkRead(aborted); },
         "TTW DTLB LPAE 1:3 000080001000 (ABORTED)\n", {}},
        {"level -1",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { s.walkRead(root); },
         "TTW DTLB LPAE 1:-1 000080001000 0000000000000003 : TABLE PXN=0 XN=0 AP=0 NS=0 "
         "ADDR=0x0000000000000000\n",
         {}},
        {"bit 59 joins the attribute index after the control bit",
         [=](TestCore&, OmnelSources& s, CoreCaches&) {
             s.walkRead(block);
             s.controlBits.fireEvent(uint8_t(1));
             s.walkRead(block);
         },
         "TTW DTLB LPAE 1:2 000080001000 0800000000000001 : BLOCK ATTRIDX=0 NS=0 AP=0 SH=0 AF=0 nT=0 nG=0 16E=0 "
         "PXN=0 XN=0 ADDR=0x0000000040000000\n"
         "TTW DTLB LPAE 1:2 000080001000 0800000000000001 : BLOCK ATTRIDX=8 NS=0 AP=0 SH=0 AF=0 nT=0 nG=0 16E=0 "
         "PXN=0 XN=0 ADDR=0x0000000040000000\n",
         {}},
        {"an update has no aborted form",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.walkWrites.fireEvent(uint8_t(1), uint8_t(0), uint8_t(1), int8_t(1), uint64_t(0x4000), uint64_t(0),
                                    uint64_t(0), uint8_t(1));
         },
         "TTU DTLB VMSA 1:1 000000004000 0000000000000000 : FAULT\n", {}},
        {"a 128-bit descriptor without its valid bit",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.d128Reads.fireEvent(uint8_t(0) + 1, uint8_t(1), int8_t(0), uint64_t(0x4000), uint64_t(1) << 45,
                                   uint64_t(0), uint8_t(0), uint64_t(0), uint8_t(1));
         },
         "TTW DTLB D128 1:0 000000004000 0000200000000000 : 0000000000000000 : FAULT SKL=1 VALID=0\n", {}},
    });
}

TEST(KorrinOmnelWalks, AnInstructionsOwnWalkPrintsAboveIt)
{
    const Traced run = runOmnel([](TestCore& core, OmnelSources& s, CoreCaches&) {
        Walk fetch;
        fetch.side = 0;
        fetch.aborted = 1;
        s.walkRead(fetch);
        core.step(Inst());
    });
    EXPECT_EQ(run.trace, "IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                         "TTW ITLB LPAE 1:3 000080001000 (ABORTED)\n"
                         "IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n");
}

TEST(KorrinOmnelAddresses, InstructionsShowWhereTheyWereFetched)
{
    struct AddressCase
    {
        const char* what;
        Inst inst;
        uint8_t profile;
        const char* address;
    };
    Inst translated;
    translated.pc = 0x1000;
    translated.paddr = 0x80001000;
    Inst twoPhysical = translated;
    twoPhysical.paddr2 = 0x90001000;
    const AddressCase cases[] = {
        {"untranslated", Inst(), 0, "00008008 "},
        {"translated", translated, 0, "00001000:000080001000 "},
        {"two physical addresses", twoPhysical, 0, "00001000:000080001000,000090001000 "},
        {"the second is never shown on an M-profile core", twoPhysical, 1, "00001000:000080001000 "},
    };
    for (const AddressCase& c : cases) {
        const Inst inst = c.inst;
        const std::string trace = runOmnel([&](TestCore& core, OmnelSources&, CoreCaches&) { core.step(inst); },
                                           Values(), c.profile)
                                      .trace;
        EXPECT_NE(trace.find(std::string("IT (1) ") + c.address), std::string::npos) << c.what << "\n" << trace;
    }
}

TEST(KorrinOmnelAddresses, AccessesShowTheirPhysicalAddresses)
{
    MemoryAccess crossing;
    crossing.addr = 0xffe;
    const Values memory = with(TraceMemory, 1);
    expectRecords({
        {"no translation", [](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryReads, {}); },
         "MR4 00001000 12345678\n", memory},
        {"into the next page, under the entry that covers it",
         [=](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 12, 0x0, 0x80000000);
             s.translate(1, 12, 0x1000, 0x90001000, 1);
             OmnelSources::fire(s.memoryReads, crossing);
         },
         "MR4 00000ffe:000080000ffe,000090001000_NS 12345678\n", memory},
        {"into a page no entry covers",
         [=](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 12, 0x0, 0x80000000);
             OmnelSources::fire(s.memoryReads, crossing);
         },
         "MR4 00000ffe:000080000ffe 12345678\n", memory},
        {"a last entry of page shift 0 maps every address to itself",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 0, 0x5000, 0x5000);
             OmnelSources::fire(s.memoryReads, {});
         },
         "MR4 00001000:000000001000 12345678\n", memory},
        {"a page shift of 64 covers nothing",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 64, 0x0, 0x80000000);
             OmnelSources::fire(s.memoryReads, {});
         },
         "MR4 00001000 12345678\n", memory},
        {"with the memory type",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 12, 0x1000, 0x80001000);
             OmnelSources::fire(s.memoryReads, {});
         },
         "MR4 00001000:000080001000 Normal ISH Inner=WBNonWriteAllocate Outer=WBWriteAllocate 12345678\n",
         Values().number(TraceMemory, 1).number(104, 1)},
    });
}

TEST(KorrinOmnelMemory, AccessRecordsShowLockDataAndResponse)
{
    MemoryAccess locked;
    locked.size = 8;
    locked.lock = 1;
    locked.data = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryAccess aborted;
    aborted.response = 0;
    MemoryAccess shortData;
    shortData.size = 8;
    MemoryAccess sixBytes;
    sixBytes.size = 6;
    sixBytes.data = {0, 1, 2, 3, 4, 5};
    sixBytes.trans = 1;
    sixBytes.response = 2;
    const Values memory = with(TraceMemory, 1);
    expectRecords({
        {"a locked 8-byte write",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryWrites, locked); },
         "MW8X 00001000 08070605_04030201\n", memory},
        {"an aborted read shows no data",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryReads, aborted); },
         "MR4 00001000 (ABORTED)\n", memory},
        {"an aborted write shows its data",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryWrites, aborted); },
         "MW4 00001000 12345678 (ABORTED)\n", memory},
        {"no more bytes than the record holds",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryReads, shortData); },
         "MR8 00001000 12345678\n", memory},
        {"translated, failed, in two groups",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryReads, sixBytes); },
         "MR6T 00001000 05040302_0100 (FAILED)\n", memory},
        {"not traced by default",
         [=](TestCore&, OmnelSources& s, CoreCaches&) { OmnelSources::fire(s.memoryReads, {}); }, "", {}},
    });
}

TEST(KorrinOmnelMemory, CacheMaintenanceNamesItsOperationAndTranslation)
{
    expectRecords({
        {"translated",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.translate(1, 12, 0x2000, 0x80002000);
             s.cacheOps.fireEvent(uint8_t(1), uint8_t(1), uint8_t(0), uint64_t(0x2040));
         },
         "CACHE MAINTENANCE Data cache Clean VA 00002040:000080002040 4K Normal ISH Inner=WBNonWriteAllocate "
         "Outer=WBWriteAllocate\n",
         {}},
        {"unnamed values, no translation",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.cacheOps.fireEvent(uint8_t(7), uint8_t(7), uint8_t(7), uint64_t(0x123456789));
         },
         "CACHE MAINTENANCE (UNK) cache (UNK) (UNK) 0000000123456789\n", {}},
    });
}

TEST(KorrinOmnelTranslations, FollowTheInstructionsThatMadeThem)
{
    const Traced run = runOmnel([](TestCore& core, OmnelSources& s, CoreCaches&) {
        s.translate(0, 12, 0x8000, 0x40008000);
        core.step(Inst());
        s.bte.fireEvent(uint64_t(0x8010), uint32_t(0xd503233f), uint8_t(1));
        s.translate(1, 12, 0x3000, 0x50003000);
        s.translate(1, 12, 0x4000, 0x50004000);
        s.translate(1, 12, 0x5000, 0x50005000);
        s.translate(1, 0, 0x6000, 0x6000);
        OmnelSources::fire(s.memoryReads, {});
        core.step(Inst());
        s.flushes.fireEvent();
        OmnelSources::fire(s.memoryReads, {});
    }, with(TraceMemory, 1));
    // The data-side list keeps its last two entries before an untranslated one: the
    // page at 0x3000 is gone, so 0x1000 is only covered by the last, identity entry.
    EXPECT_NE(run.trace.find("MR4 00001000:000000001000 12345678\n"), std::string::npos) << run.trace;
    // The next instruction's data list starts empty.
    EXPECT_NE(run.trace.find("IT (2) 00008008 e3a00001 A svc_s : mov r0,#1\nMR4 00001000 12345678\n"),
              std::string::npos)
        << run.trace;
}

TEST(KorrinOmnelTranslations, StayInPlaceThroughAnEmissionOfAllCores)
{
    TestCore core;
    OmnelSources sources(core);
    TraceRig rig(core);
    ASSERT_EQ(rig.start(Values().number(19, 1).number(TraceMemory, 1)), vadedi::VESK_STATUS_OK);
    core.step(Inst());
    sources.translate(1, 12, 0x1000, 0x80001000);
    rig.instance->emitAllCoresAndCount();
    OmnelSources::fire(sources.memoryReads, {});
    const std::string trace = withoutPrefixes(rig.release());
    EXPECT_EQ(trace, "IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\nMR4 00001000:000080001000 12345678\n");
}

TEST(KorrinOmnelTlbs, PrintTheirFillsAndEvictions)
{
    expectRecords({
        {"a non-global non-secure regime 1 page",
         [](TestCore&, OmnelSources&, CoreCaches& c) {
             c.tlbFills.fireEvent(uint8_t(1), uint8_t(12), uint64_t(0x8000), uint64_t(0x80008000), uint32_t(0xff),
                                  uint32_t(16), uint8_t(1), uint8_t(0), uint8_t(1), uint8_t(1), uint8_t(1), uint8_t(0),
                                  uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(0),
                                  uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(0), uint8_t(1), uint8_t(1), uint8_t(0),
                                  uint8_t(0));
         },
         "TLB FILL tlb 4K 0x00008000_NS EL1_ns vmid=10, nG asid=ff:0x0080008000_NS Device xn=1 pxn=0 "
         "ContiguousHint=0 xs=0 Assured=0 AMEC=0\n",
         {}},
        {"page sizes, regimes and address spaces",
         [](TestCore&, OmnelSources&, CoreCaches& c) {
             const uint8_t shifts[] = {10, 21, 30, 52, 9};
             const uint8_t regimes[] = {0, 2, 5, 0, 0};
             for (unsigned i = 0; i < 5; ++i)
                 c.tlbEvictions.fireEvent(shifts[i], uint64_t(0x123456789), uint64_t(0), uint32_t(0xfffffffe),
                                          uint32_t(3), uint8_t(i < 4), uint8_t(i == 3), regimes[i], uint8_t(1),
                                          uint8_t(0), uint8_t(2), uint8_t(0));
         },
         "TLB EVICT tlb 1K 0x123456789_NS vmid=3\n"
         "TLB EVICT tlb 2M 0x123456789_NS EL2_rt\n"
         "TLB EVICT tlb 1G 0x123456789_NS EL5_rt error\n"
         "TLB EVICT tlb 4P 0x123456789_NS hyp\n"
         "TLB EVICT tlb ?? 0x123456789\n",
         {}},
        {"walk caches",
         [](TestCore&, OmnelSources&, CoreCaches& c) {
             c.walkFills.fireEvent(uint8_t(21), uint64_t(0x200000), uint8_t(2), uint64_t(0x80003000), uint32_t(5),
                                   uint32_t(2), uint8_t(1), uint8_t(0), uint8_t(1), uint8_t(1), uint8_t(2),
                                   uint8_t(1), uint8_t(0), uint8_t(1));
             c.walkEvictions.fireEvent(uint8_t(21), uint64_t(0x200000), uint8_t(2), uint64_t(0), uint32_t(5),
                                       uint32_t(2), uint8_t(0), uint8_t(0), uint8_t(1));
         },
         "WALKCACHE FILL walk 2M 0x00200000_NS vmid=2, asid=5:0x0080003000_NS  aptable=2 xntable=1 "
         "pxntable=0 assured=1\n"
         "WALKCACHE EVICT walk 2M 0x00200000, asid=5\n",
         {}},
        {"not traced without trace_mmu",
         [](TestCore&, OmnelSources&, CoreCaches& c) {
             c.walkEvictions.fireEvent(uint8_t(21), uint64_t(0x200000), uint8_t(2), uint64_t(0), uint32_t(5),
                                       uint32_t(2), uint8_t(0), uint8_t(0), uint8_t(1));
         },
         "", with(101, 0)},
    });
}

TEST(KorrinOmnelEvents, PrintOneLineEach)
{
    expectRecords({
        {"SPE sample",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             const uint8_t data[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
             s.speRecorded.fireEvent(uint64_t(0x12345000), uint32_t(10), fab::size_and_pointer<64>(10, data));
         },
         "SPE 10 000012345000 0908070605040302_0100\n", {}},
        {"BTE", [](TestCore&, OmnelSources& s,
                   CoreCaches&) { s.bte.fireEvent(uint64_t(0x80004), uint32_t(0xd503233f), uint8_t(2)); },
         "BTE 000000080004 d503233f 10\n", {}},
        {"debug events, named and not",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.debugEvents.fireEvent(uint8_t(5), uint32_t(0x2a));
             s.debugEvents.fireEvent(uint8_t(1), uint32_t(0));
         },
         "E DebugEvent_#5 0000002a\nE DebugEvent_Breakpoint 00000000\n", {}},
        {"PMU overflows",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.pmuOverflows.fireEvent(uint32_t(3), uint32_t(17), uint8_t(0));
             s.pmuOverflows.fireEvent(uint32_t(31), uint32_t(8), uint8_t(1));
         },
         "E PMUOverflow_COUNTER3_EVENT17\nE PMUOverflow_INSTRUCTION_COUNTER\n", {}},
        {"trace extension packets, with and without a type name",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.ete.fireEvent(uint8_t(1), "E");
             s.ete.fireEvent(uint8_t(9), "P 0x8000");
         },
         "ETE  E # ATOM\nETE  P 0x8000 # \n", {}},
        {"HDBSS entries",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.hdbss.fireEvent(uint32_t(4), uint64_t(0x80001000), uint64_t(0x40200003), uint64_t(0x40200000), true,
                               uint8_t(3), true, false);
             s.hdbss.fireEvent(uint32_t(4), uint64_t(0x80001000), uint64_t(0), uint64_t(0x40200000), false,
                               uint8_t(3), true, true);
         },
         "HDBSS ENTRY_INDEX=4 ENTRY_ADDR=0x0000000080001000 ENTRY_DATA=0x0000000040200003 IPA=0x0000000040200000 "
         "NSIPA=1 TTWL=3 VALID=1\n"
         "HDBSS ABORTED(structure full) ENTRY_DATA=0x0000000000000000 IPA=0x0000000040200000 NSIPA=0 TTWL=3\n",
         {}},
        {"in the emission order, not the arrival order",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.bte.fireEvent(uint64_t(0x80004), uint32_t(0xd503233f), uint8_t(3));
             s.wfeEnds.fireEvent();
             s.sysreg32.fireEvent(uint32_t(7), uint32_t(1));
             s.wfiEnds.fireEvent();
             s.pmuSnapshots.fireEvent();
         },
         "E PMU_Snapshot\nE WFI_END\nE WFE_END\nR sysreg#7 00000001\nBTE 000000080004 d503233f 11\n", {}},
        {"events switched off",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.wfiEnds.fireEvent();
             s.bte.fireEvent(uint64_t(0x80004), uint32_t(0xd503233f), uint8_t(3));
         },
         "", Values().number(11, 0).number(108, 0)},
    });
}

TEST(KorrinOmnelEvents, CarryTheRecordPrefix)
{
    TestCore core;
    OmnelSources sources(core);
    TraceRig rig(core);
    ASSERT_EQ(rig.start(with(19, 1)), vadedi::VESK_STATUS_OK);
    core.run(1041);
    sources.wfiEnds.fireEvent();
    const std::string trace = rig.release();
    EXPECT_NE(trace.find("\n1042 clk E WFI_END\n"), std::string::npos) << trace.substr(trace.size() - 200);
}

TEST(KorrinOmnelRegisters, PrintCp15AndSystemRegisterUpdates)
{
    expectRecords({
        {"a banked 64-bit CP15 register",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.cp15Write64.fireEvent(uint8_t(2), uint8_t(0), uint8_t(1), uint64_t(0x180004000), uint64_t(0), false,
                                     "");
         },
         "R ttbr0_ns 00000001:80004000\n", {}},
        {"unknown coordinates, then a name of the model's",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.cp15Write64.fireEvent(uint8_t(9), uint8_t(3), uint8_t(0), uint64_t(0x10), uint64_t(0), false, "");
             s.cp15Write64.fireEvent(uint8_t(9), uint8_t(3), uint8_t(0), uint64_t(0x10), uint64_t(0), false, "own");
         },
         "R c9_3 00000000:00000010\nR own 00000000:00000010\n", {}},
        {"merged per register, 32-bit first, 128-bit last",
         [](TestCore&, OmnelSources& s, CoreCaches&) {
             s.sysreg128.fireEvent(uint32_t(0x2104), uint64_t(2), uint64_t(1));
             s.sysreg32.fireEvent(uint32_t(7), uint32_t(7));
             s.sysreg64.fireEvent(uint32_t(49152), uint64_t(0x8000000000000000));
             s.sysreg32.fireEvent(uint32_t(3), uint32_t(3));
             s.sysreg32.fireEvent(uint32_t(5), uint32_t(4));
             s.sysreg32.fireEvent(uint32_t(5), uint32_t(5));
             s.sysreg32.fireEvent(uint32_t(0x3000), uint32_t(0x30d00800));
             s.sysreg128.fireEvent(uint32_t(0x2105), uint64_t(4), uint64_t(3));
         },
         "R sysreg#3 00000003\nR sysreg#5 00000005\nR sysreg#7 00000007\nR sctlr 30d00800\n"
         "R sysreg#49152 8000000000000000\n"
         "R c8_4_c4_0 00000000000000010000000000000002\n"
         "R ttbr0_128 00000000000000030000000000000004\n",
         {}},
    });
}

TEST(KorrinOmnelRegisters, AQuadRegisterNumberThatIsNoEnumerationGivesItsCoordinates)
{
    fab::EventSourceBase plain("SYSREG_UPDATE128", "");
    korrin_test::addFields(plain, {korrin_test::number("REG", 4), korrin_test::number("VALUE", 16)});
    const Traced run = runOmnel(
        [&](TestCore&, OmnelSources&, CoreCaches&) { plain.fireEvent(uint32_t(0x2105), uint64_t(0), uint64_t(0)); },
        Values(), 0, 0, {{&OmnelSources::sysreg128}, {&plain}});
    EXPECT_NE(run.trace.find("R c8_5_c4_0 00000000000000000000000000000000\n"), std::string::npos) << run.trace;
}

TEST(KorrinOmnelBinding, AMissingFieldFailsTheCoreOrOnlyLosesItsRecords)
{
    struct BindCase
    {
        const char* what;
        OmnelSources::Member source;
        const char* name;
        vadedi::VESKReturn_t registered;
        const char* error;
    };
    const BindCase cases[] = {
        {"walk reads", &OmnelSources::walkReads, "MMU_TTB_READ", vadedi::VESK_STATUS_GeneralError,
         "Error: No field DESC_KIND found in MMU_TTB_READ trace source\n"},
        {"walk updates", &OmnelSources::walkWrites, "MMU_TTB_WRITE", vadedi::VESK_STATUS_OK,
         "Error: No field DESC_KIND found in MMU_TTB_WRITE trace source\n"},
    };
    for (const BindCase& c : cases) {
        fab::EventSourceBase withoutKind(c.name, "");
        korrin_test::addFields(withoutKind, {korrin_test::number("SIDE", 1), korrin_test::number("STAGE", 1),
                                             korrin_test::number("LEVEL", 1), korrin_test::number("PADDR", 8),
                                             korrin_test::number("DATA", 8), korrin_test::number("OUTADDR", 8),
                                             korrin_test::number("REGIME_EL", 1)});
        const Traced run = runOmnel(
            [&](TestCore&, OmnelSources&, CoreCaches&) {
                withoutKind.fireEvent(uint8_t(1), uint8_t(1), int8_t(1), uint64_t(0), uint64_t(0), uint64_t(0),
                                      uint8_t(0));
            },
            Values(), 0, 0, {{c.source}, {&withoutKind}});
        EXPECT_EQ(run.registered, c.registered) << c.what;
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << c.what << "\n" << run.errors;
        EXPECT_EQ(run.trace.find("TT"), std::string::npos) << c.what << "\n" << run.trace;
    }
}

TEST(KorrinOmnelRealms, NameAddressSpacesAndLookUpGranuleProtection)
{
    Tweak realms;
    realms.coreFeatures = 1;
    const auto script = [](TestCore&, OmnelSources& s, CoreCaches& c) {
        s.translate(1, 12, 0x1000, 0x80001000, 1, 3);
        OmnelSources::fire(s.memoryReads, {});
        for (uint8_t pas : {uint8_t(0), uint8_t(4)})
            c.tlbEvictions.fireEvent(uint8_t(12), uint64_t(0x1000), uint64_t(0), uint32_t(1), uint32_t(0),
                                     uint8_t(1), uint8_t(0), uint8_t(0), uint8_t(0), pas, uint8_t(0), uint8_t(0));
        s.gptLookups.fireEvent(uint8_t(1), uint8_t(0), uint64_t(0x80001000), uint64_t(0x90000000), uint64_t(0x51),
                               uint8_t(0), uint64_t(12), uint8_t(0));
    };
    const Traced withRme = runOmnel(script, with(TraceMemory, 1), 0, 0, realms);
    EXPECT_NE(withRme.trace.find("MR4 00001000:000080001000_RL 12345678\n"), std::string::npos) << withRme.trace;
    EXPECT_NE(withRme.trace.find("TLB EVICT tlb 4K 0x00001000_S vmid=0\nTLB EVICT tlb 4K 0x00001000_(Error) vmid=0\n"),
              std::string::npos)
        << withRme.trace;
    EXPECT_NE(withRme.trace.find("GPTW DSIDE L0 000080001000 0000000090000000 : 0000000000000051 BLOCK TYPE=0x01 "
                                 "GPI=0x05 PGS=4KB\n"),
              std::string::npos)
        << withRme.trace;
    const Traced without = runOmnel(script, with(TraceMemory, 1));
    EXPECT_NE(without.trace.find("MR4 00001000:000080001000_NS 12345678\n"), std::string::npos) << without.trace;
    EXPECT_EQ(without.trace.find("GPTW"), std::string::npos) << without.trace;
}

TEST(KorrinOmnelBinding, ACoreWithoutAnMmuBindsNoMmuSource)
{
    const Traced noMmu = runOmnel([](TestCore&, OmnelSources& s, CoreCaches&) { s.walkRead(Walk()); }, Values(), 0, 1);
    EXPECT_EQ(noMmu.errors.find("MMU_"), std::string::npos) << noMmu.errors;
    EXPECT_EQ(noMmu.trace.find("TTW"), std::string::npos) << noMmu.trace;
    const Traced mProfile = runOmnel(
        [](TestCore&, OmnelSources& s, CoreCaches&) {
            s.pmuSnapshots.fireEvent();
            s.wfiEnds.fireEvent();
            s.cp15Write64.fireEvent(uint8_t(2), uint8_t(0), uint8_t(1), uint64_t(1), uint64_t(0), false, "");
        },
        Values(), 1, 1);
    EXPECT_NE(mProfile.trace.find("E WFI_END\n"), std::string::npos) << mProfile.trace;
    EXPECT_EQ(mProfile.trace.find("PMU_Snapshot"), std::string::npos) << mProfile.trace;
    EXPECT_EQ(mProfile.trace.find("ttbr0"), std::string::npos) << mProfile.trace;
}

}  // namespace
