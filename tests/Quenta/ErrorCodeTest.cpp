// Error code names and the texts of the error exceptions.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quenta/Core/QuentaErrorException.h"

namespace {

using namespace quenta::r0main;

TEST(QuentaErrorCode, NamedCodesGiveTheirNamesOthersTheirValue)
{
    // Many rows are neighbours on both sides of a gap: 0xE159 has a name and 0xE15A has none.
    // Values without a name are shown in hexadecimal with at least four digits, so 2 becomes
    // 0x0002 and -5 becomes -0x0005.
    const struct
    {
        // A plain integer, so the table can hold values without an enumerator. INT32_MIN matters
        // because its magnitude, 0x80000000, does not fit into int32_t and cannot be had by simply
        // negating it.
        int32_t code;
        const char* text;
    } cases[] = {
        {0, "E_ok"},
        {1, "E_no_response_yet"},
        {0xE100, "E_unknown_instance_id"},
        {0xE11A, "E_missing_mandatory_argument"},
        {0xE12C, "E_argument_type_mismatch"},
        {0xE145, "E_current_thread_does_not_have_a_message_queue"},
        {0xE158, "E_unknown_event_buffer_id"},
        {0xE159, "E_syntax_error"},
        {0xE15A, "(unknown error code 0xe15a)"},
        {0xE15F, "(unknown error code 0xe15f)"},
        {0xE160, "E_help_message"},
        {0xE161, "(unknown error code 0xe161)"},
        {0xEF00, "E_internal_error"},
        {0xEF01, "(unknown error code 0xef01)"},
        {0xEF13, "E_invalid_numeric_value"},
        {0x10000000, "E_internal"},
        {0x10000001, "(unknown error code 0x10000001)"},
        {0x1FFFFFFF, "E_internal_max"},
        {2, "(unknown error code 0x0002)"},
        {-176, "E_u64json_encoding_error"},
        {-177, "E_malformatted_request"},
        {-178, "E_malformatted_response"},
        {-5, "(unknown error code -0x0005)"},
        {INT32_MIN, "(unknown error code -0x80000000)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quentaErrorCodeString(static_cast<QuentaErrorCode>(c.code)), c.text) << c.code;
    // The C string form gives one fixed text for every code without a name, so the number is lost;
    // quentaErrorCodeString keeps it.
    EXPECT_STREQ(quentaErrorCodeCStr(static_cast<QuentaErrorCode>(0xE15A)), "(unknown error code)");
    EXPECT_STREQ(quentaErrorCodeCStr(E_help_message), "E_help_message");
}

TEST(QuentaErrorException, DisplayTextsShowWhatIsSet)
{
    // what() names the class and the members that are set, while errorMessage() starts directly
    // with the code.
    EXPECT_STREQ(QuentaErrorException(E_timeout).what(), "QuentaErrorException(errorCode=E_timeout)");
    EXPECT_EQ(QuentaErrorException(E_timeout).errorMessage(), "E_timeout");
    EXPECT_STREQ(QuentaErrorExceptionString(static_cast<QuentaErrorCode>(0xE15A), "x", "").what(),
                 "QuentaErrorExceptionString(errorCode=(unknown error code 0xe15a), message=x)");
    const QuentaErrorExceptionString dataOnly(E_io_error, "", "42");
    EXPECT_EQ(dataOnly.errorMessage(), "E_io_error (data=42)");
    EXPECT_STREQ(dataOnly.what(), "QuentaErrorExceptionString(errorCode=E_io_error, data=42)");
    // The class supplies the code and the message, and the name given becomes the data. The name
    // may be a string constant of the U64 format or, as below, ordinary text.
    EXPECT_STREQ(QuentaErrorUnknownMember(QuentaU64StringConstant("size")).what(),
                 "QuentaErrorUnknownMember(errorCode=E_unknown_member, message=Unknown object member., "
                 "data={name:\"size\"})");
    // One exception can be turned into another error: code and message are replaced, and the data
    // with the member's name stays.
    QuentaErrorUnknownMember missing("size");
    missing.setErrorCode(E_missing_mandatory_argument);
    missing.setMessage("Missing mandatory argument.");
    EXPECT_EQ(missing.errorMessage(), "E_missing_mandatory_argument: Missing mandatory argument. (data={name:\"size\"})");
    EXPECT_STREQ(QuentaErrorExceptionCString(E_malformatted_request, "bad").what(),
                 "QuentaErrorExceptionCString(errorCode=E_malformatted_request, message=bad)");
    EXPECT_STREQ(QuentaInternalError("x").type(), "QuentaInternalError");
    // These classes fix their error code, so only the message is passed.
    EXPECT_EQ(QuentaErrorU64JsonEncodingError("x").getErrorCode(), E_u64json_encoding_error);
    EXPECT_EQ(QuentaErrorJsonParseError("x").getErrorCode(), E_json_parse_error);
}

TEST(QuentaErrorException, MessagesAndNamesChangeOnlyWhereTheClassHoldsThem)
{
    // This class does not take over a new message: setMessage() is accepted but has no effect. The
    // next class owns its text and does change it.
    QuentaErrorExceptionCString fixed(E_socket_error, "static");
    fixed.setMessage("other");
    EXPECT_EQ(fixed.getMessage(), "static");
    QuentaErrorExceptionString owned(E_socket_error, "first", "");
    owned.setMessage("second");
    EXPECT_EQ(owned.getMessage(), "second");

    QuentaErrorTypeMismatch mismatch("Value is not a string.");
    EXPECT_EQ(mismatch.getData(), "");
    EXPECT_EQ(mismatch.getErrorCode(), E_type_mismatch);
    // The name is stored as data in object form. A second setName() replaces the first and does
    // not add to it.
    mismatch.setName("path");
    EXPECT_EQ(mismatch.getData(), "{name:\"path\"}");
    // The quote and the line break are escaped, so the data stays one well-formed string.
    mismatch.setName(std::string("a\"b\nc"));
    EXPECT_EQ(mismatch.getData(), "{name:\"a\\\"b\\nc\"}");
}

TEST(QuentaErrorException, TheDisplayTextIsBuiltOnceAndNotShared)
{
    QuentaErrorExceptionString error(E_timeout, "first", "");
    // Copied into a string on purpose: comparing the pointer from what() with itself later would
    // prove nothing.
    const std::string before = error.what();
    // The text stays as it was at the first what(), so the message has to be set before anyone
    // asks for it.
    error.setMessage("second");
    EXPECT_EQ(error.what(), before);

    auto original = std::make_unique<QuentaErrorExceptionString>(E_timeout, "m", "");
    // Makes the original build its text before it is copied. Once the original is gone, a copy
    // that pointed to the same text would read freed memory.
    original->what();
    const QuentaErrorExceptionString copy(*original);
    original.reset();
    EXPECT_STREQ(copy.what(), "QuentaErrorExceptionString(errorCode=E_timeout, message=m)");
}

}  // namespace
