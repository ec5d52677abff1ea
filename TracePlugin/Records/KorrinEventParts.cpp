/*
 * Collects a core's exceptions, mode changes, branches, exception returns and messages, and prints
 * them as trace lines. The collect functions decode a record into members and mark it pending,
 * printPending writes what is pending, and clearPending resets it. Nothing is queued: a second
 * record of the same kind before the clear replaces the first. The event part also reads the
 * syscall part of the same owner, so a call's record has to be collected before its exception.
 */
#include "TracePlugin/Records/KorrinEventParts.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "TracePlugin/Plugin/KorrinTrace.h"
#include "TracePlugin/Records/RecordFields.h"

namespace korrin {

namespace {

// Vector offsets of the supervisor and hypervisor calls on an A or R profile core.
constexpr uint32_t SupervisorCallVector = 8;
constexpr uint32_t HypervisorCallVector = 20;

const char* nameOf(const FieldShape& shape, uint32_t value)
{
    // Null when the field has no enumeration or the value no entry; an exception is then printed
    // in its unnamed form.
    if (!shape.names)
        return nullptr;
    const auto found = shape.names->names.find(value);
    return found == shape.names->names.end() ? nullptr : found->second.text;
}

}  // namespace

KorrinEventPart::KorrinEventPart(KorrinTrace* settings, PerComponent* owner, const std::string& label,
                                 ArchProfile profile)
    : KorrinPart(settings, owner, label),
      profile_(profile),
      modeNames_(enumNamesOf(owner->traceInterface, "MODE_CHANGE", "MODE"))
{
}

void KorrinEventPart::collectException(const uint8_t* record)
{
    // The mode-change line shows this address too; with no exception collected since clearPending
    // it shows 0.
    pc_ = unsignedAt(record, pcOffset, pcShape.size);
    const uint32_t vector = uint32_t(unsignedAt(record, vectorOffset, vectorShape.size == 1 ? 1 : 2));
    vectorName_ = nameOf(vectorShape, vector);
    exceptionPending_ = true;
    if (profile_ != ArchProfile::AR) {
        exceptionNumber_ = vector;
        return;
    }
    // On an A or R profile core the vector is an offset in steps of 4: 8 gives number 3 and 20
    // gives 6. Other profiles use the vector itself as the number.
    exceptionNumber_ = vector / 4 + 1;
    if (vector == SupervisorCallVector || vector == HypervisorCallVector) {
        // Without a syscall part the immediate is 0, yet still shown.
        const auto* syscall = static_cast<const KorrinSyscallPart*>(owner->parts[KorrinSyscallPart::Slot].get());
        immediate_ = syscall ? syscall->immediate : 0;
        hasImmediate_ = true;
    }
}

void KorrinEventPart::collectModeChange(const uint8_t* record)
{
    const uint8_t mode = byteAt(record, modeOffset);
    modeChangePending_ = true;
    // The list may have gaps, held as null. An unnamed mode 0x1f becomes "mode_1f", kept in a
    // member because modeText_ is read only later, in printPending.
    if (mode < modeNames_.size() && modeNames_[mode]) {
        modeText_ = modeNames_[mode];
    } else {
        std::snprintf(unnamedMode_, sizeof unnamedMode_, "mode_%x", mode);
        modeText_ = unnamedMode_;
    }
}

void KorrinEventPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    if (modeChangePending_) {
        appendPrefix(buffer, timeStamp, unit);
        buffer.appendBytes("E ", 2);
        owner->appendRegisterValue(buffer, pc_, 0, 0);
        buffer.appendSpace();
        buffer.appendText(modeText_);
        buffer.appendText(" 00000019 CoreEvent_ModeChange\n");
    }
    if (!exceptionPending_)
        return;
    appendPrefix(buffer, timeStamp, unit);
    buffer.appendBytes("E ", 2);
    owner->appendRegisterValue(buffer, pc_, 0, 0);
    buffer.appendSpace();
    if (hasImmediate_)
        buffer.appendHex32(immediate_);
    if (vectorName_) {
        buffer.appendHex32(exceptionNumber_);
        buffer.appendText(" CoreEvent_");
        buffer.appendText(vectorName_);
    } else {
        // Only the low byte of the number appears in this form: 3 gives "03", and so would 0x103.
        buffer.appendText(" IntInvoke ");
        buffer.appendHexDigits(exceptionNumber_ & 0xFF, 2);
    }
    buffer.appendChar('\n');
}

