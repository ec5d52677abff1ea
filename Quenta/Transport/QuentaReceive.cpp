// The receive path of a connection: whole messages cut out of the received bytes in the
// connection's format, checked against what this peer may say, and handed to the router.

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Core/QuentaJsonParser.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaRecords.h"
#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Core/QuentaU64JsonReader.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"
#include "Quenta/Core/QuentaUtils.h"
#include "Quenta/Core/QuentaValue.h"
#include "Quenta/Transport/QuentaRpcAdapterTcp.h"
#include "Quenta/Transport/QuentaWebSockets.h"

namespace quenta {
namespace impl {

using namespace r0main;

namespace {

using std::string_view;

#define RECEIVE_ERROR_PREFIX "QuentaTcpServer::handleIncomingMessagesFromClient(): "

constexpr string_view JsonPrefix = "QuentaJson:";
constexpr string_view U64JsonPrefix = "QuentaU64Json:";
constexpr string_view Marker = "Quenta";
// Room for white space, a sign and every digit of a 64-bit length.
constexpr size_t LengthWindow = 40;

bool startsWith(string_view data, string_view prefix)
{
    return data.substr(0, prefix.size()) == prefix;
}

// Data that may still grow into `prefix`.
bool couldBecome(string_view data, string_view prefix)
{
    return data.size() < prefix.size() && prefix.substr(0, data.size()) == data;
}

const uint64_t MessageLengthMask = 0xFFFFFFFFFFFFull;

// An HTTP reply of `status` and its reason, with `body` as JSON-RPC content when there is one.
std::string httpReply(const std::string& status, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + (body.empty() ? "" : "Content-Type: application/json-rpc\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The Content-Length of an HTTP header; false when it has none or one that is no number.
bool contentLength(const std::vector<std::string>& lines, uint64_t& length)
{
    const std::string name = "Content-Length:";
    for (size_t i = 1; i < lines.size(); ++i) {
        if (!caseInsensitiveStringStartsWith(lines[i], name))
            continue;
        const std::vector<std::string> parts = splitString(lines[i].substr(name.size()), ',', 0, true, false);
        const std::string value = parts.empty() ? std::string() : parts[0];
        if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
            return false;
        length = strtoull(value.c_str(), nullptr, 10);
        return true;
    }
    return false;
}

// An interception callback is a code address in the caller's own process, which a network
// peer cannot give. Arguments that do not read as asked are left to the function's checks.
bool asksForInterception(QuentaU64JsonReader::Object& params)
{
    try {
        QuentaValueMap interception;
        if (!params.memberOptional("interceptionParams", interception))
            return false;
        const auto requested = interception.find("interception");
        return requested != interception.end() && requested->second.getType() == QuentaValue::Type::Boolean &&
               requested->second.getBool();
    } catch (const QuentaErrorException&) {
        return false;
    }
}

// Methods a peer may call only when the setting beside them reads true (none: never), and
// with `applies` only requests it holds for: in-process callers do not pass here. A row
// without its own text gets the common one.
struct GuardedMethod
{
    const char* method;
    const char* setting;
    QuentaErrorCode code;
    const char* refusal;
    bool (*applies)(QuentaU64JsonReader::Object& params) = nullptr;
};

const char* const remoteCheckpointRefusal =
    "Checkpoint directories from remote clients are not allowed; set QUENTA_ALLOW_REMOTE_FILE_ACCESS";

const GuardedMethod guardedMethods[] = {
    {"plugin_load", "QUENTA_ALLOW_REMOTE_PLUGIN_LOAD", E_function_not_supported_by_instance, nullptr},
    {"breakpoint_set", nullptr, E_error_setting_breakpoint,
     "Intercept feature is not supported for out-of-process request", &asksForInterception},
    // A peer would choose where this host writes or reads files.
    {"checkpoint_save", "QUENTA_ALLOW_REMOTE_FILE_ACCESS", E_error_saving_checkpoint, remoteCheckpointRefusal},
    {"checkpoint_restore", "QUENTA_ALLOW_REMOTE_FILE_ACCESS", E_error_restoring_checkpoint, remoteCheckpointRefusal},
    // A raw load reads any file of the host.
    {"image_loadFile", "QUENTA_ALLOW_REMOTE_FILE_ACCESS", E_error_opening_file, nullptr},
    // A peer would change what this host listens on or connects to, or end the server for all.
    {"tcpServer_start", "QUENTA_ALLOW_REMOTE_SERVER_CONTROL", E_function_not_supported_by_instance, nullptr},
    {"tcpServer_stop", "QUENTA_ALLOW_REMOTE_SERVER_CONTROL", E_function_not_supported_by_instance, nullptr},
    {"service_connect", "QUENTA_ALLOW_REMOTE_SERVER_CONTROL", E_function_not_supported_by_instance, nullptr},
    {"service_disconnect", "QUENTA_ALLOW_REMOTE_SERVER_CONTROL", E_function_not_supported_by_instance, nullptr},
};

struct GuardRefusal
{
    QuentaErrorCode code = E_ok;
    std::string text;
};

// Why a peer may not send `request`; code E_ok when it may.
GuardRefusal guardRefusal(QuentaU64JsonReader::Request& request)
{
    const std::string& method = request.getMethod();
    for (const GuardedMethod& guarded : guardedMethods) {
        if (method != guarded.method || (guarded.setting && getEnvFlag(guarded.setting)) ||
            (guarded.applies && !guarded.applies(request.getParams())))
            continue;
        if (guarded.refusal)
            return {guarded.code, guarded.refusal};
        return {guarded.code,
                method + " is not allowed for network clients (set " + guarded.setting + "=1 to allow it)"};
    }
    return {};
}

}  // namespace

void QuentaRpcAdapterTcp::handleIncomingMessages()
{
    if (logLevel_ >= 2)
        logger_.info("QuentaRpcAdapterTcp::handleIncomingMessages(): enter\n");
    socket_->takePendingReceivedData(inbox_);
    while (inboxOffset_ < inbox_.size() && getState() == Connected) {
        const char* data = inbox_.data() + inboxOffset_;
        const size_t size = inbox_.size() - inboxOffset_;
        if (logLevel_ >= 3)
            logger_.info("QuentaRpcAdapterTcp::handleIncomingMessages(): data='%s'\n",
                         quoteStringToJson(std::string(data, size), true).c_str());
        size_t consumed = 0;
        if (effectiveSendingFormat_ == JsonRpcOverHttp)
            consumed = takeHttpMessage(data, size);
        else if (effectiveSendingFormat_ == WebSocketU64Json || effectiveSendingFormat_ == WebSocketJson)
            consumed = takeWebSocketsMessage(data, size);
        else
            consumed = takeFramedMessage(data, size);
        if (consumed == 0)
            break;
        inboxOffset_ += std::min(consumed, size);
    }
    // Only the incomplete rest moves, once per call; the room of a large message that
    // has gone is given back.
    inbox_.erase(0, inboxOffset_);
    inboxOffset_ = 0;
    constexpr size_t KeptRoom = 1 << 20;
    if (inbox_.capacity() > KeptRoom && inbox_.size() < inbox_.capacity() / 4)
        inbox_.shrink_to_fit();
    if (words_.capacity() * 8 > KeptRoom)
        std::vector<uint64_t>().swap(words_);
    if (logLevel_ >= 2)
        logger_.info("QuentaRpcAdapterTcp::handleIncomingMessages(): leave\n");
}

size_t QuentaRpcAdapterTcp::refuseOversized(uint64_t length)
{
    logger_.error(RECEIVE_ERROR_PREFIX "Received message of %llu bytes, more than the most allowed (%llu, "
                                       "QUENTA_MAX_MESSAGE_SIZE). Closing the connection.\n",
                  static_cast<unsigned long long>(length), static_cast<unsigned long long>(maxMessageSize_));
    closeConnection();
    return 0;
}

size_t QuentaRpcAdapterTcp::skipGarbage(size_t skip)
{
    if (skip)
        logger_.error(RECEIVE_ERROR_PREFIX "Skipping %d bytes of received garbage. Re-syncing.\n", int(skip));
    return skip;
}

size_t QuentaRpcAdapterTcp::takeFramedMessage(const char* data, size_t size)
{
    const string_view view(data, size);
    if (startsWith(view, JsonPrefix))
        return takeJsonFrame(data, size);
    if (startsWith(view, U64JsonPrefix))
        return takeU64JsonFrame(data, size);
    if (couldBecome(view, JsonPrefix) || couldBecome(view, U64JsonPrefix))
        return 0;
    // A "Quenta" of no known framing is skipped too, so that every round moves on.
    const size_t next = view.find(Marker, startsWith(view, Marker) ? 1 : 0);
    const size_t keep = Marker.size() - 1;
    const size_t skip = next != string_view::npos ? next : (size > keep ? size - keep : 0);
    return skipGarbage(skip);
}

size_t QuentaRpcAdapterTcp::takeJsonFrame(const char* data, size_t size)
{
    const size_t prefix = JsonPrefix.size();
    const std::string window(data + prefix, std::min(size - prefix, LengthWindow));
    if (window.find_first_not_of(" \t\n\v\f\r+-0123456789") == std::string::npos && window.size() < LengthWindow)
        return 0;
    char* end = nullptr;
    const unsigned long long length = strtoull(window.c_str(), &end, 10);
    const size_t digits = size_t(end - window.c_str());
    const bool noDigit = window.find_first_of("0123456789") >= digits;
    if (noDigit || digits >= window.size() || window[digits] != ':') {
        logger_.error(RECEIVE_ERROR_PREFIX "Parse error in parsing length of QuentaJson message.\n");
        return prefix;
    }
    if (length > maxMessageSize_)
        return refuseOversized(length);
    const size_t total = prefix + digits + 1 + size_t(length) + 1;
    if (size < total)
        return 0;
    if (data[total - 1] == '\n') {
        const std::string text(data + prefix + digits + 1, size_t(length));
        if (!handOnJson(text))
            answerMalformedJson(text);
    } else {
        logger_.error(RECEIVE_ERROR_PREFIX "QuentaJson: Missing trailing LF after message.\n");
    }
    return total;
}

size_t QuentaRpcAdapterTcp::takeU64JsonFrame(const char* data, size_t size)
{
    const size_t prefix = U64JsonPrefix.size();
    if (size < prefix + 4)
        return 0;
    uint32_t length = 0;
    std::memcpy(&length, data + prefix, 4);
    if (length > maxMessageSize_)
        return refuseOversized(length);
    const size_t total = prefix + 4 + size_t(length) + 1;
    if (size < total)
        return 0;
    if (data[total - 1] == '\n')
        handOnWords(data + prefix + 4, length, "QuentaU64Json");
    else
        logger_.error(RECEIVE_ERROR_PREFIX "QuentaU64Json: Missing trailing LF after message.\n");
    return total;
}

size_t QuentaRpcAdapterTcp::takeHttpMessage(const char* data, size_t size)
{
    const string_view view(data, size);
    if (!startsWith(view, "POST ") && !startsWith(view, "HTTP/1.1 ")) {
        if (couldBecome(view, "POST ") || couldBecome(view, "HTTP/1.1 "))
            return 0;
        const size_t next = std::min(view.find("POST "), view.find("HTTP/1.1 "));
        const size_t keep = 8;
        return skipGarbage(next != string_view::npos ? next : (size > keep ? size - keep : 0));
    }
    const size_t headerLength = view.find("\r\n\r\n");
    if (headerLength == string_view::npos)
        return 0;
    const std::vector<std::string> lines = splitString(std::string(data, headerLength), '\n', 0, true, false);
    const std::vector<std::string> words =
        lines.empty() ? std::vector<std::string>() : splitString(lines[0], ' ', 2, false, false);
    if (words.size() < 3) {
        logger_.error(RECEIVE_ERROR_PREFIX "Parse error in parsing HTTP header.\n");
        return 5;
    }
    // A request refused here ends the connection: after it the bytes cannot be framed or
    // the peer is not served.
    const bool post = words[0] == "POST";
    const std::string refusal = post ? browserRefusal(lines) : std::string();
    if (!refusal.empty()) {
        rejectHandshake(httpReply("403 Forbidden (" + refusal + ")", ""));
        return size;
    }
    uint64_t length = 0;
    if (!contentLength(lines, length) && post) {
        logger_.error(RECEIVE_ERROR_PREFIX "HTTP POST without a valid Content-Length. Closing the connection.\n");
        rejectHandshake(httpReply("400 Bad Request (missing or invalid Content-Length)", ""));
        return size;
    }
    if (length > maxMessageSize_)
        return refuseOversized(length);
    const size_t total = headerLength + 4 + size_t(length);
    if (size < total) {
        logger_.info(RECEIVE_ERROR_PREFIX "Waiting for full content.\n");
        return 0;
    }
    const std::string body(data + headerLength + 4, size_t(length));
    if (words[0] == "HTTP/1.1" && words[1] != "200")
        logger_.error(RECEIVE_ERROR_PREFIX "Receive HTTP error code %s\nMessage: %s", lines[0].substr(9).c_str(),
                      body.c_str());
    else if (!handOnJson(body) && post)
        answerMalformedJson(body);
    return total;
}

size_t QuentaRpcAdapterTcp::takeWebSocketsMessage(const char* data, size_t size)
{
    using WebSockets::Frame;
    size_t consumed = 0;
    const std::unique_ptr<Frame> chain = Frame::decodeFrameToFinal(data, size, consumed);
    if (!chain) {
        logger_.info(RECEIVE_ERROR_PREFIX "Waiting for full WebSockets frame (set).\n");
        return 0;
    }
    uint32_t type = Frame::None;
    std::string message;
    bool violated = false;
    const auto violation = [&](const char* error, const char* reason) {
        logger_.error("%s", error);
        sendWebSocketsClose(1002, reason);
        violated = true;
    };
    for (const Frame* frame = chain.get(); frame && isSocketOpen(); frame = frame->next.get()) {
        switch (frame->opcode) {
        case Frame::Continuation:
            if (type == Frame::None)
                violation(RECEIVE_ERROR_PREFIX "Received continuation frame without text/binary frame.\n",
                          "Unexpected continuation frame");
            else
                message += frame->payload;
            break;
        case Frame::Text:
        case Frame::Binary:
            if (type == Frame::None) {
                message += frame->payload;
                type = frame->opcode;
            } else {
                violation(RECEIVE_ERROR_PREFIX "Received combination of text and binary data from WebSockets socket.\n",
                          "Mixed binary/text data");
            }
            break;
        case Frame::Close:
            sendWebSocketsClose(1000, "Client close requested");
            break;
        case Frame::Ping:
            sendText(Frame(frame->payload, Frame::Pong).encode());
            break;
        case Frame::Pong:
            break;
        default:
            logger_.error(RECEIVE_ERROR_PREFIX "Received unexpected WebSockets frame type %u.\n",
                          unsigned(frame->opcode));
            sendWebSocketsClose(1002, "Unexpected frame type");
            violated = true;
            break;
        }
    }
    if (!violated && type == Frame::Text && !handOnJson(message))
        answerMalformedJson(message);
    else if (!violated && type == Frame::Binary)
        handOnWords(message.data(), message.size(), "WebSockets");
    return consumed;
}

bool QuentaRpcAdapterTcp::handOnJson(const std::string& text)
{
    QuentaU64JsonWriter words;
    try {
        convertJsonToU64Json(text, words);
    } catch (const QuentaErrorException& failure) {
        logger_.error(RECEIVE_ERROR_PREFIX "QuentaJson: Error while parsing JSON:\n%s\n", failure.what());
        return false;
    }
    return words.size() && handleIncomingMessage(words.getStart());
}

void QuentaRpcAdapterTcp::answerMalformedJson(const std::string& text)
{
    uint64_t id = 0;
    const bool answerable = readJsonRpcCallId(text, id);
    QuentaU64JsonWriter call;
    {
        QuentaU64JsonWriter::Request standIn(&call, std::string(), 0);
        call[standIn.getMessageIndex() + 1] = id;
        standIn.setNotification(false);
    }
    if (effectiveSendingFormat_ != JsonRpcOverHttp) {
        if (answerable)
            answerPeer(call.getStart(), E_malformatted_request, MalformattedRequestText);
        return;
    }
    std::string body;
    if (answerable) {
        QuentaReceivedRequest refused(call.getStart());
        const uint64_t* answer = refused.generateErrorResponse(E_malformatted_request, MalformattedRequestText, "");
        const JsonText text{JsonRpcOverHttp, NoSpacingFormat, false};
        body = renderedText(
            frameJson(text, answer, size_t(QuentaU64JsonReader::getSizeOfValue(answer)), nullptr), text);
    }
    sendText(httpReply("400 Bad Request (malformed JSON-RPC request)", body));
}

void QuentaRpcAdapterTcp::handOnWords(const char* data, size_t size, const char* format)
{
    if (size == 0 || size % 8) {
        logger_.error(RECEIVE_ERROR_PREFIX "%s: Received %llu bytes, not a whole number of words. Ignoring.\n", format,
                      static_cast<unsigned long long>(size));
        return;
    }
    // Copied: the framing leaves the words unaligned.
    words_.resize(size / 8);
    std::memcpy(words_.data(), data, size);
    const uint64_t declared = words_[0] & MessageLengthMask;
    if (words_[0] >> 60 == 0xE && declared > words_.size()) {
        logger_.error(RECEIVE_ERROR_PREFIX "%s: Message declares %llu words but only %llu arrived. Ignoring.\n", format,
                      static_cast<unsigned long long>(declared), static_cast<unsigned long long>(words_.size()));
        return;
    }
    handleIncomingMessage(words_.data());
}

bool QuentaRpcAdapterTcp::handleIncomingMessage(const uint64_t* message)
{
    // Every message kind carries an id and a destination.
    if (message[0] >> 60 != 0xE || (message[0] & MessageLengthMask) < 3) {
        logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): Ignoring malformatted message.\n");
        return false;
    }
    if (logLevel_ >= 3)
        logger_.info("QuentaRpcAdapterTcp::handleIncomingMessage(message=%s)\n",
                     messageToString(message, IncorrectSingleLineFormat).c_str());
    try {
        handOnChecked(message);
    } catch (const QuentaErrorException& failure) {
        logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): Dropping message: %s\n", failure.what());
    }
    return true;
}

void QuentaRpcAdapterTcp::handOnChecked(const uint64_t* message)
{
    const uint32_t kind = uint32_t(message[0] >> 56);
    if (kind == 0xE2) {
        if (acceptResponse(message))
            target_->quentaHandleMessage(message);
        return;
    }
    if (kind != 0xE0 && kind != 0xE1) {
        target_->quentaHandleMessage(message);
        return;
    }
    QuentaU64JsonReader reader(message, message + (message[0] & MessageLengthMask));
    QuentaU64JsonReader::Request request = reader.openRequest();
    const GuardRefusal refusal = guardRefusal(request);
    if (refusal.code != E_ok) {
        logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): %s\n", refusal.text.c_str());
        if (!request.isNotification())
            answerPeer(message, refusal.code, refusal.text);
        return;
    }
    if (message[2] == 0 && request.getMethod() == "instanceRegistry_registerInstance") {
        rewriteRegistration(message);
        return;
    }
    if (acceptRequest(message))
        target_->quentaHandleMessage(message);
}

void QuentaRpcAdapterTcp::answerPeer(const uint64_t* message, QuentaErrorCode code, const std::string& text)
{
    QuentaReceivedRequest refused(message);
    const uint64_t* answer = refused.generateErrorResponse(code, text, "");
    frameMessage(answer, size_t(QuentaU64JsonReader::getSizeOfValue(answer)), false);
}

bool QuentaRpcAdapterTcp::acceptResponse(const uint64_t* message)
{
    {
        std::lock_guard<std::mutex> lock(inFlightLock_);
        const auto found = std::find(inFlightRequests_.begin(), inFlightRequests_.end(), message[1]);
        if (found != inFlightRequests_.end()) {
            inFlightRequests_.erase(found);
            return true;
        }
    }
    logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): Dropping response with request id 0x%llx: no "
                  "request with that id was sent over this connection.\n",
                  static_cast<unsigned long long>(message[1]));
    return false;
}

