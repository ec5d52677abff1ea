/*
 * Checks the word layout of requests and responses, and what callers and called instances read
 * from them. QuentaRequest writes a call and decodes its response; QuentaReceivedRequest parses
 * the same words, hands out arguments by name and writes the response. Some tests compare the
 * words one by one against layouts built by small helpers, others pass a call through both classes
 * and back. A request has to be closed before it is received, and a response decoded before its
 * error code or result is read.
 */
#include <gtest/gtest.h>


#include "Quenta/Core/QuentaRequest.h"
#include "QuentaTestWords.h"

using namespace quenta::r0main;
using namespace quenta_test;

namespace {

// A short string fits in one word: the lowest byte is its length and the characters follow upward.
// In keySize the 04 is followed by 73, 69, 7A, 65, which spell "size".
const uint64_t nameM = 0x2000000000006D01;
const uint64_t keySize = 0x200000657A697304;
const uint64_t keyFlag = 0x20000067616C6604;
const uint64_t keyName = 0x200000656D616E04;
const uint64_t textAbc = 0x2000000063626103;
// The top byte sets the kind of message: E0 for a request, E1 for a notification. Responses in the
// tests below have E2.
const uint64_t request = 0xE000000000000000;
const uint64_t notification = 0xE100000000000000;
const char* const malformatted =
    "QuentaErrorExceptionCString: Received malformatted request. Expecting optional id (NumberU64), mandatory "
    "method (String), optional params (Object).";

// A request or notification "m" to instance 7 whose params hold `members`, `count` of them.
Words message(uint64_t kind, uint64_t id, const Words& members, uint64_t count)
{
    // The length of the params covers its own header and the count word, hence the 2. The count of
    // members is passed separately because it cannot be told from the number of words: a value may
    // take more than one.
    const Words body = Words{id, 7, nameM, 0xB000000000000000 | (members.size() + 2), count} + members;
    // The total length includes the header itself. Without members the body has 5 words, so a
    // request starts with 0xE020000000000006.
    return Words{kind | 0x0020000000000000 | (body.size() + 1)} + body;
}

Words responseOf(const uint64_t* response)
{
    // The low 48 bits of the header hold the length in words, the header included; the bits above
    // are the kind and the version.
    return Words(response, response + (response[0] & 0xFFFFFFFFFFFF));
}

}  // namespace

// A new request is a notification with id 0 whose params stay open and already hold the instance
// id as their first member. A long method name takes several words, here two for its length byte
// and 13 characters.
TEST(Request, InitRequestLaysOutAnOpenNotification)
{
    QuentaRequest small;
    small.initRequest(QuentaU64StringConstant("instance_ping"), 7);
    EXPECT_EQ(contentOf(small.getWriter()),
              (Words{0xE120000000000009, 0, 7, 0x636E6174736E690D, 0x676E69705F65, 0xB000000000000004, 1, keyInstId,
                     7}));

    QuentaRequest large;
    // This id is too large to be stored directly as a value in params, so a prefix word goes
    // before it and the params grow from 4 to 5 words. The id in the third word of the message
    // needs no prefix.
    large.initRequest(std::string("instance_ping"), 0x1000000000000000);
    EXPECT_EQ(contentOf(large.getWriter()),
              (Words{0xE12000000000000A, 0, 0x1000000000000000, 0x636E6174736E690D, 0x676E69705F65,
                     0xB000000000000005, 1, keyInstId, 0xC000000000000000, 0x1000000000000000}));

    // Arguments go into the open params; closing patches both headers.
    large.getOpenRequest()->member(QuentaU64StringConstant("size"), uint64_t(4));
    large.getOpenRequest()->setNotification(false);
    large.closeRequest();
    EXPECT_EQ(large.getOpenRequest(), nullptr);
    const Words closed = contentOf(large.getWriter());
    EXPECT_EQ(closed[0], 0xE02000000000000C);
    EXPECT_EQ(closed[5], 0xB000000000000007);
    EXPECT_EQ(closed[6], 2u);
}

TEST(Request, MalformedMessagesAreRejectedWithOneText)
{
    // In order: a message that ends before the method, one of the response kind, one whose method
    // is a number, and one whose params are a number. The constructor itself refuses them.
    const std::vector<Words> cases = {
        {0xE020000000000003, 0, 0},
        {0xE220000000000005, 0, 0, 0, u64json::c_null},
        {0xE020000000000006, 0, 0, 5, 0xB000000000000002, 0},
        {0xE020000000000005, 0, 0, nameM, 5},
    };
    for (const Words& words : cases) {
        try {
            QuentaReceivedRequest received(words.data());
            ADD_FAILURE() << "accepted " << std::hex << words[0];
        } catch (const QuentaErrorException& error) {
            EXPECT_EQ(error.getErrorCode(), E_malformatted_request);
            EXPECT_EQ(std::string(error.type()) + ": " + error.getMessage(), malformatted);
        }
    }
}

