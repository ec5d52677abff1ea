// The architecture-message trace on real trace sources and component trace interfaces,
// made through its factories and writing to a real trace file.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Plugins/ArchMsgTrace.h"
#include "Plugins/ArchMsgTraceFactories.h"
#include "support/PluginErrorReports.h"

namespace {

using Type = ZIVO::v1::EventFieldType::Type;
using Values = std::vector<std::pair<uint32_t, std::string>>;

// The system trace interface over components listed by path, as the engine's does.
class SystemTrace : public ZIVO::v1::SystemTraceInterface
{
public:
    // Answers only to its own interface name and to a revision no newer than its own. On a refusal
    // it returns null and leaves `actual` untouched, so a caller must test the pointer before
    // using the revision.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual) override
    {
        if (std::string(name) != IFNAME() || revision > IFREVISION())
            return nullptr;
        if (actual)
            *actual = IFREVISION();
        return this;
    }
    int GetNumOfTraceComponents() const override { return int(components.size()); }
    // The pointer leads into the string held in `components`, so it is good only until that vector
    // is changed. The index is not checked; callers keep it below GetNumOfTraceComponents().
    const char* GetComponentTracePath(int i) const override { return components[size_t(i)].first.c_str(); }
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(int i) const override { return components[size_t(i)].second; }
    // Lookup by path finds nothing here, which leaves the index as the one way to reach a
    // component through this interface.
    ZIVO::v1::ComponentTraceInterface* GetComponentTrace(const char*) const override { return nullptr; }

    // The vector position is the component index. The trace pointers are borrowed: the fixture's
    // own `components` vector owns the objects.
    std::vector<std::pair<std::string, ZIVO::v1::ComponentTraceInterface*>> components;
};

// Asks a plugin entry point for its factory. The result is not checked for null, so an entry
// without this interface shows up as a crash in the calling test.
ZIVO::v1::PluginFactory* factoryOf(vadedi::CAInterface* entry)
{
    uint32_t revision = 0;
    return static_cast<ZIVO::v1::PluginFactory*>(
        entry->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), ZIVO::v1::PluginFactory::IFREVISION(), &revision));
}

// Turns id and text pairs into the engine's parameter values. Order and duplicates are kept,
// because some tests give the same id twice and depend on which one counts.
std::vector<vadedi::VESKParameterValue_t> valuesOf(const Values& given)
{
    std::vector<vadedi::VESKParameterValue_t> values(given.size());
    for (size_t i = 0; i < given.size(); ++i) {
        values[i].parameterID = given[i].first;
        // Both forms are filled in because the pair does not say which type the parameter has. "7"
        // gives the integer 7 and the string "7", while text such as "Why" gives the integer 0.
        values[i].intValue = std::atoll(given[i].second.c_str());
        vadedi::AssignString(values[i].stringValue, given[i].second.c_str(), sizeof values[i].stringValue);
    }
    return values;
}

// A trace file of its own per test, removed afterwards.
class TraceFile
{
public:
    TraceFile()
    {
        std::string name = testing::TempDir() + "archmsgXXXXXX";
        // mkstemp overwrites the six X's in place and creates the file, so it needs a writable
        // buffer. The descriptor is closed at once because just the unique name is wanted; the
        // plugin opens the file by path.
        const int fd = mkstemp(&name[0]);
        close(fd);
        path = name;
    }
    ~TraceFile() { std::remove(path.c_str()); }
    // Reads the file afresh on each call, so a test can look at it while the trace is still
    // running. A file that cannot be opened reads as empty text.
    std::string text() const
    {
        std::ifstream in(path);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // Tests with several cases swap this with another TraceFile's path. The destructor removes
    // whatever path is held at that time, so the swap has to be undone before either object goes.
    std::string path;
};

// Components with architecture-message sources, and an instance subscribed to them.
class ArchMsgFixture : public testing::Test
{
protected:
    // Runs before the members are destroyed, so the instance is released while the components,
    // trace interface and registry still exist. A test that releases the instance itself must set
    // the pointer to null, or it would be released twice.
    ~ArchMsgFixture() override
    {
        if (instance)
            instance->Release();
    }

