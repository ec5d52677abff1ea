/*
 * Checks event sources by firing events and reading the raw bytes of the records that reach
 * registered callbacks. A source gets its fields, a class is made from a mask that picks fields by
 * index, and a registered callback or counter makes the source active. Capture copies each
 * delivered record, and the tests read it back at fixed offsets: a 2-byte class id, then the
 * selected fields without padding. Later tests change callbacks, classes and counters from inside
 * a delivery, when the lists being walked may go stale. A Capture dies before its source, so it
 * must first be unregistered or dropped by EndTrace.
 */
#include "Framework/Components/Trace/FABEventSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using fab::EventSourceBase;
using ZIVO::v1::EventClass;
using ZIVO::v1::EventFieldType;
using ZIVO::v1::EventRecord;

// Copies every record a class delivers; may run a hook after each.
struct Capture
{
    // Runs inside fireEvent, with the Capture that was given as the user pointer at registration.
    // The record is copied before the hook runs, so a hook that sees records.size() == 1 is acting
    // on the first event, and it may unregister or end the trace without losing that record.
    static void callback(void* user, const EventClass* eventClass, const EventRecord* record)
    {
        auto* self = static_cast<Capture*>(user);
        const auto* bytes = reinterpret_cast<const uint8_t*>(record);
        // The length is that of the class's whole record, so the unused tail of a variable-size
        // slot is copied too.
        self->records.emplace_back(bytes, bytes + eventClass->GetEventRecordSize());
        if (self->hook)
            self->hook();
    }

    // Copies the bytes out instead of casting the pointer, because fields are packed and an 8-byte
    // value at offset 2 is not aligned. A missing record makes records.at throw, but the offset is
    // unchecked: offset plus sizeof(T) must stay within the record.
    template <typename T>
    T at(size_t offset, size_t record = 0) const
    {
        T value;
        std::memcpy(&value, records.at(record).data() + offset, sizeof value);
        return value;
    }

    std::vector<std::vector<uint8_t>> records;
    std::function<void()> hook;
};

// ADDR u64, NS bool, DATA u32.
struct BusSource : EventSourceBase
{
    // The order of these calls sets the mask bits: ADDR is bit 0, NS bit 1 and DATA bit 2, so
    // 0b101 selects ADDR and DATA. The offsets 2, 10 and 11 used by later tests depend on this
    // order and on the sizes 8, 1 and 4.
    BusSource() : EventSourceBase("Access", "A bus access.")
    {
        AddField("ADDR", "address", EventFieldType::FT_UINT, 8, 0);
        AddField("NS", "non-secure", EventFieldType::FT_BOOL, 1, 0);
        AddField("DATA", "data", EventFieldType::FT_UINT, 4, 0);
    }
};

struct LayoutCase
{
    uint32_t mask;
    // One entry for each selected field, in field order, so the length is also the expected number
    // of values.
    std::vector<uint64_t> offsets;
    uint64_t recordSize;
};

// With mask 0b101, ADDR fills bytes 2 to 9 and DATA bytes 10 to 13, which makes 14 bytes. With NS
// selected too, NS takes byte 10 and DATA moves to 11, giving 15.
TEST(TraceEventSource, ClassLayoutFollowsTheMask)
{
    const LayoutCase cases[] = {
        {0b101, {2, 10}, 14},
        {0b010, {2}, 3},
        {0, {}, 2},
        // Bits beyond the fields select nothing.
        {0xFFFFFFFFu, {2, 10, 11}, 15},
    };
    BusSource source;
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.mask);
        EventClass* eventClass = source.CreateEventClass(c.mask);
        ASSERT_EQ(eventClass->GetNumValues(), c.offsets.size());
        EXPECT_EQ(eventClass->GetEventRecordSize(), c.recordSize);
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(eventClass->GetValueOffset(static_cast<int32_t>(i)), c.offsets[i]);
            EXPECT_NE(eventClass->GetEventField(static_cast<int32_t>(i)), nullptr);
        }
        // An index one past the last value yields 0. That cannot be mistaken for a field, since
        // offset 0 holds the class id.
        EXPECT_EQ(eventClass->GetValueOffset(static_cast<int32_t>(c.offsets.size())), 0u);
        EXPECT_EQ(eventClass->GetEventField(-1), nullptr);
    }
    // The index is the position within the class, not within the source: DATA is the third field
    // but the second value here, so 1. A field left out by the mask and a name that does not exist
    // both give -1.
    EventClass* dataOnly = source.CreateEventClass(0b101);
    EXPECT_EQ(dataOnly->GetValueIndex("DATA"), 1);
    EXPECT_EQ(dataOnly->GetValueIndex("NS"), -1);
    EXPECT_EQ(dataOnly->GetValueIndex("MISSING"), -1);
    // The mask bits are reported as they were asked for, even those past the three fields. The
    // largest record is that of the class with every field: 2 + 8 + 1 + 4 = 15.
    EXPECT_EQ(source.GetUsedFields(), 0xFFFFFFFFu);
    EXPECT_EQ(source.GetMaxEventRecordSize(), 15u);
}