TEST(Request, ResponsesAreAddressedToTheCaller)
{
    // The upper half of the request id names the instance that called, here 5. The response
    // repeats the whole id and carries that 5 in its third word as the destination.
    const Words call = message(request, 0x0000000500000007, {}, 0);
    QuentaReceivedRequest received(call.data());
    EXPECT_FALSE(received.isNotification());
    EXPECT_EQ(received.getMethod(), "m");
    EXPECT_EQ(responseOf(received.generateOkNullResponse()),
              (Words{0xE220000000000005, 0x0000000500000007, 5, 0, u64json::c_null}));

    const Words note = message(notification, 0x0000000500000007, {}, 0);
    QuentaReceivedRequest notified(note.data());
    EXPECT_TRUE(notified.isNotification());
    // A notification expects no response, so its id and destination are replaced by 0.
    EXPECT_EQ(responseOf(notified.generateOkNullResponse()), (Words{0xE220000000000005, 0, 0, 0, u64json::c_null}));
}

TEST(Request, ArgumentsAreFoundByNameWithFixedErrors)
{
    // "size" twice (the first counts), "flag" true, "m" a string.
    const Words call =
        message(request, 1, {keySize, 4, keyFlag, u64json::c_true, keySize, 9, nameM, textAbc}, 4);
    QuentaReceivedRequest received(call.data());

    uint64_t size = 0;
    received.getArg(QuentaU64StringConstant("size"), size);
    EXPECT_EQ(size, 4u);
    std::string text;
    received.getArg(QuentaU64StringConstant("m"), text);
    EXPECT_EQ(text, "abc");

    bool flag = false;
    EXPECT_TRUE(received.getOptionalArg(QuentaU64StringConstant("flag"), flag));
    EXPECT_TRUE(flag);
    // A recognisable value shows that an absent optional argument leaves the caller's variable as
    // it was.
    uint64_t untouched = 77;
    EXPECT_FALSE(received.getOptionalArg(QuentaU64StringConstant("absent"), untouched));
    EXPECT_EQ(untouched, 77u);

    const Words bare = message(request, 1, {}, 0);
    QuentaReceivedRequest withoutSize(bare.data());
    try {
        withoutSize.getArg(QuentaU64StringConstant("size"), size);
        ADD_FAILURE() << "absent argument read";
    } catch (const QuentaErrorUnknownMember& missing) {
        EXPECT_EQ(missing.getErrorCode(), E_missing_mandatory_argument);
        EXPECT_EQ(missing.getMessage(), "Missing mandatory argument.");
        // The error data names the argument, as the message text is the same for every name.
        EXPECT_EQ(missing.getData(), "{name:\"size\"}");
    }
    try {
        received.getArg(QuentaU64StringConstant("m"), size);
        ADD_FAILURE() << "string read as a number";
    } catch (const QuentaErrorTypeMismatch& mismatch) {
        // A wrong type has its own error code, distinct from that of a missing argument, though
        // the data names the argument in the same way.
        EXPECT_EQ(static_cast<uint64_t>(mismatch.getErrorCode()), 0xE12Cu);
        EXPECT_EQ(mismatch.getData(), "{name:\"m\"}");
    }
}

TEST(Request, ErrorResponsesReplaceAnOpenSuccess)
{
    const Words call = message(request, 3, {}, 0);
    QuentaReceivedRequest received(call.data());
    // A success is begun and not closed. The error response must overwrite it, so no trace of the
    // 42 may show in the words below.
    received.startOkResponse().persist(uint64_t(42));
    // The code is a signed number stored in 64 bits, here -177. Empty data adds no words, and the
    // response ends with its message.
    EXPECT_EQ(responseOf(received.generateErrorResponse(E_malformatted_request, "bad", "")),
              (Words{0xE220000000000005, 3, 0, 0xFFFFFFFFFFFFFF4F, textBad}));
    // The same request can be answered anew. The data text is parsed into an object of 4 words,
    // which raises the length from 5 to 9.
    EXPECT_EQ(responseOf(received.generateErrorResponse(E_missing_mandatory_argument, "bad", "{name:\"size\"}")),
              (Words{0xE220000000000009, 3, 0, 0xE11A, textBad, 0xB000000000000004, 1, keyName, keySize}));

    QuentaReceivedRequest other(call.data());
    // Searching with rfind from position 0 tests for a prefix, so the details after the
    // exception's name are left open. Data that cannot be parsed is an error of the one who
    // answers.
    EXPECT_EQ(failureOf([&] { other.generateErrorResponse(E_internal_error, "bad", "{name:"); }).rfind(
                  "QuentaErrorJsonParseError", 0),
              0u);
}

