#pragma once

// The table facet of an instance: indexed lists of records with named columns for a
// debugger to show and edit. The facet keeps only the descriptions; the owner reads and
// writes the records through the two delegates of each table. A table's id is its
// position; tables are only ever appended.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;

struct TableColumnInfo
{
    std::string name;  // the key of the column's cells in a record's row
    std::string description;
    std::string format;
    std::string type;
    uint64_t bitWidth = 0;
    std::string formatShort;
    std::string formatLong;
    std::string rwMode;
};

struct TableInfo
{
    std::string name;
    std::string description;
    uint64_t tableId = 0;
    std::vector<TableColumnInfo> columns;
    uint64_t minIndex = 0;
    uint64_t maxIndex = QUENTA_UINT64_MAX;
    std::string indexFormatHint;
    std::string formatShort;
    std::string formatLong;
};

struct TableRecord
{
    uint64_t index = 0;
    QuentaValueMap row;  // by column name; a record to write may hold only some columns
};

struct TableCellError
{
    uint64_t index = 0;
    std::string name;
    int64_t errorCode = 0;
};

struct TableReadResult
{
    std::vector<TableRecord> data;
    std::vector<TableCellError> error;
};

struct TableWriteResult
{
    std::vector<TableCellError> error;
};

class QuentaInstanceTable
{
public:
    // Appends the records index to index + count - 1 and the errors of cells it could not read.
    using ReadDelegate = QuentaDelegate<const TableInfo&, uint64_t, uint64_t, TableReadResult&>;
    // Writes the cells of each record's row and lists those it could not write.
    using WriteDelegate = QuentaDelegate<const TableInfo&, const std::vector<TableRecord>&, TableWriteResult&>;

    struct TableInfoAndAccess
    {
        TableInfo info;
        ReadDelegate read;
        WriteDelegate write;
    };

    explicit QuentaInstanceTable(QuentaInstance* instance);
    QuentaInstanceTable(const QuentaInstanceTable&) = delete;
    QuentaInstanceTable& operator=(const QuentaInstanceTable&) = delete;

    void attachTo(QuentaInstance* instance);

    // The delegates of every table added from now on.
    void setDefaultReadDelegate(ReadDelegate delegate) { defaultRead_ = delegate; }
    void setDefaultWriteDelegate(WriteDelegate delegate) { defaultWrite_ = delegate; }
    // The new table for the owner to fill in; the pointer lasts until the next add.
    TableInfo* addTableInfo(const std::string& name);

    void impl_table_getList(QuentaReceivedRequest& request);
    void impl_table_read(QuentaReceivedRequest& request);
    void impl_table_write(QuentaReceivedRequest& request);

private:
    // The table the request's "tableId" names; E_unknown_table_id otherwise.
    const TableInfoAndAccess& tableOf(QuentaReceivedRequest& request) const;
    void answer(QuentaReceivedRequest& request);

    QuentaInstance* instance_ = nullptr;
    std::vector<TableInfoAndAccess> tables_;
    ReadDelegate defaultRead_;
    WriteDelegate defaultWrite_;
};

template <>
struct QuentaRecordMembers<TableColumnInfo>
{
    static const auto& list()
    {
        using R = TableColumnInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("description", &R::description),
            quentaMandatory("type", &R::type), quentaMandatory("bitWidth", &R::bitWidth),
            quentaOptional("rwMode", &R::rwMode, ""), quentaOptional("format", &R::format, ""),
            quentaOptional("formatShort", &R::formatShort, ""), quentaOptional("formatLong", &R::formatLong, ""));
        return members;
    }
};

template <>
struct QuentaRecordMembers<TableInfo>
{
    static const auto& list()
    {
        using R = TableInfo;
        static const auto members = std::make_tuple(
            quentaMandatory("name", &R::name), quentaMandatory("description", &R::description),
            quentaMandatory("tableId", &R::tableId), quentaMandatory("columns", &R::columns),
            quentaMandatory("minIndex", &R::minIndex), quentaMandatory("maxIndex", &R::maxIndex),
            quentaOptional("indexFormatHint", &R::indexFormatHint, ""),
            quentaOptional("formatShort", &R::formatShort, ""), quentaOptional("formatLong", &R::formatLong, ""));
        return members;
    }
};

template <>
struct QuentaRecordMembers<TableRecord>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaMandatory("index", &TableRecord::index), quentaMandatory("row", &TableRecord::row));
        return members;
    }
};

template <>
struct QuentaRecordMembers<TableCellError>
{
    static const auto& list()
    {
        using R = TableCellError;
        static const auto members = std::make_tuple(quentaMandatory("index", &R::index), quentaMandatory("name", &R::name),
                                                     quentaMandatory("errorCode", &R::errorCode));
        return members;
    }
};

template <>
struct QuentaRecordMembers<TableReadResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaMandatory("data", &TableReadResult::data),
                            quentaOptional("error", &TableReadResult::error, std::vector<TableCellError>()));
        return members;
    }
};

template <>
struct QuentaRecordMembers<TableWriteResult>
{
    static const auto& list()
    {
        static const auto members =
            std::make_tuple(quentaOptional("error", &TableWriteResult::error, std::vector<TableCellError>()));
        return members;
    }
};

}  // namespace r0main
}  // namespace quenta
