#pragma once

// What every record writer shares: the instance whose settings it reads, the binding
// that owns it, and the core label that follows the time stamp in its lines. A part
// collects values from its sources' events, holds them until the emission prints them,
// and is then cleared.

#include <cstdint>
#include <cstring>
#include <string>

#include "Plugins/PatternBuffer.h"
#include "TracePlugin/Records/RecordFields.h"
#include "TracePlugin/Records/StampText.h"

namespace korrin {

class KorrinTrace;
class PerComponent;
class FormattedBufferList;

class KorrinPart
{
public:
    KorrinPart(KorrinTrace* settings, PerComponent* owner, const std::string& label);
    virtual ~KorrinPart() = default;
    KorrinPart(const KorrinPart&) = delete;
    KorrinPart& operator=(const KorrinPart&) = delete;

    // Appends every pending record as one line each; nothing when nothing is pending.
    virtual void printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) = 0;
    virtual void clearPending() = 0;

    // Time stamp, blank, unit, blank, then the label with its blank (when not empty).
    void appendPrefix(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const;
    // A line's start: room for the prefix and `roomAfter` bytes more, tested once, and the
    // prefix written; where the line goes on, null when the buffer cannot grow. Inline:
    // every record's line starts so.
    char* startLine(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit, uint64_t roomAfter) const
    {
        if (!prefixMade_ || !sameText(unit, prefixUnit_))
            makeAfterStamp(unit);
        stamp_.show(timeStamp);
        // The stamp's room is its longest, copied whole.
        const uint64_t room = sizeof stamp_.text + afterStamp_.size() + roomAfter;
        if (buffer.length + room >= buffer.capacity && !buffer.grow(buffer.length + room + 1))
            return nullptr;
        char* out = buffer.data + buffer.length;
        std::memcpy(out, stamp_.text, sizeof stamp_.text);
        return copyInPieces(out + stamp_.length, afterStamp_.data(), afterStampLength_);
    }

    // A source has fed it: from then on every emission prints and clears it. A part never
    // fed has nothing to print, so the emission passes it by.
    bool fed = false;

protected:
    // Closes the line just appended to the list's text; a list that cannot grow stops the
    // tracing.
    void endPendingLine(FormattedBufferList& lines) const;

    KorrinTrace* settings;
    PerComponent* owner;
    std::string label;

private:
    // Equal texts, compared in place: a unit is a few characters, fewer than a call to compare.
    static bool sameText(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    // Out of line: the copy of the prefix keeps no frame of its own.
    __attribute__((noinline)) void makeAfterStamp(const std::string& unit) const;

    StampText& stamp_;

    // What follows the time stamp in every line (blank, unit, blank, label), made again
    // only when the unit is another; its length, and room to copy it in pieces after it.
    mutable bool prefixMade_ = false;
    mutable std::string prefixUnit_;
    mutable std::string afterStamp_;
    mutable uint64_t afterStampLength_ = 0;
};

// The finished record texts of a part that builds them at collect time, without their
// prefixes, back to back.
class FormattedBufferList
{
public:
    FormattedBufferList();

    // Closes the line just appended to `text` (its line feed included); false when the
    // list cannot grow, and the line is dropped.
    bool endLine();
    // Inline: most parts have nothing to print for most instructions.
    void printLines(const KorrinPart& part, FormattedBuffer& buffer, uint64_t timeStamp,
                    const std::string& unit) const
    {
        if (!lineEnds_.empty())
            printEachLine(part, buffer, timeStamp, unit);
    }
    void clear();
    uint64_t count() const { return lineEnds_.size(); }

    FormattedBuffer text;

private:
    void printEachLine(const KorrinPart& part, FormattedBuffer& buffer, uint64_t timeStamp,
                       const std::string& unit) const;

    std::vector<uint64_t> lineEnds_;
};

}  // namespace korrin
