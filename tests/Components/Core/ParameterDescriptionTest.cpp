#include "Framework/Components/Core/ParameterDescription.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Debug/VESK2Proxy.h"

namespace {

using vadedi::VESKFactoryErrorMessage_t;
using vadedi::VESKParameterInfo_t;
using vadedi::VESKParameterValue_t;
using vadedi::VESKValueDataType_t;

constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
constexpr auto STRING = vadedi::VESK_PARAM_STRING;
constexpr auto BOOL = vadedi::VESK_PARAM_BOOL;
constexpr auto INT = vadedi::VESK_PARAM_INT;
constexpr auto INVALID = vadedi::VESK_PARAM_INVALID;

VESKParameterInfo_t description(VESKValueDataType_t type, int64_t min = 0, int64_t max = 0)
{
    return VESKParameterInfo_t(42, "p", type, "a parameter", 0, min, max, 0, "");
}

// An error record filled with a pattern, to show what a check writes and what it leaves.
VESKFactoryErrorMessage_t untouchedError()
{
    VESKFactoryErrorMessage_t error;
    std::memset(static_cast<void*>(&error), 0xA5, sizeof error);
    return error;
}

bool isUntouched(const VESKFactoryErrorMessage_t& error)
{
    const VESKFactoryErrorMessage_t pattern = untouchedError();
    return std::memcmp(&error, &pattern, sizeof error) == 0;
}

void expectFilled(const VESKFactoryErrorMessage_t& error, uint32_t code, const std::string& message)
{
    EXPECT_EQ(error.errorCode, code);
    EXPECT_EQ(error.erroneousParameterId, 42u);
    EXPECT_EQ(error.severity, 1u);
    EXPECT_EQ(std::string(error.message), message);
    const std::vector<char> rest(error.message + message.size(), error.message + sizeof error.message);
    EXPECT_EQ(rest, std::vector<char>(rest.size(), 0)) << "the rest of the message field is zero";
}

struct CheckCase
{
    VESKValueDataType_t type;
    int64_t min;
    int64_t max;
    std::string text;
    uint32_t code;  // 0: accepted
    const char* message;
};

TEST(ParameterTextCheck, AcceptsOrFillsTheErrorRecord)
{
    const int64_t highMax = static_cast<int64_t>(0xFFFFFFFFFFFFFFF0ull);
    const CheckCase cases[] = {
        {INT, 0, 255, "256", 8, "value is out of range"},
        {INT, 0, 255, "255", 0, ""},
        {INT, 0, 255, "0x10", 0, ""},
        {INT, 0, 255, "010", 0, ""},
        {INT, 0, 255, "12abc", 9, "invalid integer value"},
        {INT, 0, 255, "7 ", 9, "invalid integer value"},
        {INT, 0, 255, "abc", 9, "invalid integer value"},
        {INT, 0, 255, std::string("5\0", 2), 9, "invalid integer value"},
        {INT, 0, 255, "99999999999999999999", 9, "invalid integer value"},
        {INT, 0, 255, "", 0, ""},
        {INT, 1, 255, "", 8, "value is out of range"},
        {INT, 0, 255, " 7", 0, ""},
        {INT, 0, 255, "-1", 8, "value is out of range"},
        {INT, -10, 10, "-10", 0, ""},
        {INT, -10, 10, "-11", 8, "value is out of range"},
        // Open ranges accept any number.
        {INT, 0, Int64Max, "0xFFFFFFFFFFFFFFFF", 0, ""},
        {INT, 5, Int64Max, "1", 0, ""},
        {INT, Int64Min, 0, "77", 0, ""},
        {INT, 0, -1, "0x8000000000000000", 0, ""},
        // A minimum above the maximum as signed numbers compares unsigned.
        {INT, 16, highMax, "0x8000000000000000", 0, ""},
        {INT, 16, highMax, "5", 8, "value is out of range"},
        {INT, 16, highMax, "0xFFFFFFFFFFFFFFFF", 8, "value is out of range"},
        {BOOL, 0, 1, "yes", 0, ""},
        {BOOL, 0, 1, "OFF", 0, ""},
        {BOOL, 0, 1, "0", 0, ""},
        {BOOL, 0, 1, "maybe", 9, "invalid boolean value"},
        {BOOL, 0, 1, " true", 9, "invalid boolean value"},
        {BOOL, 0, 1, "", 9, "invalid boolean value"},
        {STRING, 0, 0, std::string(1023, 's'), 0, ""},
        {STRING, 0, 0, std::string(1024, 's'), 9, "string value length exceeds maximum"},
        {STRING, 0, 0, "", 0, ""},
        {INVALID, 0, 0, "1", 11, "unknown parameter type"},
        {static_cast<VESKValueDataType_t>(7), 0, 0, "1", 11, "unknown parameter type"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        VESKFactoryErrorMessage_t error = untouchedError();
        const bool accepted = fab::VESKParameterInfo_checkString(description(c.type, c.min, c.max), c.text, error);
        EXPECT_EQ(accepted, c.code == 0);
        if (accepted) {
            EXPECT_TRUE(isUntouched(error));
        } else {
            expectFilled(error, c.code, c.message);
        }
    }
}

TEST(ParameterValueCheck, AcceptsOrFillsTheErrorRecord)
{
    const struct
    {
        VESKValueDataType_t described;
        VESKValueDataType_t given;
        int64_t intValue;
        uint32_t code;
        const char* message;
    } cases[] = {
        {INT, BOOL, 1, 7, "type mispatch"},
        {STRING, INT, 1, 7, "type mispatch"},
        {BOOL, BOOL, 77, 0, ""},
        {STRING, STRING, 0, 0, ""},
        {INT, INT, 100, 0, ""},
        {INT, INT, 101, 8, "value is out of range"},
        {INT, INT, -101, 8, "value is out of range"},
        {INVALID, INVALID, 0, 11, "unknown parameter type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.intValue);
        VESKParameterValue_t value{};
        value.dataType = c.given;
        value.intValue = c.intValue;
        VESKFactoryErrorMessage_t error = untouchedError();
        const bool accepted = fab::VESKParameterInfo_checkValue(description(c.described, -100, 100), value, error);
        EXPECT_EQ(accepted, c.code == 0);
        if (accepted) {
            EXPECT_TRUE(isUntouched(error));
        } else {
            expectFilled(error, c.code, c.message);
        }
    }
}

TEST(ParameterValueCheckDeathTest, DisablingValueChecksAcceptsEveryIntegerForTheRestOfTheProcess)
{
    // The switch stays set for the process, so it is thrown in a child of its own.
    EXPECT_EXIT(
        {
            VESKFactoryErrorMessage_t error{};
            VESKParameterValue_t value{};
            value.dataType = INT;
            value.intValue = 1000;
            const VESKParameterInfo_t info = description(INT, 0, 255);
            const bool before = fab::VESKParameterInfo_checkString(info, "1000", error);
            fab::VESKParameterInfo_disableValchecks();
            const bool afterText = fab::VESKParameterInfo_checkString(info, "1000", error);
            const bool afterValue = fab::VESKParameterInfo_checkValue(info, value, error);
            const bool stillParsed = !fab::VESKParameterInfo_checkString(info, "12abc", error);
            std::exit(!before && afterText && afterValue && stillParsed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ParameterValueText, FromString)
{
    const struct
    {
        VESKValueDataType_t type;
        std::string text;
        vadedi::VESKReturn_t status;
        int64_t intValue;  // expected, also when unchanged
        std::string stringValue;
    } cases[] = {
        {INT, "-1", vadedi::VESK_STATUS_OK, -1, ""},
        {INT, "0xFFFFFFFFFFFFFFFF", vadedi::VESK_STATUS_OK, -1, ""},
        {INT, "0x10", vadedi::VESK_STATUS_OK, 16, ""},
        {INT, "", vadedi::VESK_STATUS_OK, 0, ""},
        {INT, "2x", vadedi::VESK_STATUS_IllegalArgument, 99, ""},
        {INT, "99999999999999999999", vadedi::VESK_STATUS_IllegalArgument, 99, ""},
        {BOOL, "on", vadedi::VESK_STATUS_OK, 1, ""},
        {BOOL, "F", vadedi::VESK_STATUS_OK, 0, ""},
        {BOOL, "maybe", vadedi::VESK_STATUS_IllegalArgument, 99, ""},
        {STRING, "text", vadedi::VESK_STATUS_OK, 99, "text"},
        {STRING, std::string("cut\0here", 8), vadedi::VESK_STATUS_OK, 99, "cut"},
        {STRING, std::string(1023, 'x'), vadedi::VESK_STATUS_OK, 99, std::string(1023, 'x')},
        {STRING, std::string(1024, 'x'), vadedi::VESK_STATUS_IllegalArgument, 99, "old"},
        {INVALID, "1", vadedi::VESK_STATUS_IllegalArgument, 99, "old"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        VESKParameterValue_t value;
        std::memset(static_cast<void*>(&value), 0x5A, sizeof value);
        value.dataType = c.type;
        value.intValue = 99;
        vadedi::AssignString(value.stringValue, "old", 4);  // leaves stale bytes behind the text
        EXPECT_EQ(fab::VESKParameterValue_fromString(value, c.text), c.status);
        EXPECT_EQ(value.intValue, c.intValue);
        if (c.type == STRING && c.status == vadedi::VESK_STATUS_OK) {
            EXPECT_EQ(std::string(value.stringValue), c.stringValue);
            const std::vector<char> rest(value.stringValue + c.stringValue.size(),
                                         value.stringValue + sizeof value.stringValue);
            EXPECT_EQ(rest, std::vector<char>(rest.size(), 0));
        } else {
            EXPECT_STREQ(value.stringValue, "old");
        }
    }
}

TEST(ParameterValueText, ToString)
{
    const struct
    {
        VESKValueDataType_t type;
        int64_t intValue;
        const char* stringValue;
        vadedi::VESKReturn_t status;
        const char* text;
    } cases[] = {
        {INT, -1, "", vadedi::VESK_STATUS_OK, "-1"},
        {INT, Int64Min, "", vadedi::VESK_STATUS_OK, "-9223372036854775808"},
        {BOOL, 7, "", vadedi::VESK_STATUS_OK, "true"},
        {BOOL, 0, "", vadedi::VESK_STATUS_OK, "false"},
        {STRING, 0, "hello", vadedi::VESK_STATUS_OK, "hello"},
        {INVALID, 0, "", vadedi::VESK_STATUS_IllegalArgument, "unchanged"},
    };
    for (const auto& c : cases) {
        VESKParameterValue_t value{};
        value.dataType = c.type;
        value.intValue = c.intValue;
        vadedi::AssignString(value.stringValue, c.stringValue, sizeof value.stringValue);
        std::string text = "unchanged";
        EXPECT_EQ(fab::VESKParameterValue_toString(value, text), c.status);
        EXPECT_EQ(text, c.text);
    }

    // A text field without its terminating zero is read to the end of the field only.
    VESKParameterValue_t unterminated{};
    unterminated.dataType = STRING;
    std::memset(unterminated.stringValue, 'u', sizeof unterminated.stringValue);
    std::string text;
    EXPECT_EQ(fab::VESKParameterValue_toString(unterminated, text), vadedi::VESK_STATUS_OK);
    EXPECT_EQ(text, std::string(sizeof unterminated.stringValue, 'u'));
}

// A debug target that answers only the error-text call (the only one made of it),
// copying out as much of its text as fits and reporting the whole buffer as the length
// when it did not fit.
class ErrorTextTarget : public vadedi::VESK2Proxy
{
public:
    ErrorTextTarget(std::string text, vadedi::VESKReturn_t status = vadedi::VESK_STATUS_OK)
        : vadedi::VESK2Proxy(nullptr), m_text(std::move(text)), m_status(status)
    {
    }

    vadedi::VESKReturn_t VESKXfaceGetError(uint32_t size, uint32_t* length, char* buffer) override
    {
        askedSizes.push_back(size);
        if (m_status != vadedi::VESK_STATUS_OK)
            return m_status;
        const std::size_t copied = std::min<std::size_t>(m_text.size(), size);
        std::memcpy(buffer, m_text.data(), copied);
        *length = static_cast<uint32_t>(copied);
        return vadedi::VESK_STATUS_OK;
    }

    std::vector<uint32_t> askedSizes;

private:
    std::string m_text;
    vadedi::VESKReturn_t m_status;
};

TEST(ParameterErrorText, AsksWithGrowingBuffersUntilTheTextFits)
{
    const struct
    {
        std::string text;
        std::vector<uint32_t> sizes;
    } cases[] = {
        {std::string(600, 'e'), {255, 510, 765}},
        {std::string(254, 'e'), {255}},
        {std::string(255, 'e'), {255, 510}},
        {"", {255}},
        {std::string("short\0tail", 10), {255}},
    };
    for (const auto& c : cases) {
        ErrorTextTarget target(c.text);
        std::string text = "stale";
        EXPECT_EQ(fab::VESKXfaceGetError_Wrapper(&target, text), vadedi::VESK_STATUS_OK);
        EXPECT_EQ(text, std::string(c.text.c_str()));
        EXPECT_EQ(target.askedSizes, c.sizes);
    }
}

TEST(ParameterErrorText, PassesTheTargetsFailureOnAndRefusesANullTarget)
{
    ErrorTextTarget busy("unused", vadedi::VESK_STATUS_TargetBusy);
    std::string text = "kept";
    EXPECT_EQ(fab::VESKXfaceGetError_Wrapper(&busy, text), vadedi::VESK_STATUS_TargetBusy);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(fab::VESKXfaceGetError_Wrapper(nullptr, text), vadedi::VESK_STATUS_IllegalArgument);
    EXPECT_EQ(text, "kept");
}

class PlainParameter : public VESKParameter
{
public:
    using VESKParameter::VESKParameter;
    VESKParameter* clone() const override { return new PlainParameter(*this); }
    void set_parameter_value(VESKParameterValue_t&) override {}
    void get_parameter_value(VESKParameterValue_t&) override {}
};

TEST(ParameterBuilder, FillsTheDescriptionWithTextsCut)
{
    const std::string longName(1500, 'n');
    int context = 0;
    PlainParameter parameter(longName.c_str(), INT, "desc", true, -5, 5, 3, "dflt", nullptr);
    parameter.set_context(&context);
    const VESKParameterInfo_t& info = parameter.info();
    EXPECT_EQ(info.id, 0u);
    EXPECT_EQ(std::string(info.name), std::string(1023, 'n'));
    EXPECT_EQ(info.dataType, INT);
    EXPECT_STREQ(info.description, "desc");
    EXPECT_EQ(info.isRunTime, 1u);
    EXPECT_EQ(info.minValue, -5);
    EXPECT_EQ(info.maxValue, 5);
    EXPECT_EQ(info.defaultValue, 3);
    EXPECT_STREQ(info.defaultString, "dflt");

    std::unique_ptr<VESKParameter> copy(parameter.clone());
    EXPECT_EQ(std::memcmp(&copy->info(), &info, sizeof info), 0);
    EXPECT_EQ(copy->context(), &context);

    PlainParameter empty(nullptr, STRING, nullptr, false, 0, 0, 0, nullptr, nullptr);
    EXPECT_STREQ(empty.info().name, "");
    EXPECT_EQ(empty.info().isRunTime, 0u);
}

TEST(ParameterBuilder, ValidWithoutVariableOrWhenTheVariableIsSet)
{
    const char* const variable = "HALVANE_PARAMETER_BUILDER_TEST_VARIABLE";
    PlainParameter free("a", BOOL, "", false, 0, 1, 0, "", nullptr);
    PlainParameter bound("b", BOOL, "", false, 0, 1, 0, "", variable);
    EXPECT_EQ(bound.environmentVariable(), variable);

    ASSERT_TRUE(fab::unset_env(variable));
    EXPECT_TRUE(free.validate());
    EXPECT_FALSE(bound.validate());
    ASSERT_TRUE(fab::set_env_non_empty_value(variable, "1"));
    EXPECT_TRUE(bound.validate());
    ASSERT_TRUE(fab::unset_env(variable));
}

}  // namespace
