// The Omnel layer's bus and cache components under a scripted core: bus logger accesses,
// the debug access port's steps, atomic updates, cache lines and PVCache entries.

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
using korrin_test::Values;
using Source = fab::EventSourceBase;
using Bytes = std::vector<uint8_t>;

// Parameter ids, used as keys for Values::number(). The bus logger tests set the first to 1; the
// debug access port test does not set it and still expects a line from the component named "DAP",
// which it silences by setting the second to 0.
constexpr uint32_t TraceBusAccesses = 10;
constexpr uint32_t TraceDap = 103;

// A bus logger's sources, with the kinds a model reports.
struct BusLogger
{
    // The order and widths declared here are the record's layout, and access() passes its
    // arguments to fireEvent() in the same order. A field added or moved here has to be added or
    // moved there too.
    explicit BusLogger(const char* type = "PVBusLogger") : trace(type, "1")
    {
        // Reads and writes share one layout, so a single fireEvent() call in access() serves both.
        for (Source* access : {&read, &write}) {
            addFields(*access, {number("PADDR", 8), number("ACCESS_SIZE", 1), number("NUMBER_OF_BEATS", 1),
                                number("MASTER_ID", 4), number("ATTR", 4)});
            // ACE goes in between ATTR and RESPONSE, where access() passes `kind`. The names at 2
            // and 3 differ by an underscore alone, and the tests expect the data to be left out
            // for the first and printed for the second. A value outside the list, such as 9, has
            // no name to print.
            addEnum(*access, "ACE", 1,
                    {{0, "Default"}, {1, "ReadNoSnoop"}, {2, "Memory_Barrier"}, {3, "MemoryBarrier"}});
            addFields(*access, {number("RESPONSE", 1), number("USER_FLAGS", 4), bytes("DATA", 64)});
        }
        // The two start sources get no fields, so they are fired without arguments.
        for (Source* source : {&read, &write, &readStart, &writeStart})
            trace.RegisterTraceSource(source);
    }
    // The access is one beat of data.size() bytes, which gives the digit after R or W: four bytes
    // print as R4, none as R0. The default master 0x1234 shows up in the lines as 34, its low
    // byte.
    void access(bool isWrite, uint32_t attr, uint8_t kind, uint8_t response, const Bytes& data,
                uint32_t master = 0x1234, uint64_t paddr = 0x80000000)
    {
        (isWrite ? write : read)
            .fireEvent(paddr, uint8_t(data.size()), uint8_t(1), master, attr, kind, response, uint32_t(0),
                       fab::size_and_pointer<64>(data.size(), data.data()));
    }

    // The constructor registers the addresses of the sources below, so a logger has to stay where
    // it was built and outlive the rig it is added to. The tests declare it before the rig for
    // that reason.
    fab::ComponentTrace trace;
    Source read{"READ_ACCESS", ""}, write{"WRITE_ACCESS", ""}, readStart{"READ_ACCESS_START", ""},
        writeStart{"WRITE_ACCESS_START", ""};
};

// In memory order, lowest byte first; the lines print the highest byte first, so this reads
// 12345678.
const Bytes Word{0x78, 0x56, 0x34, 0x12};

// The lines of `trace` without their time stamp and unit.
std::string withoutPrefixes(const std::string& trace)
{
    // Cuts behind the first " clk " of each line, which drops the varying time stamp. Where
    // several cores are traced, the core's name follows that mark and stays in the result.
    std::istringstream lines(trace);
    std::string line, result;
    while (std::getline(lines, line))
        result += line.substr(line.find(" clk ") + 5) + "\n";
    return result;
}

