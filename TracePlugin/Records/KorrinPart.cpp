#include "TracePlugin/Records/KorrinPart.h"

#include <new>

namespace korrin {

KorrinPart::KorrinPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : settings(settings), owner(owner), label(label.empty() ? label : label + " ")
{
}

void KorrinPart::appendPrefix(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const
{
    buffer.appendDec64(timeStamp);
    buffer.appendSpace();
    buffer.appendBytes(unit.data(), unit.size());
    buffer.appendSpace();
    buffer.appendBytes(label.data(), label.size());
}

FormattedBufferList::FormattedBufferList() : text(200)
{
    lineEnds_.reserve(10);
}

bool FormattedBufferList::endLine()
{
    try {
        lineEnds_.push_back(text.length);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FormattedBufferList::printLines(const KorrinPart& part, FormattedBuffer& buffer, uint64_t timeStamp,
                                     const std::string& unit) const
{
    uint64_t start = 0;
    for (uint64_t end : lineEnds_) {
        part.appendPrefix(buffer, timeStamp, unit);
        buffer.appendBytes(text.data + start, end - start);
        start = end;
    }
}

void FormattedBufferList::clear()
{
    lineEnds_.clear();
    text.length = 0;
}

}  // namespace korrin
