/*
 * Checks the trace bypass, which writes fired events as lines of text. On one path the environment
 * or a call turns it on for sources that have not yet decided, and the lines go to standard error;
 * on the other, sources are registered with a consumer that writes to a given stream. The
 * environment's answer is kept for the life of the process, so the tests that turn the bypass on
 * through it each run in a fresh process. The format number selects raw lines (0), symbolic lines
 * (1) or lines without integers (2).
 */
#include "Framework/Components/Trace/TraceBypass.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>

#include "support/ExitInTime.h"
#include "support/StandardErrorCapture.h"
#include "support/MockVESK.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Components/Trace/FABEventSource.h"

namespace {

using fab::EventSourceBase;
using halvane_test::StandardErrorCapture;
using testing::_;
using testing::DoAll;
using testing::Return;
using ZIVO::v1::EventFieldType;

// A component trace whose debug target was created as `instanceName`.
class NamedComponent
{
public:
    // The lambda keeps only the pointer and reads the text at each query, so the name must outlive
    // this object; a string literal does.
    explicit NamedComponent(const char* instanceName)
    {
        // The mock answers the interface query with itself, so a lookup that starts at the debug
        // target ends at the VESKGetTargetInfo set up below, which supplies the name.
        ON_CALL(target_, ObtainInterface(testing::StrEq("vadedi.VESK2"), _, _)).WillByDefault(Return(&target_));
        ON_CALL(target_, VESKGetTargetInfo(_)).WillByDefault([instanceName](vadedi::VESKTargetInfo_t* info) {
            vadedi::AssignString(info->instanceName, instanceName, sizeof info->instanceName);
            return vadedi::VESK_STATUS_OK;
        });
        trace.debugTarget = &target_;
    }

