// Memory spaces and blocks of a debug target, and debugger reads, writes and address
// translation over the functions a component binds to each block.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "Framework/Base/Reporting.h"
#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReturn_t;

namespace {

constexpr uint32_t NoBlock = 0xFFFFFFFF;

bool isConvertedMauSize(uint32_t bytesPerMau)
{
    return bytesPerMau == 1 || bytesPerMau == 2 || bytesPerMau == 4 || bytesPerMau == 8;
}

// One unit's MAUs between the debugger's bytes (host order per MAU) and the values the
// word functions take.
void bytesToValues(const uint8_t* bytes, uint64_t* values, uint32_t mauCount, uint32_t bytesPerMau)
{
    if (!isConvertedMauSize(bytesPerMau))
        return;
    for (uint32_t i = 0; i < mauCount; ++i) {
        switch (bytesPerMau) {
        case 1: values[i] = bytes[i]; break;
        case 2: { uint16_t v; std::memcpy(&v, bytes + 2 * i, 2); values[i] = v; break; }
        case 4: { uint32_t v; std::memcpy(&v, bytes + 4 * i, 4); values[i] = v; break; }
        default: std::memcpy(&values[i], bytes + 8 * i, 8); break;
        }
    }
}

void valuesToBytes(const uint64_t* values, uint8_t* bytes, uint32_t mauCount, uint32_t bytesPerMau)
{
    if (!isConvertedMauSize(bytesPerMau))
        return;
    for (uint32_t i = 0; i < mauCount; ++i) {
        switch (bytesPerMau) {
        case 1: bytes[i] = static_cast<uint8_t>(values[i]); break;
        case 2: { const uint16_t v = static_cast<uint16_t>(values[i]); std::memcpy(bytes + 2 * i, &v, 2); break; }
        case 4: { const uint32_t v = static_cast<uint32_t>(values[i]); std::memcpy(bytes + 4 * i, &v, 4); break; }
        default: std::memcpy(bytes + 8 * i, &values[i], 8); break;
        }
    }
}

bool supportsMultiple(const VESKBase::MemoryBlock& block, uint32_t mauCount)
{
    return mauCount == 1 || std::find(block.supportedMultiplesOfMAU.begin(), block.supportedMultiplesOfMAU.end(),
                                      mauCount) != block.supportedMultiplesOfMAU.end();
}

}  // namespace

unsigned VESKBase::ownMemorySpaceCount() const
{
    return static_cast<unsigned>(memorySpaces.size());
}

void VESKBase::AddMemorySpace(const std::string& spaceName, const std::string& description, uint32_t id,
                              uint32_t bitsPerMau, uint64_t maxAddress, char isProgramMemory, uint8_t endianness,
                              uint8_t invariance, int32_t isVirtualMemory, uint32_t isCache)
{
    if (memorySpaceById.count(id)) {
        fab::report(fab::ReportSeverity::Error, "debug interface",
                    "VESKBase::AddMemorySpace(): a memory space with id %d already exists", static_cast<int>(id));
        return;
    }
    MemorySpace space;
    space.name = spaceName;
    space.description = description;
    space.id = id;
    space.bitsPerMau = bitsPerMau;
    space.maxAddress = maxAddress;
    space.isProgramMemory = isProgramMemory;
    space.endianness = endianness;
    space.invariance = invariance;
    space.isVirtualMemory = isVirtualMemory;
    space.isCache = isCache;
    memorySpaceById[id] = memorySpaces.size();
    memorySpaces.push_back(std::move(space));
}

VESKBase::MemorySpace* VESKBase::findMemorySpace(uint32_t spaceId)
{
    auto found = memorySpaceById.find(spaceId);
    return found == memorySpaceById.end() ? nullptr : &memorySpaces[found->second];
}