TEST(TraceEventSource, RecordHoldsTheSelectedValues)
{
    BusSource source;
    EventClass* eventClass = source.CreateEventClass(0b101);
    Capture capture;
    // Without a callback the source stays inactive and there would be no record to read below.
    ASSERT_EQ(eventClass->RegisterCallback(&Capture::callback, &capture), 0u);
    // Arguments are matched to the source's fields by position, not to the class's, so NS needs
    // its argument although this class leaves it out. Dropping it would move 7 into the place of
    // NS.
    source.fireEvent(uint64_t(0x1000), true, 7u);
    ASSERT_EQ(capture.records.size(), 1u);
    EXPECT_EQ(capture.at<uint16_t>(0), eventClass->GetId());
    EXPECT_EQ(capture.at<uint64_t>(2), 0x1000u);
    EXPECT_EQ(capture.at<uint32_t>(10), 7u);
    // Arguments beyond the fields are ignored.
    source.fireEvent(uint64_t(1), false, 2u, 99u);
    EXPECT_EQ(capture.at<uint32_t>(10, 1), 2u);
    eventClass->UnregisterCallback(&Capture::callback, &capture);
}

// One event into classes that take all of its arguments as they are and classes that do
// not (a field left out, a field wider than its argument), in turn and again: each record
// holds its own class's fields.
TEST(TraceEventSource, EachClassOfAnEventHoldsItsOwnFields)
{
    BusSource source;
    EventSourceBase wide("Wide", "");
    wide.AddField("OFFSET", "", EventFieldType::FT_INT, 8, 0);
    // This class takes the three arguments unchanged, so NS is at 10 and DATA at 11. The next one
    // skips NS and has DATA at 10, and the third must widen an int32_t to 8 bytes.
    EventClass* all = source.CreateEventClass(0b111);
    EventClass* someOf = source.CreateEventClass(0b101);
    EventClass* widened = wide.CreateEventClass(1);
    Capture allRecords, someRecords, wideRecords;
    all->RegisterCallback(&Capture::callback, &allRecords);
    someOf->RegisterCallback(&Capture::callback, &someRecords);
    widened->RegisterCallback(&Capture::callback, &wideRecords);
    // The second round changes every value (0x12345678A, false, 8 and -3), so data left over from
    // the first would show. The address needs more than 32 bits, which proves that all of ADDR is
    // stored.
    for (uint64_t n = 0; n < 2; ++n) {
        source.fireEvent(uint64_t(0x123456789) + n, n == 0, uint32_t(7 + n));
        wide.fireEvent(int32_t(-2 - int32_t(n)));
    }
    for (size_t n = 0; n < 2; ++n) {
        EXPECT_EQ(allRecords.at<uint16_t>(0, n), all->GetId());
        EXPECT_EQ(allRecords.at<uint64_t>(2, n), 0x123456789u + n);
        EXPECT_EQ(allRecords.at<uint8_t>(10, n), n == 0 ? 1u : 0u);
        EXPECT_EQ(allRecords.at<uint32_t>(11, n), 7u + n);
        EXPECT_EQ(someRecords.at<uint16_t>(0, n), someOf->GetId());
        EXPECT_EQ(someRecords.at<uint64_t>(2, n), 0x123456789u + n);
        EXPECT_EQ(someRecords.at<uint32_t>(10, n), 7u + n);
        // The 4-byte -2 must be sign-extended; with zeros in the upper half it would read
        // 4294967294.
        EXPECT_EQ(wideRecords.at<int64_t>(2, n), -2 - int64_t(n));
    }
    source.EndTrace();
    wide.EndTrace();
}

