// The memory side of the adapter: the target's memory spaces as memory spaces of the
// instance, each read or write one call of the target straight into or out of the
// result's words.

#include <algorithm>

#include "Quenta/Adapter/VESKQuentaAdapter.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using namespace quenta::r0main;

// The units travel as bytes in the words of the request and the result, least
// significant byte first, which is how a word holds its bytes on the hosts the model runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "memory units are packed into words in host byte order");

namespace {

// The widths the sideband information probes: 1 to 64 bytes.
constexpr uint64_t widestProbedUnit = 64;

vadedi::VESKAddrComplete_t targetAddress(uint32_t space, uint64_t address)
{
    vadedi::VESKAddrComplete_t complete{};
    complete.location.spaceId = space;
    complete.location.addr = address;
    return complete;
}

// Every unit from `done` on, failed with `code`.
void reportUntransferred(std::vector<uint64_t>& error, uint64_t address, uint64_t byteWidth, uint64_t done,
                         uint64_t count, QuentaErrorCode code)
{
    for (uint64_t unit = done; unit < count; ++unit) {
        error.push_back(address + unit * byteWidth);
        error.push_back(code);
    }
}

}  // namespace

QuentaErrorCode translateMemError(vadedi::VESKReturn_t status)
{
    switch (status) {
    case vadedi::VESK_STATUS_OK:
        return E_ok;
    case vadedi::VESK_STATUS_GeneralError:
    case vadedi::VESK_STATUS_ArgNotSupported:
    case vadedi::VESK_STATUS_PermissionDenied:
        return E_error_memory_abort;
    default:
        return E_internal_error;
    }
}

std::string VESKEndiannessToQuenta(uint8_t endianness)
{
    switch (endianness) {
    case 0:
        return "variable";
    case 1:
        return "little";
    case 2:
        return "big";
    default:
        return "none";
    }
}

uint64_t getSupportedByteWidths(const uint32_t (&supportedMultiplesOfMAU)[32], uint32_t count)
{
    uint64_t mask = 0;
    for (uint32_t i = 0; i < count && i < 32 && supportedMultiplesOfMAU[i] != 0; ++i)
        mask |= uint64_t(1) << i;
    return mask;
}

void VESKQuentaAdapter::buildMemory()
{
    const auto spaces = readVeskList<vadedi::VESKMemSpaceInfo_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKMemSpaceInfo_t* records) {
            return vesk_->VESKMemGetSpaces(start, desired, actual, records);
        });
    if (spaces.empty())
        return;
    QuentaInstanceMemory& memory = *instance_->getBuilder()->getQuentaInstanceMemory();
    memory.setDefaultReadDelegate(bind(&VESKQuentaAdapter::readMemory));
    memory.setDefaultWriteDelegate(bind(&VESKQuentaAdapter::writeMemory));
    for (const vadedi::VESKMemSpaceInfo_t& space : spaces) {
        const auto blocks = readVeskList<vadedi::VESKMemBlockInfo_t>(
            [this, &space](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKMemBlockInfo_t* records) {
                return vesk_->VESKMemGetBlocks(space.memSpaceId, start, desired, actual, records);
            });
        uint64_t widths = blocks.empty() ? 0 : fab::getSupportedByteWidths(blocks.front().supportedMultiplesOfMAU, 32);
        if (widths == 0)
            widths = QUENTA_UINT64_MAX;
        QuentaInstanceMemory::SpaceInfoAndAccess& added = memory.addMemorySpace(veskText(space.memSpaceName));
        MemorySpaceInfo& info = added.spaceInfo;
        info.description = veskText(space.description);
        info.minAddr = space.minAddress;
        info.maxAddr = space.maxAddress;
        info.endianness = VESKEndiannessToQuenta(space.endianness);
        info.supportedByteWidths = widths;
        added.sidebandDelegate = bind(&VESKQuentaAdapter::getMemorySidebandInfo);
        spaceMap_[info.spaceId] = space.memSpaceId;
        // The sideband information probes the widths the space itself states.
        byteWidthMap_[info.spaceId] = widths;
    }
}

template <typename Transfer>
VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::transferMemory(const MemorySpaceInfo& space, uint64_t address,
                                                               uint64_t byteWidth, uint64_t count,
                                                               std::vector<uint64_t>& error, const Transfer& transfer)
{
    const auto target = spaceMap_.find(space.spaceId);
    if (target == spaceMap_.end())
        return E_unknown_memory_space_id;
    if (count > 0xFFFFFFFF)
        return E_data_size_error;
    uint32_t done = 0;
    const vadedi::VESKReturn_t status = transfer(targetAddress(target->second, address), static_cast<uint32_t>(count),
                                                 static_cast<uint32_t>(byteWidth), &done);
    reportUntransferred(error, address, byteWidth, done, count, translateMemError(status));
    return E_ok;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readMemory(const MemorySpaceInfo& space, uint64_t address,
                                                           uint64_t byteWidth, uint64_t count,
                                                           const QuentaValueMap& /*attributes*/,
                                                           MemoryReadResult& result)
{
    return transferMemory(space, address, byteWidth, count, result.error,
                          [&](vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t unitSize, uint32_t* done) {
                              result.data.assign((uint64_t(units) * unitSize + 7) / 8, 0);
                              return vesk_->VESKMemRead(start, units, unitSize,
                                                        reinterpret_cast<uint8_t*>(result.data.data()), done, 0);
                          });
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeMemory(const MemorySpaceInfo& space, uint64_t address,
                                                            uint64_t byteWidth, uint64_t count,
                                                            const QuentaValueMap& /*attributes*/, const uint64_t* words,
                                                            MemoryWriteResult& result)
{
    return transferMemory(space, address, byteWidth, count, result.error,
                          [&](vadedi::VESKAddrComplete_t start, uint32_t units, uint32_t unitSize, uint32_t* done) {
                              return vesk_->VESKMemWrite(start, units, unitSize,
                                                         reinterpret_cast<const uint8_t*>(words), done, 0);
                          });
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::getMemorySidebandInfo(const MemorySpaceInfo& space, uint64_t address,
                                                                      const QuentaValueMap& /*attributes*/,
                                                                      const std::vector<std::string>& requested,
                                                                      QuentaValueMap& result)
{
    if (spaceMap_.count(space.spaceId) == 0)
        return E_unknown_memory_space_id;
    if (!requested.empty() && std::find(requested.begin(), requested.end(), "supportedByteWidths") == requested.end())
        return E_ok;
    result["supportedByteWidths"] = QuentaValue(getSupportedByteWidths(space, address));
    return E_ok;
}

uint64_t VESKQuentaAdapter::getSupportedByteWidths(const MemorySpaceInfo& space, uint64_t address)
{
    const auto found = byteWidthMap_.find(space.spaceId);
    const uint64_t candidates = found == byteWidthMap_.end() ? 0 : found->second;
    uint64_t widths = 0;
    for (uint64_t width = 1; width <= widestProbedUnit && width <= candidates; width *= 2) {
        if ((candidates & width) == 0)
            continue;
        MemoryReadResult probe;
        if (readMemory(space, address, width, 1, QuentaValueMap(), probe) == E_ok && probe.error.empty())
            widths |= width;
    }
    return widths;
}

}  // namespace fab