VESKBase::MemoryBlock& VESKBase::AddMemoryBlock(uint32_t spaceId, const std::string& blockName,
                                                const std::string& description, uint16_t parentID,
                                                uint64_t startAddress, uint64_t size, uint32_t cyclesToAccess,
                                                vadedi::VESKMemReadWrite_t readWrite,
                                                const uint32_t* supportedMultiplesOfMAU, void* userData,
                                                uint8_t endianness, uint8_t invariance)
{
    MemorySpace* space = findMemorySpace(spaceId);
    if (!space)
        throw std::invalid_argument("VESKBase::AddMemoryBlock(): no memory space with id " + std::to_string(spaceId));
    MemoryBlock block;
    block.name = blockName;
    block.description = description;
    block.parentID = parentID;
    block.startAddress = startAddress;
    block.size = size;
    block.cyclesToAccess = cyclesToAccess;
    block.readWrite = readWrite;
    block.userData = userData;
    block.endianness = endianness;
    block.invariance = invariance;
    if (supportedMultiplesOfMAU)
        std::copy(supportedMultiplesOfMAU, supportedMultiplesOfMAU + SupportedMultiplesCount,
                  block.supportedMultiplesOfMAU.begin());
    space->blocks.push_back(std::move(block));
    return space->blocks.back();
}

uint32_t VESKBase::findRootBlock(const vadedi::VESKAddr_t& address) const
{
    if (address.spaceId >= memorySpaces.size())
        return NoBlock;
    const std::vector<MemoryBlock>& blocks = memorySpaces[address.spaceId].blocks;
    for (size_t b = 0; b < blocks.size(); ++b)
        if (blocks[b].contains(address.addr))
            return static_cast<uint32_t>(b);
    return NoBlock;
}

VESKReturn_t VESKBase::VESKMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                        uint32_t* actualNumOfMemSpaces, vadedi::VESKMemSpaceInfo_t* memSpaces)
{
    if (!actualNumOfMemSpaces || !memSpaces)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfMemSpaces = 0;
    prepareTableQuery();
    uint32_t filled = 0;
    uint32_t position = startMemSpaceIndex;
    while (filled < desiredNumOfMemSpaces) {
        vadedi::VESKMemSpaceInfo_t& record = memSpaces[filled];
        if (position < memorySpaces.size()) {
            const MemorySpace& space = memorySpaces[position];
            vadedi::AssignString(record.memSpaceName, space.name.c_str(), sizeof record.memSpaceName);
            vadedi::AssignString(record.description, space.description.c_str(), sizeof record.description);
            record.memSpaceId = position;
            record.bitsPerMau = space.bitsPerMau;
            record.maxAddress = space.maxAddress;
            record.nrMemBlocks = static_cast<uint32_t>(space.blocks.size());
            record.isProgramMemory = static_cast<uint8_t>(space.isProgramMemory);
            record.minAddress = 0;
            record.isVirtualMemory = static_cast<uint32_t>(space.isVirtualMemory);
            record.isCache = space.isCache;
            record.endianness = space.endianness;
            record.invariance = space.invariance;
            ++filled;
            ++position;
            continue;
        }
        auto imported = importedMemorySpaces.find(position);
        if (imported == importedMemorySpaces.end())
            break;
        const ImportEntry& entry = imported->second;
        const uint32_t asked = std::min(entry.runLength, desiredNumOfMemSpaces - filled);
        uint32_t got = 0;
        if (entry.subTarget->VESKMemGetSpaces(entry.subIndex, asked, &got, &record) != vadedi::VESK_STATUS_OK)
            break;
        got = std::min(got, asked);
        if (got == 0)
            break;  // a sub-target that lists nothing ends the listing rather than being asked again
        for (uint32_t i = 0; i < got; ++i) {
            vadedi::VESKMemSpaceInfo_t& sub = memSpaces[filled + i];
            sub.memSpaceId = position + i;
            const std::string prefixed = entry.prefix + sub.memSpaceName;
            vadedi::AssignString(sub.memSpaceName, prefixed.c_str(), sizeof sub.memSpaceName);
        }
        filled += got;
        position += got;
    }
    *actualNumOfMemSpaces = filled;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::VESKMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                        uint32_t* actualNumOfMemBlocks, vadedi::VESKMemBlockInfo_t* memBlocks)
{
    if (!actualNumOfMemBlocks || !memBlocks)
        return vadedi::VESK_STATUS_IllegalArgument;
    *actualNumOfMemBlocks = 0;
    prepareTableQuery();
    if (memorySpace < memorySpaces.size()) {
        const std::vector<MemoryBlock>& blocks = memorySpaces[memorySpace].blocks;
        uint32_t filled = 0;
        for (size_t b = memBlockIndex; b < blocks.size() && filled < desiredNumOfMemBlocks; ++b, ++filled) {
            const MemoryBlock& block = blocks[b];
            vadedi::VESKMemBlockInfo_t& record = memBlocks[filled];
            vadedi::AssignString(record.name, block.name.c_str(), sizeof record.name);
            vadedi::AssignString(record.description, block.description.c_str(), sizeof record.description);
            record.id = static_cast<uint16_t>(b);
            record.parentID = block.parentID;
            record.startAddr = block.startAddress;
            record.endAddr = block.startAddress + block.size - 1;
            record.cyclesToAccess = block.cyclesToAccess;
            record.readWrite = block.readWrite;
            std::copy(block.supportedMultiplesOfMAU.begin(), block.supportedMultiplesOfMAU.end(),
                      record.supportedMultiplesOfMAU);
            record.endianness = block.endianness;
            record.invariance = block.invariance;
        }
        *actualNumOfMemBlocks = filled;
        return vadedi::VESK_STATUS_OK;
    }
    auto imported = importedMemorySpaces.find(memorySpace);
    if (imported == importedMemorySpaces.end())
        return vadedi::VESK_STATUS_OK;
    return imported->second.subTarget->VESKMemGetBlocks(imported->second.subIndex, memBlockIndex,
                                                        desiredNumOfMemBlocks, actualNumOfMemBlocks, memBlocks);
}