// One instruction of the core at "top.cpu", then `script`; what follows the instruction.
std::string recordsAfterFirst(const std::vector<std::pair<std::string, fab::ComponentTrace*>>& components,
                              const std::function<void()>& script, Values values = Values(),
                              uint32_t coreFeatures = 0)
{
    // The core, the rig and its trace last for this one call, so the components passed in must
    // outlive it but can be locals of the caller. The script runs after the start and before the
    // release, while the sources are connected.
    TestCore core;
    core.coreInfo.memArch = 1;
    core.coreInfo.features = coreFeatures;
    TraceRig rig(core);
    for (const auto& component : components)
        rig.add(component.first, *component.second);
    // What the start says on standard error is taken and dropped, to keep it out of the test's
    // output.
    testing::internal::CaptureStderr();
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and cannot be
    // used in a function that returns a string. Parameter 19 is the quiet setting.
    EXPECT_EQ(rig.start(values.number(19, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    core.step(Inst());
    script();
    const std::string trace = withoutPrefixes(rig.release());
    // Drops the first line, which is the instruction's. In a trace without a line end, npos + 1
    // wraps to 0 and the whole text comes back, so a failed comparison shows it.
    return trace.substr(trace.find('\n') + 1);
}

// Each record is built from the attribute bits, the kind, the response and the data in turn. Data
// is left out for a failed read (SLVERR), for the kind Memory_Barrier and for a kind without a
// name, while a failed write still shows its data.
TEST(KorrinBusLogger, PrintsEachAccessWithItsAttributesKindResponseAndData)
{
    struct Case
    {
        const char* what;
        bool isWrite;
        uint32_t attr;
        uint8_t kind, response;
        Bytes data;
        const char* record;
    };
    // Bit 12 turns D into I, bit 10 adds P, bit 11 turns S into N, and bit 26 gives RL together
    // with bit 11 but RT alone. Bit 20 prints L, yet with bit 17 set as well X takes its place.
    // 0x1ff marks the inner side shareable and not the outer, while 0x200 marks both. Data is
    // grouped in fours from its highest byte, so bytes 0 to 5 read 05040302_0100; response 7
    // prints as ?7? with no space behind it.
    const Case cases[] = {
        {"privileged default read", false, 0x400, 0, 0, Word, "BR4D_PS  O_____ I_____ 34 000080000000 OK 12345678"},
        {"realm, non-secure", false, (1u << 26) | (1u << 11), 0, 0, {}, "BR0D__RL  O_____ I_____ 34 000080000000 OK "},
        {"realm alone", false, 1u << 26, 0, 0, {}, "BR0D__RT  O_____ I_____ 34 000080000000 OK "},
        {"non-secure fetch, exclusive over locked", false, (1u << 12) | (1u << 11) | (1u << 17) | (1u << 20), 0, 0,
         {}, "BR0IX_N  O_____ I_____ 34 000080000000 OK "},
        {"locked", false, 1u << 20, 0, 0, {}, "BR0DL_S  O_____ I_____ 34 000080000000 OK "},
        {"inner shareable only", false, 0x1ff, 0, 0, {}, "BR0D__S  OWRCB_ IWRCBS 34 000080000000 OK "},
        {"outer shareable", false, 0x200, 0, 0, {}, "BR0D__S  O____S I____S 34 000080000000 OK "},
        {"a kind with data", false, 0, 1, 1, Word, "BR4D__S(ReadNoSnoop)  O_____ I_____ 34 000080000000 EXOKAY 12345678"},
        {"a barrier has no data", false, 0, 2, 0, Word,
         "BR4D__S(Memory_Barrier)  O_____ I_____ 34 000080000000 OK "},
        {"MemoryBarrier is no barrier", false, 0, 3, 0, Word,
         "BR4D__S(MemoryBarrier)  O_____ I_____ 34 000080000000 OK 12345678"},
        {"an unknown kind", false, 0, 9, 0, Word, "BR4D__S()  O_____ I_____ 34 000080000000 OK "},
        {"a failed read", false, 0, 0, 2, Word, "BR4D__S  O_____ I_____ 34 000080000000 SLVERR "},
        {"a failed write", true, 0, 0, 2, Word, "BW4D__S  O_____ I_____ 34 000080000000 SLVERR 12345678"},
        {"a response above 3", true, 0, 0, 7, Word, "BW4D__S  O_____ I_____ 34 000080000000 ?7?12345678"},
        {"6 bytes", true, 0, 0, 3, {0, 1, 2, 3, 4, 5}, "BW6D__S  O_____ I_____ 34 000080000000 DECERR 05040302_0100"},
    };
    for (const Case& c : cases) {
        // A new logger for each case, as the rig that connects to it is new as well.
        BusLogger logger;
        EXPECT_EQ(recordsAfterFirst({{"top.cpu.ext_bus", &logger.trace}},
                                    [&] { logger.access(c.isWrite, c.attr, c.kind, c.response, c.data); },
                                    Values().number(TraceBusAccesses, 1)),
                  std::string(c.record) + "\n")
            << c.what;
    }
}

// The last part of the path has to be exactly ext_bus for the short B prefix, however deep it
// lies. A longer name that merely starts or ends with it is printed in full, followed by a space.
TEST(KorrinBusLogger, IsNamedUnlessItIsTheExternalBus)
{
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"top.cpu.ext_bus", "BR0"}, {"top.cpu.sub.ext_bus", "BR0"}, {"top.cpu.ext_bus2", "ext_bus2 R0"},
        {"top.cpu.myext_bus", "myext_bus R0"}};
    for (const auto& c : cases) {
        BusLogger logger;
        const std::string records = recordsAfterFirst(
            {{c.first, &logger.trace}}, [&] { logger.access(false, 0, 0, 0, {}); }, Values().number(TraceBusAccesses, 1));
        // Attribute 0 makes a data access, so the first D is the one right after the size, and
        // what stands before it is name, direction and size. This holds as long as no path in the
        // table has a capital D in its last part.
        EXPECT_EQ(records.substr(0, records.find('D')), c.second) << c.first;
    }
}

// A component named exactly DAP moves the instruction counter by one at its start event and prints
// its access between the two instructions. With another name, or with the parameter at 0, it does
// neither.
TEST(KorrinBusLogger, TheDebugAccessPortsAccessesAreStepsOfTheirOwn)
{
    struct Case
    {
        const char* path;
        Values values;
        // How far the start event moves the instruction counter. The following instruction is
        // expected as IT (1) in all the cases, so the added step does not show in the printed
        // numbers.
        uint64_t counts;
        const char* trace;
    };
    const char* const Both = "IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\nIT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n";
    const Case cases[] = {
        {"top.cpu.DAP", Values(), 1,
         "IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\nDAP R0D__S  O_____ I_____ 34 000080000000 OK \n"
         "IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n"},
        {"top.cpu.xDAP", Values(), 0, Both},
        {"top.cpu.DAP", Values().number(TraceDap, 0), 0, Both},
    };
    for (const Case& c : cases) {
        BusLogger logger;
        TestCore core;
        core.coreInfo.memArch = 1;
        TraceRig rig(core);
        rig.add(c.path, logger.trace);
        // A copy, because number() adds to the object it is called on and the case is const.
        Values values = c.values;
        testing::internal::CaptureStderr();
        ASSERT_EQ(rig.start(values.number(19, 1)), vadedi::VESK_STATUS_OK);
        testing::internal::GetCapturedStderr();
        core.step(Inst());
        // Read after the first instruction, and compared before the access itself is fired, so
        // that a difference can come from the start event alone.
        const uint64_t counted = rig.instance->state.instructionCounter;
        logger.readStart.fireEvent();
        EXPECT_EQ(rig.instance->state.instructionCounter, counted + c.counts) << c.path;
        logger.access(false, 0, 0, 0, {});
        core.step(Inst());
        EXPECT_EQ(withoutPrefixes(rig.release()), c.trace) << c.path;
    }
}

// An atomic operation filter's or a PVCache's atomic sources.
struct AtomicSources
{
    // Both sources end with the stored value, behind the other values of the operation. update()
    // and farUpdate() pass their arguments in exactly this order.
    AtomicSources()
    {
        addFields(slave, {number("MASTER", 4), number("PADDR", 8), flag("NS"), number("OPERATION", 4),
                          number("ACCESS_RESULT", 1), bytes("OPERAND_VALUE", 16), bytes("COMPARE_VALUE", 16),
                          bytes("LOAD_VALUE", 16), bytes("STORE_VALUE", 16)});
        addFields(far, {number("master_id", 4), number("trans_begin_address", 8), flag("ns"),
                        number("atomic_operation", 4), bytes("incoming_data", 16), bytes("prior_data", 16),
                        bytes("data", 16)});
    }
    // Operand, compare and load values are passed empty, so the data in a line can come from the
    // stored value alone. Its length also gives the size in the record: {1, 2} prints as MU2 and
    // 0201.
    void update(uint32_t master, uint32_t operation, const Bytes& data, bool ns = false)
    {
        const fab::size_and_pointer<16> none(0, nullptr), stored(data.size(), data.data());
        slave.fireEvent(master, uint64_t(0x80000010), ns, operation, uint8_t(0), none, none, none, stored);
    }
    // Uses another address than update() and is marked non-secure, so its lines end their address
    // in 20_NS and can be told from those of the other source.
    void farUpdate(uint32_t operation, const Bytes& data)
    {
        const fab::size_and_pointer<16> none(0, nullptr), stored(data.size(), data.data());
        far.fireEvent(uint32_t(9), uint64_t(0x80000020), true, operation, none, none, stored);
    }

    Source slave{"ATOMIC_SLAVE_ACCESS", ""}, far{"entry_after_far_atomic", ""};
};

// The operation number picks the name: 9 prints CAS without its c, 10 prints CASd, and 22 lies
// past the named ones and prints as ?22. Sixteen bytes come out as four groups of four.
TEST(KorrinAtomicUpdates, NameTheOperationAndShowTheStoredData)
{
    struct Case
    {
        const char* what;
        uint32_t operation;
        Bytes data;
        bool ns;
        const char* record;
    };
    const Case cases[] = {
        {"CASc prints CAS", 9, Word, false, "MU4_CAS 000080000010 12345678"},
        {"CASd", 10, Word, true, "MU4_CASd 000080000010_NS 12345678"},
        {"RCWCASc", 18, {1, 2}, false, "MU2_RCWCASc 000080000010 0201"},
        {"beyond the table", 22, {}, false, "MU0_?22 000080000010 "},
        {"16 bytes", 0, Bytes(16, 0xab), false,
         "MU16_ADD 000080000010 abababab_abababab_abababab_abababab"},
    };
    for (const Case& c : cases) {
        AtomicSources sources;
        fab::ComponentTrace filter("AtomicOpBusFilter", "1");
        filter.RegisterTraceSource(&sources.slave);
        EXPECT_EQ(recordsAfterFirst({{"top.cpu.atomic", &filter}}, [&] { sources.update(0, c.operation, c.data, c.ns); }),
                  std::string(c.record) + "\n")
            << c.what;
    }
}

// Of the four masters, 3 and 259 are kept for the filter under cpu3. 259 is 0x103, so bit 8 does
// not take part in the match; 2 and 0 are dropped, although a cpu0 is traced too.
TEST(KorrinAtomicUpdates, AreKeptOnlyFromTheMasterTheyAreTracedUnder)
{
    AtomicSources sources;
    fab::ComponentTrace filter("LLRAMAtomicOpFilter", "1");
    filter.RegisterTraceSource(&sources.slave);
    TestCore cpu0, cpu3;
    cpu0.coreInfo.memArch = cpu3.coreInfo.memArch = 1;
    // Started with two cores, which makes the lines carry the name of their core; the searches
    // below look for it.
    TraceRig rig;
    rig.add("top.cluster0.cpu0", cpu0);
    rig.add("top.cluster0.cpu3", cpu3);
    rig.add("top.cluster0.cpu3.atomic", filter);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    cpu3.step(Inst());
    // The data byte is the master's low byte, so both 3 and 259 store 03 while 2 and 0 store
    // values that must not appear.
    for (uint32_t master : {3u, 259u, 2u, 0u})
        sources.update(master, 8, {uint8_t(master)});
    const std::string trace = withoutPrefixes(rig.release());
    EXPECT_NE(trace.find("cpu3 MU1_SWP 000080000010 03\n"), std::string::npos) << trace;
    // Both kept updates print the same text, so the first and the last place it is found must
    // differ; equal places would mean that one update was lost.
    EXPECT_NE(trace.find("cpu3 MU1_SWP 000080000010 03\n") , trace.rfind("cpu3 MU1_SWP 000080000010 03\n")) << trace;
    EXPECT_EQ(trace.find(" 02\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" 00\n"), std::string::npos) << trace;
}

// Parameter 14 starts the window at instruction 2, and the updates come after a single
// instruction, before the window opens. The filter's update must be in the trace and the cache's
// two must not.
TEST(KorrinAtomicUpdates, OfAFilterAreKeptOutsideTheWindowThoseOfACacheAreNot)
{
    AtomicSources filterSources, cacheSources;
    fab::ComponentTrace filter("AtomicOpBusFilter", "1"), cache("PVCache", "1");
    filter.RegisterTraceSource(&filterSources.slave);
    cache.RegisterTraceSource(&cacheSources.slave);
    cache.RegisterTraceSource(&cacheSources.far);
    TestCore core;
    core.coreInfo.memArch = 1;
    TraceRig rig(core);
    rig.add("top.cpu.filter", filter);
    rig.add("top.cpu.pvc", cache);
    testing::internal::CaptureStderr();
    ASSERT_EQ(rig.start(Values().number(19, 1).number(14, 2)), vadedi::VESK_STATUS_OK);
    testing::internal::GetCapturedStderr();
    core.step(Inst());
    // Each update stores another byte, 1, 2 or 3, by which the checks below tell whose line was
    // printed.
    filterSources.update(0, 8, {1});
    cacheSources.update(0, 8, {2});
    cacheSources.farUpdate(8, {3});
    // Carries the core past the start of the window, so the cache's updates are shown to be
    // missing from a trace that went on into it.
    core.run(3);
    const std::string trace = withoutPrefixes(rig.release());
    EXPECT_NE(trace.find("MU1_SWP 000080000010 01\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" 02\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find(" 03\n"), std::string::npos) << trace;
}

// A cache's line sources and its identification.
struct CacheSources
{
    // The four line sources share one layout. The type is not part of it: it is reported by the
    // separate information source, which answers when asked for its state.
    explicit CacheSources(uint8_t cacheType) : type(cacheType)
    {
        addEnum(info, "CACHE_TYPE", 1, {{0, "Data"}, {1, "Instruction"}, {2, "Unified"}});
        for (Source* line : {&fill, &eviction, &clean, &invalidate}) {
            addFields(*line, {number("PADDR", 8), flag("NS"), number("SET", 2), number("WAY", 1)});
            trace.RegisterTraceSource(line);
        }
        trace.RegisterTraceSource(&info);
    }

    // Answers a request for its state with one record that holds the cache type, instead of
    // waiting to be fired.
    class Info : public Source
    {
    public:
        explicit Info(const uint8_t& type) : Source("CACHE_INFO", ""), type_(type) {}
        // Builds a zeroed record of the size the event class asks for and puts the type at the
        // offset of value 0, the one field declared for this source. The callback runs before the
        // return and the record is freed after it, so the pointer is good for the length of that
        // call.
        ZIVO::v1::Status DumpState(fab::FABEventClass* eventClass, ZIVO::v1::EventCallback callback,
                                   void* user) override
        {
            std::vector<uint8_t> record(eventClass->GetEventRecordSize(), 0);
            record[eventClass->GetValueOffset(0)] = type_;
            callback(user, eventClass, reinterpret_cast<const ZIVO::v1::EventRecord*>(record.data()));
            return ZIVO::v1::STATUS_OK;
        }

    private:
        const uint8_t& type_;
    };

    // Declared before `info`, which keeps a reference to it. The struct must therefore not be
    // copied or moved: the copy's `info` would still refer to the first object's type.
    uint8_t type;
    fab::ComponentTrace trace{"PIPTCache", "1"};
    Info info{type};
    Source fill{"CACHE_LINE_FILL", ""}, eviction{"CACHE_LINE_EVICTION", ""}, clean{"CACHE_LINE_CLEAN", ""},
        invalidate{"CACHE_LINE_INVALIDATE", ""};
};

// Set and way print as two hex digits each: set 31 gives 1f, and set 0x123 gives 23, its low byte.
// An address takes 12 digits while it fits, and 16 once it does not, as 1 << 48 shows.
TEST(KorrinCacheLines, PrintSetWayOperationAndAddress)
{
    CacheSources cache(0);
    EXPECT_EQ(recordsAfterFirst({{"top.cpu.l1d", &cache.trace}},
                                [&] {
                                    cache.fill.fireEvent(uint64_t(0x80000000), true, uint16_t(31), uint8_t(3));
                                    cache.eviction.fireEvent(uint64_t(1) << 48, false, uint16_t(0x123), uint8_t(0));
                                    cache.clean.fireEvent(uint64_t(0x40), false, uint16_t(1), uint8_t(1));
                                    cache.invalidate.fireEvent(uint64_t(0x40), true, uint16_t(1), uint8_t(1));
                                }),
              "CACHE l1d LINE 1f.03 FILL 0x000080000000_NS\n"
              "CACHE l1d LINE 23.00 EVICT 0x0001000000000000\n"
              "CACHE l1d LINE 01.01 CLEAN 0x000000000040\n"
              "CACHE l1d LINE 01.01 INVAL 0x000000000040_NS\n");
}

// Fires the fills between two instructions and compares the whole trace, so a line that came above
// its instruction, or slipped below the next one, would fail. recordsAfterFirst() does not fit
// here, as it cuts the first instruction off.
TEST(KorrinCacheLines, PrintBelowTheInstructionBeforeThemForDataAndInstructionCaches)
{
    for (const uint8_t type : {uint8_t(0), uint8_t(1)}) {
        CacheSources cache(type);
        TestCore core;
        core.coreInfo.memArch = 1;
        TraceRig rig(core);
        rig.add("top.cpu.l1", cache.trace);
        testing::internal::CaptureStderr();
        ASSERT_EQ(rig.start(Values().number(19, 1)), vadedi::VESK_STATUS_OK);
        testing::internal::GetCapturedStderr();
        core.step(Inst());
        cache.fill.fireEvent(uint64_t(0x8010), false, uint16_t(1), uint8_t(0));
        cache.fill.fireEvent(uint64_t(0x8020), false, uint16_t(2), uint8_t(0));
        core.step(Inst());
        EXPECT_EQ(withoutPrefixes(rig.release()), "IT (0) 00008008 e3a00001 A svc_s : mov r0,#1\n"
                                                  "CACHE l1 LINE 01.00 FILL 0x000000008010\n"
                                                  "CACHE l1 LINE 02.00 FILL 0x000000008020\n"
                                                  "IT (1) 00008008 e3a00001 A svc_s : mov r0,#1\n")
            << "cache type " << int(type);
    }
}

// A PVCache's entry and atomic sources.
struct PVCacheSources
{
    // Allocations carry address, attributes and PAS, but the invalid and dirty events carry just
    // an index. The address in their lines has to come from the allocation seen earlier for that
    // index.
    PVCacheSources()
    {
        for (Source* alloc : {&linefill, &write})
            addFields(*alloc, {number("NS_ADDR", 8), number("ENTRY_INDEX", 4), number("MEMORY_ATTRIBUTES", 4),
                               number("PAS", 1)});
        addFields(invalid, {number("ENTRY_INDEX", 4)});
        addFields(dirty, {number("ENTRY_INDEX", 4), flag("STATUS")});
        // The atomic sources are registered on the same component, so a PVCache reports its line
        // events and its atomic updates through one trace.
        for (Source* source : {&linefill, &write, &invalid, &dirty, &atomics.slave, &atomics.far})
            trace.RegisterTraceSource(source);
    }

    fab::ComponentTrace trace{"PVCache", "1"};
    Source linefill{"ALLOC_LINEFILL", ""}, write{"ALLOC_WRITE", ""}, invalid{"ENTRY_BECOMES_INVALID", ""},
        dirty{"ENTRY_SET_DIRTY", ""};
    AtomicSources atomics;
};

// An allocation is remembered under its index until the entry becomes invalid. Entry 64 prints as
// 0040 with its address through CLEAN, DIRTY and the first INVAL; the second INVAL finds nothing
// kept and prints address 0.
TEST(KorrinPVCache, TracksItsEntriesByIndex)
{
    // The highest index: it prints as ffff, its low 16 bits, and its later INVAL must still find
    // the address and PAS of its allocation.
    constexpr uint32_t Last = 0xffffffff;
    const auto script = [](PVCacheSources& c) {
        c.linefill.fireEvent(uint64_t(0x80000000), uint32_t(64), uint32_t(0x12345), uint8_t(1));
        c.dirty.fireEvent(uint32_t(64), false);
        c.dirty.fireEvent(uint32_t(64), true);
        c.invalid.fireEvent(uint32_t(64));
        c.invalid.fireEvent(uint32_t(64));
        c.write.fireEvent(uint64_t(1) << 62, Last, uint32_t(0), uint8_t(2));
        c.write.fireEvent(uint64_t(0x1000), uint32_t(1), uint32_t(0), uint8_t(0));
        c.write.fireEvent(uint64_t(0x2000), uint32_t(2), uint32_t(0), uint8_t(4));
        c.invalid.fireEvent(Last);
        c.atomics.farUpdate(1, {7});
        // Master 5 is printed here, and so is the far update, which was fired first and comes
        // first.
        c.atomics.update(5, 0, {6});
    };
    // The same script under two feature values, which differ in how PAS prints. With 0, PAS 0 has
    // no suffix and 1, 2 and 4 all print _NS. With 1 they print _S, _NS, _RT and _(Error), and the
    // forgotten entry prints _S, as PAS 0 does. The atomic lines are the same in both.
    const struct
    {
        uint32_t features;
        const char* records;
    } cases[] = {
        {0, "CACHE pvc LINE 0040 ALLOC 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 CLEAN 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 DIRTY 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 INVAL 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 INVAL 0x000000000000\n"
            "CACHE pvc LINE ffff ALLOC 0xc000000000000000_NS\n"
            "CACHE pvc LINE 0001 ALLOC 0x000000001000\n"
            "CACHE pvc LINE 0002 ALLOC 0x000000002000_NS\n"
            "CACHE pvc LINE ffff INVAL 0xc000000000000000_NS\n"
            "MU1_BIC 000080000020_NS 07\n"
            "MU1_ADD 000080000010 06\n"},
        {1, "CACHE pvc LINE 0040 ALLOC 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 CLEAN 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 DIRTY 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 INVAL 0x000080000000_NS\n"
            "CACHE pvc LINE 0040 INVAL 0x000000000000_S\n"
            "CACHE pvc LINE ffff ALLOC 0xc000000000000000_RT\n"
            "CACHE pvc LINE 0001 ALLOC 0x000000001000_S\n"
            "CACHE pvc LINE 0002 ALLOC 0x000000002000_(Error)\n"
            "CACHE pvc LINE ffff INVAL 0xc000000000000000_RT\n"
            "MU1_BIC 000080000020_NS 07\n"
            "MU1_ADD 000080000010 06\n"},
    };
    for (const auto& c : cases) {
        PVCacheSources cache;
        EXPECT_EQ(recordsAfterFirst({{"top.cpu.pvc", &cache.trace}}, [&] { script(cache); }, Values(), c.features),
                  c.records)
            << "features " << c.features;
    }
}

}  // namespace
