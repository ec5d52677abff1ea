#include "TracePlugin/Records/KorrinPart.h"

#include <cstring>
#include <new>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

KorrinPart::KorrinPart(KorrinTrace* settings, PerComponent* owner, const std::string& label)
    : settings(settings), owner(owner), label(label.empty() ? label : label + " ")
{
}

namespace {

// Equal texts, compared in place: a unit is a few characters, fewer than a call to compare.
bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

}  // namespace

// The stamp's text from the last one's, which most often is a few ticks earlier: the
// difference added digit by digit from its lowest non-zero one up, until the carry runs
// out. False when the text would need a digit more, or the stamp is earlier.
static bool advanceStampText(TraceState& state, uint64_t timeStamp)
{
    // A sum of a digit and the carry stays far within 64 bits.
    constexpr uint64_t LargestStep = 1000000000000000000u;
    if (state.stampLength == 0 || timeStamp < state.stampShown || timeStamp - state.stampShown > LargestStep)
        return false;
    const uint64_t step = timeStamp - state.stampShown;
    if (step != state.stampStep) {
        state.stampStep = step;
        state.stampStepZeros = 0;
        uint64_t digits = step;
        for (; digits % 10 == 0; digits /= 10)
            ++state.stampStepZeros;
        state.stampStepDigits = digits;
    }
    int digit = int(state.stampLength) - 1 - int(state.stampStepZeros);
    uint64_t carry = state.stampStepDigits;
    for (; carry && digit >= 0; --digit) {
        const uint64_t sum = uint64_t(state.stampText[digit] - '0') + carry;
        state.stampText[digit] = char('0' + sum % 10);
        carry = sum / 10;
    }
    return carry == 0;
}

// The stamp's text, made again when the stamp is another: out of the way of the copy.
__attribute__((noinline)) static void makeStampText(TraceState& state, uint64_t timeStamp)
{
    if (!advanceStampText(state, timeStamp)) {
        state.stampLength = uint8_t(FormattedBuffer::decimalLength(timeStamp));
        FormattedBuffer::writeDecimal(timeStamp, state.stampLength, state.stampText);
    }
    state.stampShown = timeStamp;
}

void KorrinPart::appendPrefix(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit) const
{
    if (!prefixMade_ || !sameText(unit, prefixUnit_))
        makeAfterStamp(unit);
    TraceState& state = settings->state;
    if (state.stampLength == 0 || state.stampShown != timeStamp)
        makeStampText(state, timeStamp);
    // The stamp's room is its longest, copied whole.
    const uint64_t room = sizeof state.stampText + afterStamp_.size();
    if (buffer.length + room >= buffer.capacity && !buffer.grow(buffer.length + room + 1))
        return;
    char* out = buffer.data + buffer.length;
    std::memcpy(out, state.stampText, sizeof state.stampText);
    out = copyInPieces(out + state.stampLength, afterStamp_.data(), afterStampLength_);
    buffer.length = uint64_t(out - buffer.data);
}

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
