// The transport's stateless pieces: settings lists, WebSocket frames, base64 and SHA-1.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Transport/QuentaCommaSeparatedParameters.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaWebSockets.h"

namespace {

using quenta::impl::WebSockets::Frame;
using quenta::r0main::QuentaCommaSeparatedParameters;
using quenta::r0main::QuentaErrorException;

std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const QuentaErrorException& failure) {
        return failure.getMessage();
    }
    return "(none)";
}

TEST(CommaSeparatedParameters, ItemsDefaultsAndReplacements)
{
    QuentaCommaSeparatedParameters list("1");
    list.set("a=1, b = 2 ,c,,d=1,d=2,e=b=c", ',');
    EXPECT_EQ(list.getUnusedParametersMessage(""), "Unused parameter(s): a, b, c, d, e");
    EXPECT_EQ(list.getString("b", ""), "2");
    EXPECT_EQ(list.getString("c", ""), "1");
    EXPECT_EQ(list.getString("d", ""), "2");
    EXPECT_EQ(list.getString("e", ""), "b=c");
    EXPECT_TRUE(list.hasParameter("a"));
    EXPECT_FALSE(list.hasParameter("zz"));
    EXPECT_EQ(list.getUnusedParametersMessage("P: "), "");
}

TEST(CommaSeparatedParameters, NumbersBooleansAndTheirErrors)
{
    QuentaCommaSeparatedParameters list("1");
    list.set("hex=0x1F90,unit=8k,port=x,flag=yes,allowRemote=perhaps", ',');
    EXPECT_EQ(list.getUint("absent", 7100), 7100u);
    EXPECT_EQ(list.getUint("hex", 0), 8080u);
    EXPECT_EQ(list.getUint("unit", 0), 8192u);
    EXPECT_TRUE(list.getBool("flag", "false"));
    EXPECT_FALSE(list.getBool("none", "false"));
    EXPECT_EQ(errorOf([&] { list.getUint("port", 0); }), "Parse error in uint value 'x' of parameter 'port'");
    EXPECT_EQ(errorOf([&] { list.getBool("allowRemote", "false"); }),
              "Parse error in bool value 'perhaps' of parameter 'allowRemote'");
    EXPECT_EQ(errorOf([&] { list.set("ok=1,=5", ','); }),
              "Parameter name in parameter assignment must not be empy (got '=5')");
    EXPECT_EQ(list.getString("ok", ""), "1") << "items before the failing one stay";
}

TEST(CommaSeparatedParameters, UnusedNamesInOrderAndJoining)
{
    QuentaCommaSeparatedParameters list("1");
    list.set("zeta,b,alpha", ',');
    list.hasParameter("b");
    EXPECT_EQ(list.getUnusedParametersMessage("P: "), "P: Unused parameter(s): alpha, zeta");
    EXPECT_EQ(quenta::r0main::joinString({"QuentaU64Json", "QuentaJson"}, ", "), "QuentaU64Json, QuentaJson");
    EXPECT_EQ(quenta::r0main::joinString({}, ", "), "");
    EXPECT_EQ(quenta::r0main::joinString({"one"}, ", "), "one");
}

TEST(WebSocketFrames, HeaderSizesFollowThePayloadLength)
{
    const struct
    {
        size_t payload;
        size_t header;
    } cases[] = {{0, 2}, {125, 2}, {126, 4}, {65535, 4}, {65536, 10}};
    for (const auto& c : cases) {
        const std::string wire = Frame(std::string(c.payload, 'x'), Frame::Binary).encode();
        EXPECT_EQ(wire.size(), c.header + c.payload) << c.payload;
        size_t consumed = 0;
        const auto decoded = Frame::decodeFrame(wire + "more", consumed);
        ASSERT_TRUE(decoded) << c.payload;
        EXPECT_EQ(consumed, wire.size());
        EXPECT_EQ(decoded->payload.size(), c.payload);
        EXPECT_EQ(decoded->opcode, Frame::Binary);
        // Every shorter prefix is incomplete.
        EXPECT_FALSE(Frame::decodeFrame(wire.substr(0, wire.size() - 1), consumed)) << c.payload;
    }
}

TEST(WebSocketFrames, IncompleteHeadersAndMaskedFrames)
{
    size_t consumed = 0;
    EXPECT_FALSE(Frame::decodeFrame(std::string("\x81"), consumed));
    EXPECT_FALSE(Frame::decodeFrame(std::string("\x82\x7E\x01", 3), consumed));
    EXPECT_FALSE(Frame::decodeFrame(std::string("\x81\x85\x01\x02", 4), consumed));
    // A 64-bit length that would wrap a size computation is only incomplete.
    EXPECT_FALSE(Frame::decodeFrame(std::string("\x82\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10), consumed));
    // The client's example of RFC 6455, section 5.7: a masked "Hello".
    const std::string masked("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58", 11);
    const auto frame = Frame::decodeFrame(masked, consumed);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->payload, "Hello");
    EXPECT_TRUE(frame->masked);
    EXPECT_EQ(consumed, masked.size());
    EXPECT_EQ(frame->encode(), masked);
}

TEST(WebSocketFrames, FragmentsChainUpToTheFinalFrame)
{
    Frame first("Hel", Frame::Text);
    first.fin = false;
    const std::string wire =
        first.encode() + Frame("", Frame::Ping).encode() + Frame("lo", Frame::Continuation).encode();
    size_t consumed = 0;
    const auto chain = Frame::decodeFrameToFinal(wire, consumed);
    ASSERT_TRUE(chain);
    EXPECT_EQ(consumed, wire.size());
    std::vector<uint32_t> opcodes;
    for (const Frame* frame = chain.get(); frame; frame = frame->next.get())
        opcodes.push_back(frame->opcode);
    EXPECT_EQ(opcodes, (std::vector<uint32_t>{Frame::Text, Frame::Ping, Frame::Continuation}));
    EXPECT_FALSE(Frame::decodeFrameToFinal(wire.substr(0, wire.size() - 4), consumed));

    // Very many fragments neither exhaust the stack nor take long.
    std::string many;
    Frame piece("x", Frame::Continuation);
    piece.fin = false;
    const std::string pieceWire = piece.encode();
    for (int i = 0; i < 200000; ++i)
        many += pieceWire;
    many += Frame("", Frame::Continuation).encode();
    EXPECT_TRUE(Frame::decodeFrameToFinal(many, consumed));
    EXPECT_EQ(consumed, many.size());
}

TEST(Base64AndSHA1, TestVectorsAndTheWebSocketAcceptKey)
{
    const std::pair<const char*, const char*> vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& vector : vectors)
        EXPECT_EQ(quenta::impl::base64Encode(vector.first), vector.second) << vector.first;
    ASSERT_TRUE(quenta::impl::hasSHA1Function()) << "the test machine has the TLS library";
    EXPECT_EQ(quenta::impl::base64Encode(quenta::impl::SHA1("abc")), "qZk+NkcGgWq6PiVxeFDCbJzQ2J0=");
    EXPECT_EQ(quenta::impl::QuentaRpcAdapterTcp::calculateWebSocketsAcceptKey("dGhlIHNhbXBsZSBub25jZQ=="),
              "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
