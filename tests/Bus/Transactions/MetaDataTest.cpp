/*
 * Covers the metadata kept beside memory, one element for every 16 bytes, with a colour in the low
 * four bits and a dirty mark in bit 4. Transfers go to an owning store or to a record that points
 * into a store's elements, and both use the granules an access touches. Check operations decide
 * whether the data access proceeds, stops or goes downstream; transfer operations then move
 * colours or elements. The last tests look at the printed forms and at the trace events a store
 * emits.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "Framework/Bus/Transactions/MetaData.h"
#include "Framework/Bus/Transactions/Payload.h"
#include "Framework/Components/Trace/FABComponentTrace.h"

namespace {

using namespace pv::MetaData;

// Takes the raw byte, so a test can also set the dirty mark and the bits above it: 0x13 is colour
// 3 and dirty.
MetaDataElement_t element(uint8_t value)
{
    MetaDataElement_t e;
    e.value = value;
    return e;
}

TEST(MetaData, ColourAndElementTransfersOnAStore)
{
    // (initial element, operation, buffer entry, element after, entry read back)
    enum Kind
    {
        WriteColour,
        DebugWriteColour,
        WriteElement,
        DebugWriteElement,
        ReadCrossing
    };
    // A colour write replaces the low four bits, sets bit 4 and keeps the upper three, so 0xA0
    // becomes 0xBF. An element write replaces the whole byte. The debug forms change the low four
    // bits alone, so 0xB5 with 0xF3 becomes 0xB3. A crossing read hands out 0x13 without its dirty
    // mark and leaves the store as it was.
    const struct
    {
        uint8_t stored;
        Kind kind;
        uint8_t entry;
        uint8_t after;
    } cases[] = {{0xA0, WriteColour, 0x1F, 0xBF},       {0x00, DebugWriteColour, 0x1F, 0x0F},
                 {0xA0, WriteElement, 0x13, 0x13},      {0xB5, DebugWriteElement, 0xF3, 0xB3},
                 {0x13, ReadCrossing, 0x00, 0x13}};
    for (const auto& c : cases) {
        MetaDataDynamicArray_t store(0x10, 0x1000, element(c.stored));
        colour_t colour = c.entry;
        MetaDataElement_t entry = element(c.entry);
        switch (c.kind) {
        case WriteColour: EXPECT_TRUE(store.write(0x1000, &colour, 0, 4)); break;
        case DebugWriteColour: EXPECT_TRUE(store.debug_write(0x1000, &colour, 0, 4)); break;
        case WriteElement: EXPECT_TRUE(store.write(0x1000, &entry, 0, 4)); break;
        case DebugWriteElement: EXPECT_TRUE(store.debug_write(0x1000, &entry, 0, 4)); break;
        case ReadCrossing:
            EXPECT_TRUE(store.read_crossing_boundary(0x1000, &entry, 0, 4));
            EXPECT_EQ(entry.value, 0x03);
            break;
        }
        EXPECT_EQ(store.elements[0].value, c.after) << c.kind;
    }
}

TEST(MetaData, CrossingBoundaryWritesOnlyWhenAnEntryIsDirty)
{
    MetaDataDynamicArray_t store(0x20, 0x1000, element(0));
    const MetaDataElement_t clean[] = {element(0x03), element(0x04)};
    EXPECT_TRUE(store.write_crossing_boundary(0x1000, clean, 0, 0x20));
    EXPECT_EQ(store.elements[0].value, 0);
    const MetaDataElement_t oneDirty[] = {element(0x03), element(0x14)};
    // One dirty entry makes the whole transfer take place, the clean entry included. That entry is
    // stored as dirty too: 0x03 becomes 0x13.
    EXPECT_TRUE(store.write_crossing_boundary(0x1000, oneDirty, 0, 0x20));
    EXPECT_EQ(store.elements[0].value, 0x13);
    EXPECT_EQ(store.elements[1].value, 0x14);
}

TEST(MetaData, TransfersUseTheGranulesTheyTouch)
{
    // Element i describes the 16 bytes at 0xF00 + 16 * i and holds colour i modulo 16. Address
    // 0x1000 is therefore element 0x10 with colour 0.
    MetaDataDynamicArray_t store(0x200, 0xF00, element(0));
    for (uint64_t i = 0; i < 0x20; ++i)
        store.elements[i].value = uint8_t(i & 0xF);
    colour_t colours[8] = {};
    // 32 bytes at 0x1008 touch 0x1000, 0x1010 and 0x1020.
    EXPECT_TRUE(store.read(0x1008, colours, 0, 32));
    // The last byte is 0x1027, so three entries are filled and the fourth keeps its zero.
    EXPECT_EQ(std::vector<colour_t>(colours, colours + 4), (std::vector<colour_t>{0, 1, 2, 0}));
    // Offset 0x18 at 0x1010: the transfer started at 0xFF8, entries from index 2 on.
    std::fill(std::begin(colours), std::end(colours), 0xEE);
    EXPECT_TRUE(store.read(0x1010, colours, 0x18, 16));
    // 0xFF8 lies in the granule at 0xFF0, which is index 0, so 0x1010 is index 2. The filler 0xEE
    // shows that the neighbouring entries are not touched.
    EXPECT_EQ(std::vector<colour_t>(colours, colours + 4), (std::vector<colour_t>{0xEE, 0xEE, 1, 0xEE}));
}

TEST(MetaData, AccessesOutsideTheStoreAreRefused)
{
    MetaDataDynamicArray_t store(0x40, 0x1000, element(0x05));
    colour_t colours[8] = {};
    // The store ends at 0x103F. The cases start below it, run one byte over, start just after it,
    // use a size whose sum with the address would wrap around, and give an offset larger than the
    // address.
    const struct
    {
        uint64_t address, offset, size;
    } outside[] = {{0xFF0, 0, 16}, {0x1030, 0, 17}, {0x1040, 0, 1}, {0x1000, 0, ~uint64_t(0)}, {0x1000, 0x1001, 1}};
    for (const auto& c : outside) {
        EXPECT_FALSE(store.read(c.address, colours, c.offset, c.size)) << std::hex << c.address;
        EXPECT_FALSE(store.write(c.address, colours, c.offset, c.size)) << std::hex << c.address;
    }
    // The refused access at 0x1030 begins inside the store, on element 3. Its old colour shows
    // that a refusal writes nothing, not even the part that would fit.
    EXPECT_EQ(store.elements[3].value, 0x05);
    MetaDataDynamicArray_t empty(0, 0x1000, element(0));
    // An empty store has its base above its end, so no address lies inside it. A transfer of zero
    // bytes still succeeds there.
    EXPECT_EQ(empty.base, 1u);
    EXPECT_EQ(empty.end, 0u);
    EXPECT_EQ(empty.elements, nullptr);
    EXPECT_FALSE(empty.read(0x1000, colours, 0, 1));
    EXPECT_TRUE(empty.read(0x1000, colours, 0, 0));
}

TEST(MetaData, DynamicArraysCopyTheirElements)
{
    MetaDataDynamicArray_t store(0x40, 0x1000, element(0x07));
    EXPECT_EQ(store.base, 0x1000u);
    EXPECT_EQ(store.end, 0x103Fu);
    MetaDataDynamicArray_t copy(store);
    // The copy has elements of its own, so changing it leaves the source alone. A move hands the
    // array over and nulls the source pointer, which keeps a single owner.
    copy.elements[0].value = 1;
    EXPECT_EQ(store.elements[0].value, 0x07);
    EXPECT_EQ(copy.elements[3].value, 0x07);
    MetaDataDynamicArray_t moved(0, 0, element(0));
    moved = std::move(copy);
    EXPECT_EQ(moved.elements[0].value, 1);
    EXPECT_EQ(copy.elements, nullptr);
}

TEST(MetaData, RecordsNarrowAndMoveWithTheirElements)
{
    MetaDataElement_t elements[0x100] = {};
    // raw belongs to the granule that contains start, here 0x1000, although start is 0x1008. So
    // 0x1010 is one element on, and 0x1000 itself is refused because it comes before start.
    MetaDataDMI_t record{elements, 0x1008, 0x10FF, 3};
    EXPECT_EQ(record.get_raw_dmi_at_address(0x1010), elements + 1);
    EXPECT_EQ(record.get_raw_dmi_at_address(0x1000), nullptr);
    const MetaDataDMI_t narrowed = record.get_dmi_for_range({0x1010, 0x101F});
    EXPECT_EQ(narrowed.raw, elements + 1);
    EXPECT_EQ(narrowed.get_raw_dmi_at_address(0x1010), elements + 1);

    MetaDataDMI_t page{elements, 0x2000, 0x2FFF, 3};
    // Carries the record back from the target side of a window to the master side. The two ranges
    // match in full here, so the elements pointer does not move.
    page.unmap_address_range({0x8000, 0x8FFF, 0x2000, 0x2FFF});
    EXPECT_EQ(page.start, 0x8000u);
    EXPECT_EQ(page.end, 0x8FFFu);
    EXPECT_EQ(page.raw, elements);
    MetaDataDMI_t shifted{elements, 0x2000, 0x2FFF, 3};
    // The record and the target window share 0x2800 to 0x2FFF. That is 0x800 bytes, giving 0x8000
    // to 0x87FF for the master, and the pointer skips 0x800 / 16 = 0x80 elements.
    shifted.unmap_address_range({0x8000, 0x8FFF, 0x2800, 0x37FF});
    EXPECT_EQ(shifted.start, 0x8000u);
    EXPECT_EQ(shifted.end, 0x87FFu);
    EXPECT_EQ(shifted.raw, elements + 0x80);
    // Missing the window leaves the empty range, whatever the translation.
    MetaDataDMI_t missed{elements, 0x2000, 0x2FFF, 3};
    missed.unmap_address_range({0x0, 0xFFF, 0x1, 0x1000});
    EXPECT_TRUE(missed.empty());
    EXPECT_EQ(missed.start, 1u);

    colour_t colour = 9;
    EXPECT_TRUE(record.write(0x1010, &colour, 0, 1));
    // A write through a record follows the same rule as one on a store: colour 9 is stored with
    // the dirty mark.
    EXPECT_EQ(elements[1].value, 0x19);
    // 0x1100 is the first address after the record's end.
    EXPECT_FALSE(record.write(0x1100, &colour, 0, 1));
    record.invalidate();
    EXPECT_FALSE(record.isValid());
    EXPECT_FALSE(record.read(0x1010, &colour, 0, 1));
}

// The store has 16 elements of colour 3, so any other colour in a check is a mismatch. The payload
// is described as single-byte beats, which makes the beat count equal to the number of bytes.
struct Checks : ::testing::Test
{
    MetaDataDynamicArray_t store{0x100, 0x1000, element(0x03)};
    pv::Payload payload;

    MetaDataStorageOpArguments_t arguments(uint64_t address, uint32_t bytes)
    {
        payload.widthCode = 0;
        payload.beatCount = bytes;
        return makeMetaDataStorageArgs(address, nullptr, &payload, &store);
    }
};

TEST_F(Checks, WeakCheckReportsButNeverStops)
{
    // 32 bytes from 0x1008 touch three granules, so three colours are needed; the middle one does
    // not match.
    const colour_t wrong[] = {3, 4, 3};
    auto weak = makeWeakCheckColourOp(wrong);
    auto args = arguments(0x1008, 32);
    EXPECT_EQ(weak.check_permission_on_storage(args), DO_DATA_ACCESS);
    EXPECT_EQ(weak.getResult(), FAILURE);
    const colour_t right[] = {3, 3, 3};
    weak.colours = right;
    EXPECT_EQ(weak.check_permission_on_storage(args), DO_DATA_ACCESS);
    // The result accumulates over the life of the operation, so a new operation is needed to see a
    // success again.
    EXPECT_EQ(weak.getResult(), FAILURE);  // an earlier failure stays

    auto fresh = makeWeakCheckColourOp(right);
    EXPECT_EQ(fresh.check_permission_on_storage(args), DO_DATA_ACCESS);
    EXPECT_EQ(fresh.getResult(), SUCCESS);
}

TEST_F(Checks, StrongCheckAbortsAndMarksTheBytesOfMismatchingGranules)
{
    const colour_t colours[] = {3, 4, 3};
    unsigned char status[32] = {};
    auto strong = makeStrongCheckColourOp(colours, status);
    auto args = arguments(0x1008, 32);
    EXPECT_EQ(strong.check_permission_on_storage(args), ABORT_DATA_ACCESS);
    EXPECT_EQ(strong.getResult(), FAILURE);
    // Bytes 0 to 7 belong to granule 0x1000, 8 to 23 to 0x1010 and 24 to 31 to 0x1020. The status
    // is set to 2 for the mismatching middle granule and left at 0 elsewhere.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(status[i], (i >= 8 && i <= 23) ? 2 : 0) << i;
}

TEST_F(Checks, RecordsWithoutReadRightSendTheCheckDownstream)
{
    const colour_t colours[] = {4};
    auto strong = makeStrongCheckColourOp(colours, nullptr);
    MetaDataDMI_t record = store.get_dmi();
    // With access 2 the record gives no right to read the colours, so they cannot be compared. The
    // colour is wrong on purpose: UNUSED shows that no comparison was made.
    record.access = 2;
    MetaDataDMIOpArguments_t args{&record, 0x1000, 0, 16};
    EXPECT_EQ(strong.check_permission_on_dmi(args), DO_DOWNSTREAM_BUS_ACCESS);
    EXPECT_EQ(strong.getResult(), UNUSED);
    record.access = 3;
    EXPECT_EQ(strong.check_permission_on_dmi(args), ABORT_DATA_ACCESS);
    args.address = 0x2000;  // outside the record
    EXPECT_EQ(strong.check_permission_on_dmi(args), DO_DOWNSTREAM_BUS_ACCESS);
}

TEST_F(Checks, TransferOperationsWorkOnTheStoreOrRecord)
{
    colour_t colours[2] = {7, 8};
    auto set = makeSetColourOp(colours);
    auto args = arguments(0x1000, 32);
    EXPECT_EQ(set.do_operation_on_storage(args, pv::Tx_Result::OK), pv::Tx_Result(pv::Tx_Result::OK));
    EXPECT_EQ(set.getResult(), SUCCESS);
    EXPECT_EQ(store.elements[1].value, 0x18);

    colour_t read[2] = {};
    auto get = makeGetColourOp(read);
    // The record points at the store's own elements, so this read sees the colours written just
    // above.
    MetaDataDMI_t record = store.get_dmi();
    MetaDataDMIOpArguments_t recordArgs{&record, 0x1000, 0, 32};
    EXPECT_EQ(get.check_permission_on_dmi(recordArgs), DO_DATA_ACCESS);
    get.do_operation_on_dmi(recordArgs, pv::Tx_Result::OK);
    EXPECT_EQ(read[1], 8);

    auto debugSet = makeDebugSetColourOp(colours);
    // The debug write is sent downstream even though the same record was good enough for the read.
    EXPECT_EQ(debugSet.check_permission_on_dmi(recordArgs), DO_DOWNSTREAM_BUS_ACCESS);

    auto acquire = makeAcquireMetaDataDMIOp();
    acquire.do_operation_on_storage(args, pv::Tx_Result::OK);
    EXPECT_EQ(payload.metaDataDMI.raw, store.elements);
    // The acquired record covers the whole store, up to 0x1000 + 0x100 - 1, although the access
    // itself is 32 bytes long.
    EXPECT_EQ(payload.metaDataDMI.end, 0x10FFu);
}

TEST(MetaData, EnumerationsPrintAndCombine)
{
    std::ostringstream os;
    os << DO_DOWNSTREAM_BUS_ACCESS << "," << MetaDataAction_t(7) << "," << SUCCESS << "," << MetaDataOpResult_t(-1);
    // An action without a name prints nothing, which leaves two commas side by side. In the
    // combinations below, an abort wins over going downstream and a failure over a success.
    EXPECT_EQ(os.str(), "DO_DOWNSTREAM_BUS_ACCESS,,SUCCESS,ERROR");
    EXPECT_EQ(combine_op_action(ABORT_DATA_ACCESS, DO_DOWNSTREAM_BUS_ACCESS), ABORT_DATA_ACCESS);
    EXPECT_EQ(combine_op_result(FAILURE, SUCCESS), FAILURE);
}

TEST(MetaData, DataAndMetadataRangePrintsEveryByteWithItsGranule)
{
    const uint8_t data[] = {0xAB, 0x01};
    const MetaDataElement_t metadata[] = {element(0x15)};
    data_metadata_pointer_base_t<true> range;
    range.data = data;
    range.metadata = metadata;
    range.begin = 0x1008;
    range.end = 0x1009;
    std::ostringstream os;
    os << std::hex << std::uppercase << range << 10;
    // The end address is inclusive, so two bytes are printed. Both lie in one granule, so its
    // element appears twice, as colour 5 with D for dirty. The final 10 prints as A because the
    // range restores the stream's hexadecimal and upper-case settings.
    EXPECT_EQ(os.str(), "begin address: 0x0000000000001008\n(data:0x ab 01,\nmetadata:0x 5-D 5-D)A");
    data_metadata_pointer_base_t<false> none;
    std::ostringstream empty;
    empty << none;
    EXPECT_EQ(empty.str(), "begin address: 0x0000000000000001\n(data:0xnull)");
}

// Copies the record's bytes into the vector passed at registration, so the test can inspect them
// after the callback has returned.
void capture(void* user, const ZIVO::v1::EventClass* eventClass, const ZIVO::v1::EventRecord* record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(bytes, bytes + eventClass->GetEventRecordSize());
}

TEST(MetaData, StoresReportTheirTransfers)
{
    fab::ComponentTrace componentTrace("Memory", "1.0");
    MetaDataMemoryTrace_t trace;
    trace.init_trace(&componentTrace);
    ZIVO::v1::TraceSource* reads = componentTrace.GetTraceSource("READ_METADATA");
    ZIVO::v1::TraceSource* writes = componentTrace.GetTraceSource("WRITE_METADATA");
    ASSERT_NE(reads, nullptr);
    ASSERT_NE(writes, nullptr);
    EXPECT_STREQ(reads->GetDescription(), "Read metadata from end-point storage");
    EXPECT_STREQ(writes->GetField(1)->GetName(), "WRITE_OFFSET_IN_ADDRESS");
    EXPECT_EQ(writes->GetField(3)->GetMaxSize(), 256);

    std::vector<std::vector<uint8_t>> readRecords, writeRecords;
    ZIVO::v1::EventClass* readClass = reads->CreateEventClass(0xF);
    readClass->RegisterCallback(&capture, &readRecords);
    ZIVO::v1::EventClass* writeClass = writes->CreateEventClass(0xF);
    writeClass->RegisterCallback(&capture, &writeRecords);

    MetaDataDynamicArray_t store(0x40, 0x1000, element(0x02));
    store.init_trace(&trace);
    colour_t colours[4] = {};
    MetaDataElement_t entries[4] = {};
    store.read(0x1010, colours, 0, 0x20);
    store.read(0x1010, colours, 0, 0);
    store.write(0x1000, entries, 0, 0);  // an empty element write reports nothing
    store.write_crossing_boundary(0x1000, entries, 0, 0x10);  // nothing dirty: nothing written
    store.write(0x1000, colours, 0, 0x10);
    // Both reads are reported, the empty one included. Of the three writes, the colour write alone
    // produces a record.
    EXPECT_EQ(readRecords.size(), 2u);
    EXPECT_EQ(writeRecords.size(), 1u);
    uint64_t address = 0;
    // Copied bytewise because the field's offset in a byte vector need not be aligned for a 64-bit
    // value.
    std::memcpy(&address, &readRecords[0][readClass->GetValueOffset(0)], 8);
    EXPECT_EQ(address, 0x1010u);
    EXPECT_EQ(readRecords[0][readClass->GetValueOffset(3)], 0x02);
    // The vectors are destroyed before the trace objects, so the callbacks that point at them are
    // removed first, with the same function and user pointer as at registration.
    readClass->UnregisterCallback(&capture, &readRecords);
    writeClass->UnregisterCallback(&capture, &writeRecords);
    reads->EndTrace();
    writes->EndTrace();
}

}  // namespace
