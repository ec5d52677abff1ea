/*
 * Builds the line prefix that record writers share and holds finished record texts until an
 * emission prints them. A part caches what follows the time stamp and rebuilds it when the unit
 * changes, while the stamp's text lives in the settings' state. Lists keep their lines in one
 * buffer plus end offsets, and printing puts the current prefix before each.
 */
#include "TracePlugin/Records/KorrinPart.h"

#include <cstring>
#include <new>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

// `settings` is dereferenced here and `stamp_` refers into its state, so it must not be null and
// must outlive the part.
KorrinPart::KorrinPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : settings(settings), owner(owner), label(label.empty() ? label : label + " "), stamp_(settings->state.stamp)
{
}

void KorrinPart::appendPrefix(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const
{
    if (char* out = startLine(buffer, timeStamp, unit, 0))
        buffer.length = uint64_t(out - buffer.data);
}

// The true length is taken before the padding, because copyInPieces reads whole 16-byte pieces:
// unit "cpu" with an empty label gives " cpu ", length 5, padded to 16.
void KorrinPart::makeAfterStamp(const std::string& unit) const
{
    prefixMade_ = true;
    prefixUnit_ = unit;
    afterStamp_ = " " + unit + " " + label;
    afterStampLength_ = afterStamp_.size();
    afterStamp_.resize(roomInPieces(afterStampLength_));
}

void KorrinPart::endPendingLine(FormattedBufferList& lines) const
{
    // Two failures count: the end offset could not be stored, or the text itself could not grow
    // earlier while the line was appended.
    if (!lines.endLine() || lines.text.failed)
        settings->tracingFailed("FBL realloc failed");
}

std::vector<const char*> enumNamesOf(ZIVO::v1::ComponentTraceInterface* trace, const char* sourceName,
                                     const char* fieldName)
{
    std::vector<const char*> names;
    const ZIVO::v1::TraceSource* source = trace->GetTraceSource(sourceName);
    const ZIVO::v1::EventFieldType* field = source ? source->GetField(fieldName) : nullptr;
    if (!field || field->GetType() != ZIVO::v1::EventFieldType::FT_ENUM)
        return names;
    for (uint32_t i = 0; i < field->GetNumOfEnumConstants(); ++i) {
        const ZIVO::v1::EventFieldType::EnumConstant constant = field->GetEnumConstant(i);
        // Constants may come in any order and leave gaps: values 0 and 3 give four entries, with
        // null at 1 and 2.
        if (constant.first >= names.size())
            names.resize(size_t(constant.first) + 1, nullptr);
        names[constant.first] = constant.second;
    }
    return names;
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

void FormattedBufferList::printEachLine(const KorrinPart& part, FormattedBuffer& buffer, uint64_t timeStamp,
                                        const std::string& unit) const
{
    // Each end is the next line's start: ends 12 and 30 mean bytes 0 to 11 and 12 to 29.
    uint64_t start = 0;
    for (uint64_t end : lineEnds_) {
        const uint64_t length = end - start;
        char* out = part.startLine(buffer, timeStamp, unit, length);
        if (!out)
            return;
        std::memcpy(out, text.data + start, length);
        // The length moves only once prefix and text are both written, so a line that finds no
        // room leaves nothing behind.
        buffer.length = uint64_t(out + length - buffer.data);
        start = end;
    }
}

void FormattedBufferList::clear()
{
    // The ends are offsets into the text, so both must be reset together.
    lineEnds_.clear();
    text.length = 0;
}

}  // namespace korrin
