/*
 * Drives the table facet of an instance through its calls table_getList, table_read and
 * table_write, and checks the JSON text or error code that comes back. The fixture binds a
 * recording owner to the first of two tables and leaves the second without delegates, so a case
 * shows either what the facet decides alone or what it passes on. The owner's call counter and
 * stored records are the shared state: they tell whether a request reached it. Tables must be
 * added before a case uses their ids, 0 and 1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InstanceRig.h"
#include "Quenta/Facets/QuentaInstanceTable.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// Records whose cell "v" is their index; writes are kept, and a write to index 99 fails.
struct TableOwner
{
    std::vector<TableRecord> written;
    // Counts reads and writes together, so a test can prove that a refused request did not get
    // here.
    int calls = 0;

    QuentaErrorCode read(const TableInfo&, uint64_t index, uint64_t count, TableReadResult& result)
    {
        ++calls;
        for (uint64_t i = index; i < index + count; ++i)
            result.data.push_back({i, {{"v", QuentaValue(i)}}});
        // One cell error goes with each successful read, so that the answer has to carry data and
        // errors side by side.
        result.error.push_back({index, "w", int64_t(E_error_reading_resource)});
        return E_ok;
    }
    QuentaErrorCode write(const TableInfo&, const std::vector<TableRecord>& records, TableWriteResult& result)
    {
        ++calls;
        written = records;
        for (const TableRecord& record : records)
            if (record.index == 99)
                return E_index_out_of_range;
        // Uses the first record, so the owner must not be called with an empty list; the facet
        // answers such writes itself.
        result.error.push_back({records[0].index, "v", int64_t(E_not_implemented)});
        return E_ok;
    }
};

struct TableFacet : TwoInstances
{
    TableOwner owner;
    QuentaInstanceTable& facet = *target->getBuilder()->getQuentaInstanceTable();

    Answer call(const std::string& method, const std::string& arguments) { return callOf(*caller, method, id, arguments); }
    // A table of records 0 to 15 served by the owner, and one without delegates.
    void addTables()
    {
        // A table keeps the default delegates in force when it is added: they are set before "TLB"
        // and cleared before "empty", which leaves the second with none.
        facet.setDefaultReadDelegate(QuentaInstanceTable::ReadDelegate::bind(&owner, &TableOwner::read));
        facet.setDefaultWriteDelegate(QuentaInstanceTable::WriteDelegate::bind(&owner, &TableOwner::write));
        TableInfo* table = facet.addTableInfo("TLB");
        table->maxIndex = 15;
        table->columns.push_back({"v", "value", "", "uint", 64, "", "", "r"});
        facet.setDefaultReadDelegate({});
        facet.setDefaultWriteDelegate({});
        // The upper bound stays at its default, 18446744073709551615, which lets the read cases
        // come near the overflow of index plus count.
        facet.addTableInfo("empty")->minIndex = 4;
    }
};

const std::string indexOutOfRange = "Index plus count is larger than maxIndex.";

}  // namespace

TEST_F(TableFacet, TheListDescribesEveryTableInIdOrder)
{
    EXPECT_EQ(call("table_getList", "{}"), (Answer{E_ok, "[]"}));
    addTables();
    EXPECT_EQ(call("table_getList", "{}"),
              (Answer{E_ok, "[{\"name\":\"TLB\",\"description\":\"\",\"tableId\":0,\"columns\":[{\"name\":\"v\","
                            "\"description\":\"value\",\"type\":\"uint\",\"bitWidth\":64,\"rwMode\":\"r\"}],"
                            "\"minIndex\":0,\"maxIndex\":15},{\"name\":\"empty\",\"description\":\"\",\"tableId\":1,"
                            "\"columns\":[],\"minIndex\":4,\"maxIndex\":18446744073709551615}]"}));
}

TEST_F(TableFacet, ReadsCheckTheTableThenTheRangeBeforeAskingTheOwner)
{
    addTables();
    // The count defaults to 1. With maxIndex 15, index 15 alone ends at 16 and passes, while count
    // 2 ends at 17 and fails. A count of 0 passes even at index 20. From 0xFFFFFFFFFFFFFFFF, count
    // 2 wraps round to 1, which has a message of its own.
    const struct
    {
        const char* arguments;
        Answer answer;
    } cases[] = {
        {"{tableId:2}", {E_unknown_table_id, "Unknown table id."}},
        {"{tableId:0}", {E_missing_mandatory_argument, "Missing mandatory argument. data={\"name\":\"index\"}"}},
        {"{tableId:0,index:15}",
         {E_ok, "{\"data\":[{\"index\":15,\"row\":{\"v\":15}}],\"error\":[{\"index\":15,\"name\":\"w\",\"errorCode\":" +
                    std::to_string(E_error_reading_resource) + "}]}"}},
        {"{tableId:0,index:15,count:2}", {E_index_out_of_range, indexOutOfRange}},
        {"{tableId:0,index:20,count:0}", {E_ok, "{\"data\":[]}"}},
        {"{tableId:1,index:3}", {E_index_out_of_range, "Index is smaller than minIndex."}},
        {"{tableId:1,index:0xFFFFFFFFFFFFFFFF,count:2}", {E_index_out_of_range, "Index plus count is overflowed."}},
        {"{tableId:1,index:0xFFFFFFFFFFFFFFFE}", {E_not_implemented, "Cannot read table"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call("table_read", c.arguments), c.answer) << c.arguments;
    // Of all the cases only the read of index 15 gets to the owner; the empty read is answered
    // without it.
    EXPECT_EQ(owner.calls, 1);
}

TEST_F(TableFacet, WritesPassTheRecordsAsReceived)
{
    addTables();
    EXPECT_EQ(call("table_write", "{tableId:0,records:[]}"), (Answer{E_ok, "{}"}));
    EXPECT_EQ(owner.calls, 0);
    // Of a cell given twice the last value counts, and the unknown member "extra" is ignored.
    EXPECT_EQ(call("table_write", "{tableId:0,records:[{index:3,row:{v:1,v:2,w:'x'},extra:0}]}"),
              (Answer{E_ok, "{\"error\":[{\"index\":3,\"name\":\"v\",\"errorCode\":" +
                                std::to_string(E_not_implemented) + "}]}"}));
    ASSERT_EQ(owner.written.size(), 1u);
    EXPECT_EQ(owner.written[0].row, (QuentaValueMap{{"v", QuentaValue(uint64_t(2))}, {"w", QuentaValue("x")}}));
    // Writes have no range check in the facet: index 99 is past maxIndex 15, yet it is the owner
    // that refuses it.
    const struct
    {
        const char* arguments;
        QuentaErrorCode code;
    } refused[] = {
        {"{tableId:5,records:[]}", E_unknown_table_id},
        {"{tableId:0}", E_missing_mandatory_argument},
        {"{tableId:0,records:[{index:3}]}", E_missing_mandatory_argument},
        {"{tableId:0,records:[{row:{}}]}", E_missing_mandatory_argument},
        {"{tableId:0,records:{}}", E_argument_type_mismatch},
        {"{tableId:0,records:[{index:3,row:[]}]}", E_argument_type_mismatch},
        {"{tableId:0,records:[{index:99,row:{}}]}", E_index_out_of_range},
        {"{tableId:1,records:[{index:4,row:{}}]}", E_not_implemented},
    };
    for (const auto& c : refused)
        EXPECT_EQ(call("table_write", c.arguments).code, c.code) << c.arguments;
    // The owner's code comes with the facet's general text, not with the range message a read
    // would give.
    EXPECT_EQ(call("table_write", "{tableId:0,records:[{index:99,row:{}}]}").text, "Cannot write table");
}
