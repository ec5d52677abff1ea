// The handshake of a connection: one port tells the debug server's own RPC handshake,
// JSON-RPC over HTTP and WebSocket upgrades apart by the client's first header line.

#include <arpa/inet.h>

#include <chrono>

#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Transport/QuentaCommaSeparatedParameters.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

const char HeaderEnd[] = "\r\n\r\n";

// Replies to HTTP clients must be HTTP, or they cannot read them.
std::string statusLine(const std::string& method, const std::string& statusAndReason)
{
    const bool http = method == "GET" || method == "POST";
    return (http ? "HTTP/1.1 " : "QuentaRpc/1.0 ") + statusAndReason + "\r\n\r\n";
}

std::string serverReplyToMethod(const std::vector<std::string>& words)
{
    const std::string& method = words[0];
    if (method == "CONNECT") {
        if (words[1] != "/")
            return statusLine(method, "404 Not found (please always specify '/' as path)");
        if (!stringStartsWith(words[2], "QuentaRpc/"))
            return statusLine(method, "505 Only supporting QuentaRpc protocol");
        if (words[2] != "QuentaRpc/1.0")
            return statusLine(method, "505 QuentaRpc version not supported");
        return "";
    }
    if (method == "POST" || method == "GET") {
        if (words[1] != "/")
            return statusLine(method, "404 Not found (please always specify '/' as path)");
        if (words[2] != "HTTP/1.1")
            return statusLine(method, "400 HTTP version not supported");
        return "";
    }
    return "QuentaRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n";
}

uint64_t formatBitOfOffer(const std::string& offer)
{
    if (offer == "QuentaU64Json" || offer == "QuentaCbor")
        return 1u << QuentaRpcAdapterTcp::QuentaU64Json;
    if (offer == "QuentaJson")
        return 1u << QuentaRpcAdapterTcp::QuentaJson;
    if (offer == "JsonRpcOverHttp")
        return 1u << QuentaRpcAdapterTcp::JsonRpcOverHttp;
    return 0;
}

uint64_t webSocketsBitOfOffer(const std::string& offer)
{
    if (offer == "QuentaU64Json")
        return 1u << QuentaRpcAdapterTcp::WebSocketU64Json;
    if (offer == "QuentaJson")
        return 1u << QuentaRpcAdapterTcp::WebSocketJson;
    return 0;
}

template <typename BitOf>
uint64_t offeredFormats(const std::string& list, BitOf bitOf)
{
    uint64_t bits = 0;
    for (const std::string& offer : splitString(list, ',', 0, true, false))
        bits |= bitOf(offer);
    return bits;
}

// "localhost", an address of 127.0.0.0/8 or [::1], with or without a port.
bool isLoopbackHost(const std::string& hostAndPort)
{
    const std::string text = stringToLower(hostAndPort);
    if (stringStartsWith(text, "[::1]"))
        return text.size() == 5 || text[5] == ':';
    const std::string host = text.substr(0, text.find(':'));
    in_addr address{};
    if (inet_pton(AF_INET, host.c_str(), &address) == 1)
        return ntohl(address.s_addr) >> 24 == 127;
    return host == "localhost";
}

// The host of an origin "scheme://host[:port]"; "null" and other opaque origins have none.
bool isLoopbackOrigin(const std::string& origin)
{
    const size_t scheme = origin.find("://");
    return scheme != std::string::npos && isLoopbackHost(origin.substr(scheme + 3));
}

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string QuentaRpcAdapterTcp::calculateWebSocketsAcceptKey(const std::string& key)
{
    const std::string digest = SHA1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    return digest.empty() ? "" : base64Encode(digest);
}

std::string QuentaRpcAdapterTcp::browserRefusal(const std::vector<std::string>& lines) const
{
    if (getEnvFlag(AllowAnyOriginSetting))
        return "";
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool origin = caseInsensitiveStringStartsWith(line, "Origin:");
        const bool host = caseInsensitiveStringStartsWith(line, "Host:");
        const std::string value = stripSpaces(line.substr(line.find(':') + 1));
        const char* refusal = nullptr;
        if (origin && !isLoopbackOrigin(value))
            refusal = "Origin is not a loopback origin";
        else if (host && !anyHostAllowed_ && !isLoopbackHost(value))
            refusal = "Host is not a loopback name or address";
        if (refusal) {
            logger_.error("QuentaRpcAdapterTcp: Refusing HTTP request: %s ('%s'; set %s=1 to allow it)\n", refusal,
                          value.c_str(), AllowAnyOriginSetting);
            return refusal;
        }
    }
    return "";
}

