/*
 * Checks what QuentaLogger writes: prefixed log lines, time stamps, instance names and messages
 * rendered as calls or JSON. Messages are built as encoded words, by a helper or by hand, and
 * handed over as a bare pointer, so the logger learns their length from the count in the header.
 * Each test creates its own logger and sets flags or a naming function on it before looking at
 * their effect. Results are compared as text, from captured standard output, a string stream or a
 * returned string.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/Core/QuentaU64Json.h"
#include "QuentaTestWords.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {


// A request (0xE0) or notification (0xE1) of `method` with id `id` to instance 7.
Words call(uint64_t kind, uint64_t id, const std::string& method)
{
    // The params object is 4 words long: header, member count, key and the instance 7 again.
    const Words body = Words{id, 7} + encoded(method) + Words{0xB000000000000004, 1, keyInstId, 7};
    // The kind goes into the top byte and the count includes the header itself, hence + 1. It is
    // computed because longer method names take more words; for "m" it is 8.
    return Words{kind << 56 | 0x0020000000000000 | (body.size() + 1)} + body;
}

}  // namespace

TEST(Logger, LinesCarryNameAndLevel)
{
    QuentaLogger logger("A");
    // Capturing has to start before the first line is logged, and GetCapturedStdout ends it.
    testing::internal::CaptureStdout();
    logger.info("x=%d\n", 5);
    logger.warning("%s\n", "w");
    logger.error("e\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A:Info:x=5\nA:Warning:w\nA:Error:e\n");
}

TEST(Logger, StampsFormatTheTime)
{
    // With true the seconds are cut to their last three digits: 1700000042 leaves 042. The
    // microseconds are cut off, not rounded, since 999.9999997 would otherwise become 1000.000000.
    EXPECT_EQ(QuentaLogger::getTimeStampStr(1700000042.25, true), "042.250000:");
    EXPECT_EQ(QuentaLogger::getTimeStampStr(999.9999997, true), "999.999999:");
    EXPECT_EQ(QuentaLogger::getTimeStampStr(1234.5, false), "1234.500000:");

    QuentaLogger logger("A");
    EXPECT_EQ(logger.getTimeStampStrIfEnabled(), "");
    // Two flags give two parts in one stamp, each closed by a colon: 11 characters and at least 7
    // more. The values depend on the clock, so only the shape is checked.
    logger.setFlags(QuentaLogger::StampTimeOfDay | QuentaLogger::StampSincePrevious);
    const std::string stamp = logger.getTimeStampStrIfEnabled();
    // "ddd.dddddd:" and at least six right-aligned digits of microseconds.
    ASSERT_GE(stamp.size(), 18u);
    EXPECT_EQ(stamp[3], '.');
    EXPECT_EQ(stamp[10], ':');
    EXPECT_EQ(stamp.back(), ':');
}

TEST(Logger, InstanceNamesFallBackToTheId)
{
    QuentaLogger logger("A");
    EXPECT_EQ(logger.getInstName(0), "framework.GlobalInstance");
    EXPECT_EQ(logger.getInstName(7), "instance.7");
    // An empty name from the function counts as no name, so id 8 falls back to its number.
    logger.setInstanceNameFunction([](uint64_t id) { return id == 7 ? std::string("uart") : std::string(); });
    EXPECT_EQ(logger.getInstName(7), "uart");
    EXPECT_EQ(logger.getInstName(8), "instance.8");
}

TEST(Logger, MessagesRenderAsCalls)
{
    QuentaLogger logger("A");
    // In the id 0x0000000500000009 the low half is the request number 9 and the upper half the
    // calling instance 5. In a response the third word names the instance and a zero fourth word
    // means a result follows. The code -176 prints as 0xffffff50, its low 32 bits.
    const struct
    {
        Words message;
        std::string text;
    } cases[] = {
        {call(0xE0, 0x0000000500000009, "m"), "REQ:9: instance.5 -> instance.7 m(instId:7)"},
        {call(0xE1, 0, "m"), "NOT: -> instance.7 m(instId:7)"},
        {call(0xE0, 0x0000000500000009, "instanceRegistry_registerInstance"),
         "REQ:9: -> instance.7 instanceRegistry_registerInstance(instId:7)"},
        {{0xE220000000000005, 0x0000000500000009, 5, 0, u64json::c_true}, "RES:9: instance.5 <- result=true"},
        {{0xE220000000000006, 9, 0, static_cast<uint64_t>(-176), textBad, 3},
         "RES:9: framework.GlobalInstance <- error.code=E_u64json_encoding_error (0xffffff50), "
         "error.message=bad3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logger.getFunctionCall(c.message.data()), c.text);
    EXPECT_EQ(logger.getFunctionCall(nullptr), "(null message)");

    // A fourth word of 0 announces a result, but the header's 4 words end before it.
    const Words shortResponse = {0xE220000000000004, 9, 0, 0};
    EXPECT_EQ(failureOf([&] { logger.getFunctionCall(shortResponse.data()); }),
              "QuentaErrorU64JsonEncodingError: Malformatted response.");
    const Words number = {5};
    EXPECT_EQ(failureOf([&] { logger.getFunctionCall(number.data()); }),
              "QuentaErrorTypeMismatch: Expected response.");
    // The header ends the message after the method, so params are absent. Only the start of the
    // error text is compared.
    const Words truncated = {0xE020000000000004, 0, 0, 0x2000000000006D01};
    EXPECT_EQ(failureOf([&] { logger.getFunctionCall(truncated.data()); }).rfind(
                  "QuentaErrorExceptionCString: Received malformatted request.", 0),
              0u);
}

TEST(Logger, TracesFollowTheFlags)
{
    QuentaLogger logger("A");
    const Words message = call(0xE1, 0, "m");
    std::ostringstream none;
    logger.quentaMessage(none, message.data());
    EXPECT_EQ(none.str(), "");

    logger.setFlags(QuentaLogger::TraceAsCall);
    std::ostringstream asCall;
    logger.quentaMessage(asCall, message.data());
    EXPECT_EQ(asCall.str(), "A:NOT: -> instance.7 m(instId:7)\n");

    // The new flags replace the earlier ones, so the call form no longer comes first.
    logger.setFlags(QuentaLogger::TraceAsJson | QuentaLogger::TraceWords);
    std::ostringstream asJson;
    logger.quentaMessage(asJson, message.data());
    EXPECT_EQ(asJson.str().rfind("A:{jsonrpc:\"2.0\", method:\"m\", params:{instId:7}}\nA:U64JSON: size=8", 0), 0u)
        << asJson.str();
}
