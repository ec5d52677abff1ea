#pragma once

// The debug-server face of one component debug target: what the target describes of
// itself (target information, parameters, registers, memory) and its trace sources
// become properties, resources, memory spaces and event sources of one instance, and
// the facets' requests become calls of the target's debug interface. A component with a
// trace but no debug interface gets its properties and events only.
//
// Every delegate the adapter binds reaches it through one shared link that the adapter
// cuts when it is destroyed: an instance that outlives its adapter then answers those
// requests E_not_implemented. Simulation thread only; no locks.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Components/Trace/ZIVOTrace.h"
#include "Framework/Debug/VESK.h"
#include "Quenta/Facets/QuentaInstanceMemory.h"
#include "Quenta/Facets/QuentaInstanceResource.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {
class QuentaInstance;
}  // namespace r0main
}  // namespace quenta

namespace fab {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}  // namespace v1_scheduler
}  // namespace fab

namespace cp {
class CheckpointInterface;
}  // namespace cp

namespace fab {

class VESKQuentaAdapter
{
public:
    using ErrorCode = quenta::r0main::QuentaErrorCode;
    using ResourceInfo = quenta::r0main::ResourceInfo;
    using ReadResult = quenta::r0main::ResourceReadResult;
    using WriteValue = quenta::r0main::ResourceWriteValue;

    // `target` is the debug target, or the component trace of a traced component without
    // one; `scheduler` and `targetInfo` may be null.
    VESKQuentaAdapter(quenta::r0main::QuentaInstance* instance, vadedi::CAInterface* target,
                      v1_scheduler::SchedulerInterfaceForComponents* scheduler,
                      const vadedi::VESKTargetInfo_t* targetInfo);
    ~VESKQuentaAdapter();
    VESKQuentaAdapter(const VESKQuentaAdapter&) = delete;
    VESKQuentaAdapter& operator=(const VESKQuentaAdapter&) = delete;

    // The scheduler's C++ interface, registers, parameters, memory, checkpoints and events,
    // in that order; run before the instance's first request.
    void describe(cp::CheckpointInterface* checkpoint);
    // The properties: the target's texts, kept until the properties are first read.
    void buildProperties(const vadedi::VESKTargetInfo_t& targetInfo);
    // Those of a traced component without a debug target: its type and version, asked of
    // the trace when the properties are first read, as the answer builds the tables of
    // its component's debug interface.
    void buildTraceProperties();
    void buildParameters();
    void buildRegisters();
    void buildMemory();
    void buildEvents();
    // Binds the checkpoint handlers; `checkpoint` may be null.
    void buildCheckpoint(cp::CheckpointInterface* checkpoint);

    // Parameters; the resource's subRscId is the target's parameter id.
    ErrorCode readNumericParameter(const ResourceInfo& info, ReadResult& result);
    ErrorCode readStringParameter(const ResourceInfo& info, ReadResult& result);
    ErrorCode writeNumericParameter(const ResourceInfo& info, const WriteValue& value);
    ErrorCode writeStringParameter(const ResourceInfo& info, const WriteValue& value);

    // Registers; the resource's subRscId is the target's register number.
    ErrorCode readNumericRegisterSmall(const ResourceInfo& info, ReadResult& result);
    ErrorCode writeNumericRegisterSmall(const ResourceInfo& info, const WriteValue& value);
    ErrorCode readNumericRegisterBig(const ResourceInfo& info, ReadResult& result);
    ErrorCode writeNumericRegisterBig(const ResourceInfo& info, const WriteValue& value);
    ErrorCode readNumericRegisterZeroSized(const ResourceInfo& info, ReadResult& result);
    ErrorCode readStringRegister(const ResourceInfo& info, ReadResult& result);
    ErrorCode writeStringRegister(const ResourceInfo& info, const WriteValue& value);

    // Memory: one target call per request; units not transferred come back as (address,
    // code) pairs in the result's error list, and the call itself succeeds.
    ErrorCode readMemory(const quenta::r0main::MemorySpaceInfo& space, uint64_t address, uint64_t byteWidth,
                         uint64_t count, const quenta::r0main::QuentaValueMap& attributes,
                         quenta::r0main::MemoryReadResult& result);
    ErrorCode writeMemory(const quenta::r0main::MemorySpaceInfo& space, uint64_t address, uint64_t byteWidth,
                          uint64_t count, const quenta::r0main::QuentaValueMap& attributes, const uint64_t* words,
                          quenta::r0main::MemoryWriteResult& result);
    ErrorCode getMemorySidebandInfo(const quenta::r0main::MemorySpaceInfo& space, uint64_t address,
                                    const quenta::r0main::QuentaValueMap& attributes,
                                    const std::vector<std::string>& requested, quenta::r0main::QuentaValueMap& result);
    // The widths of the space's candidates that one read at `address` succeeds with.
    uint64_t getSupportedByteWidths(const quenta::r0main::MemorySpaceInfo& space, uint64_t address);