// A value too wide keeps its low bytes, so 0x1234 in one byte becomes 0x34. A value too narrow is
// extended by the signedness of the argument's type, not the field's: the field is FT_UINT
// throughout, yet int8_t(-1) in two bytes gives 0xFFFF while uint8_t(0xFF) in four gives 0xFF.
TEST(TraceEventSource, ScalarsAreTruncatedOrExtendedToTheFieldWidth)
{
    struct Case
    {
        uint16_t size;
        // A function and not a stored number, because the argument's own type must reach
        // fireEvent; one common integer type would lose its width and sign.
        std::function<void(EventSourceBase&)> fire;
        uint64_t stored;
    };
    const Case cases[] = {
        {1, [](EventSourceBase& s) { s.fireEvent(0x1234u); }, 0x34},
        {2, [](EventSourceBase& s) { s.fireEvent(int8_t(-1)); }, 0xFFFF},
        {4, [](EventSourceBase& s) { s.fireEvent(uint8_t(0xFF)); }, 0xFF},
        {8, [](EventSourceBase& s) { s.fireEvent(int32_t(-2)); }, 0xFFFFFFFFFFFFFFFEull},
        {8, [](EventSourceBase& s) { s.fireEvent(uint32_t(0x80000000u)); }, 0x80000000u},
        {1, [](EventSourceBase& s) { s.fireEvent(true); }, 1},
    };
    for (const Case& c : cases) {
        EventSourceBase source("S", "");
        source.AddField("V", "", EventFieldType::FT_UINT, c.size, 0);
        Capture capture;
        source.CreateEventClass(1)->RegisterCallback(&Capture::callback, &capture);
        c.fire(source);
        // Only c.size bytes are copied, so the upper ones stay 0 and one comparison serves every
        // width. This counts on little-endian byte order.
        uint64_t stored = 0;
        std::memcpy(&stored, capture.records.at(0).data() + 2, c.size);
        EXPECT_EQ(stored, c.stored) << "size " << c.size;
        source.EndTrace();
    }
}

TEST(TraceEventSource, SixteenByteFieldTakesTwoHalves)
{
    EventSourceBase source("Wide", "");
    source.AddField("VALUE", "", EventFieldType::FT_UINT, 16, 0);
    source.AddField("TAG", "", EventFieldType::FT_UINT, 1, 0);
    Capture capture;
    source.CreateEventClass(0b11)->RegisterCallback(&Capture::callback, &capture);
    // VALUE uses up the first two arguments, the first going to the lower offset, so the third
    // argument belongs to TAG although TAG is the second field. TAG lies at 2 + 16 = 18.
    source.fireEvent(uint64_t(0x1111), uint64_t(0x2222), uint8_t(5));
    EXPECT_EQ(capture.at<uint64_t>(2), 0x1111u);
    EXPECT_EQ(capture.at<uint64_t>(10), 0x2222u);
    EXPECT_EQ(capture.at<uint8_t>(18), 5u);
    source.EndTrace();
}

TEST(TraceEventSource, AFieldAddedLaterChangesHowTheSameArgumentsAreTaken)
{
    EventSourceBase source("Grows", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    Capture capture;
    source.CreateEventClass(1)->RegisterCallback(&Capture::callback, &capture);
    // V takes only the first argument; the other two have no field yet and are dropped. The call
    // after the change has exactly the same argument types, so a choice of how to take them that
    // was kept for those types would be stale by then.
    source.fireEvent(7u, uint64_t(0x1111), uint64_t(0x2222));
    EXPECT_EQ(capture.at<uint32_t>(2, 0), 7u);
    source.EndTrace();
    // The two arguments past the first field now fill one 16-byte field.
    source.AddField("WIDE", "", EventFieldType::FT_UINT, 16, 0);
    // EndTrace has dropped the first class's callback, so only this new class delivers and the
    // total is two records, not three. V stays at 2 and WIDE fills bytes 6 to 21.
    source.CreateEventClass(0b11)->RegisterCallback(&Capture::callback, &capture);
    source.fireEvent(8u, uint64_t(0x1111), uint64_t(0x2222));
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.at<uint32_t>(2, 1), 8u);
    EXPECT_EQ(capture.at<uint64_t>(6, 1), 0x1111u);
    EXPECT_EQ(capture.at<uint64_t>(14, 1), 0x2222u);
    source.EndTrace();
}

