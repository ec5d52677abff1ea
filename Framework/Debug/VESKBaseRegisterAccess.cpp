#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Debug/VESKBase.h"

namespace fab {

using vadedi::VESKReg_t;
using vadedi::VESKReturn_t;

namespace {

// One spare word: a pointer accessor's bytes start at the word holding the field's
// lowest bit and may reach up to 63 bits past the widest value.
constexpr size_t ValueWords = VESKBase::MaxRegisterWords + 1;
constexpr size_t ValueBytes = ValueWords * 8;
constexpr uint32_t SliceBits = 128;
constexpr size_t SliceChars = sizeof(VESKReg_t::bytes);
// Text pieces through a pointer accessor: byte 15 of the buffer numbers the piece.
constexpr size_t PieceNumberByte = 15;
constexpr size_t ReadPieceChars = 15;
constexpr size_t WritePieceChars = 14;
constexpr unsigned MaxPieces = 256;
// Imported records forwarded in one sub-target call at most.
constexpr uint32_t ImportChunk = 16;

using Words = uint64_t[ValueWords];

uint64_t lowMask(uint32_t width)
{
    return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

// `width` (at most 64) bits of the little-endian bit string `words` from `bit` on; bits
// past its end read as zero.
uint64_t bitsAt(const uint64_t* words, size_t wordCount, uint64_t bit, uint32_t width)
{
    const uint64_t word = bit / 64;
    const unsigned shift = bit % 64;
    if (width == 0 || word >= wordCount)
        return 0;
    uint64_t value = words[word] >> shift;
    if (shift && word + 1 < wordCount)
        value |= words[word + 1] << (64 - shift);
    return value & lowMask(width);
}

// Replaces those bits by the low `width` bits of `value`; bits past the end are dropped.
void setBitsAt(uint64_t* words, size_t wordCount, uint64_t bit, uint32_t width, uint64_t value)
{
    const uint64_t word = bit / 64;
    const unsigned shift = bit % 64;
    if (width == 0 || word >= wordCount)
        return;
    const uint64_t mask = lowMask(width);
    value &= mask;
    words[word] = (words[word] & ~(mask << shift)) | (value << shift);
    if (shift && width > 64 - shift && word + 1 < wordCount)
        words[word + 1] = (words[word + 1] & ~(mask >> (64 - shift))) | (value >> (64 - shift));
}

void packBytes(const unsigned char* bytes, size_t count, uint64_t* words, size_t firstWord)
{
    for (size_t i = 0; i < count && firstWord + i / 8 < ValueWords; ++i)
        words[firstWord + i / 8] |= uint64_t(bytes[i]) << (8 * (i % 8));
}

void unpackBytes(const uint64_t* words, size_t firstWord, size_t count, unsigned char* bytes)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = firstWord + i / 8 < ValueWords ? static_cast<unsigned char>(words[firstWord + i / 8] >> (8 * (i % 8))) : 0;
}

// Bytes a pointer accessor moves for a field: its width plus its offset within its word.
size_t pointerAccessorBytes(const VESKBase::RegInfo& info)
{
    return (size_t(info.bitsWide) + info.lsbOffset % 64 + 7) / 8;
}

// Width of the part of the value that the slice `offset128` holds.
uint32_t sliceWidth(uint32_t bitsWide, uint16_t offset128)
{
    const uint64_t below = uint64_t(offset128) * SliceBits;
    return bitsWide <= below ? 0 : static_cast<uint32_t>(std::min<uint64_t>(bitsWide - below, SliceBits));
}

VESKReturn_t asStatus(int result)
{
    return AccessFuncResultToVESKReturn_t(result);
}

bool isWriteOnly(vadedi::VESKRegAccessAttribute_t attribute)
{
    return attribute == vadedi::VESK_REG_WRITE_ONLY || attribute == vadedi::VESK_REG_WRITE_ONLY_RESTRICTED;
}

bool isReadOnly(vadedi::VESKRegAccessAttribute_t attribute)
{
    return attribute == vadedi::VESK_REG_READ_ONLY || attribute == vadedi::VESK_REG_READ_ONLY_RESTRICTED;
}

}  // namespace

VESKReturn_t VESKBase::fetchRegisterWords(RegisterEntry& entry, uint64_t* words, bool sideEffects)
{
    const RegInfo& info = entry.info;
    std::fill(words, words + ValueWords, 0);
    if (!info.readById.empty())
        return asStatus(info.readById(info.regId, words, sideEffects));
    if (info.read.empty())
        return vadedi::VESK_STATUS_OK;
    unsigned char bytes[ValueBytes] = {};
    const VESKReturn_t status = asStatus(info.read(info.variable, bytes, sideEffects));
    packBytes(bytes, pointerAccessorBytes(info), words, info.lsbOffset / 64);
    return status;
}

VESKReturn_t VESKBase::storeRegisterWords(RegisterEntry& entry, const uint64_t* words, bool sideEffects)
{
    const RegInfo& info = entry.info;
    if (!info.writeById.empty())
        return asStatus(info.writeById(info.regId, words, sideEffects));
    if (info.write.empty())
        return vadedi::VESK_STATUS_OK;
    unsigned char bytes[ValueBytes] = {};
    unpackBytes(words, info.lsbOffset / 64, pointerAccessorBytes(info), bytes);
    return asStatus(info.write(info.variable, bytes, sideEffects));
}

VESKReturn_t VESKBase::readOwnRegister(RegisterEntry& entry, VESKReg_t& record, bool sideEffects)
{
    if (entry.info.display == vadedi::VESK_REGTYPE_STRING)
        return readOwnString(entry, record, sideEffects);
    Words words;
    const VESKReturn_t status = fetchRegisterWords(entry, words, sideEffects);
    if (status != vadedi::VESK_STATUS_OK)
        return status;
    const uint64_t first = entry.info.lsbOffset + uint64_t(record.offset128) * SliceBits;
    const uint32_t width = sliceWidth(entry.info.bitsWide, record.offset128);
    const uint64_t slice[2] = {bitsAt(words, ValueWords, first, std::min(width, 64u)),
                               width > 64 ? bitsAt(words, ValueWords, first + 64, width - 64) : 0};
    for (size_t i = 0; i < SliceChars; ++i)
        record.bytes[i] = static_cast<uint8_t>(slice[i / 8] >> (8 * (i % 8)));
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::writeOwnRegister(RegisterEntry& entry, const VESKReg_t& record, bool sideEffects)
{
    if (entry.info.display == vadedi::VESK_REGTYPE_STRING)
        return writeOwnString(entry, record, sideEffects);
    // A write of the whole register needs no read first: reading could have side effects,
    // or be refused (a write-only register).
    const bool wholeRegister =
        entry.info.lsbOffset == 0 && record.offset128 == 0 && entry.info.bitsWide <= SliceBits;
    Words words = {};
    if (!wholeRegister) {
        const VESKReturn_t status = fetchRegisterWords(entry, words, sideEffects);
        if (status != vadedi::VESK_STATUS_OK)
            return status;
    }
    uint64_t slice[2] = {};
    for (size_t i = 0; i < SliceChars; ++i)
        slice[i / 8] |= uint64_t(record.bytes[i]) << (8 * (i % 8));
    const uint64_t first = entry.info.lsbOffset + uint64_t(record.offset128) * SliceBits;
    const uint32_t width = sliceWidth(entry.info.bitsWide, record.offset128);
    setBitsAt(words, ValueWords, first, std::min(width, 64u), slice[0]);
    if (width > 64)
        setBitsAt(words, ValueWords, first + 64, width - 64, slice[1]);
    return storeRegisterWords(entry, words, sideEffects);
}

VESKReturn_t VESKBase::readOwnString(RegisterEntry& entry, VESKReg_t& record, bool sideEffects)
{
    const RegInfo& info = entry.info;
    std::string& text = entry.internal.text;
    if (record.offset128 == 0) {
        text.clear();
        VESKReturn_t status = vadedi::VESK_STATUS_OK;
        if (!info.readStringById.empty())
            status = asStatus(info.readStringById(info.regId, text, sideEffects));
        else if (!info.read.empty())
            status = readStringPieces(info, text, sideEffects);
        else if (info.variable)
            text = *static_cast<const std::string*>(info.variable);
        else
            status = vadedi::VESK_STATUS_GeneralError;
        if (status != vadedi::VESK_STATUS_OK)
            return status;
    }
    std::memset(record.bytes, 0, sizeof record.bytes);
    const size_t start = size_t(record.offset128) * SliceChars;
    if (start < text.size())
        text.copy(reinterpret_cast<char*>(record.bytes), SliceChars, start);
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::writeOwnString(RegisterEntry& entry, const VESKReg_t& record, bool sideEffects)
{
    const RegInfo& info = entry.info;
    std::string& text = entry.internal.text;
    const char* slice = reinterpret_cast<const char*>(record.bytes);
    const size_t sliceLength = strnlen(slice, SliceChars);
    if (record.offset128 == 0)
        text.clear();
    text.append(slice, sliceLength);
    if (sliceLength == SliceChars)
        return vadedi::VESK_STATUS_OK;  // more slices follow
    if (!info.writeStringById.empty())
        return asStatus(info.writeStringById(info.regId, text, sideEffects));
    if (!info.write.empty())
        return writeStringPieces(info, text, sideEffects);
    if (!info.variable)
        return vadedi::VESK_STATUS_GeneralError;
    *static_cast<std::string*>(info.variable) = text;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::readStringPieces(const RegInfo& info, std::string& text, bool sideEffects)
{
    unsigned char buffer[SliceChars] = {};
    VESKReturn_t status = asStatus(info.read(info.variable, buffer, sideEffects));
    if (status != vadedi::VESK_STATUS_OK)
        return status;
    text.assign(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), SliceChars));
    if (text.size() != ReadPieceChars)
        return vadedi::VESK_STATUS_OK;
    // Exactly 15 characters: the accessor may hold more, fetched piece by piece.
    text.clear();
    for (unsigned piece = 0; piece < MaxPieces; ++piece) {
        std::memset(buffer, 0, sizeof buffer);
        buffer[PieceNumberByte] = static_cast<unsigned char>(piece);
        status = asStatus(info.read(info.variable, buffer, sideEffects));
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        if (buffer[PieceNumberByte] != piece)
            break;
        const size_t length = strnlen(reinterpret_cast<const char*>(buffer), ReadPieceChars);
        text.append(reinterpret_cast<const char*>(buffer), length);
        if (length < ReadPieceChars)
            break;
    }
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::writeStringPieces(const RegInfo& info, const std::string& text, bool sideEffects)
{
    unsigned char buffer[SliceChars] = {};
    if (text.size() <= ReadPieceChars) {
        text.copy(reinterpret_cast<char*>(buffer), text.size());
        return asStatus(info.write(info.variable, buffer, sideEffects));
    }
    const size_t pieces = (text.size() + WritePieceChars - 1) / WritePieceChars;
    if (pieces > MaxPieces)
        return vadedi::VESK_STATUS_ArgNotSupported;  // piece numbers are one byte
    for (size_t piece = 0; piece < pieces; ++piece) {
        std::memset(buffer, 0, sizeof buffer);
        text.copy(reinterpret_cast<char*>(buffer), WritePieceChars, piece * WritePieceChars);
        buffer[PieceNumberByte] = static_cast<unsigned char>(piece);
        const VESKReturn_t status = asStatus(info.write(info.variable, buffer, sideEffects));
        if (status != vadedi::VESK_STATUS_OK)
            return status;
    }
    return vadedi::VESK_STATUS_OK;
}

template <class Access>
VESKReturn_t VESKBase::accessImportedRun(uint32_t regCount, VESKReg_t* reg, uint32_t first, uint32_t& done,
                                         Access&& access)
{
    done = 0;
    const uint32_t number = reg[first].regNumber;
    if (!subComponentsImported || number >= idInfos.size() || !idInfos[number].subTarget)
        return vadedi::VESK_STATUS_IllegalArgument;  // no such register
    vadedi::VESK* subTarget = idInfos[number].subTarget;
    // The run: following records naming registers of the same sub-target.
    uint32_t ownNumbers[ImportChunk];
    uint32_t run = 0;
    const uint32_t limit = std::min({idInfos[number].runLength, regCount - first, ImportChunk});
    for (; run < limit; ++run) {
        VESKReg_t& record = reg[first + run];
        if (record.regNumber < registers.size() || record.regNumber >= idInfos.size() ||
            idInfos[record.regNumber].subTarget != subTarget)
            break;
        ownNumbers[run] = record.regNumber;
        record.regNumber = idInfos[record.regNumber].subRegNumber;
    }
    uint32_t accessed = 0;
    const VESKReturn_t status = access(subTarget, run, reg + first, &accessed);
    for (uint32_t i = 0; i < run; ++i)
        reg[first + i].regNumber = ownNumbers[i];
    done = std::min(accessed, run);
    if (status != vadedi::VESK_STATUS_OK)
        return status;
    return done == 0 ? vadedi::VESK_STATUS_GeneralError : vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::simthread_VESKRegRead(uint32_t regCount, VESKReg_t* reg, uint32_t* numRegsRead,
                                             uint8_t doSideEffects)
{
    declarePendingRegisters();
    if (!numRegsRead || !reg || doSideEffects > 1)
        return vadedi::VESK_STATUS_IllegalArgument;
    *numRegsRead = 0;
    const bool sideEffects = doSideEffects != 0;
    uint32_t done = 0;
    while (done < regCount) {
        VESKReg_t& record = reg[done];
        if (isWriteOnly(record.attribute)) {
            *numRegsRead = done;
            return vadedi::VESK_STATUS_PermissionDenied;
        }
        currentOffset128 = record.offset128;
        VESKReturn_t status;
        if (record.regNumber < registers.size()) {
            status = readOwnRegister(registers[record.regNumber], record, sideEffects);
            if (status == vadedi::VESK_STATUS_OK)
                ++done;
        } else {
            uint32_t runDone = 0;
            status = accessImportedRun(regCount, reg, done, runDone,
                                       [&](vadedi::VESK* sub, uint32_t count, VESKReg_t* first, uint32_t* accessed) {
                                           return sub->VESKRegRead(count, first, accessed, doSideEffects);
                                       });
            done += runDone;
        }
        if (status != vadedi::VESK_STATUS_OK) {
            *numRegsRead = done;
            return status;
        }
    }
    *numRegsRead = done;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::simthread_VESKRegWrite(uint32_t regCount, VESKReg_t* reg, uint32_t* numOfRegsWritten,
                                              uint8_t doSideEffects)
{
    declarePendingRegisters();
    if (!numOfRegsWritten || !reg || doSideEffects > 1)
        return vadedi::VESK_STATUS_IllegalArgument;
    *numOfRegsWritten = 0;
    const bool sideEffects = doSideEffects != 0;
    uint32_t done = 0;
    while (done < regCount) {
        VESKReg_t& record = reg[done];
        currentOffset128 = record.offset128;
        VESKReturn_t status;
        if (record.regNumber < registers.size()) {
            RegisterEntry& entry = registers[record.regNumber];
            status = isReadOnly(entry.info.attribute) ? vadedi::VESK_STATUS_PermissionDenied
                                                      : writeOwnRegister(entry, record, sideEffects);
            if (status == vadedi::VESK_STATUS_OK)
                ++done;
        } else {
            uint32_t runDone = 0;
            status = accessImportedRun(regCount, reg, done, runDone,
                                       [&](vadedi::VESK* sub, uint32_t count, VESKReg_t* first, uint32_t* accessed) {
                                           return sub->VESKRegWrite(count, first, accessed, doSideEffects);
                                       });
            done += runDone;
        }
        if (status != vadedi::VESK_STATUS_OK) {
            *numOfRegsWritten = done;
            return status;
        }
    }
    *numOfRegsWritten = regCount;
    callbackObj->refresh(vadedi::VESK_REFRESH_REGISTERS);
    return vadedi::VESK_STATUS_OK;
}

namespace {

const char* shownName(const std::string& name)
{
    return name.empty() ? "<Unknown>" : name.c_str();
}

}  // namespace

int VESKBase::RegisterRead(unsigned, uint64_t*, bool)
{
    fab::printMessage(STDOUT_FILENO, "VESKBase::RegisterRead not implemented for component '%s'\n", shownName(name));
    return vadedi::VESK_STATUS_CmdNotSupported;
}

int VESKBase::RegisterReadString(unsigned, std::string&, bool)
{
    fab::printMessage(STDOUT_FILENO, "VESKBase::RegisterReadString not implemented for component '%s'\n",
                      shownName(name));
    return vadedi::VESK_STATUS_CmdNotSupported;
}

int VESKBase::RegisterWrite(unsigned, const uint64_t*, bool)
{
    fab::printMessage(STDOUT_FILENO, "VESKBase::RegisterWrite not implemented for component '%s'\n", shownName(name));
    return vadedi::VESK_STATUS_CmdNotSupported;
}

int VESKBase::RegisterWriteString(unsigned, const std::string&, bool)
{
    fab::printMessage(STDOUT_FILENO, "VESKBase::RegisterWriteString not implemented for component '%s'\n",
                      shownName(name));
    return vadedi::VESK_STATUS_CmdNotSupported;
}

namespace {

template <class T>
VESKReturn_t readLittleEndian(const void* variable, unsigned char* buffer)
{
    T value;
    std::memcpy(&value, variable, sizeof value);
    for (size_t i = 0; i < sizeof value; ++i)
        buffer[i] = static_cast<unsigned char>(uint64_t(value) >> (8 * i));
    return vadedi::VESK_STATUS_OK;
}

template <class T>
VESKReturn_t writeLittleEndian(void* variable, const unsigned char* buffer)
{
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= uint64_t(buffer[i]) << (8 * i);
    const T narrowed = static_cast<T>(value);
    std::memcpy(variable, &narrowed, sizeof narrowed);
    return vadedi::VESK_STATUS_OK;
}

}  // namespace

VESKReturn_t VESKBase::register_access_read_func_1bit(void* variable, unsigned char* buffer, bool)
{
    buffer[0] = *static_cast<const unsigned char*>(variable) != 0;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::register_access_read_func_8bit(void* variable, unsigned char* buffer, bool)
{
    return readLittleEndian<uint8_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_read_func_16bit(void* variable, unsigned char* buffer, bool)
{
    return readLittleEndian<uint16_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_read_func_32bit(void* variable, unsigned char* buffer, bool)
{
    return readLittleEndian<uint32_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_read_func_64bit(void* variable, unsigned char* buffer, bool)
{
    return readLittleEndian<uint64_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_write_func_1bit(void* variable, const unsigned char* buffer, bool)
{
    *static_cast<unsigned char*>(variable) = buffer[0] != 0;
    return vadedi::VESK_STATUS_OK;
}

VESKReturn_t VESKBase::register_access_write_func_8bit(void* variable, const unsigned char* buffer, bool)
{
    return writeLittleEndian<uint8_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_write_func_16bit(void* variable, const unsigned char* buffer, bool)
{
    return writeLittleEndian<uint16_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_write_func_32bit(void* variable, const unsigned char* buffer, bool)
{
    return writeLittleEndian<uint32_t>(variable, buffer);
}

VESKReturn_t VESKBase::register_access_write_func_64bit(void* variable, const unsigned char* buffer, bool)
{
    return writeLittleEndian<uint64_t>(variable, buffer);
}

}  // namespace fab
