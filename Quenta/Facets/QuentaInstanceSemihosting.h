#pragma once

// The semihosting facet: connects the host services that a program on a modelled core
// asks for (console input and output, other semihosting calls) to debug clients. The
// owner, a model that implements semihosting, calls it when the program reads or writes
// a file descriptor or makes a call. Output goes out as events; input comes from
// clients into one buffer per descriptor, a read with an empty buffer asking for it and,
// when blocking, waiting for it; every call is reported, and with extensions switched
// on a client subscribed with synchronous callbacks may take the call over and answer
// it from within its callback.
//
// Waits do not hold the simulation back by spinning: each pass serves the instance's
// pending requests, then sleeps until an answer arrives or a millisecond passed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Quenta/Core/QuentaRequest.h"
#include "Quenta/Instance/QuentaEventStream.h"

namespace quenta {
namespace r0main {

class QuentaInstance;
class QuentaInstanceEvent;

namespace semihost {

// Read flags, combined by bitwise or.
constexpr uint64_t COOKED = 0;      // at most one line
constexpr uint64_t RAW = 1;         // the available bytes, no line handling
constexpr uint64_t BLOCK = 0;       // a read that asked for input waits for it
constexpr uint64_t NONBLOCK = 2;    // never waits
constexpr uint64_t EMIT_EVENT = 0;  // an empty buffer asks for input
constexpr uint64_t NO_EVENT = 4;    // never asks for input, never waits
constexpr uint64_t DEFAULT = 0;

constexpr uint64_t STDIN = 0;
constexpr uint64_t STDOUT = 1;
constexpr uint64_t STDERR = 2;

}  // namespace semihost

class QuentaInstanceSemihosting
{
public:
    // Positions of the facet's event sources.
    enum SourceIndex : uint32_t
    {
        INPUT_REQUEST = 0,
        INPUT_UNBLOCKED = 1,
        OUTPUT = 2,
        CALL = 3,
        CALL_EXTENSION = 4,
        SOURCE_COUNT = 5
    };

    // The stream of every source of the facet; it carries all fields of its source.
    class SemihostingEventStream : public EventStream
    {
    public:
        SemihostingEventStream(QuentaInstanceSemihosting* facet, uint32_t sourceIndex)
            : facet_(facet), sourceIndex_(sourceIndex)
        {
        }
        ~SemihostingEventStream() override;

        // A call-extension stream needs synchronous callbacks and no call in progress.
        QuentaErrorCode enable() override;
        // A call-extension stream leaves only while no call is in progress.
        QuentaErrorCode disable() override;
        // Only "useByteArray".
        QuentaErrorCode setOptions(const QuentaValueMap& options, bool eventStreamCreate,
                                   std::string& errorMessage) override;

        uint32_t getSourceIndex() const { return sourceIndex_; }
        bool getUseByteArray() const { return useByteArray_; }

    private:
        friend class QuentaInstanceSemihosting;
        // The facet goes first: the stream is left disabled and on its own.
        void detach();

        QuentaInstanceSemihosting* facet_;
        uint32_t sourceIndex_;
        bool useByteArray_ = true;
    };

    // Either may be null and given later.
    QuentaInstanceSemihosting(QuentaInstance* instance, QuentaInstanceEvent* eventFacet);
    QuentaInstanceSemihosting(const QuentaInstanceSemihosting&) = delete;
    QuentaInstanceSemihosting& operator=(const QuentaInstanceSemihosting&) = delete;
    ~QuentaInstanceSemihosting();

    void attachTo(QuentaInstance* instance);
    // Creates the input, output and call sources on `eventFacet`.
    void setEventHandler(QuentaInstanceEvent* eventFacet);
    // Lets clients take calls over; once only, later calls do nothing.
    void enableExtensions();

    // (handled, return value): handled only when a client answered with
    // semihosting_return; otherwise the owner performs the call itself.
    std::pair<bool, uint64_t> semihostedCall(uint64_t operation, uint64_t parameter);
    // At most `count` bytes (0: no limit) of the descriptor's input, by `flags`.
    std::vector<uint8_t> readData(uint64_t fDes, uint64_t count, uint64_t flags = semihost::DEFAULT);
    // False when no client listens to the output: the owner writes the bytes itself.
    bool writeData(uint64_t fDes, const uint8_t* data, uint64_t size);
    // Ends the blocking read waiting now; any thread.
    void unblock();

    QuentaErrorCode enableEventStream(EventStream* stream, uint32_t sourceIndex);
    QuentaErrorCode disableEventStream(EventStream* stream, uint32_t sourceIndex);
    // The stream factory of every source of the facet.
    QuentaErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                      const std::vector<std::string>& fields);

    void impl_semihosting_provideInputData(QuentaReceivedRequest& request);
    void impl_semihosting_return(QuentaReceivedRequest& request);
    void impl_semihosting_notImplemented(QuentaReceivedRequest& request);

private:
    enum CallState : uint32_t
    {
        EXTENSIONS_OFF = 0,
        IDLE = 1,
        WAITING_FOR_RETURN = 2,
        RETURNED = 3,
        NOT_IMPLEMENTED = 4
    };

    struct InputBuffer
    {
        std::deque<uint8_t> bytes;
        bool emptyInput = false;  // a client provided zero bytes
    };

    void addSource(uint32_t sourceIndex);
    // A stream that goes: out of its registry, and no longer the one a call waits for.
    void forgetStream(SemihostingEventStream* stream);
    // Offers the call to one extension stream and waits for its answer: the state then.
    CallState offerCall(std::unique_lock<std::mutex>& lock, EventStream* stream, uint64_t operation,
                        uint64_t parameter);
    // Serves the instance's pending requests with `lock` released.
    void serveRequests(std::unique_lock<std::mutex>& lock);
    // Waits for input, an empty-input mark, an unblock or the last listener going.
    void waitForInput(std::unique_lock<std::mutex>& lock, InputBuffer& buffer);
    void emitInputRequest(std::unique_lock<std::mutex>& lock, uint64_t fDes, uint64_t count, uint64_t flags);
    void emitInputUnblocked(uint64_t fDes);
    // The answer of the client a call waits for, under the call mutex; E_invalid_context
    // when none does.
    void takeAnswer(CallState answered, const char* unpromptedMessage);

    QuentaInstance* instance_ = nullptr;
    QuentaInstanceEvent* eventFacet_ = nullptr;
    std::map<uint64_t, uint32_t> sourceIndexes_;  // by evSrcId
    QuentaEventRegistry registries_[SOURCE_COUNT];
    std::map<uint64_t, InputBuffer> inputBuffers_;
    std::mutex inputMutex_;
    std::condition_variable inputWake_;
    std::mutex callMutex_;
    std::condition_variable callWake_;
    uint64_t returnValue_ = 0;
    std::atomic<bool> unblock_{false};
    CallState callState_ = EXTENSIONS_OFF;
    // The extension stream a call waits for, and whether it went meanwhile.
    EventStream* offered_ = nullptr;
    bool offeredGone_ = false;
    std::set<SemihostingEventStream*> streams_;  // alive, made by this facet
};

}  // namespace r0main
}  // namespace quenta