    fab::ComponentTrace trace;

private:
    // The calls have default actions but no expectations; the nice mock keeps them from printing
    // warnings.
    testing::NiceMock<halvane_test::MockVESK> target_;
};

// The caller owns the consumer but keeps the stream, which must outlive the last line written to
// it. With detachOnDestroy set, a source may still fire after its consumer is gone.
std::unique_ptr<pl::OstreamBypassTraceConsumer> streamConsumer(std::ostream* out, int32_t format)
{
    pl::OstreamBypassTraceConsumerConfig config;
    config.detachOnDestroy = true;
    config.format = format;
    return std::unique_ptr<pl::OstreamBypassTraceConsumer>(pl::makeOstreamBypassTraceConsumer(out, config));
}

TEST(TraceBypass, EnvironmentIsReadOnceAtTheFirstEvent)
{
    // The first event settles the question for the whole process. Setting the variable afterwards
    // changes nothing, neither for the source that has fired nor for a new one, so nothing may
    // have fired earlier in this process.
    IN_A_FRESH_PROCESS({
        unsetenv("KV_TRACE_BYPASS");
        StandardErrorCapture err;
        EXPECT_TRUE(err.capturing());
        EventSourceBase source("TX", "");
        source.AddField("DATA", "", EventFieldType::FT_UINT, 1, 0);
        source.fireEvent(uint8_t(0x41));
        setenv("KV_TRACE_BYPASS", "1", 1);
        source.fireEvent(uint8_t(0x41));
        EventSourceBase later("RX", "");
        later.AddField("DATA", "", EventFieldType::FT_UINT, 1, 0);
        later.fireEvent(uint8_t(0x42));
        EXPECT_EQ(err.text(), "");
    });
}

TEST(TraceBypass, EnabledBypassWritesEventsOnStandardError)
{
    // The variable also takes a hexadecimal number. In the expected text 65 appears as 0x41, and
    // the 32-bit -1 is widened with its sign to 64 bits, hence sixteen f digits. The sources that
    // are not registered with a component get a placeholder in place of its name.
    IN_A_FRESH_PROCESS({
        setenv("KV_TRACE_BYPASS", "0x1", 1);
        unsetenv("KV_TRACE_BYPASS_FORMAT");
        StandardErrorCapture err;
        EXPECT_TRUE(err.capturing());
        NamedComponent uart("top.uart");
        EventSourceBase tx("TX", "Transmitted byte.");
        tx.AddField("DATA", "", EventFieldType::FT_UINT, 1, 0);
        uart.trace.RegisterTraceSource(&tx);
        EventSourceBase unnamed("", "");
        unnamed.AddField("N", "", EventFieldType::FT_INT, 4, 0);
        EventSourceBase bare("Tick", "");

        tx.fireEvent(uint8_t(65));
        unnamed.fireEvent(int32_t(-1));
        bare.fireEvent();
        EXPECT_EQ(err.text(),
                  "top.uart.TX: DATA: 0x41\n"
                  "<UNKNOWN COMPONENT>.<UNNAMED TRACE>: N: 0xffffffffffffffff\n"
                  "<UNKNOWN COMPONENT>.Tick: \n");
    });
}

TEST(TraceBypass, SymbolicFormatFromTheEnvironment)
{
    // The symbolic format leaves out the component and writes an enum value by its symbol. Only 1
    // has a symbol here, so 5 comes out as its number with a question mark in front.
    IN_A_FRESH_PROCESS({
        setenv("KV_TRACE_BYPASS", "1", 1);
        setenv("KV_TRACE_BYPASS_FORMAT", "1", 1);
        StandardErrorCapture err;
        EXPECT_TRUE(err.capturing());
        EventSourceBase power("Power", "");
        power.AddField("STATE", "", EventFieldType::FT_ENUM, 4, 0);
        power.AddEnumConstant(0, 1, "ON");
        power.fireEvent(1u);
        power.fireEvent(5u);
        EXPECT_EQ(err.text(), "Power: STATE: ON\nPower: STATE: ?0x5\n");
    });
}

TEST(TraceBypass, ComponentTypeNamesSourcesOfUnnamedTargets)
{
    // This component has a type but no debug target that could give an instance name, so the type
    // stands in the placeholder where the word COMPONENT stood before.
    IN_A_FRESH_PROCESS({
        setenv("KV_TRACE_BYPASS", "1", 1);
        unsetenv("KV_TRACE_BYPASS_FORMAT");
        StandardErrorCapture err;
        EXPECT_TRUE(err.capturing());
        fab::ComponentTrace typed("UART", "1.0");
        EventSourceBase source("RX", "");
        source.AddField("DATA", "", EventFieldType::FT_UINT, 1, 0);
        typed.RegisterTraceSource(&source);
        source.fireEvent(uint8_t(1));
        EXPECT_EQ(err.text(), "<UNKNOWN UART>.RX: DATA: 0x1\n");
    });
}

struct FormatCase
{
    const char* title;
    int32_t format;
    std::function<void(EventSourceBase&)> fire;
    // Not owned: the pointer row takes it from a local string, which has to live as long as the
    // table.
    const char* line;
};

// Fields: A uint32, B bool, C text, E enum (1 = ON).
TEST(TraceBypass, LineFormats)
{
    // How a stream prints a pointer is left to the standard library, so the expected text is made
    // by a stream too and not written out.
    const void* pointer = reinterpret_cast<const void*>(0x1234);
    std::ostringstream pointerText;
    pointerText << pointer;
    const std::string withPointer = "<UNKNOWN COMPONENT>.F: A: 0x10 B: Y C: " + pointerText.str() + " E: 0x1\n";
    // Format 2 drops A and also the enum E. A null text keeps its field name with nothing after
    // it, whereas arguments that were not passed drop their fields altogether: firing with 16
    // alone ends the line after A.
    const FormatCase cases[] = {
        {"raw", 0, [](EventSourceBase& s) { s.fireEvent(16u, true, "hi", 1u); },
         "<UNKNOWN COMPONENT>.F: A: 0x10 B: Y C: hi E: 0x1\n"},
        {"symbolic", 1, [](EventSourceBase& s) { s.fireEvent(16u, false, "hi", 1u); }, "F: A: 0x10 B: N C: hi E: ON\n"},
        {"symbolic unknown constant", 1, [](EventSourceBase& s) { s.fireEvent(16u, false, "hi", 7u); },
         "F: A: 0x10 B: N C: hi E: ?0x7\n"},
        // The first field's prefix, which carries the source name, goes with it.
        {"integers left out", 2, [](EventSourceBase& s) { s.fireEvent(16u, true, "hi", 1u); }, " B: Y C: hi\n"},
        {"null text", 0, [](EventSourceBase& s) { s.fireEvent(16u, true, static_cast<const char*>(nullptr), 1u); },
         "<UNKNOWN COMPONENT>.F: A: 0x10 B: Y C:  E: 0x1\n"},
        {"pointer", 0, [pointer](EventSourceBase& s) { s.fireEvent(16u, true, pointer, 1u); }, withPointer.c_str()},
        {"missing arguments", 0, [](EventSourceBase& s) { s.fireEvent(16u); }, "<UNKNOWN COMPONENT>.F: A: 0x10\n"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.title);
        // Stream, consumer and source are new for each row, so no text or registration carries
        // over from the row before.
        std::ostringstream out;
        auto consumer = streamConsumer(&out, c.format);
        EventSourceBase source("F", "");
        source.AddField("A", "", EventFieldType::FT_UINT, 4, 0);
        source.AddField("B", "", EventFieldType::FT_BOOL, 1, 0);
        source.AddField("C", "", EventFieldType::FT_STRING, 0, 16);
        source.AddField("E", "", EventFieldType::FT_ENUM, 4, 0);
        // Fields are counted from 0 in the order they were added, so 3 means E.
        source.AddEnumConstant(3, 1, "ON");
        consumer->RegisterTraceSource(&source);
        c.fire(source);
        EXPECT_EQ(out.str(), c.line);
        // The stream keeps working after every line.
        EXPECT_TRUE(out.good());
    }
}

TEST(TraceBypass, ByteBuffers)
{
    std::ostringstream out;
    auto consumer = streamConsumer(&out, 0);
    EventSourceBase source("Buf", "");
    // Size 0 with a maximum makes the field a buffer whose length comes with each event; the
    // maximum is 16 bytes here and 4 for the next field.
    source.AddField("DATA", "", EventFieldType::FT_UINT, 0, 16);
    source.AddField("MORE", "", EventFieldType::FT_UINT, 0, 4);
    consumer->RegisterTraceSource(&source);
    const uint8_t three[] = {1, 171, 255};
    uint8_t twenty[20] = {};
    // Index 15 is the last byte that fits into the field. Its ee at the end of the expected line
    // shows that the first 16 of the 20 bytes are kept.
    twenty[15] = 0xee;
    source.fireEvent(fab::size_and_pointer<16>(3, three), fab::size_and_pointer<4>(0, three));
    // MORE is not passed and is missing from the line, unlike the event before, where a length of
    // 0 still prints MORE[0].
    source.fireEvent(fab::size_and_pointer<16>(20, twenty));
    EXPECT_EQ(out.str(),
              "<UNKNOWN COMPONENT>.Buf: DATA[3]: 01:ab:ff MORE[0]: \n"
              "<UNKNOWN COMPONENT>.Buf: DATA[16]: 00:00:00:00:00:00:00:00:00:00:00:00:00:00:00:ee\n");
}

TEST(TraceBypass, OwnersStreamStateComesBackAfterEachLine)
{
    std::ostringstream out;
    out << std::uppercase << std::setfill('*');
    auto consumer = streamConsumer(&out, 0);
    EventSourceBase source("S", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    consumer->RegisterTraceSource(&source);
    source.fireEvent(255u);
    // The consumer switched to hexadecimal for its line, and 0xFF shows that the owner's uppercase
    // applied there. Afterwards 26 is decimal again and is padded with the owner's fill character
    // to four places, giving **26.
    out << std::setw(4) << 26;
    EXPECT_EQ(out.str(), "<UNKNOWN COMPONENT>.S: V: 0xFF\n**26");
}

TEST(TraceBypass, NullStreamAttachesSourcesInactive)
{
    auto consumer = streamConsumer(nullptr, 0);
    // Standard error is watched because a source that fell back to the environment's bypass would
    // write there.
    StandardErrorCapture err;
    EXPECT_TRUE(err.capturing());
    EventSourceBase source("S", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    consumer->RegisterTraceSource(&source);
    source.fireEvent(1u);
    source.fireEvent(2u);
    EXPECT_EQ(err.text(), "");
}

TEST(TraceBypass, HiddenSourcesNeedTheShowHiddenSetting)
{
    const struct
    {
        const char* value;  // null: unset
        bool registered;
    } cases[] = {{nullptr, false}, {"0", false}, {"1", true}, {"0x1", true}};
    // The variable changes from row to row within one process and each row sees its own value, so
    // this setting is not remembered as KV_TRACE_BYPASS is.
    for (const auto& c : cases) {
        if (c.value)
            setenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES", c.value, 1);
        else
            unsetenv("PLINTOR_SHOW_HIDDEN_TRACE_SOURCES");
        std::ostringstream out;
        auto consumer = streamConsumer(&out, 0);
        EventSourceBase source("H", "");
        source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
        consumer->RegisterTraceSourceHidden(&source);
        source.fireEvent(1u);
        EXPECT_EQ(!out.str().empty(), c.registered) << (c.value ? c.value : "unset");
    }
}

TEST(TraceBypass, DestroyedConsumerDetachesItsSources)
{
    std::ostringstream out;
    auto consumer = streamConsumer(&out, 0);
    EventSourceBase a("A", ""), b("B", "");
    a.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    b.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    consumer->RegisterTraceSource(&a);
    consumer->RegisterTraceSource(&b);
    a.fireEvent(1u);
    // b has not fired yet, but it is detached along with a, so neither of the next two events may
    // reach the stream.
    consumer.reset();
    a.fireEvent(2u);
    b.fireEvent(3u);
    EXPECT_EQ(out.str(), "<UNKNOWN COMPONENT>.A: V: 0x1\n");

    // A source may move between consumers; the first one no longer writes it.
    std::ostringstream first, second;
    auto one = streamConsumer(&first, 0);
    // The second consumer uses the symbolic format, so the form of a line also tells which
    // consumer wrote it.
    auto two = streamConsumer(&second, 1);
    one->RegisterTraceSource(&a);
    a.fireEvent(4u);
    // No unregistering is needed first: the new registration takes the source away from the first
    // consumer.
    two->RegisterTraceSource(&a);
    a.fireEvent(5u);
    EXPECT_EQ(first.str(), "<UNKNOWN COMPONENT>.A: V: 0x4\n");
    EXPECT_EQ(second.str(), "A: V: 0x5\n");
}

TEST(TraceBypass, ProgrammaticEnableAffectsUndecidedSources)
{
    unsetenv("KV_TRACE_BYPASS");
    StandardErrorCapture err;
    EXPECT_TRUE(err.capturing());
    // The line expected below has the symbolic form, without a component in front, as format 1
    // gives it.
    fab::enableTraceBypassForAllUntriggeredTraceSources(1);
    EventSourceBase source("Now", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    source.fireEvent(3u);
    EXPECT_EQ(err.text(), "Now: V: 0x3\n");

    // Opens the decision again, so the next source to fire goes by the environment, where the
    // variable was removed above, and stays silent.
    fab::setUnknownTraceBypassForAllUntriggeredTraceSources();
    EventSourceBase undecided("Later", "");
    undecided.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    undecided.fireEvent(4u);
    EXPECT_EQ(err.text(), "Now: V: 0x3\n");
}

}  // namespace
