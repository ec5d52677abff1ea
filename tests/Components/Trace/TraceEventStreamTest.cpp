/*
 * Sends records from an event source through a stream and compares, word by word, the encoded
 * events that a subscriber receives. An event runs from fireEvent through Stream's callback into
 * the global instance and on to Subscriber, which keeps its "fields" object. Expected objects are
 * put together from 64-bit words, with strings encoded by the library's own writer. Fields must be
 * added before a Stream is made, since it picks its class at that point. The last tests need no
 * stream: they cover the sum of tagged instruction counters and the reading of a tag value as true
 * or false.
 */
#include "Framework/Components/Trace/TraceEventStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Framework/Components/Trace/FABEventSource.h"
#include "Quenta/Instance/QuentaInstance.h"
#include "Quenta/QuentaGlobalInstance.h"

namespace {

using fab::EventSourceBase;
using quenta::r0main::QuentaValue;
using Words = std::vector<uint64_t>;
using ZIVO::v1::EventFieldType;

// Complete in one word, while the three below are headers followed by one word with the value's
// bits. Small integers need no header: 0x1000 is encoded as itself.
constexpr uint64_t c_true = 0xCF00000000000000ull;
constexpr uint64_t c_u64 = 0xC000000000000000ull;
constexpr uint64_t c_s64 = 0xC100000000000000ull;
constexpr uint64_t c_double = 0xCA00000000000000ull;

// Gives the encoding of any string, so the tests use it for string values as well as member names.
Words key(const std::string& name)
{
    quenta::r0main::QuentaU64JsonWriter writer;
    writer.persist(name);
    return Words(writer.getStart(), writer.getEnd());
}

Words operator+(Words a, const Words& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

QuentaValue bytesValue(const std::vector<uint8_t>& bytes)
{
    QuentaValue value;
    quenta::r0main::QuentaU64JsonWriter::writePackedU8ArrayToQuentaValue(bytes.data(), bytes.size(), value);
    return value;
}

QuentaValue wordsValue(const Words& words)
{
    QuentaValue value;
    quenta::r0main::QuentaU64JsonWriter::writeU64ArrayToQuentaValue(words, value);
    return value;
}

// For objects and arrays that are already encoded; the words must include the header.
QuentaValue encodedValue(const Words& words)
{
    QuentaValue value;
    value.setU64JsonDataForObjectOrArray(words.data(), words.size());
    return value;
}

// The field object of an event: header, member count, members.
Words object(uint64_t members, const Words& content)
{
    // The low part of the header is the total length in words, counting the header and the member
    // count, hence the 2. One member with a one-word name and a one-word value gives
    // 0xB000000000000004.
    return Words{0xB000000000000000ull + content.size() + 2, members} + content;
}

// An instance of the global instance that keeps the "fields" object of every event
// callback it receives, word for word.
class Subscriber : public quenta::r0main::QuentaInterface
{
public:
    explicit Subscriber(quenta::r0main::QuentaGlobalInstance& global)
    {
        std::string name = "test.subscriber";
        instId = global.registerInstance(name, global.registerQuentaInterfaceChannel(this), false, this);
    }
    // Receives each event as a raw message and copies the words out, so that they can be compared
    // after the call has returned. A message without "fields" fails the test and is not stored.
    void quentaHandleMessage(const uint64_t* message) override
    {
        // The low 48 bits of the first word hold the message length in words, which gives the
        // reader its end.
        quenta::r0main::QuentaU64JsonReader reader(message, message + (message[0] & 0xFFFFFFFFFFFFull));
        auto request = reader.openRequest();
        ASSERT_TRUE(request.getParams().find("fields"));
        // A successful find leaves the reader at the member's value, so the position is the start
        // of the fields object.
        const uint64_t* fields = reader.getPosition();
        received.emplace_back(fields, fields + quenta::r0main::QuentaU64JsonReader::getSizeOfValue(fields));
    }

    uint64_t instId = 0;
    std::vector<Words> received;
};

// A trace source published on its component's instance and a subscriber to it.
struct Published
{
    explicit Published(EventSourceBase& source) : subscriber(global) { source.setQuentaInstance(&owner); }

    // Must stay the first member: owner and subscriber are built with it and have to be destroyed
    // before it.
    quenta::r0main::QuentaGlobalInstance global;
    quenta::r0main::QuentaInstance owner{&global, "component.owner"};
    Subscriber subscriber;
};

// A stream fed by a class of every field of `source`, as the debug-target adapter makes
// it: enabled, it takes the class's records and sends each as an event.
class Stream : public fab::QuentaZivoEventStream
{
public:
    Stream(EventSourceBase& source, Published& published)
        : QuentaZivoEventStream(source.CreateEventClass(0xFFFFFFFFu))
    {
        auto* facet = published.owner.getBuilder()->getQuentaInstanceEvent();
        // The destination must be set before enable(), because from then on a fired event is sent
        // at once.
        setProperties(&published.owner, &facet->enhanceEventSource(source.GetName()), published.subscriber.instId,
                      "ec_S", 0, false);
        enable();
    }
    // The class holds a pointer to this stream, so the callback has to go before the stream does.
    // A Stream is therefore declared after its source and Published, and destroyed first.
    ~Stream() override { disable(); }

    quenta::r0main::QuentaErrorCode enable() override
    {
        getEventClass()->RegisterCallback(&Stream::callback, this);
        enabled_ = true;
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode disable() override
    {
        getEventClass()->UnregisterCallback(&Stream::callback, this);
        enabled_ = false;
        return quenta::r0main::E_ok;
    }

private:
    static void callback(void* user, const ZIVO::v1::EventClass*, const ZIVO::v1::EventRecord* record)
    {
        auto* self = static_cast<Stream*>(user);
        // The order matters: the record's fields are written between the begin and the end of the
        // event.
        self->emitEventBegin(0, ~uint64_t(0));
        self->zivoTraceCallback(record);
        self->emitEventEnd(true);
    }
};

struct EncodingCase
{
    const char* title;
    // The number is the field's fixed size in bytes; 0 makes it variable-size, and the test then
    // gives it a maximum of 16.
    std::vector<std::pair<EventFieldType::Type, uint16_t>> fields;  // named A, B, ...
    std::function<void(EventSourceBase&)> fire;
    bool useByteArray;
    Words expected;
};

// The sign comes from the field type here: 0xFFFF in a 2-byte FT_INT field is sent as -1. Integers
// outside the one-word range get a header and a second word. Bytes are packed with the first one
// lowest, so 1, 2, 3 become 0x030201; sent as words they need an extra "A__size" member, as the
// word count alone cannot tell 3 bytes from 8. The length in a 0x8 header excludes the header
// itself, unlike that of an object.
TEST(TraceEventStream, FieldsBecomeMembers)
{
    const uint8_t three[] = {1, 2, 3};
    float half = 1.5f;
    // Floats are sent as doubles. 1.5 is exact in both, so the bits can be compared.
    double oneAndHalf = half;
    uint64_t doubleBits = 0;
    std::memcpy(&doubleBits, &oneAndHalf, 8);
    const EncodingCase cases[] = {
        {"uint and bool",
         {{EventFieldType::FT_UINT, 4}, {EventFieldType::FT_BOOL, 1}},
         [](EventSourceBase& s) { s.fireEvent(0x1000u, true); },
         false,
         object(2, key("A") + Words{0x1000} + key("B") + Words{c_true})},
        {"signed 16-bit -1",
         {{EventFieldType::FT_INT, 2}},
         [](EventSourceBase& s) { s.fireEvent(uint16_t(0xFFFF)); },
         false,
         object(1, key("A") + Words{0x1FFFFFFFFFFFFFFFull})},
        {"signed 64-bit -2^62",
         {{EventFieldType::FT_INT, 8}},
         [](EventSourceBase& s) { s.fireEvent(-(int64_t(1) << 62)); },
         false,
         object(1, key("A") + Words{c_s64, 0xC000000000000000ull})},
        {"unsigned needing two words",
         {{EventFieldType::FT_UINT, 8}, {EventFieldType::FT_ENUM, 8}},
         [](EventSourceBase& s) { s.fireEvent(0x8000000000000000ull, ~uint64_t(0)); },
         false,
         object(2, key("A") + Words{c_u64, 0x8000000000000000ull} + key("B") + Words{~uint64_t(0)})},
        {"bytes as words",
         {{EventFieldType::FT_UINT, 0}},
         [&three](EventSourceBase& s) { s.fireEvent(fab::size_and_pointer<16>(3, three)); },
         false,
         object(2, key("A__size") + Words{3} + key("A") + Words{0x8000000000000001ull, 0x030201})},
        {"bytes as byte array",
         {{EventFieldType::FT_UINT, 0}},
         [&three](EventSourceBase& s) { s.fireEvent(fab::size_and_pointer<16>(3, three)); },
         true,
         object(1, key("A") + Words{0xB000000000000006ull, 1, 0x20006138755F5F05ull, 0x8000000000000002ull,
                                    0xCB00000000000003ull, 0x030201})},
        {"16-byte integer",
         {{EventFieldType::FT_UINT, 16}},
         [](EventSourceBase& s) { s.fireEvent(uint64_t(7), uint64_t(9)); },
         false,
         object(1, key("A") + Words{0x8000000000000002ull, 7, 9})},
        {"float and string",
         {{EventFieldType::FT_FLOAT, 4}, {EventFieldType::FT_STRING, 0}},
         [half](EventSourceBase& s) {
             uint32_t bits = 0;
             // The event takes the float as its 32-bit pattern, and the field type turns it back
             // into a number.
             std::memcpy(&bits, &half, 4);
             s.fireEvent(bits, "hi");
         },
         false,
         object(2, key("A") + Words{c_double, doubleBits} + key("B") + key("hi"))},
    };
    for (const EncodingCase& c : cases) {
        SCOPED_TRACE(c.title);
        EventSourceBase source("S", "");
        char name = 'A';
        for (const auto& field : c.fields)
            source.AddField(std::string(1, name++), "", field.first, field.second, field.second ? 0 : 16);
        Published published(source);
        Stream stream(source, published);
        std::string error;
        ASSERT_EQ(stream.setOptions({{"useByteArray", QuentaValue(c.useByteArray)}}, true, error), 0u);
        c.fire(source);
        ASSERT_EQ(published.subscriber.received.size(), 1u);
        EXPECT_EQ(published.subscriber.received.back(), c.expected);
    }
}

TEST(TraceEventStream, RangeFilterUsesIntegerAndBoolFieldsOnly)
{
    EventSourceBase source("S", "");
    source.AddField("ADDR", "", EventFieldType::FT_UINT, 8, 0);
    source.AddField("NAME", "", EventFieldType::FT_STRING, 0, 8);
    Published published(source);
    Stream stream(source, published);
    EXPECT_EQ(stream.setRanges("NAME", {0x100, 0x1FF, ~uint64_t(0)}),
              quenta::r0main::E_not_supported_for_event_source);
    // Both bounds are explicit: 0x180 lies between 0x100 and 0x1FF and passes, while 0x200 is one
    // past the end and is dropped before it reaches the subscriber.
    ASSERT_EQ(stream.setRanges("ADDR", {0x100, 0x1FF, ~uint64_t(0)}), quenta::r0main::E_ok);
    source.fireEvent(uint64_t(0x180), "x");
    source.fireEvent(uint64_t(0x200), "y");
    ASSERT_EQ(published.subscriber.received.size(), 1u);
    EXPECT_EQ(published.subscriber.received[0],
              object(2, key("ADDR") + Words{0x180} + key("NAME") + key("x")));
}

TEST(TraceEventStream, OnlyTheByteArrayOptionIsKnown)
{
    EventSourceBase source("S", "");
    Published published(source);
    Stream stream(source, published);
    std::string error;
    // The value need not be a bool; the string "yes" switches the option on as well.
    EXPECT_EQ(stream.setOptions({{"useByteArray", QuentaValue("yes")}}, false, error), 0u);
    EXPECT_TRUE(stream.getUseByteArray());
    EXPECT_EQ(stream.setOptions({{"colour", QuentaValue(true)}}, false, error),
              quenta::r0main::E_unsupported_option_name);
    EXPECT_EQ(error, "Unknown option 'colour'");
}

// Instances with Simulation resources; resource i of an instance reads values[i].
class Cores : public quenta::r0main::QuentaCppAdapter
{
public:
    struct Counter
    {
        QuentaValue tag;
        uint64_t value;
    };

    quenta::r0main::QuentaErrorCode instanceRegistry_getList(std::vector<quenta::r0main::InstanceInfo>& result,
                                                             const std::string&, bool) override
    {
        // Lists every instance and ignores the filter arguments.
        for (const auto& instance : instances)
            result.push_back({instance.first, "core", {}});
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode resource_getList(uint64_t instId, const std::string& group,
                                                     std::vector<quenta::r0main::ResourceInfo>& result) override
    {
        // Any other group fails, so the sum only works if the caller asks for "Simulation".
        if (group != "Simulation")
            return quenta::r0main::E_internal_error;
        const auto& counters = instances.at(instId);
        for (uint64_t id = 0; id < counters.size(); ++id) {
            quenta::r0main::ResourceInfo counter;
            // Ids are indexes into the vector, which resource_read relies on to find the value.
            counter.rscId = id;
            counter.name = "INST_COUNT";
            counter.tags["isInstructionCounter"] = counters[id].tag;
            result.push_back(counter);
        }
        return quenta::r0main::E_ok;
    }
    quenta::r0main::QuentaErrorCode resource_read(uint64_t instId, const std::vector<uint64_t>& rscIds,
                                                  quenta::r0main::ResourceReadResult& result) override
    {
        result.data = {instances.at(instId).at(rscIds.at(0)).value};
        return quenta::r0main::E_ok;
    }

    std::map<uint64_t, std::vector<Counter>> instances;
};

TEST(TraceEventStream, InstructionTotalsAddTaggedCounters)
{
    quenta::r0main::QuentaInstance instance;
    Cores cores;
    instance.setAdapter(&cores);
    // Starts at a wrong value to prove that a successful call without any counters writes 0.
    unsigned int count = 99;
    EXPECT_EQ(fab::GetTotalInstructionCountOfAllCoresInTheSystem(&instance, &count), 0u);
    EXPECT_EQ(count, 0u);

    // Only counters with a true tag are added: 1000 from the first instance, 2500 from the second
    // and 0 from the third, where " Yes " is accepted despite its spaces and capital. The count is
    // 3 because a counter that reads 0 is still counted.
    cores.instances[1] = {{QuentaValue(true), 1000}, {QuentaValue("false"), 7}};
    cores.instances[2] = {{QuentaValue(uint64_t(1)), 2500}, {QuentaValue(""), 9}};
    cores.instances[3] = {{QuentaValue(" Yes "), 0}, {QuentaValue(), 5}};
    EXPECT_EQ(fab::GetTotalInstructionCountOfAllCoresInTheSystem(&instance, &count), 3500u);
    EXPECT_EQ(count, 3u);
    // The count is optional.
    EXPECT_EQ(fab::GetTotalInstructionCountOfAllCoresInTheSystem(&instance, nullptr), 3500u);

    // A failing registry leaves the count alone.
    quenta::r0main::QuentaInstance unconnected;
    count = 42;
    EXPECT_EQ(fab::GetTotalInstructionCountOfAllCoresInTheSystem(&unconnected, &count), 0u);
    EXPECT_EQ(count, 42u);
}

// Numbers are true unless zero, and -0.5 must not be rounded to 0 first. Unknown words such as
// "maybe" are false, and "0x0" is read as a number. Arrays and objects are true when they have
// content, whatever it is: a single byte 0 counts. An array header of length 1 covers only itself,
// so that array is empty.
TEST(TraceEventStream, TruthOfTagValues)
{
    const struct
    {
        QuentaValue value;
        bool truth;
    } cases[] = {
        {QuentaValue(), false},
        {QuentaValue(false), false},
        {QuentaValue(int64_t(-1)), true},
        {QuentaValue(-0.5), true},
        {QuentaValue(0.0), false},
        {QuentaValue("enabled"), true},
        {QuentaValue("0x0"), false},
        {QuentaValue("maybe"), false},
        {bytesValue({}), false},
        {bytesValue({0}), true},
        {wordsValue({}), false},
        {encodedValue({0xA000000000000001ull}), false},
        {encodedValue({0xA000000000000002ull, 5}), true},
        {encodedValue({0xB000000000000002ull, 0}), false},
        {encodedValue({0xB000000000000004ull, 1, 0x2000000000000000ull, 1}), true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(fab::quentaValueIsTrue(cases[i].value), cases[i].truth) << i;
}

}  // namespace
