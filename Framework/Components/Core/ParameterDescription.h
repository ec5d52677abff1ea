#pragma once

// Helpers around the fixed-size parameter records of the component debug interface: a
// builder for descriptions, the checks of a text or a value against a description, the
// conversions between value records and text, and fetching a debug target's error text.
//
// Integer texts are read as unsigned 64-bit numbers with an automatic base ("0x"
// hexadecimal, a leading "0" octal, else decimal; a leading "-" negates) and must be
// consumed whole. A description's range is open when its maximum is the largest signed
// 64-bit value, its minimum the smallest, or it is [0, all ones]; otherwise it is compared
// as signed numbers when minimum <= maximum and as unsigned numbers when not.

#include <cstdint>
#include <string>

#include "Framework/Debug/VESKRecords.h"

namespace vadedi {
class VESK;
}

namespace fab {

// A parameter description without the record's fixed-size text fields, for the many
// descriptions kept while only a few are ever asked for; record() makes the full record.
struct CompactParameterInfo
{
    explicit CompactParameterInfo(const vadedi::VESKParameterInfo_t& record);
    vadedi::VESKParameterInfo_t record() const;

    uint32_t id;
    vadedi::VESKValueDataType_t dataType;
    uint32_t isRunTime;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    std::string name;
    std::string description;
    std::string defaultString;
};

// Validity hook of the description builder; it checks nothing.
void assertOnInternalBuildsThatVESKParameterInfoIsValid(const vadedi::VESKParameterInfo_t& info);

// true when `text` is acceptable for the described parameter. Otherwise false, with the
// whole of `error` filled (code, the description's id, message, severity warning):
// 8 "value is out of range", 9 "invalid boolean value", "invalid integer value" or
// "string value length exceeds maximum", 11 "unknown parameter type". `error` is not
// touched on success.
bool VESKParameterInfo_checkString(const vadedi::VESKParameterInfo_t& info, const std::string& text,
                                   vadedi::VESKFactoryErrorMessage_t& error);
// The same for a value record; a value of another type than the description fails with
// 7 "type mispatch".
bool VESKParameterInfo_checkValue(const vadedi::VESKParameterInfo_t& info, const vadedi::VESKParameterValue_t& value,
                                  vadedi::VESKFactoryErrorMessage_t& error);
// The range an integer parameter's values are checked against, "[min..max]"; bounds read
// as unsigned when the maximum lies below the minimum, as the checks read them.
std::string VESKParameterInfo_rangeText(const vadedi::VESKParameterInfo_t& info);
// From now on, for the rest of the process, both checks accept every integer.
void VESKParameterInfo_disableValchecks();

// Parses `text` into `value` by the data type already set in it. A bad text or an unknown
// type gives VESK_STATUS_IllegalArgument and leaves `value` unchanged.
vadedi::VESKReturn_t VESKParameterValue_fromString(vadedi::VESKParameterValue_t& value, const std::string& text);
// Formats `value`: "true"/"false", signed decimal or the text. An unknown type gives
// VESK_STATUS_IllegalArgument and leaves `text` unchanged.
vadedi::VESKReturn_t VESKParameterValue_toString(const vadedi::VESKParameterValue_t& value, std::string& text);

// The target's last error text whatever its length, asking again with a buffer 255
// bytes larger while the text may have been cut. Returns the target's own status when it
// fails, VESK_STATUS_InsufficientResources when the buffer cannot grow and
// VESK_STATUS_IllegalArgument for a null target.
vadedi::VESKReturn_t VESKXfaceGetError_Wrapper(vadedi::VESK* target, std::string& text);

}  // namespace fab

// One parameter description with an opaque context and, optionally, the name of an
// environment variable that must be present for the parameter to be valid. The owner of
// a list of descriptions assigns the ids.
class VESKParameter
{
public:
    // Texts are cut to 1023 characters; null texts are empty. `environmentVariable` is
    // not copied and must outlive the object.
    VESKParameter(const char* name, vadedi::VESKValueDataType_t dataType, const char* description, bool isRunTime,
                  int64_t minValue, int64_t maxValue, int64_t defaultValue, const char* defaultString,
                  const char* environmentVariable);
    virtual ~VESKParameter();

    virtual VESKParameter* clone() const = 0;
    virtual void set_parameter_value(vadedi::VESKParameterValue_t& value) = 0;
    virtual void get_parameter_value(vadedi::VESKParameterValue_t& value) = 0;

    void set_context(void* context) { m_context = context; }
    void* context() const { return m_context; }
    const char* environmentVariable() const { return m_environmentVariable; }
    vadedi::VESKParameterInfo_t& info() { return m_info; }
    const vadedi::VESKParameterInfo_t& info() const { return m_info; }

    // true without an environment variable, else whether that variable is set.
    bool validate() const;

protected:
    VESKParameter(const VESKParameter&) = default;
    VESKParameter& operator=(const VESKParameter&) = default;

private:
    vadedi::VESKParameterInfo_t m_info;
    void* m_context = nullptr;
    const char* m_environmentVariable;
};
