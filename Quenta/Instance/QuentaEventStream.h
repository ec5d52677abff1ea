#pragma once

// The base of every debug-server event stream, as far as the component framework
// derives from it until the server's event streams are built. An event is written
// between emitEventBegin and emitEventEnd into the stream's writer: the time stamp, the
// pc, then the field object (header word, member-count word, then key and value per
// member). The range filter may drop the event at its end; kept events are recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "Quenta/Core/QuentaErrorCode.h"
#include "Quenta/Core/QuentaU64JsonWriter.h"

namespace quenta {
namespace r0main {

class EventStream
{
public:
    struct Range
    {
        uint64_t min;
        uint64_t max;
        uint64_t mask;
    };

    virtual ~EventStream() {}

    void emitEventBegin(uint64_t time, uint64_t pc)
    {
        buffer_.clear();
        buffer_.appendWord(time);
        buffer_.appendWord(pc);
        fieldObjectIndex = buffer_.size();
        buffer_.appendWord(u64json::c_object);
        buffer_.appendWord(0);
        rangeValueSeen = false;
        writer = &buffer_;
    }
    void emitEventEnd(bool send)
    {
        buffer_[fieldObjectIndex] = u64json::c_object | (buffer_.size() - fieldObjectIndex);
        writer = nullptr;
        if (rangeValueSeen && !ranges.empty() && !inRange(rangeValue))
            return;
        ++eventCount_;
        if (send)
            sentEvents_.emplace_back(buffer_.getStart(), buffer_.getEnd());
    }
    // `field` is ":pc" or a field name; three values per range; no values clear the
    // field name.
    QuentaErrorCode setRanges(const std::string& field, const std::vector<uint64_t>& values)
    {
        if (values.size() % 3)
            return E_unsupported_option_value;
        ranges.clear();
        for (size_t i = 0; i < values.size(); i += 3)
            ranges.push_back(Range{values[i], values[i + 1], values[i + 2]});
        rangeField = ranges.empty() ? std::string() : field;
        return E_ok;
    }

    uint64_t getEventCount() const { return eventCount_; }
    const std::vector<std::vector<uint64_t>>& getSentEvents() const { return sentEvents_; }

protected:
    QuentaU64JsonWriter* writer = nullptr;  // of the event being emitted
    size_t fieldObjectIndex = 0;            // the field object's header word
    std::string rangeField;
    std::vector<Range> ranges;
    bool rangeValueSeen = false;
    uint64_t rangeValue = 0;

private:
    bool inRange(uint64_t value) const
    {
        for (const Range& r : ranges) {
            const uint64_t v = value & r.mask;
            if (v >= (r.min & r.mask) && v <= (r.max & r.mask))
                return true;
        }
        return false;
    }

    QuentaU64JsonWriter buffer_;
    uint64_t eventCount_ = 0;
    std::vector<std::vector<uint64_t>> sentEvents_;
};

}  // namespace r0main
}  // namespace quenta