bool QuentaRpcAdapterTcp::acceptRequest(const uint64_t* message)
{
    if (!isServerSide())
        return true;
    QuentaU64JsonReader reader(message, message + (message[0] & MessageLengthMask));
    QuentaU64JsonReader::Request request = reader.openRequest();
    const bool notification = request.isNotification();
    const uint64_t caller = message[1] >> 32;
    uint64_t leaving = ~uint64_t(0);
    const bool unregistering = message[2] == 0 && request.getMethod() == "instanceRegistry_unregisterInstance";
    if (unregistering)
        request.getParams().memberOptional("aInstId", leaving);
    std::string refusal;
    {
        std::lock_guard<std::mutex> lock(inFlightLock_);
        if (!notification && !peerInstances_.count(caller))
            refusal = "request id 0x" + to_hexstring(message[1], 0, false, true) +
                      " names no instance registered over this connection";
        else if (unregistering && !peerInstances_.count(leaving))
            refusal = "instance " + std::to_string(leaving) + " was not registered over this connection";
        else if (unregistering)
            peerInstances_.erase(leaving);
    }
    if (refusal.empty())
        return true;
    logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): Refusing %s: %s.\n", request.getMethod().c_str(),
                  refusal.c_str());
    if (!notification)
        answerPeer(message, E_unknown_instance_id, "Refused: " + refusal + ".");
    return false;
}

