#pragma once

// The endpoint of one TCP connection in the router: it registers as a channel of the
// global instance, agrees with the peer on one of the wire formats (the handshake) and
// then frames outgoing messages for the wire and cuts incoming ones out of it. Peers are
// not trusted: a peer's responses must answer requests sent to it, and its requests must
// come from instances it registered over this connection.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaJsonProducer.h"
#include "Quenta/Core/QuentaLogger.h"
#include "Quenta/QuentaConnectionInterface.h"
#include "Quenta/Transport/QuentaTcpSocket.h"

namespace quenta {
namespace impl {

using r0main::QuentaConnectionInterface;
using r0main::QuentaInterface;

// The bytes that the connections of a server hold of messages not yet complete, against
// one bound for all of them.
class QuentaReceiveBudget
{
public:
    explicit QuentaReceiveBudget(uint64_t limit) : limit_(limit) {}
    // False, with nothing taken, when `more` would pass the bound.
    bool take(uint64_t more);
    void give(uint64_t fewer) { used_ -= fewer; }
    uint64_t getLimit() const { return limit_; }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

// The most bytes one message may have on the wire (QUENTA_MAX_MESSAGE_SIZE).
uint64_t getMaxMessageSize();

class QuentaRpcAdapterTcp : public QuentaInterface
{
public:
    enum SendingFormat : uint32_t
    {
        QuentaU64Json = 0,
        QuentaCbor = 1,
        QuentaJson = 2,
        JsonRpcOverHttp = 3,
        WebSocketU64Json = 4,
        WebSocketJson = 5
    };
    enum State : uint32_t
    {
        HandshakePending = 0,
        Connected = 1,
        Closed = 2
    };
    enum Role : uint32_t
    {
        NoRole = 0,
        ClientSide = 1,
        ServerSide = 2
    };

    // The setting that lets HTTP and WebSocket requests of any Origin and Host through.
    static constexpr const char* AllowAnyOriginSetting = "QUENTA_ALLOW_ANY_ORIGIN";

    // On an open socket the adapter registers as a channel of `connection`.
    QuentaRpcAdapterTcp(QuentaTcpSocket* socket, QuentaTcpSocketSet* socketSet, QuentaConnectionInterface* connection,
                        Role role, QuentaLogger& logger, unsigned logLevel);
    QuentaRpcAdapterTcp(const QuentaRpcAdapterTcp&) = delete;
    QuentaRpcAdapterTcp& operator=(const QuentaRpcAdapterTcp&) = delete;
    // Unregisters the channel, and with it the peer's instances; leaves the socket alone.
    ~QuentaRpcAdapterTcp() override;

    // The send path: one message routed to an instance of the peer.
    void quentaHandleMessage(const uint64_t* message) override;
    // Sends what is pending and, with `waitForRoom`, holds the caller while more than the
    // limit is. Answers do not wait: the peer's requests are not read while it is behind.
    void notifySendData(bool waitForRoom = true);
    void closeConnection();
    // Answers every request in flight with E_not_connected.
    void cancelInFlightRequests();
    // A close frame with `status` as its 2-byte code and `reason` after it, then closed.
    void sendWebSocketsClose(uint16_t status, const std::string& reason);

    // The handshake.
    void tryToEstablishConnectionFromServerSide();
    QuentaErrorCode handshakeClient(std::string& errorText, unsigned timeoutMs);
    QuentaErrorCode parseHeader(std::string& errorResponse);
    void parseHeaderLines(const std::vector<std::string>& lines, const std::string& firstWord);
    static std::string calculateWebSocketsAcceptKey(const std::string& key);

    // The receive path, after a successful read in the connected state.
    void handleIncomingMessages();
    // One decoded message of the peer: checked, then handed to the router; false when it
    // is no message.
    bool handleIncomingMessage(const uint64_t* message);

    // The owner's step for a server-side and for a client-side connection.
    void processEventsServer();
    void processEventsClient();

    State getState() const { return State(state_.load()); }
    void setState(State state) { state_ = state; }
    uint32_t getEffectiveSendingFormat() const { return effectiveSendingFormat_; }
    uint64_t getFormatsSupportedByPeer() const { return formatsSupportedByPeer_; }
    uint64_t getChannelId() const { return channelId_; }
    uint64_t getSendBufferLimit() const { return sendBufferLimit_; }
    QuentaTcpSocket* getSocket() const { return socket_; }
    // Bytes of incomplete messages count against `budget` from now on.
    void setReceiveBudget(QuentaReceiveBudget* budget) { receiveBudget_ = budget; }
    size_t getNumInFlightRequests();
    // For a server open to remote clients: a Host that is no loopback name is expected.
    void setAnyHostAllowed(bool allowed) { anyHostAllowed_ = allowed; }
    // Whether a registration this connection passed on is still waiting for its answer.
    bool hasRegistrationsInFlight();

private:
    bool isSocketOpen() const { return socket_ && socket_->isConnected(); }
    // The connected state's part of a step: read, hand on, and on a failure close and
    // answer what is in flight.
    void processEventsConnected(const char* step);
    bool isServerSide() const { return role_ == ServerSide; }
    // The chosen format for the peer's offers, or false.
    bool chooseEffectiveFormat();
    void rejectHandshake(const std::string& reply);
    // Why an HTTP request's Origin or Host marks it as a browser's of a foreign page;
    // empty when it may be served.
    std::string browserRefusal(const std::vector<std::string>& lines) const;
    void lingerUntilSent(int timeoutMs);
    void sendText(std::string text, bool waitForRoom = true);
    // More is queued for the peer than the limit, or a large message is still being made.
    bool isSendBacklogged();