    // Events.
    ErrorCode createEventStream(quenta::r0main::EventStream*& stream, const quenta::r0main::EventSourceInfo& source,
                                const std::vector<std::string>& fields);

    // Checkpoints, through the component's "CheckpointInterface0".
    ErrorCode checkpointSave(const std::string& directory);
    ErrorCode checkpointRestore(const std::string& directory);

    vadedi::VESK* getDebugInterface() const { return vesk_; }
    ZIVO::v1::ComponentTraceInterface* getComponentTrace() const { return trace_; }

private:
    // A delegate that calls `member` while the adapter lives, and answers
    // E_not_implemented once it is gone.
    template <typename... Args>
    quenta::r0main::QuentaDelegate<Args...> bind(ErrorCode (VESKQuentaAdapter::*member)(Args...))
    {
        std::shared_ptr<VESKQuentaAdapter*> link = link_;
        return quenta::r0main::QuentaDelegate<Args...>([link, member](Args... args) {
            return *link ? ((*link)->*member)(args...) : quenta::r0main::E_not_implemented;
        });
    }

    // The shared transfer of numeric register reads and writes over `count` records.
    ErrorCode readNumericRegisterCommon(const ResourceInfo& info, ReadResult& result, vadedi::VESKReg_t* records,
                                        uint32_t count);
    ErrorCode writeNumericRegisterCommon(const ResourceInfo& info, const WriteValue& value,
                                         vadedi::VESKReg_t* records, uint32_t count);
    // One memory call of `transfer` on the target's space for `space`; units not
    // transferred go into `error`.
    template <typename Transfer>
    ErrorCode transferMemory(const quenta::r0main::MemorySpaceInfo& space, uint64_t address, uint64_t byteWidth,
                             uint64_t count, std::vector<uint64_t>& error, const Transfer& transfer);
    void addRegister(const vadedi::VESKRegGroup_t& group, const vadedi::VESKRegInfo_t& reg);
    void addParameter(const vadedi::VESKParameterInfo_t& parameter);
    ErrorCode transferCheckpoint(const std::string& directory, bool save);

    vadedi::VESK* vesk_ = nullptr;
    ZIVO::v1::ComponentTraceInterface* trace_ = nullptr;
    quenta::r0main::QuentaInstance* instance_;
    cp::CheckpointInterface* checkpoint_ = nullptr;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler_;
    std::map<uint64_t, uint32_t> spaceMap_;
    std::map<uint64_t, uint64_t> byteWidthMap_;
    std::shared_ptr<VESKQuentaAdapter*> link_;
};

// The code of a target's memory status: aborts for refusals, internal errors otherwise.
quenta::r0main::QuentaErrorCode translateMemError(vadedi::VESKReturn_t status);
// "little", "big", "variable" (0) or "none".
std::string VESKEndiannessToQuenta(uint8_t endianness);
// Bit i for each of the first `count` entries that are not 0, up to the first 0.
uint64_t getSupportedByteWidths(const uint32_t (&supportedMultiplesOfMAU)[32], uint32_t count);

// Hands a target's list to `visit` record by record, read in batches of 100 from index 0
// on while each batch comes back full and with status 0; a failing batch ends the list at
// what came before it. Only one batch is held at a time.
template <typename Record, typename Fetch, typename Visit>
void visitVeskList(const Fetch& fetch, const Visit& visit)
{
    constexpr uint32_t batch = 100;
    std::vector<Record> records(batch);
    uint32_t start = 0;
    uint32_t actual = batch;
    while (actual >= batch) {
        std::fill(records.begin(), records.end(), Record());
        actual = 0;
        if (fetch(start, batch, &actual, records.data()) != vadedi::VESK_STATUS_OK)
            break;
        const uint32_t got = actual < batch ? actual : batch;
        for (uint32_t i = 0; i < got; ++i)
            visit(records[i]);
        start += got;
    }
}

// The whole list read as above.
template <typename Record, typename Fetch>
std::vector<Record> readVeskList(const Fetch& fetch)
{
    std::vector<Record> records;
    visitVeskList<Record>(fetch, [&records](const Record& record) { records.push_back(record); });
    return records;
}

// The text of a fixed-size, zero-terminated field, also when the terminator is missing.
template <size_t N>
std::string veskText(const char (&field)[N])
{
    size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

}  // namespace fab