void QuentaRpcAdapterTcp::rewriteRegistration(const uint64_t* message)
{
    QuentaU64JsonReader reader(message, message + (message[0] & MessageLengthMask));
    QuentaU64JsonReader::Request request = reader.openRequest();
    if (request.isNotification()) {
        logger_.error("QuentaRpcAdapterTcp::handleIncomingMessage(): Ignoring instanceRegistry_registerInstance sent "
                      "as a notification: its answer has no request id.\n");
        return;
    }
    const uint64_t* firstMember = reader.getPosition();
    const uint64_t* paramsEnd = request.getParams().getEnd();
    bool integersAsObjects = false;
    if (request.getParams().memberOptional("__sendIntegersAsObjects", integersAsObjects))
        sendIntegersAsObjects_ = integersAsObjects;
    reader.setPosition(firstMember);
    QuentaU64JsonWriter rewritten;
    {
        QuentaU64JsonWriter::Request copy(&rewritten, request.getMethod(), message[2]);
        copy.setNotification(false);
        bool hasChannel = false;
        while (reader.getPosition() < paramsEnd) {
            std::string name;
            reader.persist(name, true);
            QuentaValue value;
            reader.persist(value);
            if (name == "instId")
                continue;
            if (name == "channelId") {
                copy.member(name, channelId_);
                hasChannel = true;
            } else {
                copy.member(name, value);
            }
        }
        if (!hasChannel)
            copy.member(std::string("channelId"), channelId_);
    }
    rewritten[1] = message[1];
    {
        std::lock_guard<std::mutex> lock(inFlightLock_);
        registrationRequests_.insert(message[1]);
    }
    try {
        target_->quentaHandleMessage(rewritten.getStart());
    } catch (...) {
        std::lock_guard<std::mutex> lock(inFlightLock_);
        registrationRequests_.erase(message[1]);
        throw;
    }
}

}  // namespace impl
}  // namespace quenta