bool QuentaRpcAdapterTcp::chooseEffectiveFormat()
{
    const uint64_t offered = formatsSupportedByPeer_;
    uint32_t chosen = preferredSendingFormat_;
    if (!(offered >> chosen & 1)) {
        if (!offered)
            return false;
        chosen = 0;
        while (!(offered >> chosen & 1))
            ++chosen;
    }
    if ((chosen == WebSocketU64Json || chosen == WebSocketJson) && !hasSHA1Function()) {
        logger_.warning("WebSockets connection requested but SHA-1 algorithm is not available");
        return false;
    }
    effectiveSendingFormat_ = chosen;
    return true;
}

void QuentaRpcAdapterTcp::parseHeaderLines(const std::vector<std::string>& lines, const std::string& firstWord)
{
    formatsSupportedByPeer_ = 0;
    if (firstWord == "CONNECT" || firstWord == "QuentaRpc/1.0") {
        for (size_t i = 1; i < lines.size(); ++i)
            if (stringStartsWith(lines[i], "Supported-Formats:"))
                formatsSupportedByPeer_ |= offeredFormats(lines[i].substr(18), formatBitOfOffer);
        return;
    }
    if (firstWord == "POST") {
        formatsSupportedByPeer_ = 1u << JsonRpcOverHttp;
        return;
    }
    if (firstWord != "GET" && firstWord != "HTTP/1.1")
        return;
    bool upgrade = false;
    std::string key;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (caseInsensitiveEqual(line, "Upgrade: websocket"))
            upgrade = true;
        else if (caseInsensitiveStringStartsWith(line, "Sec-WebSocket-Key: "))
            key = line.substr(19);
        else if (caseInsensitiveStringStartsWith(line, "Sec-WebSocket-Accept: "))
            key = line.substr(22);
        else if (caseInsensitiveStringStartsWith(line, "Sec-WebSocket-Protocol:"))
            formatsSupportedByPeer_ |= offeredFormats(line.substr(23), webSocketsBitOfOffer);
    }
    if (!upgrade || key.empty() || !chooseEffectiveFormat()) {
        formatsSupportedByPeer_ = 0;
        return;
    }
    if (isServerSide()) {
        webSocketsAcceptKey_ = calculateWebSocketsAcceptKey(key);
    } else if (key != webSocketsAcceptKey_) {
        logger_.warning("QuentaRpcAdapterTcp::parseHeaderLines(): unpected accept key; expected %s but got %s\n",
                        webSocketsAcceptKey_.c_str(), key.c_str());
        closeConnection();
        formatsSupportedByPeer_ = 0;
    }
}

QuentaErrorCode QuentaRpcAdapterTcp::parseHeader(std::string& errorResponse)
{
    errorResponse.clear();
    const std::string pending = socket_->peekPendingReceivedData();
    const size_t headerLength = pending.find(HeaderEnd);
    const std::string header = pending.substr(0, headerLength);
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::parseHeader(): got headerText='%s'\n",
                     quoteStringToJson(header, true).c_str());
    const size_t wholeHeader = header.size() + 4;
    const std::vector<std::string> lines = splitString(header, '\n', 0, true, false);
    if (lines.empty()) {
        errorResponse = isServerSide() ? "QuentaRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n" : header;
        socket_->consumePendingReceivedData(wholeHeader);
        return E_not_compatible;
    }
    const std::vector<std::string> words = splitString(lines[0], ' ', 2, false, false);
    // An HTTP request is also the connection's first message: it stays unless refused.
    const std::string method = words.empty() ? std::string() : words[0];
    const bool keepRequest = isServerSide() && method == "POST";
    if (!keepRequest)
        socket_->consumePendingReceivedData(wholeHeader);
    const auto refuse = [&](const std::string& reply) {
        errorResponse = reply;
        if (keepRequest)
            socket_->consumePendingReceivedData(wholeHeader);
        return E_not_compatible;
    };
    if (words.size() < 3)
        return refuse(isServerSide() ? statusLine(method, "400 Bad Request (invalid start-line)") : header);
    if (!isServerSide()) {
        const bool accepted = (words[0] == "QuentaRpc/1.0" && words[1] == "200") ||
                              (words[0] == "HTTP/1.1" && words[1] == "101");
        if (!accepted)
            return refuse(header);
    } else {
        const std::string reply = serverReplyToMethod(words);
        if (!reply.empty())
            return refuse(reply);
        const std::string refusal = method == "CONNECT" ? std::string() : browserRefusal(lines);
        if (!refusal.empty())
            return refuse(statusLine(method, "403 Forbidden (" + refusal + ")"));
    }
    parseHeaderLines(lines, words[0]);
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::parseHeader(): formatsSupportedByPeer=0x%llx (bitfield)\n",
                     static_cast<unsigned long long>(formatsSupportedByPeer_));
    if (!chooseEffectiveFormat())
        return refuse(isServerSide() ? statusLine(words[0],
                                                  "501 Not implemented (server does not support any of the "
                                                  "formats supported by the client)")
                                     : header);
    return E_ok;
}