    // Adds a component and lists it under `path`. Each one is allocated separately, so references
    // returned earlier stay valid when the vector grows.
    fab::ComponentTrace& component(const std::string& path)
    {
        components.push_back(std::make_unique<fab::ComponentTrace>("", ""));
        system.components.emplace_back(path, components.back().get());
        return *components.back();
    }

    template <typename... Args>
    fab::EventSource<Args...>& source(fab::ComponentTrace& owner, const char* name, const char* description,
                                      const std::vector<std::pair<const char*, uint16_t>>& fields,
                                      Type type = Type::FT_UINT)
    {
        // The template arguments set what fire() accepts, while `fields` sets what the source
        // declares, and nothing here ties the two together. Tests use that to declare a 2-byte
        // field on a source fired with 32-bit values.
        auto* created = new fab::EventSource<Args...>(name, description);
        for (const auto& field : fields)
            created->AddField(field.first, "", field.first == std::string("NSECURE") ? Type::FT_BOOL : type,
                              field.second, 0);
        owner.AddTraceSource(created);
        return *created;
    }

    // The plain factory with `given` and the trace file, registered with the components.
    void start(Values given, vadedi::CAInterface* entry = ArchMsgTrace_GetCAInterface())
    {
        // The file goes in front so that a TRACE_FILE among the given values comes later and wins.
        // The preset must not get it, since its id 0 is "enable" and not a file name.
        if (entry == ArchMsgTrace_GetCAInterface())
            given.insert(given.begin(), {ArchMsgTrace::TRACE_FILE, file.path});
        std::vector<vadedi::VESKParameterValue_t> values = valuesOf(given);
        auto* created = factoryOf(entry)->Instantiate("TRACE.test", uint32_t(values.size()), values.data());
        uint32_t revision = 0;
        instance = static_cast<ZIVO::v1::PluginInstance*>(created->ObtainInterface(
            ZIVO::v1::PluginInstance::IFNAME(), ZIVO::v1::PluginInstance::IFREVISION(), &revision));
        // A failed assertion leaves start() but not the test that called it, so the test would
        // carry on with the instance as it is.
        ASSERT_NE(instance, nullptr);
        // The trace interface has to be in the registry before RegisterSimulation, which is where
        // the instance is given the registry to find its sources through. Tests that add other
        // interfaces do so before calling start().
        simulation.RegisterInterface(ZIVO::v1::SystemTraceInterface::IFNAME(), 0, &system);
        ASSERT_EQ(instance->RegisterSimulation(&simulation), vadedi::VESK_STATUS_OK);
    }

    TraceFile file;
    SystemTrace system;
    vadedi::CAInterfaceRegistry simulation{"simulation", true};
    std::vector<std::unique_ptr<fab::ComponentTrace>> components;
    // Null whenever no instance is alive; the destructor relies on that.
    ZIVO::v1::PluginInstance* instance = nullptr;
};

// The first line is the description and the DISPLAY line is the message. The choice (S|NS) is
// picked by value, so NSECURE false prints S and true prints NS.
const char* const RegisterRead =
    "Register read.\nDISPLAY %{NSECURE:(S|NS)} register read at %{OFFSET}, returns %{DATA}";

// A firewall-like component beside a bus with tagged sources.
class TwoComponents : public ArchMsgFixture
{
protected:
    // The sources cover different cases: Reason has no DISPLAY line, so its description is printed
    // followed by its field, and Odd carries the tag in lower case to show that it does not match
    // UNPREDICTABLE.
    TwoComponents()
        : dma(component("sys.dma0")), uart(component("sys.uart1")),
          registerRead(source<uint32_t, bool, uint32_t>(dma, "ArchMsg.Info.RegisterRead", RegisterRead,
                                                        {{"OFFSET", 4}, {"NSECURE", 1}, {"DATA", 4}})),
          why(source<uint8_t>(dma, "ArchMsg.Why.Reason", "Why it happened.", {{"VALUE", 1}})),
          deadlock(source<uint32_t>(uart, "ArchMsg.Warning.BusDeadlockDetected",
                                    "A deadlock.\nDISPLAY Deadlock at %{ADDR:d}\nTAGS UNPREDICTABLE", {{"ADDR", 4}})),
          odd(source<>(uart, "ArchMsg.Warning.Odd", "Odd.\nTAGS unpredictable", {}))
    {
    }

