#pragma once

// One event buffer of the event facet: the events of several streams, collected in their
// final encoding after a headroom that takes a prepared message header, so that sending
// the buffer or answering a step with it writes only that header. While its content is
// out (a callback in flight) new events go into a fresh store, and a flush or
// destruction asked for meanwhile is carried out when the callback returns.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaU64JsonWriter.h"
#include "Quenta/Instance/QuentaInstanceEvent.h"

namespace quenta {
namespace r0main {

class QuentaInstanceEvent::EventBuffer
{
public:
    // `bufferSize` in words.
    EventBuffer(const std::string& mode, uint64_t bufferSize, const std::string& ebcFunc, uint64_t ebcInstId,
                bool syncEbc, uint64_t evBufId, QuentaInstanceEvent& owner);
    EventBuffer(const EventBuffer&) = delete;
    EventBuffer& operator=(const EventBuffer&) = delete;

    // `fields` is an encoded value or null.
    void addEventData(uint64_t esInfoId, uint64_t time, const uint64_t* fields);
    // Keeps the shortest run of newest events longer than `words` words.
    void dropOldEvents(uint64_t words);
    void clear();
    // The callback message in front of the content; its first word.
    const uint64_t* getRequest(bool flush);
    const uint64_t* getResponse(uint64_t requestId);

    // Sends the content (reason "flush" or "send") and empties the buffer.
    void send(bool flush);
    // False while a callback is in flight: the destruction then waits for its return.
    bool destroyNow();

    const std::string& getMode() const { return mode_; }
    uint64_t getBufferSize() const { return bufferSize_; }
    uint64_t getEbcInstId() const { return ebcInstId_; }
    uint64_t getEventCount() const { return eventCount_; }
    uint64_t getUsedSize() const { return storage_.size() - headroom_; }
    uint64_t getEvBufId() const { return evBufId_; }
    std::vector<EventStreamOriginInfo>& streams() { return streams_; }

private:
    struct Template
    {
        std::vector<uint64_t> words;
        // Words whose length grows with the content; the element count; the reason.
        std::vector<size_t> lengths;
        size_t count = 0;
        size_t reason = 0;
    };
    // The template copied to end at the headroom, its lengths grown by the content;
    // where it starts in the storage.
    size_t place(const Template& form);
    void afterSend();

    std::string mode_;
    uint64_t bufferSize_;
    std::string ebcFunc_;
    uint64_t ebcInstId_;
    bool syncEbc_;
    uint64_t evBufId_;
    std::vector<EventStreamOriginInfo> streams_;
    QuentaU64JsonWriter storage_;
    QuentaU64JsonWriter sent_;  // the content in flight, then the next fresh store
    uint64_t eventCount_ = 0;
    uint64_t headroom_ = 0;
    Template response_;
    Template request_;
    QuentaInstanceEvent& owner_;
    bool sending_ = false;
    bool flushWhenSent_ = false;
    bool destroyWhenSent_ = false;
};

}  // namespace r0main
}  // namespace quenta