// A variable-size field takes a 2-byte length followed by room for its maximum, whatever is used
// of it. NAME has its length at 2 and data at 4 to 11, BYTES its length at 12 and data at 14 to
// 29, and AFTER is at 30.
TEST(TraceEventSource, VariableSizeValuesAreCutToTheirMaximum)
{
    EventSourceBase source("Text", "");
    source.AddField("NAME", "", EventFieldType::FT_STRING, 0, 8);
    source.AddField("BYTES", "", EventFieldType::FT_UINT, 0, 16);
    source.AddField("AFTER", "", EventFieldType::FT_UINT, 1, 0);
    EventClass* eventClass = source.CreateEventClass(0b111);
    EXPECT_EQ(eventClass->GetValueOffset(0), 4u);
    EXPECT_EQ(eventClass->GetValueOffset(1), 14u);
    EXPECT_EQ(eventClass->GetValueOffset(2), 30u);
    Capture capture;
    eventClass->RegisterCallback(&Capture::callback, &capture);
    uint8_t bytes[20];
    for (uint8_t i = 0; i < 20; ++i)
        bytes[i] = i;

    // Both values exceed their maximum: ten letters for 8 bytes and 20 bytes for 16.
    source.fireEvent("abcdefghij", fab::size_and_pointer<32>(20, bytes), uint8_t(9));
    // Here BYTES comes as two arguments, a count and a pointer, and the 8 must still land in
    // AFTER.
    source.fireEvent("ab", uint64_t(3), static_cast<const void*>(bytes), uint8_t(8));

    // The stored length of a text includes its terminator. Ten letters are cut to seven plus the
    // terminator, making 8, and "ab" below is stored as 3.
    EXPECT_EQ(capture.at<uint16_t>(2, 0), 8u);
    EXPECT_STREQ(reinterpret_cast<const char*>(capture.records[0].data() + 4), "abcdefg");
    EXPECT_EQ(capture.at<uint16_t>(12, 0), 16u);
    EXPECT_EQ(std::memcmp(capture.records[0].data() + 14, bytes, 16), 0);
    EXPECT_EQ(capture.at<uint8_t>(30, 0), 9u);

    EXPECT_EQ(capture.at<uint16_t>(2, 1), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(capture.records[1].data() + 4), "ab");
    EXPECT_EQ(capture.at<uint16_t>(12, 1), 3u);
    EXPECT_EQ(capture.at<uint8_t>(30, 1), 8u);
    source.EndTrace();
}

// A text given with its length makes the record the same text measured makes, cut to the
// maximum alike, whether each argument fills the field of its position or not (a byte
// array given as a count and a pointer).
TEST(TraceEventSource, ATextWithItsLengthIsStoredAsTheTextMeasured)
{
    EventSourceBase source("Text", "");
    source.AddField("NAME", "", EventFieldType::FT_STRING, 0, 8);
    source.AddField("BYTES", "", EventFieldType::FT_UINT, 0, 16);
    Capture capture;
    source.CreateEventClass(0b11)->RegisterCallback(&Capture::callback, &capture);
    const uint8_t bytes[4] = {1, 2, 3, 4};
    const fab::size_and_pointer<16> data(4, bytes);
    // The lengths surround the limit of 8 bytes: "abcdefg" just fits with its terminator, and
    // "abcdefgh" would need 9 and is the first to be cut. The empty and the null text are the
    // other edges.
    for (const char* text : {"", "ab", "abcdefg", "abcdefgh", "abcdefghij", static_cast<const char*>(nullptr)}) {
        // strlen must not be given a null pointer, so the null text is passed with length 0.
        const fab::sized_text sized(text, text ? std::strlen(text) : 0);
        // Used in failure messages only; a std::string cannot be made from a null pointer.
        const std::string name = text ? text : "null";
        capture.records.clear();
        // The four calls pair both forms of the text with both forms of the byte array, and the
        // first record is the reference for the other three.
        source.fireEvent(text, data);
        source.fireEvent(sized, data);
        source.fireEvent(text, uint64_t(4), static_cast<const void*>(bytes));
        source.fireEvent(sized, uint64_t(4), static_cast<const void*>(bytes));
        ASSERT_EQ(capture.records.size(), 4u);
        // Covers the id, the length and the used part of NAME, for "ab" 4 + 3 = 7 bytes. The rest
        // of the slot is not part of the value and may differ.
        const size_t used = 4 + capture.at<uint16_t>(2, 0);
        for (size_t record = 1; record < 4; ++record) {
            EXPECT_EQ(capture.at<uint16_t>(2, record), capture.at<uint16_t>(2, 0)) << name << " " << record;
            EXPECT_EQ(std::memcmp(capture.records[record].data(), capture.records[0].data(), used), 0)
                << name << " " << record;
        }
    }
    source.EndTrace();
}