    // Fires each source once in a fixed order. Expected outputs are built by joining lines in this
    // same order.
    void fireAll()
    {
        registerRead.fire(0x10, true, 0x12345678);
        why.fire(7);
        deadlock.fire(42);
        odd.fire();
    }

    // Members are initialised in the order declared here, so both components must stay above the
    // sources that are added to them.
    fab::ComponentTrace& dma;
    fab::ComponentTrace& uart;
    fab::EventSource<uint32_t, bool, uint32_t>& registerRead;
    fab::EventSource<uint8_t>& why;
    fab::EventSource<uint32_t>& deadlock;
    fab::EventSource<>& odd;
};

TEST_F(TwoComponents, SourcesAreChosenByComponentEventCategoryAndTag)
{
    // A line is category, short component path, event and message. Plain numbers are hexadecimal,
    // padded to the field's size: 4 bytes give 0x00000010 and 1 byte gives 0x07. The `:d` form
    // gives plain decimal 42.
    const std::string readLine = "Info: dma0.RegisterRead: NS register read at 0x00000010, returns 0x12345678\n";
    const std::string whyLine = "Why: dma0.Reason: Why it happened. VALUE=0x07\n";
    const std::string deadlockLine = "Warning: uart1.BusDeadlockDetected: Deadlock at 42\n";
    const std::string oddLine = "Warning: uart1.Odd: Odd.\n";
    struct Case
    {
        Values given;
        std::string output;
    };
    const Case cases[] = {
        // The plain factory passes on only what it is given: no category is hidden.
        {{}, readLine + whyLine + deadlockLine + oddLine},
        {{{ArchMsgTrace::SUPPRESS_CATEGORIES, "Why"}}, readLine + deadlockLine + oddLine},
        {{{ArchMsgTrace::SUPPRESS_SOURCES, "sys.*"}}, ""},
        {{{ArchMsgTrace::SUPPRESS_SOURCES, "*.BusDeadlockDetected"}}, readLine + whyLine + oddLine},
        // One component left: no short path.
        {{{ArchMsgTrace::SUPPRESS_SOURCES, "sys.dma0"}},
         "Warning: BusDeadlockDetected: Deadlock at 42\nWarning: Odd: Odd.\n"},
        // Tags compare exactly: the lower-case tag is never kept.
        {{{ArchMsgTrace::FILTER_TAGS, "unpredictable"}}, "Warning: BusDeadlockDetected: Deadlock at 42\n"},
        {{{ArchMsgTrace::FILTER_TAGS, "IMP_DEF all"}}, readLine + whyLine + deadlockLine + oddLine},
        {{{ArchMsgTrace::FILTER_TAGS, "IMP_DEF"}}, ""},
    };
    for (const Case& c : cases) {
        TraceFile caseFile;
        // The trace writes to the case's own file, so no output carries over. Swapping back at the
        // end lets `caseFile` delete that file and returns the original path to the fixture.
        file.path.swap(caseFile.path);
        start(c.given);
        fireAll();
        // The sources are shared by all cases, so the old instance must be gone before the next
        // one starts, or both would receive the next events.
        instance->Release();
        instance = nullptr;
        EXPECT_EQ(file.text(), c.output) << c.given.size();
        file.path.swap(caseFile.path);
    }
}

TEST_F(TwoComponents, ChangedSuppressionListsResubscribe)
{
    start({{ArchMsgTrace::SUPPRESS_SOURCES, "sys.uart1"}});
    auto* trace = static_cast<ArchMsgTrace*>(instance);
    // The new list replaces the old one instead of adding to it: uart1, suppressed at the start,
    // now prints, and dma0 falls silent.
    trace->SetSuppressedSources("sys.dma0");
    fireAll();
    trace->SetSuppressedSources("");
    // Deadlock first printed while uart1 was the only component left, so its second line has no
    // short path either. RegisterRead prints for the first time with both components back, and so
    // shows dma0.
    deadlock.fire(43);
    registerRead.fire(0x10, true, 0x12345678);
    // A pattern keeps the short path it was built with.
    EXPECT_EQ(file.text(), "Warning: BusDeadlockDetected: Deadlock at 42\nWarning: Odd: Odd.\n"
                           "Warning: BusDeadlockDetected: Deadlock at 43\n"
                           "Info: dma0.RegisterRead: NS register read at 0x00000010, returns 0x12345678\n");
}

TEST_F(TwoComponents, ReleasedInstanceReceivesNoMoreEvents)
{
    start({});
    // The sources outlive the instance, so Release has to end its subscriptions; one left behind
    // would still be called by the events fired next.
    instance->Release();
    instance = nullptr;
    fireAll();
    EXPECT_EQ(file.text(), "");
}

// While it is open, the trace file is one of the run's outputs, which a checkpoint's save
// writes out and records with the length it has then.
TEST_F(TwoComponents, TheTraceFileIsAmongTheRunsOutputsWhileOpen)
{
    // Picks out the outputs owned by the name that start() gives the instance, so outputs of
    // others in the same process do not affect the counts.
    const auto recorded = [&] {
        std::vector<fab::SavedRunOutput> mine;
        for (const fab::SavedRunOutput& output : fab::writtenRunOutputs())
            if (output.owner == "TRACE.test")
                mine.push_back(output);
        return mine;
    };
    start({});
    fireAll();
    // Flushing comes first so that the recorded length can be compared with the bytes that are
    // really in the file.
    EXPECT_EQ(fab::flushRunOutputs().failed, std::vector<std::string>{});
    const std::vector<fab::SavedRunOutput> saved = recorded();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].file, file.path);
    EXPECT_EQ(saved[0].written.length, file.text().size());
    // Without this, an empty file with a recorded length of zero would pass the comparison above.
    EXPECT_NE(saved[0].written.length, 0u);
    instance->Release();
    instance = nullptr;
    EXPECT_EQ(recorded().size(), 0u);
}

