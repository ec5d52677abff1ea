// The send path of a connection: messages routed to the peer's instances, framed in the
// connection's format.

#include <cstring>
#include <sstream>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

uint32_t kindOf(const uint64_t* message)
{
    return uint32_t(message[0] >> 56);
}

// The instance a successful registration answer names, or all ones.
uint64_t registeredInstance(const uint64_t* response)
{
    try {
        if (response[3] != 0)
            return ~uint64_t(0);
        QuentaU64JsonReader body = QuentaU64JsonReader::openResponseBody(response, "Malformatted response.");
        QuentaU64JsonReader::Object info = body.openObject();
        uint64_t instId = ~uint64_t(0);
        info.member("instId", instId);
        return instId;
    } catch (const QuentaErrorException&) {
        return ~uint64_t(0);
    }
}

}  // namespace

void QuentaRpcAdapterTcp::quentaHandleMessage(const uint64_t* message)
{
    const uint32_t kind = kindOf(message);
    const size_t words = size_t(QuentaU64JsonReader::getSizeOfValue(message));
    if (kind == 0xE0) {
        if (!isSocketOpen()) {
            refuseRequestOnClosedSocket(message);
            return;
        }
        std::lock_guard<std::mutex> lock(inFlightLock_);
        inFlightRequests_.push_back(message[1]);
    } else if (kind == 0xE2) {
        noteOutgoingResponse(message);
    }
    if (logLevel_ >= 3)
        logger_.info("QuentaRpcAdapterTcp::quentaHandleMessage(): sending over TCP (message=%s)\n",
                     messageToString(message, IncorrectSingleLineFormat).c_str());
    frameMessage(message, words);
}

void QuentaRpcAdapterTcp::frameMessage(const uint64_t* message, size_t words)
{
    if (!socket_)
        return;
    const char* bytes = reinterpret_cast<const char*>(message);
    const size_t size = words * 8;
    switch (effectiveSendingFormat_) {
    case QuentaU64Json: {
        char head[18];
        std::memcpy(head, "QuentaU64Json:", 14);
        const uint32_t length = uint32_t(size);
        std::memcpy(head + 14, &length, 4);
        std::string framed(head, sizeof head);
        framed.append(bytes, size);
        framed += '\n';
        sendText(framed);
        return;
    }
    case WebSocketU64Json:
        sendText(WebSockets::Frame(std::string(bytes, size), WebSockets::Frame::Binary).encode());
        return;
    case QuentaJson:
    case JsonRpcOverHttp:
    case WebSocketJson:
        break;
    default:
        return;
    }
    const std::string text = renderJson(message);
    if (logLevel_ >= 2)
        logger_.info("QuentaRpcAdapterTcp::quentaHandleMessage(): sending JSON '%s'\n", text.c_str());
    if (effectiveSendingFormat_ == QuentaJson) {
        sendText("QuentaJson:" + std::to_string(text.size()) + ":" + text + "\n");
    } else if (effectiveSendingFormat_ == WebSocketJson) {
        sendText(WebSockets::Frame(text, WebSockets::Frame::Text).encode());
    } else {
        const bool call = kindOf(message) == 0xE0 || kindOf(message) == 0xE1;
        sendText(std::string(call ? "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\n" : "HTTP/1.1 200 OK\r\n") +
                 "Content-Type: application/json-rpc\r\nContent-Length: " + std::to_string(text.size()) +
                 "\r\n\r\n" + text);
    }
}

std::string QuentaRpcAdapterTcp::renderJson(const uint64_t* message) const
{
    std::ostringstream text;
    const JsonFormat format = sendIntegersAsObjects_ ? NoSpacingFormatIntegerObjects : NoSpacingFormat;
    if (convertU64JsonToJson(format, message, size_t(QuentaU64JsonReader::getSizeOfValue(message)), text) != E_ok)
        throw QuentaInternalError("Error converting from U64JSON to JSON.");
    return text.str();
}

void QuentaRpcAdapterTcp::refuseRequestOnClosedSocket(const uint64_t* message)
{
    if (!target_)
        return;
    QuentaReceivedRequest request(message);
    target_->quentaHandleMessage(request.generateErrorResponse(
        E_not_connected, "Quenta TCP client/server is not connected to a server/client.", ""));
}

void QuentaRpcAdapterTcp::noteOutgoingResponse(const uint64_t* message)
{
    std::lock_guard<std::mutex> lock(inFlightLock_);
    if (registrationRequests_.erase(message[1]) == 0)
        return;
    const uint64_t instId = registeredInstance(message);
    if (instId != ~uint64_t(0))
        peerInstances_.insert(instId);
    // A closed connection waits for its last registration to be answered before it goes.
    if (registrationRequests_.empty() && !isSocketOpen() && socketSet_)
        socketSet_->stopWaitForEvent();
}

void QuentaRpcAdapterTcp::cancelInFlightRequests()
{
    if (logLevel_ >= 2)
        logger_.info("QuentaRpcAdapterTcp::cancelInFlightRequests(): in_flight_requests.size() = %d\n",
                     int(getNumInFlightRequests()));
    // Taken out first: routing an answer may bring a message back into this adapter.
    std::vector<uint64_t> lost;
    {
        std::lock_guard<std::mutex> lock(inFlightLock_);
        lost.swap(inFlightRequests_);
    }
    for (const uint64_t requestId : lost) {
        const uint64_t caller = requestId >> 32;
        QuentaU64JsonWriter writer;
        {
            QuentaU64JsonWriter::Response response(&writer, caller);
            writer[1] = requestId;
            writer[3] = uint64_t(int64_t(E_not_connected));
            writer.truncate(4);
            writer.persist("Connection lost while waiting for a response (requestId=" +
                           to_hexstring(requestId, 0, true, true) + ", callerInstId=" + std::to_string(caller) + ")");
        }
        if (target_)
            target_->quentaHandleMessage(writer.getStart());
    }
}

void QuentaRpcAdapterTcp::sendWebSocketsClose(uint16_t status, const std::string& reason)
{
    std::string payload;
    payload += char(status >> 8);
    payload += char(status & 0xFF);
    socket_->addSendData(WebSockets::Frame(payload + reason, WebSockets::Frame::Close).encode());
    notifySendData();
    if (socket_->hasDescriptor())
        socket_->close();
    state_ = Closed;
}

}  // namespace impl
}  // namespace quenta