TEST(TraceEventSource, RecordsNeverRunPastTheirBuffer)
{
    EventSourceBase source("Late", "");
    source.AddField("V", "", EventFieldType::FT_UINT, 4, 0);
    Capture capture;
    source.CreateEventClass(1)->RegisterCallback(&Capture::callback, &capture);
    // A field added after the buffer exists, and fields without room for their data.
    source.AddField("TEXT", "", EventFieldType::FT_STRING, 0, 200);
    source.AddField("NOROOM", "", EventFieldType::FT_STRING, 0, 0);
    source.AddField("NOBYTES", "", EventFieldType::FT_UINT, 0, 0);
    EventClass* all = source.CreateEventClass(0xF);
    // The first class keeps its callback, so a single event gives two records in creation order:
    // records[0] has V alone and records[1] all four fields.
    all->RegisterCallback(&Capture::callback, &capture);
    const std::string text(300, 'x');
    const uint8_t bytes[8] = {};
    // TEXT is longer than its room, NOROOM gets a null text, and NOBYTES gets 8 bytes that have
    // nowhere to go.
    source.fireEvent(1u, text.c_str(), static_cast<const char*>(nullptr), fab::size_and_pointer<8>(8, bytes));
    ASSERT_EQ(capture.records.size(), 2u);
    // The id, V, TEXT with its length (2 + 200), and the bare lengths of the two fields without
    // room: 212 bytes. The last length is therefore at 210, the end of the record.
    EXPECT_EQ(all->GetEventRecordSize(), 2u + 4 + 202 + 2 + 2);
    EXPECT_EQ(capture.at<uint16_t>(6, 1), 200u);
    EXPECT_EQ(capture.at<uint16_t>(208, 1), 0u);
    EXPECT_EQ(capture.at<uint16_t>(210, 1), 0u);
    source.EndTrace();
}

TEST(TraceEventSource, ClassesAreSharedPerMaskWithProcessWideIds)
{
    BusSource a, b;
    EventClass* first = a.CreateEventClass(1);
    EventClass* second = b.CreateEventClass(1);
    // Ids come from one counter shared by the sources, so the classes of a and b get consecutive
    // ids even though their masks are equal. The cast makes the expected id wrap from 65535 to 0
    // as the 16-bit id does.
    EXPECT_EQ(second->GetId(), uint16_t(first->GetId() + 1));
    EXPECT_EQ(a.CreateEventClass(1), first);
    EXPECT_EQ(first->GetSource(), &a);
}

struct WatchedSource : BusSource
{
    // Const in the base class, hence the mutable list.
    void activeStateChanged(bool active) const override { changes.push_back(active); }
    mutable std::vector<bool> changes;
};

TEST(TraceEventSource, ConsumersMakeTheSourceActive)
{
    WatchedSource source;
    // Starts as true to prove that AddActivationFlag writes the current state at once and does not
    // wait for the next change.
    bool mirror = true;
    source.AddActivationFlag(&mirror);
    EXPECT_FALSE(mirror);
    EventClass* eventClass = source.CreateEventClass(1);
    EXPECT_FALSE(source.isActive());

    Capture capture;
    eventClass->RegisterCallback(&Capture::callback, &capture);
    EXPECT_TRUE(source.isActive());
    EXPECT_TRUE(mirror);
    EXPECT_EQ(eventClass->UnregisterCallback(&Capture::callback, &capture), 0u);
    // 0 means the callback was removed, 3 that it was not registered.
    EXPECT_EQ(eventClass->UnregisterCallback(&Capture::callback, &capture), 3u);
    EXPECT_FALSE(source.isActive());
    EXPECT_FALSE(mirror);
    // One notification for each real change. Making the class and the failed second removal caused
    // none.
    EXPECT_EQ(source.changes, std::vector<bool>({true, false}));

    uint64_t count64 = 0;
    uint32_t count32 = 0;
    // Counters alone, with no callback left, are enough to make the source active, and each is
    // counted up in its own width.
    source.RegisterCounter(&count64);
    source.RegisterCounter(&count32);
    source.fireEvent(uint64_t(1), false, 0u);
    source.fireEvent(uint64_t(1), false, 0u);
    EXPECT_EQ(count64, 2u);
    EXPECT_EQ(count32, 2u);
    EXPECT_EQ(source.getMasterEventCounterValue(), 2u);
    EXPECT_EQ(source.UnregisterCounter(&count64), 0u);
    EXPECT_EQ(source.UnregisterCounter(&count64), 3u);
    source.UnregisterCounter(&count32);
    EXPECT_FALSE(source.isActive());
    // An event fired while the source is inactive is not counted either, so the master count stays
    // at 2.
    source.fireEvent(uint64_t(1), false, 0u);
    EXPECT_EQ(source.getMasterEventCounterValue(), 2u);
}

