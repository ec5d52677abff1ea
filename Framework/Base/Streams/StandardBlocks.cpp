// Each output's held line start and the blocks gathered for a write (StandardRecord.h):
// no byte waits longer than PauseBeforeShowing after its first byte, on every kind of
// output: a line start's time goes with it into the block, and what is due is written by
// the first thread to come, the line-start thread or a call into the writer.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "Framework/Base/Streams/LineStartThread.h"
#include "Framework/Base/Streams/StandardRecord.h"

namespace fab {
namespace standard_writer {

namespace {

// The lines that `standard` gathered, written out.
void writeBlock(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    const uint32_t gathered = stream.blockBytes;
    stream.blockBytes = 0;
    size_t sent = 0;
    emit(writers, standard, stream.block, gathered, sent, Emitting::Block);
}

// The line that an output left open on `standard`, ended, so that what follows starts a
// line of its own: in the block where the line's text waits there.
void endOpenLine(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    if (!stream.openLine)
        return;
    stream.openLine = 0;
    if (stream.blockBytes && stream.blockBytes < BlockBytes) {
        stream.block[stream.blockBytes++] = '\n';
        return;
    }
    writeBlock(writers, standard);
    size_t sent = 0;
    emit(writers, standard, "\n", 1, sent);
}

// Whether text may wait for its pause on a stream (gathered into blocks, or a line start
// held): not once the last copy's flush is made, nor where no thread writes it after a
// pause.
bool holdsForThePause(const StandardWriters& writers)
{
    return !writers.ended && lineStartThreadRuns(lockAndWriteDueText);
}

// What came at `at` (steady-clock ticks) waits for its pause: due then at the latest.
void dueAfterPause(StandardWriters& writers, int64_t at)
{
    writers.dueAt = std::min(writers.dueAt, at + PauseTicks);
    // The thread waits without a time only while nothing waits for a pause.
    wakeLineStartThread(pauseEnd(at));
}

// The first byte of text given by this call: now.
constexpr int64_t GivenNow = std::numeric_limits<int64_t>::max();

// `size` bytes of the output `output` onto `standard`, after every byte given before, whose
// first came at `firstAt` (ticks; GivenNow), gathered into the stream's block, which goes
// once full or a pause after the first byte it holds. Text of another output than the one
// whose line is open starts a line of its own.
void gatherInBlock(StandardWriters& writers, int standard, uintptr_t output, const char* bytes, size_t size,
                   int64_t firstAt = GivenNow)
{
    if (size == 0)
        return;
    StandardStream& stream = streamOf(writers, standard);
    if (stream.openLine != output)
        endOpenLine(writers, standard);
    const uintptr_t leftOpen = bytes[size - 1] != '\n' ? output : 0;
    if (holdsForThePause(writers)) {
        // Where both streams write one file, the other's lines written before go first.
        const int otherStandard = standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO;
        const StandardStream& other = streamOf(writers, otherStandard);
        if (other.blockBytes && other.device == stream.device && other.inode == stream.inode)
            writeBlock(writers, otherStandard);
        if (stream.blockBytes + size > BlockBytes)
            writeBlock(writers, standard);
        if (size < BlockBytes) {
            if (!stream.blockBytes || firstAt < stream.blockAt) {
                stream.blockAt = firstAt == GivenNow ? ticksNow() : firstAt;
                dueAfterPause(writers, stream.blockAt);
            }
            std::memcpy(stream.block + stream.blockBytes, bytes, size);
            stream.blockBytes += uint32_t(size);
            stream.openLine = leftOpen;
            return;
        }
    }
    size_t sent = 0;
    emit(writers, standard, bytes, size, sent);
    stream.openLine = sent ? leftOpen : stream.openLine;
}

HeldStart* heldStartOf(StandardStream& stream, uintptr_t output)
{
    for (HeldStart& held : stream.held)
        if (held.output == output)
            return &held;
    return nullptr;
}

// The line start `held` holds of an output on `standard`, put in the block with the time of
// its first byte, its place freed.
void writeHeldStart(StandardWriters& writers, int standard, HeldStart& held)
{
    const uintptr_t output = held.output;
    const uint32_t bytes = held.bytes;
    held.output = 0;
    held.bytes = 0;
    gatherInBlock(writers, standard, output, held.text, bytes, held.at);
}

void writeHeldStarts(StandardWriters& writers, int standard)
{
    for (HeldStart& held : streamOf(writers, standard).held)
        if (held.output)
            writeHeldStart(writers, standard, held);
}

// `bytes` of an output's line that end its held start `held`, or add to it: true where
// the start is to be written now (its line ended, or it is full).
bool joinHeldStart(HeldStart& held, const char*& bytes, size_t& size)
{
    const void* end = std::memchr(bytes, '\n', size);
    const size_t through = end ? size_t(static_cast<const char*>(end) - bytes) + 1 : size;
    const size_t joined = std::min(through, size_t(ReaderBlockBytes - held.bytes));
    std::memcpy(held.text + held.bytes, bytes, joined);
    held.bytes += uint32_t(joined);
    bytes += joined;
    size -= joined;
    return end || size;
}

}  // namespace

void writeBlocks(StandardWriters& writers)
{
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        writeBlock(writers, standard);
}

void writeAllHeld(StandardWriters& writers)
{
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        writeHeldStarts(writers, standard);
    writeBlocks(writers);
}

// Before a message onto `standard`: onto a terminal, the outputs' line starts there, held
// or written, end their lines first; elsewhere a line start still held stays held (the
// message goes before its line) and one written ends its line. The blocks are written
// then, so the message follows all they hold. Both streams count where they write one file.
void endOutputsLines(StandardWriters& writers, int standard)
{
    const StandardStream& target = streamOf(writers, standard);
    for (const int other : {STDOUT_FILENO, STDERR_FILENO}) {
        const StandardStream& stream = streamOf(writers, other);
        if (stream.device != target.device || stream.inode != target.inode)
            continue;
        if (stream.way.terminal)
            writeHeldStarts(writers, other);
        endOpenLine(writers, other);
        writeBlock(writers, other);
    }
}

// The line starts held a pause after their first byte, and the blocks gathered that long
// after theirs; a block that took a line start so due goes with it.
Clock::time_point writeDueText(StandardWriters& writers)
{
    Clock::time_point due = Clock::time_point::max();
    const Clock::time_point now = Clock::now();
    const auto writtenOrDue = [&](int64_t at) {
        if (pauseEnd(at) <= now)
            return true;
        due = std::min(due, pauseEnd(at));
        return false;
    };
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO}) {
        StandardStream& stream = streamOf(writers, standard);
        bool shown = false;
        for (HeldStart& held : stream.held)
            if (held.output && writtenOrDue(held.at)) {
                writeHeldStart(writers, standard, held);
                shown = true;
            }
        if (stream.blockBytes && (shown || writtenOrDue(stream.blockAt)))
            writeBlock(writers, standard);
    }
    writers.dueAt = due == Clock::time_point::max() ? std::numeric_limits<int64_t>::max()
                                                    : due.time_since_epoch().count();
    return due;
}