TEST_F(TwoComponents, UnopenableTraceFileFallsBackToStandardOutput)
{
    // A path below a regular file cannot be opened whatever the user's rights, so the failure and
    // its "Not a directory" text are the same even for root.
    const std::string missing = file.path + "/none";
    // Both captures begin before start(), because the error is printed while the instance is being
    // set up.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    start({{ArchMsgTrace::TRACE_FILE, missing}, {ArchMsgTrace::SUPPRESS_SOURCES, "sys.uart1"}});
    registerRead.fire(0x10, false, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Info: RegisterRead: S register read at 0x00000010, returns 0x00000001\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ArchMsgTrace: Error: Cannot open trace file '" + missing +
                  "': Not a directory, writing to standard output\n");
}

// A file size limit makes the writes past it fail, as a full disk would: reported once
// through the simulation with the cause, and nothing more is written.
TEST_F(TwoComponents, AFailedWriteIsReportedOnceThroughTheSimulation)
{
    halvane_test::PluginErrorReports reports;
    // Registered before start() so that the instance can find it. `reports` is a local of this
    // test, so the instance is released before it goes out of scope.
    simulation.RegisterInterface(ZIVO::v1::ErrorReportInterface::IFNAME(),
                                 ZIVO::v1::ErrorReportInterface::IFREVISION(), &reports);
    start({});
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit small = before;
    // Lowering just the soft limit means it can be raised again without special rights.
    small.rlim_cur = 10;
    // By default SIGXFSZ ends the process. With the signal ignored, the write fails with "File too
    // large" instead, which the trace can report.
    void (*const previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    fireAll();
    // The second round meets the same failure again and must not add another report.
    fireAll();
    // Released while the limit still holds, so anything written on closing is also covered by the
    // expected single report.
    instance->Release();
    instance = nullptr;
    // The limit and the signal handling belong to the whole process, so both are put back before
    // the checks, and later tests can write files again.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(reports.lines,
              std::vector<std::string>{"TRACE.test: Failed to write trace file '" + file.path +
                                       "': File too large: this process's file-size limit (ulimit -f) is 10 bytes, "
                                       "and a higher limit or none lets it be written"});
    // These are exactly the 10 bytes the limit allows: the write that crosses it is cut short, and
    // the rest of the line is lost.
    EXPECT_EQ(file.text(), "Info: dma0");
}