template <bool Writing, class Data>
VESKReturn_t VESKBase::accessMemory(vadedi::VESKAddrComplete_t address, uint32_t units, uint32_t unitSize, Data data,
                                    uint32_t* done, uint8_t doSideEffects)
{
    if (!data || !done)
        return vadedi::VESK_STATUS_IllegalArgument;
    *done = 0;
    if (doSideEffects > 1)
        return vadedi::VESK_STATUS_IllegalArgument;
    if (units == 0)
        return vadedi::VESK_STATUS_OK;
    if (unitSize == 0)
        return vadedi::VESK_STATUS_IllegalArgument;
    const uint32_t spaceNumber = address.location.spaceId;
    if (spaceNumber >= memorySpaces.size()) {
        auto imported = importedMemorySpaces.find(spaceNumber);
        if (imported == importedMemorySpaces.end())
            return vadedi::VESK_STATUS_ArgNotSupported;
        address.location.spaceId = imported->second.subIndex;
        vadedi::VESK* sub = imported->second.subTarget;
        if constexpr (Writing)
            return sub->VESKMemWrite(address, units, unitSize, data, done, doSideEffects);
        else
            return sub->VESKMemRead(address, units, unitSize, data, done, doSideEffects);
    }
    const MemorySpace& space = memorySpaces[spaceNumber];
    const uint32_t bytesPerMau = (space.bitsPerMau + 7) / 8;
    if (unitSize < bytesPerMau || unitSize % bytesPerMau != 0)
        return vadedi::VESK_STATUS_ArgNotSupported;
    const uint32_t mauCount = unitSize / bytesPerMau;
    const uint32_t blockNumber = findRootBlock(address.location);
    if (blockNumber == NoBlock)
        return vadedi::VESK_STATUS_ArgNotSupported;
    const MemoryBlock& block = space.blocks[blockNumber];
    if (!supportsMultiple(block, mauCount))
        return vadedi::VESK_STATUS_ArgNotSupported;
    const vadedi::VESKMemReadWrite_t needed = Writing ? vadedi::VESK_MEM_WriteOnly : vadedi::VESK_MEM_ReadOnly;
    if (block.readWrite != needed && block.readWrite != vadedi::VESK_MEM_ReadWrite)
        return vadedi::VESK_STATUS_PermissionDenied;

    const bool sideEffects = doSideEffects != 0;
    uint64_t unitAddress = address.location.addr;
    const bool runFunction = Writing ? !block.writeRun.empty() : !block.readRun.empty();
    const bool wordFunction = Writing ? !block.writeWord.empty() : !block.readWord.empty();
    const bool byteFunction = Writing ? !block.writeBytes.empty() : !block.readBytes.empty();
    if (runFunction) {
        // The units that start in the block, as unit by unit.
        const uint64_t offset = unitAddress - block.startAddress;
        const uint64_t left = block.size - offset;
        const uint64_t starts = left / mauCount + (left % mauCount != 0);
        const uint32_t run = starts < units ? uint32_t(starts) : units;
        uint32_t ran;
        if constexpr (Writing)
            ran = block.writeRun(offset, mauCount, run, data, sideEffects);
        else
            ran = block.readRun(offset, mauCount, run, data, sideEffects);
        // A count beyond the units asked for would claim bytes the debugger never gave.
        *done = std::min(ran, run);
    } else if (wordFunction) {
        uint64_t single = 0;
        std::vector<uint64_t> several(mauCount > 1 ? mauCount : 0);
        uint64_t* values = mauCount > 1 ? several.data() : &single;
        MemoryAccessContext context{mauCount, bytesPerMau, block.userData};
        for (uint32_t unit = 0; unit < units && block.contains(unitAddress); ++unit) {
            const uint64_t offset = unitAddress - block.startAddress;
            int result;
            if constexpr (Writing) {
                bytesToValues(data, values, mauCount, bytesPerMau);
                result = block.writeWord(space.id, blockNumber, offset, mauCount, values, sideEffects, &context);
            } else {
                result = block.readWord(space.id, blockNumber, offset, mauCount, values, sideEffects, &context);
                valuesToBytes(values, data, mauCount, bytesPerMau);
            }
            if (const VESKReturn_t status = AccessFuncResultToVESKReturn_t(result))
                return accessEnded<Writing>(status);
            ++*done;
            unitAddress += mauCount;
            data += unitSize;
        }
    } else if (byteFunction) {
        for (uint32_t unit = 0; unit < units && block.contains(unitAddress); ++unit) {
            const uint32_t offset = static_cast<uint32_t>(unitAddress - block.startAddress);
            VESKReturn_t status;
            if constexpr (Writing)
                status = block.writeBytes(block.userData, offset, block.startAddress, data, unitSize, sideEffects);
            else
                status = block.readBytes(block.userData, offset, block.startAddress, data, unitSize, sideEffects);
            if (status != vadedi::VESK_STATUS_OK)
                return accessEnded<Writing>(status);
            ++*done;
            unitAddress += mauCount;
            data += unitSize;
        }
    } else {
        return vadedi::VESK_STATUS_GeneralError;
    }
    return accessEnded<Writing>(*done < units ? vadedi::VESK_STATUS_GeneralError : vadedi::VESK_STATUS_OK);
}