namespace {

// A time of the kernel's coarse clock in steady-clock ticks.
int64_t ticksOf(const timespec& time)
{
    return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(time.tv_sec) +
                                                       std::chrono::nanoseconds(time.tv_nsec))
        .count();
}

}  // namespace

void writeAnyDueText(StandardWriters& writers)
{
    if (writers.dueAt == std::numeric_limits<int64_t>::max())
        return;
    // The kernel's last tick, a third of the cost of the clock's own time, which lies at
    // most a tick after it: the clock itself read only within a tick of what is due. The
    // tick's length is kept without a guarded static, whose making a fork child could
    // find under way on a thread it does not have, and wait for ever.
    static std::atomic<int64_t> knownTickLength{0};
    int64_t tickLength = knownTickLength.load(std::memory_order_relaxed);
    if (tickLength == 0) {
        timespec length{};
        ::clock_getres(CLOCK_MONOTONIC_COARSE, &length);
        tickLength = ticksOf(length);
        knownTickLength.store(tickLength, std::memory_order_relaxed);
    }
    timespec tick{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &tick);
    if (ticksOf(tick) + tickLength >= writers.dueAt && writers.dueAt <= ticksNow())
        writeDueText(writers);
}

// An output's `size` bytes after the line start it holds on `standard`, in whole lines:
// the held start goes on with the end of its line, and the start of a line at their end
// (up to a block) is held for its end or the pause after its first byte, on a terminal
// also until the output is flushed (`now`). A flush writes the gathered block.
void emitOutput(StandardWriters& writers, int standard, uintptr_t output, const char* bytes, size_t size, bool now)
{
    StandardStream& stream = streamOf(writers, standard);
    if (!stream.made)
        descriptorOf(stream, standard, true);
    const bool terminal = stream.way.terminal;
    HeldStart* held = heldStartOf(stream, output);
    if (held && size && joinHeldStart(*held, bytes, size)) {
        writeHeldStart(writers, standard, *held);
        held = nullptr;
    }
    const void* lastEnd = size ? ::memrchr(bytes, '\n', size) : nullptr;
    const size_t lines = lastEnd ? size_t(static_cast<const char*>(lastEnd) - bytes) + 1 : 0;
    const size_t rest = size - lines;
    HeldStart* const free = rest ? heldStartOf(stream, 0) : nullptr;
    const bool holdsRest = free && rest <= ReaderBlockBytes && !(terminal && now) && holdsForThePause(writers);
    gatherInBlock(writers, standard, output, bytes, holdsRest ? lines : size);
    if (holdsRest) {
        std::memcpy(free->text, bytes + lines, rest);
        free->output = output;
        free->bytes = uint32_t(rest);
        free->at = ticksNow();
        held = free;
        dueAfterPause(writers, free->at);
    }
    if (terminal && now && held)
        writeHeldStart(writers, standard, *held);
    if (now)
        writeBlock(writers, standard);
}

// The output `output` onto `standard` ends: its held line start and the block written.
void endOutput(StandardWriters& writers, int standard, uintptr_t output)
{
    if (HeldStart* held = heldStartOf(streamOf(writers, standard), output))
        writeHeldStart(writers, standard, *held);
    writeBlock(writers, standard);
}

}  // namespace standard_writer
}  // namespace fab