    // Send path.
    void refuseRequestOnClosedSocket(const uint64_t* message);
    void noteOutgoingResponse(const uint64_t* message);
    // How a message is rendered as JSON text and framed.
    struct JsonText
    {
        uint32_t framing;
        r0main::JsonFormat format;
        bool call;
    };
    // One running rendering of a large message.
    struct Renderer
    {
        std::thread thread;
        std::shared_ptr<QuentaDeferredSendData> deferred;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void frameMessage(const uint64_t* message, size_t words, bool waitForRoom);
    // The framed text in pieces: the frame's head, then the text.
    static std::vector<std::string> frameJson(const JsonText& text, const uint64_t* message, size_t words,
                                              const QuentaDeferredSendData* deferred);
    // The text of framed pieces, for the log.
    static std::string renderedText(const std::vector<std::string>& pieces, const JsonText& text);
    // Queues the text of a large message in its place, made by a thread of its own.
    void renderAside(const JsonText& text, const uint64_t* message, size_t words, bool waitForRoom);
    // Under the renderers' lock.
    void joinFinishedRenderers();
    void stopRenderers();

    // Receive path: the bytes that one step consumed, or 0 to wait for more.
    size_t takeFramedMessage(const char* data, size_t size);
    size_t takeHttpMessage(const char* data, size_t size);
    size_t takeWebSocketsMessage(const char* data, size_t size);
    size_t takeU64JsonFrame(const char* data, size_t size);
    size_t takeJsonFrame(const char* data, size_t size);
    size_t skipGarbage(size_t skip);
    // Closes the connection for a message declared longer than the most allowed.
    size_t refuseOversized(uint64_t length);
    // After a step: closes the connection when what it holds of incomplete messages is
    // more than one message may be, or more than the budget of all connections has left.
    void checkHeldReceived();
    void releaseHeldReceived();
    // False, after its log line, for text that does not convert to a message.
    bool handOnJson(const std::string& text);
    // For a call whose text did not convert: the error answer when its id can be read,
    // and over HTTP a 400 reply in any case.
    void answerMalformedJson(const std::string& text);
    // The words of a binary payload, checked against its header word.
    void handOnWords(const char* data, size_t size, const char* format);
    void handOnChecked(const uint64_t* message);
    bool acceptResponse(const uint64_t* message);
    // An error response to a peer's request, sent on this connection only.
    void answerPeer(const uint64_t* message, QuentaErrorCode code, const std::string& text);
    bool acceptRequest(const uint64_t* message);
    void rewriteRegistration(const uint64_t* message);

    uint64_t sendBufferLimit_;
    std::atomic<uint32_t> state_{Closed};
    QuentaTcpSocket* socket_ = nullptr;
    QuentaTcpSocketSet* socketSet_ = nullptr;
    QuentaInterface* target_ = nullptr;
    Role role_ = NoRole;
    uint32_t preferredSendingFormat_ = QuentaU64Json;
    uint32_t effectiveSendingFormat_ = QuentaU64Json;
    uint64_t formatsSupportedByPeer_ = 0;
    unsigned logLevel_;
    QuentaLogger& logger_;
    std::string webSocketsAcceptKey_;
    std::atomic<bool> sendIntegersAsObjects_{false};
    QuentaConnectionInterface* connection_ = nullptr;
    uint64_t channelId_ = ~uint64_t(0);
    bool anyHostAllowed_ = false;

    // What the peer may say: answers to these ids, requests from these instances.
    std::mutex inFlightLock_;
    std::vector<uint64_t> inFlightRequests_;
    std::set<uint64_t> registrationRequests_;
    std::set<uint64_t> peerInstances_;

    // The received bytes not yet consumed, from `inboxOffset_` on.
    std::string inbox_;
    size_t inboxOffset_ = 0;
    std::vector<uint64_t> words_;
    uint64_t maxMessageSize_;
    std::mutex renderersLock_;
    std::vector<Renderer> renderers_;
    QuentaReceiveBudget* receiveBudget_ = nullptr;
    uint64_t heldReceived_ = 0;
};

}  // namespace impl
}  // namespace quenta