TEST_F(TwoComponents, ThePresetPrintsOnlyUnpredictableMessagesOnceEnabled)
{
    for (const char* enable : {"", "0", "7"}) {
        Values given;
        // The later "0" does not undo an earlier non-zero value: "7" followed by "0" still prints.
        // "7" also shows that any non-zero number is meant to enable, not just 1.
        if (*enable)
            given = {{0, enable}, {0, "0"}};
        testing::internal::CaptureStdout();
        // The preset is given no trace file, so its messages are captured from standard output.
        start(given, UnpredArchMsg_GetCAInterface());
        fireAll();
        instance->Release();
        instance = nullptr;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(enable) == "7" ? "Warning: BusDeadlockDetected: Deadlock at 42\n" : "")
            << enable;
    }
}

TEST_F(TwoComponents, ExitOnFirstOutputEndsTheProcessWithStatusOne)
{
    // The block runs in a child process. Its exit(0) is reached only if the first message did not
    // end the process, and then the expected status 1 is missed. The parent never starts an
    // instance, but can read the file the child wrote.
    EXPECT_EXIT(
        {
            start({{ArchMsgTrace::EXIT_ON_FIRST_OUTPUT, "1"}});
            deadlock.fire(42);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    EXPECT_EQ(file.text(), "Warning: uart1.BusDeadlockDetected: Deadlock at 42\n");
}

class OneComponent : public ArchMsgFixture
{
protected:
    // Initialised through the base class, which is complete by then; sources in derived fixtures
    // can rely on it.
    fab::ComponentTrace& core = component("sys.core");
};

TEST_F(OneComponent, DisplayPatternsRenderTheirPlaceholders)
{
    struct Case
    {
        const char* display;
        uint8_t value;
        const char* message;
    };
    // In [0.7] the first bit listed becomes the highest: 0x80 has bit 0 clear and bit 7 set,
    // giving binary 01. In [3.1:0], 0x09 gives bit 3 = 1 and bits 1:0 = 01, so 101 is 5 and picks
    // the sixth choice, f. A value past the choices prints as a number, unless the last choice is
    // empty. A blank line ends the message.
    const Case cases[] = {
        {"value %{V}", 0x5a, "value 0x5a"},
        {"value %{V:d}", 90, "value 90"},
        {"%{V:(A|B)}", 1, "B"},
        {"%{V:(A|B)}", 2, "02"},
        {"[%{V(A|)}]", 5, "[]"},
        {"[%{V:(A|B}]", 1, "[01]"},  // cut short by "}": B is lost
        {"%{V[7:4]}", 0xab, "0a"},
        {"%{V[0.7]}", 0x80, "01"},
        {"%{V[3.1:0](a|b|c|d|e|f|g|h|i|j)}", 0x09, "f"},
        {"unknown %{NOPE} and %{} here", 1, "unknown  and  here"},
        {"%{V", 3, "0x03"},
        {"two\nlines\n\nignored", 0, "two\nlines"},
    };
    for (const Case& c : cases) {
        // The position in the table makes each event name unique. It is computed from the
        // element's address, so the loop must go by reference and not by copy.
        const std::string name = "ArchMsg.Info.E" + std::to_string(&c - cases);
        const std::string description = std::string("Text.\nDISPLAY ") + c.display;
        source<uint8_t>(core, name.c_str(), description.c_str(), {{"V", 1}});
    }
    start({});
    // The cast must name the same argument type the source was created with, since the lookup by
    // name returns the general source type.
    for (const Case& c : cases)
        static_cast<fab::EventSource<uint8_t>*>(core.GetTraceSource(("ArchMsg.Info.E" + std::to_string(&c - cases)).c_str()))
            ->fire(c.value);
    std::string expected;
    for (const Case& c : cases)
        expected += "Info: E" + std::to_string(&c - cases) + ": " + c.message + "\n";
    EXPECT_EQ(file.text(), expected);
}

TEST_F(OneComponent, ASourceOfThirtyThreeFieldsSelectsAll)
{
    // The last field sits at index 32, one past what a 32-bit mask can select, and has its own
    // name so that the pattern can ask for it.
    std::vector<std::pair<const char*, uint16_t>> fields(33, {"F", 1});
    fields.back().first = "LAST";
    auto& wide = source<>(core, "ArchMsg.Info.Wide", "DISPLAY first %{F:d} last %{LAST:d}", fields);
    start({});
    // The source is declared with no argument types, so its values go through fireEvent and not
    // through the typed fire().
    wide.fireEvent(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 33);
    // The mask holds 32 fields: the last is not selected and vanishes.
    EXPECT_EQ(file.text(), "Info: Wide: first 9 last \n");
}

// A looping warning keyed by PC, with a two-line continuation.
class Repeats : public OneComponent
{
protected:
    // The PRIMARY KEY line names the field whose value decides whether an event is a repeat.
    fab::EventSource<uint32_t>& loop =
        source<uint32_t>(core, "ArchMsg.Warning.Loop", "Looping.\nDISPLAY loop %{PC}\nPRIMARY KEY PC", {{"PC", 4}});
    // The part before "#" ties this to the Loop event as its continuation. It prints with no
    // category or name, each of its lines indented by four spaces.
    fab::EventSource<uint8_t>& detail =
        source<uint8_t>(core, "ArchMsg.Warning.Loop#detail", "DISPLAY detail %{N:d}\nline two", {{"N", 1}});
};

TEST_F(Repeats, RepeatedKeysPrintOnceAndTheirContinuationsFollow)
{
    struct Case
    {
        const char* suppressRepeated;
        std::string output;
    };
    const std::string five = "Warning: Loop: loop 0x00000005\n", six = "Warning: Loop: loop 0x00000006\n";
    auto detailLine = [](int n) { return "    detail " + std::to_string(n) + "\n    line two\n"; };
    // With suppression on, the second 5 is dropped together with its detail 2. The last 5 is
    // dropped as well, although 6 came in between, so every key seen is remembered and not just
    // the latest.
    const Case cases[] = {
        {"1", five + detailLine(1) + six + detailLine(3)},
        {"0", five + detailLine(1) + five + detailLine(2) + six + detailLine(3) + five},
    };
    for (const Case& c : cases) {
        TraceFile caseFile;
        file.path.swap(caseFile.path);
        start({{ArchMsgTrace::SUPPRESS_REPEATED, c.suppressRepeated}});
        loop.fire(5);
        detail.fire(1);
        loop.fire(5);
        detail.fire(2);
        loop.fire(6);
        detail.fire(3);
        loop.fire(5);
        instance->Release();
        instance = nullptr;
        EXPECT_EQ(file.text(), c.output) << c.suppressRepeated;
        file.path.swap(caseFile.path);
    }
}

TEST_F(Repeats, AContinuationBeforeItsMainEventNeverSuppresses)
{
    start({});
    // Arriving before any Loop event, the continuation is not tied to one. The second loop 5 is
    // then dropped as a repeat, yet detail 2 still prints. No parameter is given, so this also
    // shows that repeats are suppressed by default.
    detail.fire(1);
    loop.fire(5);
    loop.fire(5);
    detail.fire(2);
    EXPECT_EQ(file.text(), "    detail 1\n    line two\nWarning: Loop: loop 0x00000005\n    detail 2\n    line two\n");
}

TEST_F(OneComponent, KeysOfOtherSizesAndSourcesCountApart)
{
    // None of these has a PRIMARY KEY line; a field called KEY serves as the key by its name.
    auto& narrow = source<uint32_t>(core, "ArchMsg.Warning.Narrow", "DISPLAY n %{KEY:d}", {{"KEY", 2}});
    auto& odd = source<uint32_t>(core, "ArchMsg.Warning.Odd", "DISPLAY o", {{"KEY", 3}});
    auto& other = source<uint32_t>(core, "ArchMsg.Warning.Other", "DISPLAY t %{KEY:d}", {{"KEY", 2}});
    start({});
    // Cut to 16 bits, 0x10005 is 5 again, so Narrow and Other each print once, and neither's 5
    // hides the other's. Odd prints all three times.
    for (uint32_t key : {5u, 0x10005u, 5u}) {
        narrow.fire(key);
        odd.fire(key);
        other.fire(key);
    }
    // A 16-bit key compares 16 bits; a 3-byte key has no detector.
    EXPECT_EQ(file.text(), "Warning: Narrow: n 5\nWarning: Odd: o\nWarning: Other: t 5\nWarning: Odd: o\nWarning: Odd: o\n");
}

TEST(ArchMsgTraceFactories, ParameterTables)
{
    ZIVO::v1::PluginFactory* plain = factoryOf(ArchMsgTrace_GetCAInterface());
    ZIVO::v1::PluginFactory* preset = factoryOf(UnpredArchMsg_GetCAInterface());
    // GetParameterInfos is given no array size, so these counts must hold before the arrays below
    // are filled; a larger table would write past their end.
    ASSERT_EQ(plain->GetNumberOfParameters(), 6u);
    ASSERT_EQ(preset->GetNumberOfParameters(), 1u);
    EXPECT_EQ(plain->GetParameterInfos(nullptr), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_STREQ(plain->GetPrefix(), "TRACE");
    struct Row
    {
        uint32_t id;
        const char* name;
        vadedi::VESKValueDataType_t type;
        int64_t defaultValue;
        const char* defaultText;
    };
    // Rows are in the order the factory reports them, which puts id 5 before id 4. The defaults
    // "Why" and "ALL" are what the table advertises; an instance made without parameters does not
    // get them, as the first suppression case shows.
    const Row plainRows[] = {
        {0, "trace-file", vadedi::VESK_PARAM_STRING, 1, ""},
        {1, "suppress_repeated", vadedi::VESK_PARAM_BOOL, 1, ""},
        {2, "suppress_sources", vadedi::VESK_PARAM_STRING, 1, ""},
        {3, "suppress_categories", vadedi::VESK_PARAM_STRING, 1, "Why"},
        {5, "filter_tags", vadedi::VESK_PARAM_STRING, 1, "ALL"},
        {4, "exit_on_first_output", vadedi::VESK_PARAM_BOOL, 0, ""},
    };
    const Row presetRows[] = {{0, "enable", vadedi::VESK_PARAM_BOOL, 0, ""}};
    // The range 0 to 1 is expected of the string parameters too, not just the switches. A failed
    // assertion in here leaves the lambda alone, so the other table is still checked.
    auto check = [](ZIVO::v1::PluginFactory* factory, const Row* rows, size_t count) {
        std::vector<vadedi::VESKParameterInfo_t> infos(count);
        ASSERT_EQ(factory->GetParameterInfos(infos.data()), vadedi::VESK_STATUS_OK);
        for (size_t i = 0; i < count; ++i) {
            EXPECT_EQ(infos[i].id, rows[i].id);
            EXPECT_STREQ(infos[i].name, rows[i].name);
            EXPECT_EQ(infos[i].dataType, rows[i].type) << rows[i].name;
            EXPECT_EQ(infos[i].defaultValue, rows[i].defaultValue) << rows[i].name;
            EXPECT_STREQ(infos[i].defaultString, rows[i].defaultText);
            EXPECT_EQ(infos[i].isRunTime, 0u);
            EXPECT_EQ(infos[i].minValue, 0);
            EXPECT_EQ(infos[i].maxValue, 1);
        }
    };
    check(plain, plainRows, 6);
    check(preset, presetRows, 1);
}

}  // namespace
