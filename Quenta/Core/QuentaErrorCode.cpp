#include "Quenta/Core/QuentaErrorCode.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace quenta {
namespace r0main {

namespace {

const char* const UnknownErrorCode = "(unknown error code)";

constexpr int32_t functionErrorFirst = 0xE100;
constexpr int32_t functionErrorLast = E_help_message;

// The names of 0xE100 to 0xE160 by value - 0xE100; the unnamed slots hold null.
constexpr std::array<const char*, functionErrorLast - functionErrorFirst + 1> makeFunctionErrorNames()
{
#define QUENTA_ERROR_NAME(name) #name,
    const char* const listed[] = {QUENTA_FUNCTION_ERROR_CODES(QUENTA_ERROR_NAME)};
#undef QUENTA_ERROR_NAME
    std::array<const char*, functionErrorLast - functionErrorFirst + 1> names{};
    for (size_t i = 0; i < error_code_detail::functionErrorCount; ++i)
        names[i] = listed[i];
    names[E_help_message - functionErrorFirst] = "E_help_message";
    return names;
}

constexpr auto functionErrorNames = makeFunctionErrorNames();

struct NamedCode
{
    QuentaErrorCode code;
    const char* name;
};

const NamedCode singleCodes[] = {
    {E_ok, "E_ok"},
    {E_no_response_yet, "E_no_response_yet"},
    {E_internal_error, "E_internal_error"},
    {E_type_mismatch, "E_type_mismatch"},
    {E_unknown_member, "E_unknown_member"},
    {E_json_parse_error, "E_json_parse_error"},
    {E_invalid_numeric_value, "E_invalid_numeric_value"},
    {E_internal, "E_internal"},
    {E_internal_max, "E_internal_max"},
    {E_u64json_encoding_error, "E_u64json_encoding_error"},
    {E_malformatted_request, "E_malformatted_request"},
    {E_malformatted_response, "E_malformatted_response"},
};

}  // namespace

const char* quentaErrorCodeCStr(QuentaErrorCode code)
{
    if (code >= functionErrorFirst && code <= functionErrorLast) {
        const char* name = functionErrorNames[static_cast<size_t>(code - functionErrorFirst)];
        return name ? name : UnknownErrorCode;
    }
    for (const NamedCode& named : singleCodes) {
        if (named.code == code)
            return named.name;
    }
    return UnknownErrorCode;
}

std::string quentaErrorCodeString(QuentaErrorCode code)
{
    const char* name = quentaErrorCodeCStr(code);
    if (name != UnknownErrorCode)
        return name;
    const int64_t value = code;
    char text[48];
    if (value < 0)
        std::snprintf(text, sizeof text, "(unknown error code -0x%04" PRIx64 ")", static_cast<uint64_t>(-value));
    else
        std::snprintf(text, sizeof text, "(unknown error code 0x%04" PRIx64 ")", static_cast<uint64_t>(value));
    return text;
}

}  // namespace r0main
}  // namespace quenta
