#include "Framework/Components/Core/ParameterDescription.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Debug/VESK.h"

namespace fab {

namespace {

using vadedi::VESKFactoryErrorMessage_t;
using vadedi::VESKParameterInfo_t;
using vadedi::VESKParameterValue_t;

std::atomic<bool> valueChecksDisabled{false};

constexpr std::size_t MaxTextLength = vadedi::VESK_TEXT_SIZE - 1;

// A text that is a whole unsigned 64-bit number with automatic base; false when other
// characters follow it or it overflows. The empty text is 0.
bool parseWholeInteger(const std::string& text, uint64_t& number)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const uint64_t parsed = std::strtoull(begin, &end, 0);
    if (errno == ERANGE || static_cast<std::size_t>(end - begin) != text.size())
        return false;
    number = parsed;
    return true;
}

template <size_t Size>
std::string fieldText(const char (&field)[Size])
{
    return std::string(field, strnlen(field, Size));
}

bool isInRange(const VESKParameterInfo_t& info, int64_t value)
{
    const bool openRange = info.maxValue == std::numeric_limits<int64_t>::max() ||
                           info.minValue == std::numeric_limits<int64_t>::min() ||
                           (info.minValue == 0 && info.maxValue == -1);
    if (valueChecksDisabled || openRange)
        return true;
    if (info.minValue <= info.maxValue)
        return info.minValue <= value && value <= info.maxValue;
    const auto asUnsigned = [](int64_t v) { return static_cast<uint64_t>(v); };
    return asUnsigned(info.minValue) <= asUnsigned(value) && asUnsigned(value) <= asUnsigned(info.maxValue);
}

bool fail(const VESKParameterInfo_t& info, VESKFactoryErrorMessage_t& error, vadedi::VESKFactoryErrorCode_t code,
          const char* message)
{
    error.errorCode = code;
    error.erroneousParameterId = info.id;
    vadedi::AssignString(error.message, message, sizeof error.message);
    error.severity = vadedi::VESKFACT_SEVERITY_WARNING;
    return false;
}

bool failOutOfRange(const VESKParameterInfo_t& info, VESKFactoryErrorMessage_t& error)
{
    return fail(info, error, vadedi::VESKFACT_ERROR_OUT_OF_RANGE, "value is out of range");
}

bool failUnknownType(const VESKParameterInfo_t& info, VESKFactoryErrorMessage_t& error)
{
    return fail(info, error, vadedi::VESKFACT_ERROR_UNKNOWN_TYPE, "unknown parameter type");
}

// A text field that may lack its terminating zero.
std::string fieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

CompactParameterInfo::CompactParameterInfo(const VESKParameterInfo_t& record)
    : id(record.id),
      dataType(record.dataType),
      isRunTime(record.isRunTime),
      minValue(record.minValue),
      maxValue(record.maxValue),
      defaultValue(record.defaultValue),
      name(fieldText(record.name)),
      description(fieldText(record.description)),
      defaultString(fieldText(record.defaultString))
{
}

VESKParameterInfo_t CompactParameterInfo::record() const
{
    return {id,       name.c_str(), dataType,     description.c_str(), isRunTime,
            minValue, maxValue,     defaultValue, defaultString.c_str()};
}

void assertOnInternalBuildsThatVESKParameterInfoIsValid(const VESKParameterInfo_t&) {}

bool VESKParameterInfo_checkString(const VESKParameterInfo_t& info, const std::string& text,
                                   VESKFactoryErrorMessage_t& error)
{
    switch (info.dataType) {
    case vadedi::VESK_PARAM_BOOL: {
        bool invalid = false;
        string2bool(text, &invalid);
        return !invalid || fail(info, error, vadedi::VESKFACT_ERROR_INVALID_VALUE, "invalid boolean value");
    }
    case vadedi::VESK_PARAM_INT: {
        uint64_t number = 0;
        if (!parseWholeInteger(text, number))
            return fail(info, error, vadedi::VESKFACT_ERROR_INVALID_VALUE, "invalid integer value");
        return isInRange(info, static_cast<int64_t>(number)) || failOutOfRange(info, error);
    }
    case vadedi::VESK_PARAM_STRING:
        return text.size() <= MaxTextLength ||
               fail(info, error, vadedi::VESKFACT_ERROR_INVALID_VALUE, "string value length exceeds maximum");
    default:
        return failUnknownType(info, error);
    }
}

std::string VESKParameterInfo_rangeText(const VESKParameterInfo_t& info)
{
    if (info.maxValue < info.minValue)
        return "[" + std::to_string(static_cast<uint64_t>(info.minValue)) + ".." +
               std::to_string(static_cast<uint64_t>(info.maxValue)) + "]";
    return "[" + std::to_string(info.minValue) + ".." + std::to_string(info.maxValue) + "]";
}

bool VESKParameterInfo_checkValue(const VESKParameterInfo_t& info, const VESKParameterValue_t& value,
                                  VESKFactoryErrorMessage_t& error)
{
    if (value.dataType != info.dataType)
        return fail(info, error, vadedi::VESKFACT_ERROR_TYPE_MISMATCH, "type mispatch");
    switch (info.dataType) {
    case vadedi::VESK_PARAM_BOOL:
    case vadedi::VESK_PARAM_STRING:
        return true;
    case vadedi::VESK_PARAM_INT:
        return isInRange(info, value.intValue) || failOutOfRange(info, error);
    default:
        return failUnknownType(info, error);
    }
}

void VESKParameterInfo_disableValchecks() { valueChecksDisabled = true; }

vadedi::VESKReturn_t VESKParameterValue_fromString(VESKParameterValue_t& value, const std::string& text)
{
    switch (value.dataType) {
    case vadedi::VESK_PARAM_BOOL: {
        bool invalid = false;
        const bool flag = string2bool(text, &invalid);
        if (invalid)
            return vadedi::VESK_STATUS_IllegalArgument;
        value.intValue = flag ? 1 : 0;
        return vadedi::VESK_STATUS_OK;
    }
    case vadedi::VESK_PARAM_INT: {
        uint64_t number = 0;
        if (!parseWholeInteger(text, number))
            return vadedi::VESK_STATUS_IllegalArgument;
        value.intValue = static_cast<int64_t>(number);
        return vadedi::VESK_STATUS_OK;
    }
    case vadedi::VESK_PARAM_STRING:
        if (text.size() > MaxTextLength)
            return vadedi::VESK_STATUS_IllegalArgument;
        vadedi::AssignString(value.stringValue, text.c_str(), sizeof value.stringValue);
        return vadedi::VESK_STATUS_OK;
    default:
        return vadedi::VESK_STATUS_IllegalArgument;
    }
}

vadedi::VESKReturn_t VESKParameterValue_toString(const VESKParameterValue_t& value, std::string& text)
{
    switch (value.dataType) {
    case vadedi::VESK_PARAM_BOOL:
        text = bool2string(value.intValue != 0);
        return vadedi::VESK_STATUS_OK;
    case vadedi::VESK_PARAM_INT:
        text = std::to_string(value.intValue);
        return vadedi::VESK_STATUS_OK;
    case vadedi::VESK_PARAM_STRING:
        text = fieldText(value.stringValue, sizeof value.stringValue);
        return vadedi::VESK_STATUS_OK;
    default:
        return vadedi::VESK_STATUS_IllegalArgument;
    }
}

vadedi::VESKReturn_t VESKXfaceGetError_Wrapper(vadedi::VESK* target, std::string& text)
{
    if (!target)
        return vadedi::VESK_STATUS_IllegalArgument;
    constexpr uint32_t Growth = 255;
    std::vector<char> buffer;
    for (;;) {
        const std::size_t size = buffer.size() + Growth;
        if (size > std::numeric_limits<uint32_t>::max())
            return vadedi::VESK_STATUS_InsufficientResources;
        try {
            buffer.resize(size);
        } catch (const std::bad_alloc&) {
            return vadedi::VESK_STATUS_InsufficientResources;
        }
        uint32_t length = 0;
        const vadedi::VESKReturn_t status =
            target->VESKXfaceGetError(static_cast<uint32_t>(size), &length, buffer.data());
        if (status != vadedi::VESK_STATUS_OK)
            return status;
        // A length of the whole buffer (or more) means the text may have been cut.
        if (length < size) {
            text = fieldText(buffer.data(), length);
            return vadedi::VESK_STATUS_OK;
        }
    }
}

}  // namespace fab

VESKParameter::VESKParameter(const char* name, vadedi::VESKValueDataType_t dataType, const char* description,
                             bool isRunTime, int64_t minValue, int64_t maxValue, int64_t defaultValue,
                             const char* defaultString, const char* environmentVariable)
    : m_info(0, name, dataType, description, isRunTime ? 1 : 0, minValue, maxValue, defaultValue, defaultString),
      m_environmentVariable(environmentVariable)
{
    fab::assertOnInternalBuildsThatVESKParameterInfoIsValid(m_info);
}

VESKParameter::~VESKParameter() = default;

bool VESKParameter::validate() const { return !m_environmentVariable || fab::is_env_present(m_environmentVariable); }