TEST(Request, SuccessResponsesCarryOneResult)
{
    const Words call = message(request, 3, {}, 0);
    QuentaReceivedRequest received(call.data());
    received.startOkResponse().persist(true);
    // The response is read only after closing, when its header has the final length.
    received.closeResponse();
    const Words response = responseOf(received.getResponseWriter().getStart());
    EXPECT_EQ(response, (Words{0xE220000000000005, 3, 0, 0, u64json::c_true}));

    QuentaRequest caller;
    caller.setResponse(response.data());
    caller.decodeResponse();
    EXPECT_EQ(caller.getErrorCode(), E_ok);
    bool result = false;
    caller.getResult().persist(result);
    EXPECT_TRUE(result);
}

// Short messages stay in the request's own words, longer ones move to the heap: both
// come back whole, and a cleared request takes either again.
TEST(Request, ShortAndLongRequestsAndResponsesComeBackWhole)
{
    QuentaRequest caller;
    // The lengths go short, long, short on one request object, so the last round shows that it can
    // return to a short message after a long one.
    for (const size_t length : {size_t(1), size_t(200), size_t(3)}) {
        caller.clear();
        caller.initRequest(std::string("instance_ping"), 3);
        caller.getOpenRequest()->member(QuentaU64StringConstant("payload"), std::string(length, 'p'));
        // A request starts out as a notification, whose response would lose its id and
        // destination.
        caller.getOpenRequest()->setNotification(false);
        caller.closeRequest();

        QuentaReceivedRequest served(caller.getWriter().getStart());
        std::string payload;
        served.getArg(QuentaU64StringConstant("payload"), payload);
        EXPECT_EQ(payload, std::string(length, 'p'));
        served.startOkResponse().persist(std::string(length, 'r'));
        served.closeResponse();
        caller.setResponse(served.getResponseWriter().getStart());

        caller.decodeResponse();
        // The result can be read only from a success, so a failure has to end the test here.
        ASSERT_EQ(caller.getErrorCode(), E_ok);
        std::string result;
        caller.getResult().persist(result);
        EXPECT_EQ(result, std::string(length, 'r'));
    }
}

// In order: a response that stops before its result, a message of the request kind, a wrong
// version byte (21 for 20), and a result whose header claims nine words where only one is left.
// setResponse accepts them; decodeResponse is what throws.
TEST(Request, UndecodableResponsesThrow)
{
    const struct
    {
        Words words;
        std::string failure;
    } cases[] = {
        {{0xE220000000000004, 1, 0, 0}, "QuentaErrorU64JsonEncodingError: Out of data."},
        {{0xE020000000000005, 1, 0, 0, u64json::c_null}, "QuentaErrorTypeMismatch: Expected response."},
        {{0xE221000000000005, 1, 0, 0, u64json::c_null},
         "QuentaErrorU64JsonEncodingError: Unrecognised JSON-RPC version"},
        {{0xE220000000000005, 1, 0, 0, 0xB000000000000009}, "QuentaErrorU64JsonEncodingError: Out of data."},
    };
    for (const auto& c : cases) {
        QuentaRequest caller;
        caller.setResponse(c.words.data());
        EXPECT_EQ(failureOf([&] { caller.decodeResponse(); }), c.failure) << std::hex << c.words[0];
    }
}

TEST(Request, FailedCallsNameTheCall)
{
    QuentaRequest caller;
    // The message is never switched to a request, so the call context below begins with
    // "Notification:".
    caller.initRequest(QuentaU64StringConstant("m"), 3);
    caller.getOpenRequest()->member(QuentaU64StringConstant("size"), uint64_t(4));
    caller.closeRequest();

    QuentaReceivedRequest served(caller.getWriter().getStart());
    const uint64_t* response =
        served.generateErrorResponse(E_missing_mandatory_argument, "Missing mandatory argument.", "{name:\"size\"}");
    caller.setResponse(response);
    caller.decodeResponse();
    EXPECT_EQ(caller.getErrorCode(), E_missing_mandatory_argument);
    EXPECT_EQ(caller.getErrorMessage(), "Missing mandatory argument.");

    // The exception combines the two halves of the call: code and data come from the decoded
    // response, and the context from the request's own method and arguments. "A" and "B" are the
    // labels for the two sides.
    const QuentaErrorExceptionRequest failed(caller, "A", "B");
    EXPECT_EQ(failed.getErrorCode(), E_missing_mandatory_argument);
    EXPECT_EQ(failed.getData(), "{name:\"size\"}");
    EXPECT_EQ(failed.getCallContext(), "Notification:A->B.m(instId:3, size:4)");
    EXPECT_NE(std::string(failed.what()).find(", call=Notification:A->B.m(instId:3, size:4))"), std::string::npos);

    // A request that was never initialised has no method or arguments to show, and a fixed text
    // takes the place of the call.
    const QuentaRequest empty;
    const QuentaErrorExceptionRequest nothing(empty, "A", "B");
    EXPECT_EQ(nothing.getCallContext(), "(no message)");
    const std::string what = nothing.what();
    // The expected ending is 20 characters long, so exactly the tail of the text is compared.
    EXPECT_EQ(what.substr(what.size() - 20), ", call=(no message))");
}
