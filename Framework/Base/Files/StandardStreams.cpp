#include "Framework/Base/Files/StandardStreams.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Files/LineStartThread.h"
#include "Framework/Base/Files/ReaderWrites.h"
#include "Framework/Base/Files/UntakenText.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

using Clock = std::chrono::steady_clock;

// The outputs of one stream that hold a line start at once; a further one's goes unheld.
constexpr int HeldOutputs = 4;

// The most of the outputs' whole lines a stream into a pipe, a FIFO, a socket or a file
// gathers for one write.
constexpr size_t BlockBytes = ReaderBlockBytes;

// The token of an output given without one.
constexpr uintptr_t UnnamedOutput = 1;

int64_t ticksNow()
{
    return Clock::now().time_since_epoch().count();
}

Clock::time_point pauseEnd(int64_t ticks)
{
    return Clock::time_point(Clock::duration(ticks)) + PauseBeforeShowing;
}

// An output's line start that waits for its line's end (or, on a terminal, for a pause),
// and when its last byte came; free while `output` (the output's token) is 0.
struct HeldStart
{
    uintptr_t output;
    uint32_t bytes;
    int64_t at;
    char text[ReaderBlockBytes];
};

// One standard stream.
struct StandardStream
{
    HeldStart held[HeldOutputs];
    // Into anything but a terminal: the outputs' whole lines gathered for one write, and
    // when the last came.
    char block[BlockBytes];
    uint32_t blockBytes;
    int64_t blockAt;
    // The file the standard descriptor had open as the writer looked last (at `lookedAt`),
    // the descriptor it writes that file on (a description of its own, `own`, or where it
    // needs none -1, the standard descriptor itself) and how.
    uint32_t made;
    int32_t own;
    uint64_t device;
    uint64_t inode;
    int64_t lookedAt;
    WriteWay way;
    // The token of the output whose line the last text written left open; 0 where none.
    uintptr_t openLine;
    // That it failed, and what its reader did not take, were told.
    uint32_t failureTold;
    uint32_t untakenTold;
    ReaderText text;
};

// The lock word's bit that says another thread waits for the lock.
constexpr uintptr_t Waited = 1;

// Shared by separately built libraries: plain members of fixed size only. One lock for
// both streams, so that a line of one is never split by the other's.
struct StandardWriters
{
    // The lock: the thread that holds it (pthread_self), its lowest bit set while another
    // waits. Who holds it and that it is held are one word, set and cleared at one instant,
    // so that a signal handler that writes finds the lock its own thread's exactly while
    // its thread holds it.
    std::atomic<uintptr_t> holder;
    // The copies of this code that write through the record and are still loaded.
    std::atomic<uint32_t> copies;
    // Set by the last copy's flush (the process's exit, or the last unload): from then on
    // nothing is held, until a copy comes again.
    std::atomic<uint32_t> ended;
    StandardStream streams[2];
};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the lock's futex is the low half of its word");

long futex(void* word, int operation, uint32_t value, const timespec* timeout = nullptr)
{
    return ::syscall(SYS_futex, word, operation, value, timeout, nullptr, 0);
}

// The low half of the lock word, which holds its Waited bit: what a wait for it sleeps on.
void* lowHalf(std::atomic<uintptr_t>& word)
{
    return &word;
}

void flushAtExit();

uintptr_t thisThread()
{
    return uintptr_t(::pthread_self());
}

// This copy's handle on the record once made (null until then, so that a fork child never
// makes it), and the thread that makes it while it does.
std::atomic<StandardWriters*> madeWriters{nullptr};
std::atomic<uintptr_t> writersMaker{0};

// This copy counted among the record's writers, its flush registered after the record is
// made, so that it runs before what was made earlier goes: at the process's exit, or at
// this copy's unload.
bool joinWriters(StandardWriters* writers)
{
    ++writers->copies;
    writers->ended = 0;
    madeWriters.store(writers, std::memory_order_release);
    return std::atexit(flushAtExit) == 0;
}

// Never let go: a thread may still write while the process exits. Reached through
// writersHere until made, so that a handler on the making thread never waits for itself.
StandardWriters& standardWriters()
{
    static const ProcessSingleton::Lasting<StandardWriters> handle("StandardWriters");
    static StandardWriters* const writers = handle.get();
    static const bool joined = joinWriters(writers);
    static_cast<void>(joined);
    return *writers;
}