TEST(TraceEventSource, CallbackRemovingItselfDuringDeliveryIsNotCalledAgain)
{
    BusSource source;
    EventClass* eventClass = source.CreateEventClass(1);
    Capture once, other;
    // Shortens the list while it is being walked. The callback registered after this one must
    // still get the event, which is why other ends up with two records and once with one.
    once.hook = [&] {
        eventClass->UnregisterCallback(&Capture::callback, &once);
        // Recomputed at once; the other callback keeps the source active.
        EXPECT_TRUE(source.isActive());
    };
    eventClass->RegisterCallback(&Capture::callback, &once);
    eventClass->RegisterCallback(&Capture::callback, &other);
    source.fireEvent(uint64_t(1), false, 0u);
    source.fireEvent(uint64_t(2), false, 0u);
    EXPECT_EQ(once.records.size(), 1u);
    EXPECT_EQ(other.records.size(), 2u);

    // The last consumer leaving during delivery makes the source inactive at once.
    other.hook = [&] {
        eventClass->UnregisterCallback(&Capture::callback, &other);
        EXPECT_FALSE(source.isActive());
    };
    source.fireEvent(uint64_t(3), false, 0u);
    source.fireEvent(uint64_t(4), false, 0u);
    // The third event is copied before the hook leaves; the fourth finds no consumer.
    EXPECT_EQ(other.records.size(), 3u);
}

// A class's only callback changes the class's list while the event is delivered to it:
// it leaves and another takes its place, a second one joins, or it leaves and comes back.
// Whoever is listed when the event has been delivered gets the next one, once.
TEST(TraceEventSource, TheOnlyCallbackChangingItsListGivesTheNextEventToThoseListedThen)
{
    struct Case
    {
        const char* name;
        bool leaves;
        bool otherJoins;
        bool returns;
        size_t onlyRecords, otherRecords;  // after two events
    };
    // Replaced: the newcomer gets only the second event. Joined: both get the second. Left and
    // came back: the callback must not run twice for the first event, so it has two records and
    // not three.
    const Case cases[] = {
        {"replaced", true, true, false, 1, 1},
        {"joined", false, true, false, 2, 1},
        {"left and came back", true, false, true, 2, 0},
    };
    for (const Case& test : cases) {
        BusSource source;
        EventClass* eventClass = source.CreateEventClass(1);
        Capture only, other;
        only.hook = [&] {
            // Restricts the change to the first event; otherwise the second one would alter the
            // list again.
            if (only.records.size() != 1)
                return;
            if (test.leaves)
                eventClass->UnregisterCallback(&Capture::callback, &only);
            if (test.otherJoins)
                eventClass->RegisterCallback(&Capture::callback, &other);
            if (test.returns)
                eventClass->RegisterCallback(&Capture::callback, &only);
        };
        eventClass->RegisterCallback(&Capture::callback, &only);
        source.fireEvent(uint64_t(1), false, 0u);
        source.fireEvent(uint64_t(2), false, 0u);
        EXPECT_EQ(only.records.size(), test.onlyRecords) << test.name;
        EXPECT_EQ(other.records.size(), test.otherRecords) << test.name;
        if (test.otherRecords) {
            // Proves that the newcomer's first record is the second event, whose address is 2, and
            // not a late copy of the first.
            EXPECT_EQ(other.at<uint64_t>(2), 2u) << test.name;
        }
        source.EndTrace();
    }
}

