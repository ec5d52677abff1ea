// The send path of a connection: messages routed to the peer's instances, framed in the
// connection's format.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <thread>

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

// The kind is the top byte of the first word: 0xE200000000000005 gives 0xE2. Here 0xE0 is handled
// as a request and 0xE2 as its response.
uint32_t kindOf(const uint64_t* message)
{
    return uint32_t(message[0] >> 56);
}

// A message of this many bytes on is rendered as text on a thread of its own, so that the
// sender goes on at once.
constexpr size_t RenderedAside = size_t(1) << 20;
// Size of each chunk after the first; frameJson() also caps the first one at it.
constexpr size_t TextChunk = size_t(1) << 20;

// Thrown by ChunkedText and caught in the thread of renderAside(). A rendering without a deferred
// object never throws it.
struct RenderingCancelled
{
};

// Text collected in chunks, so that a long text is never moved to grow; the rendering
// stops by exception once `deferred` is cancelled.
class ChunkedText : public std::streambuf
{
public:
    ChunkedText(const QuentaDeferredSendData* deferred, size_t firstChunk) : deferred_(deferred)
    {
        startChunk(firstChunk);
    }
    std::vector<std::string> take()
    {
        // Trims the last chunk to what was written, so that the sizes of the pieces add up to the
        // length of the text.
        endChunk();
        return std::move(chunks_);
    }

protected:
    // Called by the stream when the current chunk is full; `c` is the first character that did not
    // fit and opens the next chunk.
    int_type overflow(int_type c) override
    {
        endChunk();
        startChunk(TextChunk);
        if (c != traits_type::eof()) {
            *pptr() = char(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

private:
    void startChunk(size_t size)
    {
        // Tested before each allocation, the first included, so a cancelled rendering writes at
        // most the rest of its current chunk.
        if (deferred_ && deferred_->isCancelled())
            throw RenderingCancelled();
        chunks_.emplace_back(size, '\0');
        setp(&chunks_.back()[0], &chunks_.back()[0] + size);
    }
    void endChunk() { chunks_.back().resize(size_t(pptr() - pbase())); }

    const QuentaDeferredSendData* deferred_;
    std::vector<std::string> chunks_;
};

// frameJson() calls this before it adds the head, so the sum covers the text alone.
size_t totalSize(const std::vector<std::string>& pieces)
{
    size_t size = 0;
    for (const std::string& piece : pieces)
        size += piece.size();
    return size;
}

// The instance a successful registration answer names, or all ones.
uint64_t registeredInstance(const uint64_t* response)
{
    // Word 3 is the result code, zero for success. An answer whose body cannot be read counts as a
    // failed registration, and its exception does not reach the sender.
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
        // The caller of a request gets an error answer on a closed socket instead of waiting for a
        // response that cannot come.
        if (!isSocketOpen()) {
            refuseRequestOnClosedSocket(message);
            return;
        }
        // Word 1 is the request id. It is noted before the message is queued, so that
        // cancelInFlightRequests() can answer it if the connection is lost at any time afterwards.
        std::lock_guard<std::mutex> lock(inFlightLock_);
        inFlightRequests_.push_back(message[1]);
    } else if (kind == 0xE2) {
        noteOutgoingResponse(message);
    }
    if (logLevel_ >= 3)
        logger_.info("QuentaRpcAdapterTcp::quentaHandleMessage(): sending over TCP (message=%s)\n",
                     messageToString(message, IncorrectSingleLineFormat).c_str());
    frameMessage(message, words, kind != 0xE2);
}

// Copies the message as it is for the two binary formats and renders it as JSON for the three text
// formats. Without a socket, or with another format, the message is dropped silently.
void QuentaRpcAdapterTcp::frameMessage(const uint64_t* message, size_t words, bool waitForRoom)
{
    if (!socket_)
        return;
    const char* bytes = reinterpret_cast<const char*>(message);
    const size_t size = words * 8;
    switch (effectiveSendingFormat_) {
    case QuentaU64Json: {
        std::string framed;
        // 14 characters of tag, 4 bytes of length, the message and a newline: a message of 5 words
        // makes 14 + 4 + 40 + 1 = 59 bytes. The length counts the 40 bytes only, in the byte order
        // of the host.
        framed.reserve(18 + size + 1);
        framed.append("QuentaU64Json:", 14);
        const uint32_t length = uint32_t(size);
        framed.append(reinterpret_cast<const char*>(&length), 4);
        framed.append(bytes, size);
        framed += '\n';
        sendText(std::move(framed), waitForRoom);
        return;
    }
    case WebSocketU64Json: {
        std::string framed = WebSockets::Frame::encodeHead(WebSockets::Frame::Binary, size);
        framed.append(bytes, size);
        sendText(std::move(framed), waitForRoom);
        return;
    }
    case QuentaJson:
    case JsonRpcOverHttp:
    case WebSocketJson:
        break;
    default:
        return;
    }
    // The last member is true for the kinds 0xE0 and 0xE1, which travel as an HTTP POST; other
    // kinds become an HTTP response.
    const JsonText text{effectiveSendingFormat_,
                        sendIntegersAsObjects_ ? NoSpacingFormatIntegerObjects : NoSpacingFormat,
                        kindOf(message) == 0xE0 || kindOf(message) == 0xE1};
    // Measured on the binary message, not on its text: from 131072 words on.
    if (size >= RenderedAside) {
        renderAside(text, message, words, waitForRoom);
        return;
    }
    // With no deferred object the rendering cannot be cancelled, and a failed conversion throws to
    // the sender.
    std::vector<std::string> pieces = frameJson(text, message, words, nullptr);
    // Has to precede the loop below, which moves the pieces away.
    if (logLevel_ >= 2)
        logger_.info("QuentaRpcAdapterTcp::quentaHandleMessage(): sending JSON '%s'\n",
                     renderedText(pieces, text).c_str());
    for (std::string& piece : pieces)
        socket_->addSendData(std::move(piece));
    notifySendData(waitForRoom);
}

// Queues a deferred object on the calling thread and lets a new thread fill it with the text. That
// thread uses `this`, so the adapter must not go before stopRenderers() has joined it.
void QuentaRpcAdapterTcp::renderAside(const JsonText& text, const uint64_t* message, size_t words, bool waitForRoom)
{
    auto deferred = std::make_shared<QuentaDeferredSendData>();
    // Shared with the thread, because the Renderer that refers to it moves when the vector grows
    // or erases.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The caller's message need not outlive this call, so the thread works on its own copy.
    std::vector<uint64_t> copy(message, message + words);
    // Held until the new thread is in the list, so that stopRenderers() cannot miss it.
    std::unique_lock<std::mutex> lock(renderersLock_);
    joinFinishedRenderers();
    std::thread renderer([this, text, deferred, finished, copy = std::move(copy)]() mutable {
        try {
            std::vector<std::string> pieces = frameJson(text, copy.data(), copy.size(), deferred.get());
            // Frees the binary copy before the text is handed over; both are large.
            std::vector<uint64_t>().swap(copy);
            deferred->fulfil(std::move(pieces));
        } catch (const RenderingCancelled&) {
            // The peer has gone: nobody waits for the text.
        } catch (const std::exception& failure) {
            logger_.error("QuentaRpcAdapterTcp: dropping a message that could not be rendered: %s\n", failure.what());
            // Fulfilled with no pieces, so that the deferred object does not stay pending for
            // ever.
            deferred->fulfil({});
        }
        if (socketSet_)
            socketSet_->stopWaitForEvent();
        // Comes last, so that a join after seeing it waits only for the thread to return.
        finished->store(true);
    });
    renderers_.push_back(Renderer{std::move(renderer), deferred, finished});
    // Released first, because notifySendData() may wait for room.
    lock.unlock();
    socket_->addSendData(deferred);
    notifySendData(waitForRoom);
}

// The caller holds renderersLock_. Threads still rendering are passed over, so this does not wait
// for a text.
void QuentaRpcAdapterTcp::joinFinishedRenderers()
{
    for (auto renderer = renderers_.begin(); renderer != renderers_.end();) {
        if (!renderer->finished->load()) {
            ++renderer;
            continue;
        }
        renderer->thread.join();
        renderer = renderers_.erase(renderer);
    }
}

void QuentaRpcAdapterTcp::stopRenderers()
{
    std::lock_guard<std::mutex> lock(renderersLock_);
    for (Renderer& renderer : renderers_) {
        // Cancelled before the join, which would otherwise last until the whole text is rendered.
        // Joining under the lock is possible because the rendering thread does not take it.
        renderer.deferred->cancel();
        renderer.thread.join();
    }
    renderers_.clear();
}

// Returns the head as the first piece and the text in one or more pieces after it. A message of 10
// words starts with a chunk of 10 * 8 * 3 + 64 = 304 characters.
std::vector<std::string> QuentaRpcAdapterTcp::frameJson(const JsonText& text, const uint64_t* message, size_t words,
                                                        const QuentaDeferredSendData* deferred)
{
    // Most messages fit into a first chunk of about three characters per byte.
    ChunkedText chunks(deferred, std::min(TextChunk, words * 8 * 3 + 64));
    {
        std::ostream out(&chunks);
        // Makes the stream rethrow what overflow() throws. Without it the stream would swallow
        // RenderingCancelled and merely set its badbit.
        out.exceptions(std::ios::badbit);
        if (convertU64JsonToJson(text.format, message, words, out) != E_ok)
            throw QuentaInternalError("Error converting from U64JSON to JSON.");
    }
    std::vector<std::string> pieces = chunks.take();
    // Every head carries the length, which is known only now; hence the head is made last and
    // inserted in front.
    const size_t length = totalSize(pieces);
    std::string head;
    if (text.framing == QuentaJson) {
        head = "QuentaJson:" + std::to_string(length) + ":";
        // Not part of the length: a text of 300 characters goes out as "QuentaJson:300:", the text
        // and this newline.
        pieces.back() += '\n';
    } else if (text.framing == WebSocketJson) {
        head = WebSockets::Frame::encodeHead(WebSockets::Frame::Text, length);
    } else {
        head = std::string(text.call ? "POST / HTTP/1.1\r\nAccept: application/json-rpc\r\n" : "HTTP/1.1 200 OK\r\n") +
               "Content-Type: application/json-rpc\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }
    pieces.insert(pieces.begin(), std::move(head));
    return pieces;
}

std::string QuentaRpcAdapterTcp::renderedText(const std::vector<std::string>& pieces, const JsonText& text)
{
    std::string joined;
    // Starts at 1 to leave out the head; the newline that ends a QuentaJson frame is taken off
    // below.
    for (size_t i = 1; i < pieces.size(); ++i)
        joined += pieces[i];
    if (text.framing == QuentaJson && !joined.empty())
        joined.pop_back();
    return joined;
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
    // Most responses stop here if they answer no registration: erase() finds the id only when the
    // peer's request was noted as one.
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
        // Leaves the list empty, so a second call does not answer the same requests again.
        lost.swap(inFlightRequests_);
    }
    for (const uint64_t requestId : lost) {
        // The upper half of a request id names the calling instance: 0x0000000500000007 belongs to
        // instance 5.
        const uint64_t caller = requestId >> 32;
        QuentaU64JsonWriter writer;
        {
            QuentaU64JsonWriter::Response response(&writer, caller);
            writer[1] = requestId;
            // The same word that registeredInstance() tests for zero.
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
    // The status goes high byte first: 1000 is 0x03E8 and becomes 0x03, 0xE8.
    payload += char(status >> 8);
    payload += char(status & 0xFF);
    socket_->addSendData(WebSockets::Frame(payload + reason, WebSockets::Frame::Close).encode());
    // The frame has to be handed on before the descriptor is closed below.
    notifySendData();
    if (socket_->hasDescriptor())
        socket_->close();
    state_ = Closed;
}

}  // namespace impl
}  // namespace quenta