// The record; null for a signal handler that comes while its own thread makes the handle,
// which is then this thread's to wait for: it writes straight to the descriptor.
StandardWriters* writersHere()
{
    if (StandardWriters* const made = madeWriters.load(std::memory_order_acquire))
        return made;
    uintptr_t maker = 0;
    const bool making = writersMaker.compare_exchange_strong(maker, thisThread());
    if (!making && maker == thisThread())
        return nullptr;
    StandardWriters& writers = standardWriters();
    if (making)
        writersMaker.store(0);
    return &writers;
}

StandardStream& streamOf(StandardWriters& writers, int standard)
{
    return writers.streams[standard == STDERR_FILENO ? 1 : 0];
}

// `size` bytes to the descriptor `standard` as stdio would write them: for a thread that
// is inside the writer already.
bool writePlainly(int standard, const char* bytes, size_t size)
{
    const ssize_t written =
        transferAll(size, [&](size_t done, size_t left) { return ::write(standard, bytes + done, left); });
    return written == ssize_t(size);
}

// The writer's lock taken by this thread; true, and nothing taken, where this thread holds
// it already.
bool lockWriters(StandardWriters& writers)
{
    const uintptr_t self = thisThread();
    uintptr_t seen = 0;
    if (writers.holder.compare_exchange_strong(seen, self, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    if ((seen & ~Waited) == self)
        return true;
    for (;;) {
        if (seen == 0) {
            // Another may still wait: its wake is this thread's to pass on.
            if (writers.holder.compare_exchange_weak(seen, self | Waited, std::memory_order_acquire,
                                                     std::memory_order_relaxed))
                return false;
            continue;
        }
        if (!(seen & Waited) &&
            !writers.holder.compare_exchange_weak(seen, seen | Waited, std::memory_order_relaxed))
            continue;
        futex(lowHalf(writers.holder), FUTEX_WAIT_PRIVATE, uint32_t(seen | Waited));
        seen = writers.holder.load(std::memory_order_relaxed);
    }
}

void unlockWriters(StandardWriters& writers)
{
    if (writers.holder.exchange(0, std::memory_order_release) & Waited)
        futex(lowHalf(writers.holder), FUTEX_WAKE_PRIVATE, 1);
}

// The writer's lock held by this thread while it lives, unless this thread held it already
// (reentered()).
class WriterLock
{
public:
    explicit WriterLock(StandardWriters& writers) : writers_(writers), reentered_(lockWriters(writers)) {}
    ~WriterLock()
    {
        if (!reentered_)
            unlockWriters(writers_);
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

    bool reentered() const { return reentered_; }

private:
    StandardWriters& writers_;
    const bool reentered_;
};

// The descriptor `stream` writes on, made anew once the standard descriptor writes another
// file (a host redirected it). The writer looks at the standard descriptor (an fstat) for a
// message, a block, a flush and an output's first text; for the lines onto a terminal at
// most once a PauseBeforeShowing, so that a line costs no system call but its write.
int descriptorOf(StandardStream& stream, int standard, bool lookNow)
{
    const int64_t now = ticksNow();
    if (stream.made && !lookNow && Clock::time_point(Clock::duration(now)) < pauseEnd(stream.lookedAt))
        return stream.own >= 0 ? stream.own : standard;
    struct stat file{};
    const bool same = stream.made && ::fstat(standard, &file) == 0 && uint64_t(file.st_dev) == stream.device &&
                      uint64_t(file.st_ino) == stream.inode;
    if (!same && !standardFileWritten(standard, file)) {
        stream.way = writeWayOf(standard, true);
        return standard;
    }
    stream.lookedAt = now;
    if (!same) {
        if (stream.made && stream.own >= 0)
            ::close(stream.own);
        bool shared = true;
        stream.own = waitsOnReader(standard) ? ownWritingDescriptor(standard, shared) : -1;
        stream.way = writeWayOf(stream.own >= 0 ? stream.own : standard, shared);
        stream.device = uint64_t(file.st_dev);
        stream.inode = uint64_t(file.st_ino);
        stream.made = 1;
    }
    return stream.own >= 0 ? stream.own : standard;
}

// Whether the platform's messages for standard output go to standard error instead: it
// failed, or was given up at the end's deadline.
bool sendsMessagesOn(const StandardStream& stream)
{
    return stream.text.error() != 0 || stream.text.givenUp();
}

bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size);

// setStandardOutputReaderGone's handler, this copy's.
std::atomic<void (*)()> standardOutputReaderGone{nullptr};

// `size` bytes written to the reader of `standard` as they are, the writer's lock held;
// `sent` gets the count its reader took. Where a message's rest goes on elsewhere
// (`keepRest`), it does not count as untaken. False, errno set, where the stream failed.
bool emit(StandardWriters& writers, int standard, const char* bytes, size_t size, size_t& sent, bool keepRest = false,
          bool lookNow = false)
{
    sent = 0;
    if (size == 0)
        return true;
    StandardStream& stream = streamOf(writers, standard);
    const int descriptor = descriptorOf(stream, standard, lookNow);
    const bool written = stream.text.write(descriptor, stream.way, bytes, size, &sent, keepRest);
    if (written)
        return true;
    if (standard == STDOUT_FILENO && stream.text.error() == EPIPE)
        if (void (*const handler)() = standardOutputReaderGone.load())
            handler();
    if (standard == STDOUT_FILENO && !stream.failureTold) {
        stream.failureTold = 1;
        const std::string notice = std::string("Warning: standard output failed (") +
                                   std::strerror(stream.text.error()) +
                                   "); its lines go to standard error from here on\n";
        deliverMessage(writers, STDERR_FILENO, notice.data(), notice.size());
    }
    errno = stream.text.error();
    return false;
}

// The outputs' lines that `standard` gathered, written out.
void writeBlock(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    const uint32_t gathered = stream.blockBytes;
    stream.blockBytes = 0;
    size_t sent = 0;
    emit(writers, standard, stream.block, gathered, sent, false, true);
}

void writeBlocks(StandardWriters& writers)
{
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        writeBlock(writers, standard);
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

Clock::time_point writeDueNow(bool all);

// Whether the outputs' lines on `stream` are gathered into blocks: not onto a terminal,
// nor once the last copy's flush is made, nor where no thread writes them after a pause.
bool gathers(StandardWriters& writers, const StandardStream& stream)
{
    return !stream.way.terminal && !writers.ended && lineStartThreadRuns(writeDueNow);
}

// `size` bytes of the output `output` onto `standard`, after every byte given before: onto
// a terminal at once, elsewhere gathered into the stream's block, which goes once full. Text
// of another output than the one whose line is open starts a line of its own.
void put(StandardWriters& writers, int standard, uintptr_t output, const char* bytes, size_t size)
{
    if (size == 0)
        return;
    StandardStream& stream = streamOf(writers, standard);
    if (stream.openLine != output)
        endOpenLine(writers, standard);
    const uintptr_t leftOpen = bytes[size - 1] != '\n' ? output : 0;
    if (gathers(writers, stream)) {
        // Where both streams write one file, the other's lines written before go first.
        StandardStream& other = streamOf(writers, standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
        if (other.blockBytes && other.device == stream.device && other.inode == stream.inode)
            writeBlock(writers, standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO);
        if (stream.blockBytes + size > BlockBytes)
            writeBlock(writers, standard);
        if (size < BlockBytes) {
            const bool first = !stream.blockBytes;
            std::memcpy(stream.block + stream.blockBytes, bytes, size);
            stream.blockBytes += uint32_t(size);
            stream.blockAt = ticksNow();
            stream.openLine = leftOpen;
            // The thread waits without a time only while nothing waits for a pause.
            if (first)
                wakeLineStartThread(pauseEnd(stream.blockAt));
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

// The line start `held` holds of an output on `standard`, written out, its place freed.
void writeHeldStart(StandardWriters& writers, int standard, HeldStart& held)
{
    const uintptr_t output = held.output;
    const uint32_t bytes = held.bytes;
    held.output = 0;
    held.bytes = 0;
    put(writers, standard, output, held.text, bytes);
}

void writeHeldStarts(StandardWriters& writers, int standard)
{
    for (HeldStart& held : streamOf(writers, standard).held)
        if (held.output)
            writeHeldStart(writers, standard, held);
}

// Before a message onto a terminal: the outputs' line starts there, held or written, end
// their lines first, so that the message starts a line of its own. Both streams count where
// they write one terminal.
void endOutputsLines(StandardWriters& writers, int standard)
{
    const StandardStream& target = streamOf(writers, standard);
    for (const int other : {STDOUT_FILENO, STDERR_FILENO}) {
        const StandardStream& stream = streamOf(writers, other);
        if (!stream.way.terminal || stream.device != target.device || stream.inode != target.inode)
            continue;
        writeHeldStarts(writers, other);
        endOpenLine(writers, other);
    }
}

// `size` bytes of a message onto `standard`, after every output's lines given before, or
// where standard output does not take them (it failed, or was given up), onto standard
// error, the failure said there once first. False, errno set, where neither took them.
bool deliverMessage(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    writeBlocks(writers);
    if (standard == STDOUT_FILENO && !sendsMessagesOn(streamOf(writers, STDOUT_FILENO))) {
        descriptorOf(streamOf(writers, STDOUT_FILENO), STDOUT_FILENO, true);
        endOutputsLines(writers, STDOUT_FILENO);
        size_t sent = 0;
        emit(writers, STDOUT_FILENO, bytes, size, sent, true);
        if (sent == size)
            return true;
        bytes += sent;
        size -= sent;
    }
    descriptorOf(streamOf(writers, STDERR_FILENO), STDERR_FILENO, true);
    endOutputsLines(writers, STDERR_FILENO);
    size_t sent = 0;
    return emit(writers, STDERR_FILENO, bytes, size, sent) && sent == size;
}

// What is due after a pause, written: a terminal's line starts held PauseBeforeShowing
// without a byte more, and the blocks gathered elsewhere that long after their last line.
// When the next is due; the latest time where nothing waits.
Clock::time_point writeDue(StandardWriters& writers)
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
        if (stream.blockBytes && writtenOrDue(stream.blockAt))
            writeBlock(writers, standard);
        if (!stream.way.terminal)
            continue;
        for (HeldStart& held : stream.held)
            if (held.output && writtenOrDue(held.at))
                writeHeldStart(writers, standard, held);
    }
    return due;
}

// The line-start thread's look (LineStartThread.h): what is due after a pause (all that
// waits for one, where `all`), written.
Clock::time_point writeDueNow(bool all)
{
    StandardWriters& writers = standardWriters();
    const WriterLock lock(writers);
    if (!all)
        return writeDue(writers);
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        writeHeldStarts(writers, standard);
    writeBlocks(writers);
    return Clock::time_point::max();
}

// An output's `size` bytes after the line start it holds on `standard`, in whole lines:
// the held start goes on with the end of its line, and the start of a line at their end
// (up to a block) is held for its end, or on a terminal until the output pauses or is
// flushed (`now`). A flush elsewhere writes the gathered block.
void emitOutput(StandardWriters& writers, int standard, uintptr_t output, const char* bytes, size_t size, bool now)
{
    StandardStream& stream = streamOf(writers, standard);
    if (!stream.made)
        descriptorOf(stream, standard, true);
    const bool terminal = stream.way.terminal;
    HeldStart* held = heldStartOf(stream, output);
    if (held && size) {
        const void* end = std::memchr(bytes, '\n', size);
        const size_t through = end ? size_t(static_cast<const char*>(end) - bytes) + 1 : size;
        const size_t joined = std::min(through, size_t(ReaderBlockBytes - held->bytes));
        std::memcpy(held->text + held->bytes, bytes, joined);
        held->bytes += uint32_t(joined);
        held->at = ticksNow();
        bytes += joined;
        size -= joined;
        if (end || size) {
            writeHeldStart(writers, standard, *held);
            held = nullptr;
        }
    }
    const void* lastEnd = size ? ::memrchr(bytes, '\n', size) : nullptr;
    const size_t lines = lastEnd ? size_t(static_cast<const char*>(lastEnd) - bytes) + 1 : 0;
    const size_t rest = size - lines;
    HeldStart* const free = rest ? heldStartOf(stream, 0) : nullptr;
    const bool holdsRest = free && rest <= ReaderBlockBytes && !writers.ended &&
                           !(terminal && (now || !lineStartThreadRuns(writeDueNow)));
    put(writers, standard, output, bytes, holdsRest ? lines : size);
    if (holdsRest) {
        std::memcpy(free->text, bytes + lines, rest);
        free->output = output;
        free->bytes = uint32_t(rest);
        free->at = ticksNow();
        held = free;
        if (terminal)
            wakeLineStartThread(pauseEnd(free->at));
    }
    if (terminal && now && held) {
        descriptorOf(stream, standard, true);
        writeHeldStart(writers, standard, *held);
    }
    if (!terminal && now)
        writeBlock(writers, standard);
}

// What the reader of `standard` did not take, told once on the other stream.
void tellUntaken(StandardWriters& writers, int standard)
{
    StandardStream& stream = streamOf(writers, standard);
    if (stream.untakenTold || stream.text.untaken() == 0)
        return;
    stream.untakenTold = 1;
    const std::string notice = "Warning: " + untakenText(stream.text.untaken(), standardStreamName(standard)) + "\n";
    deliverMessage(writers, standard == STDOUT_FILENO ? STDERR_FILENO : STDOUT_FILENO, notice.data(), notice.size());
}

// What the streams hold written out, but where `held` is false, and what their readers did
// not take told.
void flushStreams(StandardWriters& writers, bool held = true)
{
    const WriterLock lock(writers);
    if (lock.reentered())
        return;
    if (held) {
        for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
            writeHeldStarts(writers, standard);
        writeBlocks(writers);
    }
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        tellUntaken(writers, standard);
}

// The last copy's flushes all: one unloaded before only tells what a reader did not take,
// as every flush does, and leaves what is held to the copies that stay.
void flushAtExit()
{
    StandardWriters& writers = standardWriters();
    const bool last = --writers.copies == 0;
    flushStreams(writers, last);
    if (!last)
        return;
    const WriterLock lock(writers);
    writers.ended = 1;
}

uintptr_t tokenOf(const void* output)
{
    return output ? uintptr_t(output) : UnnamedOutput;
}

// `work` done on the record under the writer's lock; not by a thread inside the writer
// already (a handler that prints), nor before the record is made on it.
template <typename Work>
void underWritersLock(Work work)
{
    StandardWriters* const here = writersHere();
    if (!here)
        return;
    const WriterLock lock(*here);
    if (!lock.reentered())
        work(*here);
}

}  // namespace

bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now, const void* output)
{
    const auto* text = static_cast<const char*>(bytes);
    StandardWriters* const here = writersHere();
    if (!here)
        return writePlainly(standard, text, size);
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    if (lock.reentered())
        return writePlainly(standard, text, size);
    if (kind == StandardText::Messages)
        return deliverMessage(writers, standard, text, size);
    const ReaderText& written = streamOf(writers, standard).text;
    if (!written.error())
        emitOutput(writers, standard, tokenOf(output), text, size, now);
    if (!written.error())
        return true;
    errno = written.error();
    return false;
}

bool endStandardOutput(int standard, const void* output)
{
    StandardWriters* const here = writersHere();
    if (!here)
        return true;
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    StandardStream& stream = streamOf(writers, standard);
    if (!lock.reentered() && !stream.text.error()) {
        if (HeldStart* held = heldStartOf(stream, tokenOf(output)))
            writeHeldStart(writers, standard, *held);
        writeBlock(writers, standard);
    }
    if (!stream.text.error())
        return true;
    errno = stream.text.error();
    return false;
}

void beginStandardOutput(int standard)
{
    underWritersLock([standard](StandardWriters& writers) {
        streamOf(writers, standard).lookedAt = std::numeric_limits<int64_t>::min() / 2;
    });
}

void writeStandardBlocks()
{
    underWritersLock(writeBlocks);
}

void flushStandardStreams()
{
    if (StandardWriters* const here = writersHere())
        flushStreams(*here);
}

void setStandardOutputReaderGone(void (*handler)())
{
    standardOutputReaderGone.store(handler);
}

void resetWriterInChild()
{
    StandardWriters* const writers = madeWriters.load();
    if (!writers)
        return;
    writers->holder.store(0, std::memory_order_relaxed);
    for (StandardStream& stream : writers->streams) {
        for (HeldStart& held : stream.held)
            held.output = held.bytes = 0;
        stream.blockBytes = 0;
    }
}

StandardOutputState standardOutputState()
{
    StandardWriters* const here = writersHere();
    if (!here)
        return {};
    StandardWriters& writers = *here;
    const WriterLock lock(writers);
    const StandardStream& stream = streamOf(writers, STDOUT_FILENO);
    return {stream.text.error(), stream.text.givenUp(), stream.text.untaken()};
}

}  // namespace fab