void QuentaRpcAdapterTcp::lingerUntilSent(int timeoutMs)
{
    // A wait on the one socket: it needs no descriptor of its own, which may be the
    // last one the process can have.
    const int64_t deadline = steadyMs() + timeoutMs;
    while (socket_->getPendingSendDataSize() && socket_->isConnected()) {
        const int64_t left = deadline - steadyMs();
        if (left <= 0)
            return;
        if (socket_->sendReceive() != E_ok)
            return;
        socket_->waitForEvent(int(left));
    }
}

void QuentaRpcAdapterTcp::rejectHandshake(const std::string& reply)
{
    sendText(reply);
    lingerUntilSent(1000);
    closeConnection();
}

void QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide()
{
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): enter (state=%d)\n",
                     int(getState()));
    const uint32_t before = state_;
    if (!isSocketOpen())
        state_ = Closed;
    else if (state_ == Closed)
        state_ = HandshakePending;
    if (state_ != before && logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", int(getState()));
    if (state_ != HandshakePending || socket_->getPendingSendDataSize() ||
        socket_->peekPendingReceivedData().find(HeaderEnd) == std::string::npos)
        return;
    std::string errorResponse;
    const QuentaErrorCode parsed = parseHeader(errorResponse);
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): parseHeader()=%s, "
                     "errorResponse='%s'\n",
                     quentaErrorCodeCStr(parsed), quoteStringToJson(errorResponse, true).c_str());
    if (parsed != E_ok) {
        rejectHandshake(errorResponse);
        return;
    }
    if (effectiveSendingFormat_ == WebSocketU64Json || effectiveSendingFormat_ == WebSocketJson) {
        sendText("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n"
                 "Sec-WebSocket-Accept: " +
                 webSocketsAcceptKey_ + "\r\nSec-WebSocket-Protocol: " +
                 (effectiveSendingFormat_ == WebSocketU64Json ? "QuentaU64Json" : "QuentaJson") + "\r\n\r\n");
    } else if (effectiveSendingFormat_ != JsonRpcOverHttp) {
        sendText("QuentaRpc/1.0 200 OK\r\nSupported-Formats: QuentaU64Json, QuentaJson, JsonRpcOverHttp\r\n\r\n");
    }
    state_ = Connected;
    if (logLevel_ >= 1) {
        logger_.info("QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): state=%d\n", int(getState()));
        logger_.info("QuentaRpcAdapterTcp::tryToEstablishConnectionFromServerSide(): leave (state=%d)\n",
                     int(getState()));
    }
}

QuentaErrorCode QuentaRpcAdapterTcp::handshakeClient(std::string& errorText, unsigned timeoutMs)
{
    if (!isSocketOpen() || role_ == ServerSide || state_ != Closed) {
        errorText = "Not connected.";
        return E_socket_error;
    }
    sendText("CONNECT / QuentaRpc/1.0\r\nSupported-Formats: " + joinString({"QuentaU64Json", "QuentaJson"}, ", ") +
             "\r\n\r\n");
    if (logLevel_ >= 1)
        logger_.info("QuentaRpcAdapterTcp::handshakeClient(): sending CONNECT and waiting for response\n");
    const int64_t deadline = steadyMs() + timeoutMs;
    for (;;) {
        socket_->sendReceive();
        if (!socket_->getPendingSendDataSize() &&
            socket_->peekPendingReceivedData().find(HeaderEnd) != std::string::npos) {
            const QuentaErrorCode parsed = parseHeader(errorText);
            if (parsed != E_ok) {
                closeConnection();
                return parsed;
            }
            state_ = Connected;
            if (logLevel_ >= 1)
                logger_.info("QuentaRpcAdapterTcp::handshakeClient(): connected (effectiveSendingFormat=%d)\n",
                             int(effectiveSendingFormat_));
            return E_ok;
        }
        const int64_t left = deadline - steadyMs();
        if (left <= 0) {
            if (logLevel_ >= 1)
                logger_.info("QuentaClient::handshakeClient(): timeout (no response for %d ms, "
                             "peekPendingReceivedData()='%s')\n",
                             int(timeoutMs), socket_->peekPendingReceivedData().c_str());
            errorText = "Timeout during handshake with server: No response for " + std::to_string(timeoutMs) + " ms.";
            return E_timeout;
        }
        socket_->waitForEvent(int(left));
    }
}

}  // namespace impl
}  // namespace quenta
