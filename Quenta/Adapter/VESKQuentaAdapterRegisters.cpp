// The register side of the adapter: the target's register groups as resource groups, its
// registers as resources, and their values carried in 16-byte records, two words each,
// least significant byte and word first.

#include <cstring>

#include "Quenta/Adapter/VESKQuentaAdapter.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

using namespace quenta::r0main;

namespace {

// The access mode published for each access attribute, by value; others read and write.
const char* const registerRwModes[] = {"", "r", "w", "", "r", "w"};

// A string register is read for at most this many bytes: a target that never ends its
// text stops there.
constexpr uint32_t stringRegisterReadLimit = 64 * 1024;
constexpr uint32_t recordBytes = sizeof(vadedi::VESKReg_t::bytes);

const char* rwModeOf(vadedi::VESKRegAccessAttribute_t attribute)
{
    const auto index = static_cast<uint32_t>(attribute);
    return index < sizeof registerRwModes / sizeof registerRwModes[0] ? registerRwModes[index] : "";
}

const char* typeOf(vadedi::VESKRegDisplay_t display)
{
    switch (display) {
    case vadedi::VESK_REGTYPE_INT:
        return "numericSigned";
    case vadedi::VESK_REGTYPE_FLOAT:
        return "numericFp";
    default:
        return "";
    }
}

uint64_t wordsOf(const ResourceInfo& info)
{
    return (info.bitWidth + 63) / 64;
}

uint32_t registerNumber(const ResourceInfo& info)
{
    return static_cast<uint32_t>(info.subRscId);
}

std::vector<vadedi::VESKReg_t> registerRecords(const ResourceInfo& info, uint64_t count)
{
    std::vector<vadedi::VESKReg_t> records(count, vadedi::VESKReg_t{});
    for (uint64_t k = 0; k < count; ++k) {
        records[k].regNumber = registerNumber(info);
        records[k].offset128 = static_cast<uint16_t>(k);
    }
    return records;
}

uint64_t wordAt(const uint8_t* bytes)
{
    uint64_t word = 0;
    for (int i = 7; i >= 0; --i)
        word = (word << 8) | bytes[i];
    return word;
}

void putWord(uint8_t* bytes, uint64_t word)
{
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

bool ok(vadedi::VESKReturn_t status)
{
    return status == vadedi::VESK_STATUS_OK;
}

}  // namespace

void VESKQuentaAdapter::buildRegisters()
{
    QuentaInstanceBuilder& builder = *instance_->getBuilder();
    builder.setDefaultReadDelegate(bind(&VESKQuentaAdapter::readNumericRegisterSmall));
    builder.setDefaultWriteDelegate(bind(&VESKQuentaAdapter::writeNumericRegisterSmall));
    const auto groups = readVeskList<vadedi::VESKRegGroup_t>(
        [this](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKRegGroup_t* records) {
            return vesk_->VESKRegGetGroups(start, desired, actual, records);
        });
    for (const vadedi::VESKRegGroup_t& group : groups) {
        const auto registers = readVeskList<vadedi::VESKRegInfo_t>(
            [this, &group](uint32_t start, uint32_t desired, uint32_t* actual, vadedi::VESKRegInfo_t* records) {
                return vesk_->VESKRegGetMap(group.groupID, start, desired, actual, records);
            });
        for (const vadedi::VESKRegInfo_t& reg : registers)
            addRegister(group, reg);
    }
}

void VESKQuentaAdapter::addRegister(const vadedi::VESKRegGroup_t& group, const vadedi::VESKRegInfo_t& reg)
{
    QuentaInstanceBuilder& builder = *instance_->getBuilder();
    // Reopened per register: a group without registers publishes no group.
    builder.beginResourceGroup(veskText(group.name), veskText(group.description), QUENTA_UINT64_MAX, "");
    const bool isString = reg.display == vadedi::VESK_REGTYPE_STRING;
    const std::string name = veskText(reg.name);
    const std::string description = veskText(reg.description);
    QuentaInstanceResource::ResourceInfoAndAccess& resource =
        isString ? builder.addStringRegister(name, description).getResource()
                 : builder.addRegister(name, reg.bitsWide, description).getResource();
    ResourceInfo& info = resource.info;
    info.rwMode = rwModeOf(reg.attribute);
    info.subRscId = reg.regNumber;
    if (isString) {
        resource.read = bind(&VESKQuentaAdapter::readStringRegister);
        resource.write = bind(&VESKQuentaAdapter::writeStringRegister);
    } else {
        info.type = typeOf(reg.display);
        info.registerInfo.lsbOffset = reg.lsbOffset;
        if (reg.bitsWide == 0) {
            resource.read = bind(&VESKQuentaAdapter::readNumericRegisterZeroSized);
        } else if (reg.bitsWide > 128) {
            resource.read = bind(&VESKQuentaAdapter::readNumericRegisterBig);
            resource.write = bind(&VESKQuentaAdapter::writeNumericRegisterBig);
        }
    }
    for (uint32_t i = 0; reg.symbols.Symbols && i < reg.symbols.numSymbols; ++i) {
        const std::string symbol = reg.symbols.Symbols[i] ? reg.symbols.Symbols[i] : "";
        info.enums.push_back({isString ? QuentaValue(symbol) : QuentaValue(uint64_t(i)), symbol, ""});
    }
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readNumericRegisterSmall(const ResourceInfo& info, ReadResult& result)
{
    std::vector<vadedi::VESKReg_t> records = registerRecords(info, 1);
    return readNumericRegisterCommon(info, result, records.data(), 1);
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readNumericRegisterBig(const ResourceInfo& info, ReadResult& result)
{
    const uint64_t count = (info.bitWidth + 127) / 128;
    std::vector<vadedi::VESKReg_t> records = registerRecords(info, count);
    return readNumericRegisterCommon(info, result, records.data(), static_cast<uint32_t>(count));
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readNumericRegisterCommon(const ResourceInfo& info,
                                                                          ReadResult& result,
                                                                          vadedi::VESKReg_t* records, uint32_t count)
{
    const size_t previous = result.data.size();
    uint32_t done = 0;
    const vadedi::VESKReturn_t status = vesk_->VESKRegRead(count, records, &done, 1);
    for (uint32_t k = 0; k < count; ++k) {
        result.data.push_back(wordAt(records[k].bytes));
        result.data.push_back(wordAt(records[k].bytes + 8));
    }
    result.data.resize(previous + wordsOf(info));
    return ok(status) ? E_ok : E_error_reading_resource;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readNumericRegisterZeroSized(const ResourceInfo& /*info*/,
                                                                             ReadResult& /*result*/)
{
    vadedi::VESKReg_t untransferred{};
    uint32_t done = 0;
    return ok(vesk_->VESKRegRead(0, &untransferred, &done, 1)) ? E_ok : E_error_reading_resource;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeNumericRegisterSmall(const ResourceInfo& info,
                                                                          const WriteValue& value)
{
    std::vector<vadedi::VESKReg_t> records = registerRecords(info, 1);
    return writeNumericRegisterCommon(info, value, records.data(), 1);
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeNumericRegisterBig(const ResourceInfo& info,
                                                                        const WriteValue& value)
{
    const uint64_t count = (info.bitWidth + 127) / 128;
    std::vector<vadedi::VESKReg_t> records = registerRecords(info, count);
    return writeNumericRegisterCommon(info, value, records.data(), static_cast<uint32_t>(count));
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeNumericRegisterCommon(const ResourceInfo& info,
                                                                           const WriteValue& value,
                                                                           vadedi::VESKReg_t* records, uint32_t count)
{
    const uint64_t words = value.data ? wordsOf(info) : 0;
    for (uint64_t word = 0; word < words && word / 2 < count; ++word)
        putWord(records[word / 2].bytes + 8 * (word % 2), value.data[word]);
    uint32_t done = 0;
    return ok(vesk_->VESKRegWrite(count, records, &done, 1)) ? E_ok : E_error_writing_resource;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::readStringRegister(const ResourceInfo& info, ReadResult& result)
{
    vadedi::VESKReg_t record{};
    record.regNumber = registerNumber(info);
    std::string text;
    vadedi::VESKReturn_t status = vadedi::VESK_STATUS_OK;
    for (uint32_t chunk = 0; chunk < stringRegisterReadLimit / recordBytes; ++chunk) {
        std::memset(record.bytes, 0, recordBytes);
        record.offset128 = static_cast<uint16_t>(chunk);
        uint32_t done = 0;
        status = vesk_->VESKRegRead(1, &record, &done, 1);
        if (!ok(status))
            break;
        const char* bytes = reinterpret_cast<const char*>(record.bytes);
        const size_t taken = strnlen(bytes, recordBytes);
        text.append(bytes, taken);
        if (taken < recordBytes)
            break;
    }
    result.strings.push_back(text);
    return ok(status) ? E_ok : E_error_reading_resource;
}

VESKQuentaAdapter::ErrorCode VESKQuentaAdapter::writeStringRegister(const ResourceInfo& info, const WriteValue& value)
{
    const std::string text = value.string ? *value.string : std::string();
    const size_t count = text.size() / recordBytes + 1;
    // Chunk numbers are 16 bits wide; a longer text would wrap onto its own start.
    if (count > 0x10000)
        return E_error_writing_resource;
    std::vector<vadedi::VESKReg_t> records = registerRecords(info, count);
    for (size_t k = 0; k < count; ++k)
        text.copy(reinterpret_cast<char*>(records[k].bytes), recordBytes, k * recordBytes);
    uint32_t done = 0;
    return ok(vesk_->VESKRegWrite(static_cast<uint32_t>(count), records.data(), &done, 1)) ? E_ok
                                                                                           : E_error_writing_resource;
}

}  // namespace fab
