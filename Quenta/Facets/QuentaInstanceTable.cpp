#include "Quenta/Facets/QuentaInstanceTable.h"

#include "Quenta/Instance/QuentaFunctionDecoder.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace quenta {
namespace r0main {

namespace {

const QuentaFunctionRow<QuentaInstanceTable> tableFunctions[] = {
    {"table_getList", &QuentaInstanceTable::impl_table_getList},
    {"table_read", &QuentaInstanceTable::impl_table_read},
    {"table_write", &QuentaInstanceTable::impl_table_write},
};

}  // namespace

QuentaInstanceTable::QuentaInstanceTable(QuentaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

void QuentaInstanceTable::attachTo(QuentaInstance* instance)
{
    instance_ = instance;
    instance->getFunctionDecoder().registerFunctions(this, tableFunctions, "QuentaInstanceTable");
}

TableInfo* QuentaInstanceTable::addTableInfo(const std::string& name)
{
    tables_.push_back({TableInfo(), defaultRead_, defaultWrite_});
    TableInfo& info = tables_.back().info;
    info.name = name;
    info.tableId = tables_.size() - 1;
    return &info;
}

void QuentaInstanceTable::answer(QuentaReceivedRequest& request)
{
    sendQuentaResponse(instance_->getSendingInterface(), request);
}

const QuentaInstanceTable::TableInfoAndAccess& QuentaInstanceTable::tableOf(QuentaReceivedRequest& request) const
{
    uint64_t tableId = 0;
    request.getArg("tableId", tableId);
    if (tableId >= tables_.size())
        throw QuentaErrorExceptionString(E_unknown_table_id, "Unknown table id.", "");
    return tables_[tableId];
}

void QuentaInstanceTable::impl_table_getList(QuentaReceivedRequest& request)
{
    {
        QuentaU64JsonWriter::Array list(&request.startOkResponse());
        for (const TableInfoAndAccess& table : tables_)
            list.element(table.info);
    }
    answer(request);
}

void QuentaInstanceTable::impl_table_read(QuentaReceivedRequest& request)
{
    const TableInfoAndAccess& table = tableOf(request);
    uint64_t index = 0, count = 1;
    request.getArg("index", index);
    request.getOptionalArg("count", count);
    TableReadResult result;
    if (count != 0) {
        if (index < table.info.minIndex)
            throw QuentaErrorExceptionString(E_index_out_of_range, "Index is smaller than minIndex.", "");
        if (index > QUENTA_UINT64_MAX - count)
            throw QuentaErrorExceptionString(E_index_out_of_range, "Index plus count is overflowed.", "");
        if (index + count - 1 > table.info.maxIndex)
            throw QuentaErrorExceptionString(E_index_out_of_range, "Index plus count is larger than maxIndex.", "");
        const QuentaErrorCode code = table.read(table.info, index, count, result);
        if (code != E_ok)
            throw QuentaErrorExceptionString(code, "Cannot read table", "");
    }
    PersistPSH<QuentaU64JsonWriter, TableReadResult>::persist(request.startOkResponse(), result);
    answer(request);
}

void QuentaInstanceTable::impl_table_write(QuentaReceivedRequest& request)
{
    const TableInfoAndAccess& table = tableOf(request);
    std::vector<TableRecord> records;
    try {
        request.getArg("records", records);
    } catch (const QuentaErrorUnknownMember& missing) {
        // A record without "index" or "row".
        if (missing.getErrorCode() != E_unknown_member)
            throw;
        throw QuentaErrorExceptionString(E_missing_mandatory_argument, "Missing mandatory argument.", "");
    }
    TableWriteResult result;
    if (!records.empty()) {
        const QuentaErrorCode code = table.write(table.info, records, result);
        instance_->notifyStateChanged();
        if (code != E_ok)
            throw QuentaErrorExceptionString(code, "Cannot write table", "");
    }
    PersistPSH<QuentaU64JsonWriter, TableWriteResult>::persist(request.startOkResponse(), result);
    answer(request);
}

}  // namespace r0main
}  // namespace quenta