// A write that reached the block's functions may have changed memory, even where it then
// failed (a unit of several bytes in part): the debugger's views are refreshed either way.
template <bool Writing>
VESKReturn_t VESKBase::accessEnded(VESKReturn_t status)
{
    if (Writing)
        callbackObj->refresh(vadedi::VESK_REFRESH_MEMORY);
    return status;
}

VESKReturn_t VESKBase::simthread_VESKMemWrite(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToWrite,
                                              uint32_t unitSizeInBytes, const uint8_t* data,
                                              uint32_t* actualNumOfUnitsWritten, uint8_t doSideEffects)
{
    return accessMemory<true>(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                              doSideEffects);
}

VESKReturn_t VESKBase::simthread_VESKMemRead(vadedi::VESKAddrComplete_t startAddress, uint32_t unitsToRead,
                                             uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                             uint8_t doSideEffects)
{
    return accessMemory<false>(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead,
                               doSideEffects);
}

vadedi::VESKAddrComplete_t VESKBase::VirtualToPhysical(vadedi::VESKAddrComplete_t vaddr)
{
    vadedi::VESKAddrComplete_t answer{};
    answer.location = {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF};
    const uint32_t spaceNumber = vaddr.location.spaceId;
    if (spaceNumber < memorySpaces.size()) {
        const uint32_t blockNumber = findRootBlock(vaddr.location);
        if (blockNumber == NoBlock)
            return answer;
        const MemoryBlock& block = memorySpaces[spaceNumber].blocks[blockNumber];
        if (block.translate.empty())
            return answer;
        MemoryAccessContext context{0, 0, block.userData};
        uint64_t physical = 0;
        if (block.translate(vaddr.location.addr, spaceNumber, &physical, 0, &context) == 0)
            answer.location = {spaceNumber, physical};
        return answer;
    }
    auto imported = importedMemorySpaces.find(spaceNumber);
    if (imported == importedMemorySpaces.end())
        return answer;
    vaddr.location.spaceId = imported->second.subIndex;
    return imported->second.subTarget->VirtualToPhysical(vaddr);
}

}  // namespace fab