// The one class with a callback gives another class of the source its first callback while
// it is delivered to: a class after it in creation order gets that event too, one before
// it the next; then both get each event, in creation order, with its own fields.
TEST(TraceEventSource, AClassGivenACallbackDuringTheDeliveryToTheOnlyOneGetsTheEventsAfterItsPlace)
{
    struct Case
    {
        bool laterClassJoins;
        size_t joinerRecords;  // after the two events
    };
    for (const Case& test : {Case{true, 2}, Case{false, 1}}) {
        BusSource source;
        // Creation order is fixed here and only the roles swap below, so the joiner lies after the
        // sole class in one run and before it in the other.
        EventClass* first = source.CreateEventClass(0b111);
        EventClass* second = source.CreateEventClass(0b101);
        EventClass* sole = test.laterClassJoins ? first : second;
        EventClass* joiner = test.laterClassJoins ? second : first;
        Capture soleRecords, joinerRecords;
        // Separate captures cannot show how the deliveries were interleaved, so both hooks write
        // their class into this one list.
        std::vector<const EventClass*> order;
        soleRecords.hook = [&] {
            order.push_back(sole);
            if (soleRecords.records.size() == 1)
                joiner->RegisterCallback(&Capture::callback, &joinerRecords);
        };
        joinerRecords.hook = [&] { order.push_back(joiner); };
        sole->RegisterCallback(&Capture::callback, &soleRecords);
        source.fireEvent(uint64_t(0x10), true, 5u);
        source.fireEvent(uint64_t(0x20), false, 6u);
        // Must stop here on a wrong count, because the indexes below use size() - 1, which wraps
        // around for an empty list.
        ASSERT_EQ(soleRecords.records.size(), 2u) << test.laterClassJoins;
        ASSERT_EQ(joinerRecords.records.size(), test.joinerRecords) << test.laterClassJoins;
        const std::vector<const EventClass*> expected =
            test.laterClassJoins ? std::vector<const EventClass*>{first, second, first, second}
                                 : std::vector<const EventClass*>{second, first, second};
        EXPECT_EQ(order, expected) << test.laterClassJoins;
        // Sorted by class and not by role, since the layout goes with the class: DATA is at 11 in
        // the first and at 10 in the second.
        const Capture& ofFirst = test.laterClassJoins ? soleRecords : joinerRecords;
        const Capture& ofSecond = test.laterClassJoins ? joinerRecords : soleRecords;
        EXPECT_EQ(ofFirst.at<uint16_t>(0), first->GetId());
        EXPECT_EQ(ofFirst.at<uint64_t>(2, ofFirst.records.size() - 1), 0x20u);
        EXPECT_EQ(ofFirst.at<uint32_t>(11, ofFirst.records.size() - 1), 6u);
        EXPECT_EQ(ofSecond.at<uint16_t>(0), second->GetId());
        EXPECT_EQ(ofSecond.at<uint64_t>(2, ofSecond.records.size() - 1), 0x20u);
        EXPECT_EQ(ofSecond.at<uint32_t>(10, ofSecond.records.size() - 1), 6u);
        source.EndTrace();
    }
}

TEST(TraceEventSource, EndTraceDuringDeliveryLeavesTheSourceInactive)
{
    BusSource source;
    EventClass* eventClass = source.CreateEventClass(1);
    Capture first, second;
    uint64_t counter = 0;
    // Drops every consumer in the middle of the walk. The second callback gets nothing, not even
    // the event in progress, and no later step may mark the source active again.
    first.hook = [&] { source.EndTrace(); };
    eventClass->RegisterCallback(&Capture::callback, &first);
    eventClass->RegisterCallback(&Capture::callback, &second);
    source.RegisterCounter(&counter);
    source.fireEvent(uint64_t(1), false, 0u);
    EXPECT_EQ(second.records.size(), 0u);
    EXPECT_FALSE(source.isActive());
    source.fireEvent(uint64_t(1), false, 0u);
    EXPECT_EQ(first.records.size(), 1u);
    // The event in progress was counted; the one after EndTrace was not.
    EXPECT_EQ(counter, 1u);
    // 3 shows that EndTrace had already taken the callback off the list.
    EXPECT_EQ(eventClass->UnregisterCallback(&Capture::callback, &first), 3u);
}

struct HitCounter : fab::EventCounter
{
    using EventCounter::EventCounter;
    // Called by the source's counting when the 32-bit value wraps to 0.
    void onHitZero() override { ++hits; }
    int hits = 0;
};

TEST(TraceEventSource, EventCountersFireAtTheirConfiguredCounts)
{
    BusSource source;
    // Registered first although it is the later of the two to wrap, so the order of registration
    // and the order of hits differ.
    HitCounter far(0xFFFFFFFBu, 0xFFFFFFFBu, nullptr, true);  // reads 2^32 - 5
    HitCounter near(0xFFFFFFFDu, 0xFFFFFFFDu, nullptr, true);  // reads 2^32 - 3
    source.RegisterEventCounter(&far);
    source.RegisterEventCounter(&near);
    EXPECT_TRUE(source.isActive());
    EXPECT_EQ(near.getValue(), 0xFFFFFFFDu);
    // Three events take near from 2^32 - 3 to 0 and far only to 2^32 - 2. Two more bring far to 0
    // and near to 2, with no second hit for near.
    for (int i = 0; i < 3; ++i)
        source.fireEvent(uint64_t(0), false, 0u);
    EXPECT_EQ(near.hits, 1);
    EXPECT_EQ(far.hits, 0);
    EXPECT_EQ(near.getValue(), 0u);
    for (int i = 0; i < 2; ++i)
        source.fireEvent(uint64_t(0), false, 0u);
    EXPECT_EQ(far.hits, 1);
    EXPECT_EQ(near.hits, 1);

    // Unregistering freezes the value.
    source.UnregisterEventCounter(&near);
    // far keeps the source active, so this event is really counted and would have made near read 3
    // had it stayed registered.
    source.fireEvent(uint64_t(0), false, 0u);
    EXPECT_EQ(near.getValue(), 2u);
    EXPECT_EQ(near.getSource(), nullptr);
}