void KorrinEventPart::clearPending()
{
    exceptionPending_ = modeChangePending_ = hasImmediate_ = false;
    pc_ = 0;
    immediate_ = exceptionNumber_ = 0;
    // modeText_ may be null here, since it is read only while modeChangePending_ is set.
    vectorName_ = modeText_ = nullptr;
}

void KorrinSyscallPart::collectSyscall(const uint8_t* record)
{
    // Survives clearPending, so an exception collected later still finds it.
    immediate = valueAt<uint32_t>(record, immOffset);
}

void KorrinFlowPart::collectBranch(const uint8_t* record, const BranchFields& fields, char kind)
{
    // Direct branches, indirect branches and exception returns share this one record; the kind
    // letter tells them apart.
    pending_ = true;
    kind_ = kind;
    pc_ = unsignedAt(record, fields.pc, fields.pcShape.size);
    target_ = unsignedAt(record, fields.targetPc, fields.targetShape.size);
    instructionCount_ = valueAt<uint64_t>(record, fields.instCount);
    isetLetter_ = instructionSetLetter(byteAt(record, fields.targetIset));
}

void KorrinFlowPart::collectExceptionReturn(const uint8_t* record)
{
    const BranchFields& fields = exceptionReturn;
    pending_ = true;
    kind_ = 'R';
    pc_ = unsignedAt(record, fields.pc, fields.pcShape.size);
    // Without a target address the line shows pc_ twice. The instruction set likewise falls back
    // from the target's field to the record's own, then to 0.
    target_ = fields.targetPc > 0 ? unsignedAt(record, fields.targetPc, fields.targetShape.size) : pc_;
    const uint8_t iset = fields.targetIset > 0 ? byteAt(record, fields.targetIset)
                         : fields.iset > 0     ? byteAt(record, fields.iset)
                                               : 0;
    isetLetter_ = instructionSetLetter(iset);
    instructionCount_ = valueAt<uint64_t>(record, fields.instCount);
}

void KorrinFlowPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    if (!pending_)
        return;
    appendPrefix(buffer, timeStamp, unit);
    buffer.appendChar('F');
    buffer.appendChar(kind_);
    buffer.appendBytes(" (", 2);
    buffer.appendDec64(instructionCount_);
    buffer.appendBytes(") ", 2);
    owner->appendRegisterValue(buffer, pc_, 0, 0);
    buffer.appendSpace();
    owner->appendRegisterValue(buffer, target_, 0, 0);
    buffer.appendSpace();
    buffer.appendChar(isetLetter_);
    buffer.appendChar('\n');
}

void KorrinFlowPart::clearPending()
{
    // isetLetter_ keeps its old value: both collecting paths set it again before it can be
    // printed.
    pending_ = false;
    kind_ = '?';
    pc_ = target_ = instructionCount_ = 0;
}

void KorrinGenericEventPart::collectMessage(const uint8_t* record)
{
    if (messageOffset <= 0) {
        messageLength_ = 0;
        return;
    }
    const uint16_t count = lengthAt(record, messageOffset);
    // The last byte counted is left out, so a count of 6 copies 5. The test for 0 keeps the
    // subtraction from wrapping.
    const uint64_t length = count ? count - 1u : 0;
    try {
        // Grows by the whole new length, so size 4 and length 10 give 14, which is enough. The
        // buffer is not shrunk again; messageLength_ marks the part in use.
        if (message_.size() < length)
            message_.resize(message_.size() + length);
    } catch (const std::bad_alloc&) {
        // A length of 0 keeps printPending from showing an earlier message.
        messageLength_ = 0;
        settings->tracingFailed("message realloc failed");
        return;
    }
    std::copy(record + messageOffset, record + messageOffset + length, message_.begin());
    messageLength_ = length;
}

void KorrinGenericEventPart::printPending(FormattedBuffer& buffer, uint64_t timeStamp, const std::string& unit)
{
    if (!messageLength_)
        return;
    appendPrefix(buffer, timeStamp, unit);
    buffer.appendBytes("EV ", 3);
    buffer.appendBytes(message_.data(), messageLength_);
    buffer.appendChar('\n');
}

}  // namespace korrin
