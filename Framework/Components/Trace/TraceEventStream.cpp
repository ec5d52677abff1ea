#include "Framework/Components/Trace/TraceEventStream.h"

#include <cstring>
#include <type_traits>

#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace fab {

namespace {

using quenta::r0main::QuentaValue;

uint16_t storedLength(const uint8_t* record, uint64_t offset, const ZIVO::v1::EventFieldType* field)
{
    if (offset < 2)
        return 0;
    uint16_t length = 0;
    std::memcpy(&length, record + offset - 2, 2);
    // A record from a foreign source never makes the reading run past the field.
    const uint16_t max = field->GetMaxSize();
    return max && length > max ? max : length;
}

}  // namespace

template <typename T>
void QuentaZivoEventStream::addIntegerField(const uint8_t* record, const ZIVO::v1::EventFieldType* field,
                                            int32_t index, const std::string& name)
{
    static_assert(std::is_same<T, uint64_t>::value || std::is_same<T, int64_t>::value, "64-bit integers only");
    const unsigned size = field->GetSize();
    const uint64_t offset = eventClass_->GetValueOffset(index);
    const uint8_t* bytes = record + offset;
    if (size >= 1 && size <= 8) {
        uint64_t value = 0;
        std::memcpy(&value, bytes, size);
        const unsigned bits = size * 8;
        if (field->GetType() == ZIVO::v1::EventFieldType::FT_INT && bits < 64 && (value >> (bits - 1) & 1u))
            value |= ~uint64_t(0) << bits;
        writeField(name, static_cast<T>(value));
        return;
    }
    const size_t count = size == 0 ? storedLength(record, offset, field) : size;
    if (useByteArray_) {
        beginField(name).persistByteArray(bytes, count);
        return;
    }
    if (size == 0)
        writeField(name + "__size", uint64_t(count));
    // The bytes packed into words, the last one zero-padded.
    std::vector<uint64_t> words((count + 7) / 8);
    if (count)
        std::memcpy(words.data(), bytes, count);
    writeField(name, words);
}

template void QuentaZivoEventStream::addIntegerField<uint64_t>(const uint8_t*, const ZIVO::v1::EventFieldType*,
                                                               int32_t, const std::string&);
template void QuentaZivoEventStream::addIntegerField<int64_t>(const uint8_t*, const ZIVO::v1::EventFieldType*,
                                                              int32_t, const std::string&);

void QuentaZivoEventStream::zivoTraceCallback(const ZIVO::v1::EventRecord* record)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t count = eventClass_->GetNumValues();
    for (uint32_t v = 0; v < count; ++v) {
        const auto index = static_cast<int32_t>(v);
        const ZIVO::v1::EventFieldType* field = eventClass_->GetEventField(index);
        if (!field)
            continue;
        const std::string name = field->GetName();
        const uint8_t* value = bytes + eventClass_->GetValueOffset(index);
        switch (field->GetType()) {
        case ZIVO::v1::EventFieldType::FT_UINT:
        case ZIVO::v1::EventFieldType::FT_ENUM: addIntegerField<uint64_t>(bytes, field, index, name); break;
        case ZIVO::v1::EventFieldType::FT_INT: addIntegerField<int64_t>(bytes, field, index, name); break;
        case ZIVO::v1::EventFieldType::FT_BOOL: {
            writeField(name, value[0] != 0);
            break;
        }
        case ZIVO::v1::EventFieldType::FT_FLOAT: {
            double x = 0;
            if (field->GetSize() == 4) {
                float f = 0;
                std::memcpy(&f, value, 4);
                x = f;
            } else if (field->GetSize() == 8) {
                std::memcpy(&x, value, 8);
            } else {
                addIntegerField<uint64_t>(bytes, field, index, name);
                break;
            }
            writeField(name, x);
            break;
        }
        case ZIVO::v1::EventFieldType::FT_STRING: {
            const uint16_t length = storedLength(bytes, eventClass_->GetValueOffset(index), field);
            const std::string text(reinterpret_cast<const char*>(value),
                                   strnlen(reinterpret_cast<const char*>(value), length));
            writeField(name, text);
            break;
        }
        default: break;
        }
    }
}

quenta::r0main::QuentaErrorCode QuentaZivoEventStream::setOptions(const quenta::r0main::QuentaValueMap& options, bool,
                                                                  std::string& errorText)
{
    for (const auto& option : options) {
        if (option.first != "useByteArray") {
            errorText = "Unknown option '" + option.first + "'";
            return quenta::r0main::E_unsupported_option_name;
        }
        useByteArray_ = quentaValueIsTrue(option.second);
    }
    return quenta::r0main::E_ok;
}

bool quentaValueIsTrue(const QuentaValue& value)
{
    using Type = QuentaValue::Type;
    switch (value.getType()) {
    case Type::Boolean:
    case Type::NumberU64:
    case Type::NumberS64: return value.getAsU64(0) != 0;
    case Type::NumberDouble: return value.getDouble() != 0;
    case Type::String: {
        bool error = false;
        const bool b = quenta::r0main::stringToBool(value.getString(), error);
        return b && !error;
    }
    case Type::ByteArray:
    case Type::U64Array: return !value.getVectorU8(1).empty();
    case Type::Array:
    case Type::Object: {
        size_t words = 0;
        const uint64_t* encoded = value.getU64JsonDataForObjectOrArray(words);
        // An element or member count that is not 0.
        return words > 1 && encoded[1] != 0;
    }
    default: return false;
    }
}

uint64_t GetTotalInstructionCountOfAllCoresInTheSystem(quenta::r0main::QuentaInstance* instance,
                                                       unsigned int* numCores)
{
    if (!instance)
        return 0;
    quenta::r0main::QuentaCppAdapter& adapter = instance->getNonThrowingAdapter();
    std::vector<quenta::r0main::InstanceInfo> instances;
    if (adapter.instanceRegistry_getList(instances, "", false) != quenta::r0main::E_ok)
        return 0;
    uint64_t total = 0;
    unsigned int counters = 0;
    for (const auto& info : instances) {
        std::vector<quenta::r0main::ResourceInfo> resources;
        if (adapter.resource_getList(info.instId, "Simulation", resources) != quenta::r0main::E_ok)
            continue;
        for (const auto& resource : resources) {
            auto tag = resource.tags.find("isInstructionCounter");
            if (tag == resource.tags.end() || !quentaValueIsTrue(tag->second))
                continue;
            quenta::r0main::ResourceReadResult result;
            if (adapter.resource_read(info.instId, {resource.rscId}, result) == quenta::r0main::E_ok &&
                !result.data.empty()) {
                total += result.data.front();
                ++counters;
            }
        }
    }
    if (numCores)
        *numCores = counters;
    return total;
}

}  // namespace fab