TEST(TraceEventSource, CounterRemovedInItsOwnHitIsDetached)
{
    BusSource source;
    HitCounter counter(2, 2, nullptr, true);
    // The hit stops the counting: the counter leaves its source from onHitZero.
    struct Leaving : HitCounter
    {
        using HitCounter::HitCounter;
        void onHitZero() override
        {
            ++hits;
            // Removes the counter from the list that is being walked at this moment. getSource()
            // gives null once this call is done.
            getSource()->UnregisterEventCounter(this);
        }
    } leaving(1, 0xFFFFFFFFu, nullptr, true);
    // Registered ahead of the other counter so that its removal happens before that one is
    // reached. The other must still count this event: it starts at 2 and reads 4 after two events.
    source.RegisterEventCounter(&leaving);
    source.RegisterEventCounter(&counter);
    source.fireEvent(uint64_t(0), false, 0u);
    EXPECT_EQ(leaving.hits, 1);
    EXPECT_EQ(leaving.getSource(), nullptr);
    source.fireEvent(uint64_t(0), false, 0u);
    EXPECT_EQ(counter.hits, 0);
    EXPECT_EQ(counter.getValue(), 4u);
}

struct DumpOnlySource : EventSourceBase
{
    // With this flag set, classes can still be made, but registering, unregistering and dumping
    // all return 1 and the source stays inactive.
    DumpOnlySource() : EventSourceBase("State", "") { dumpOnly_ = true; }
};

TEST(TraceEventSource, DumpOnlySourceRefusesCallbacks)
{
    DumpOnlySource source;
    EventClass* eventClass = source.CreateEventClass(0);
    Capture capture;
    EXPECT_EQ(eventClass->RegisterCallback(&Capture::callback, &capture), 1u);
    EXPECT_EQ(eventClass->UnregisterCallback(&Capture::callback, &capture), 1u);
    EXPECT_EQ(eventClass->DumpState(&Capture::callback, &capture), 1u);
    EXPECT_FALSE(source.isActive());
}

TEST(TraceEventSource, FieldsKeepUniqueSortedConstants)
{
    EventSourceBase source("Enum", "");
    source.AddField("MODE", "", EventFieldType::FT_ENUM, 4, 0);
    EXPECT_TRUE(source.AddEnumConstant(0, 2, "TWO"));
    // Added after the larger value on purpose: index 0 must then hold "ONE", as constants are
    // sorted by value and not by insertion.
    EXPECT_TRUE(source.AddEnumConstant(0, 1, "ONE"));
    EXPECT_FALSE(source.AddEnumConstant(0, 2, "AGAIN"));
    EXPECT_FALSE(source.AddEnumConstant(1, 3, "NO_FIELD"));
    const EventFieldType* field = source.GetField("MODE");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetNumOfEnumConstants(), 2u);
    EXPECT_STREQ(field->GetEnumConstant(0).second, "ONE");
    // An index past the end gives an entry with a null name.
    EXPECT_EQ(field->GetEnumConstant(5).second, nullptr);
    EXPECT_STREQ(field->LookupEnum(2), "TWO");
    EXPECT_TRUE(source.RenameEnumConstant(0, 2, "DEUX"));
    EXPECT_STREQ(field->LookupEnum(2), "DEUX");
    EXPECT_TRUE(source.RemoveEnumConstant(0, 1));
    EXPECT_FALSE(source.RemoveEnumConstant(0, 1));
    EXPECT_EQ(field->LookupEnum(1), nullptr);
    EXPECT_EQ(field->GetIndex(), 0);
    EXPECT_EQ(field->GetSource(), &source);
    EXPECT_EQ(field->GetMaxSize(), 4u);

    // The copy takes a FABEventFieldType, so the interface pointer is cast down, which relies on
    // the source creating its fields as that type. Type and constants come from the original,
    // including the renamed one; name and description are new.
    fab::FABEventFieldType copy("COPY", "", *static_cast<const fab::FABEventFieldType*>(field));
    EXPECT_EQ(copy.GetType(), EventFieldType::FT_ENUM);
    EXPECT_STREQ(copy.LookupEnum(2), "DEUX");
    // A source needs a name; null is refused by throwing from the constructor.
    EXPECT_THROW(EventSourceBase(nullptr, ""), std::logic_error);
}

}  // namespace
