#include "Framework/Base/Files/StandardStreamRouting.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_sync_filebuf.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace fab {

namespace {

// --- The kinds of what a routed stdio stream holds, under that stream's lock.

void dropFirstRun(RoutedKinds& kinds)
{
    --kinds.runs;
    std::memmove(kinds.runStart, kinds.runStart + 1, kinds.runs * sizeof kinds.runStart[0]);
    std::memmove(kinds.runEnd, kinds.runEnd + 1, kinds.runs * sizeof kinds.runEnd[0]);
}

// Drops the runs stdio has handed over already.
void dropHandedRuns(RoutedKinds& kinds)
{
    while (kinds.runs && kinds.runEnd[0] <= kinds.handed)
        dropFirstRun(kinds);
}

// An output's `size` bytes about to go into `stream` after all it holds.
void noteOutput(RoutedKinds& kinds, FILE* stream, size_t size)
{
    uint64_t start = kinds.handed + __fpending(stream);
    if (kinds.runs && kinds.runEnd[kinds.runs - 1] == start) {
        kinds.runEnd[kinds.runs - 1] += size;
        return;
    }
    dropHandedRuns(kinds);
    if (kinds.runs == KindRuns) {
        fflush_unlocked(stream);
        dropHandedRuns(kinds);
        start = kinds.handed + __fpending(stream);
    }
    kinds.runStart[kinds.runs] = start;
    kinds.runEnd[kinds.runs] = start + size;
    ++kinds.runs;
}

// Of the output's bytes noted last, `unwritten` that stdio did not take.
void unnoteOutput(RoutedKinds& kinds, size_t unwritten)
{
    if (!kinds.runs || unwritten == 0)
        return;
    kinds.runEnd[kinds.runs - 1] -= std::min<uint64_t>(unwritten, kinds.runEnd[kinds.runs - 1]);
    if (kinds.runEnd[kinds.runs - 1] <= kinds.runStart[kinds.runs - 1])
        --kinds.runs;
}

// --- The routed streams.

// stdio's writes to the stream `cookie` stands for: a block as stdio holds it, or a
// stream without a buffer's each call.
ssize_t writeThroughWriter(void* cookie, const char* bytes, size_t size)
{
    const int standard = int(reinterpret_cast<intptr_t>(cookie));
    return writeHandedBlock(standard, bytes, size) ? ssize_t(size) : -1;
}

// The block a stream writing `standard` holds: the file's own size, as stdio's; for a pipe,
// FIFO or socket, which the writer writes in whole lines of at most PIPE_BUF, a few of
// those, so that a block does not take a write for its last line's start every PIPE_BUF.
size_t blockOf(int standard)
{
    struct stat file{};
    if (::fstat(standard, &file) != 0 || file.st_blksize <= 0)
        return BUFSIZ;
    if (S_ISFIFO(file.st_mode) || S_ISSOCK(file.st_mode))
        return std::max(size_t(file.st_blksize), size_t(4 * PIPE_BUF));
    return size_t(file.st_blksize);
}

// The buffering stdio gave `stream`, or, where it chose none yet, would give the stream on
// `standard`: standard error none, a terminal a line, anything else a block (blockOf).
void bufferAs(FILE* routed, FILE* stream, int standard)
{
    if (standard == STDERR_FILENO || __fbufsize(stream) == 1) {
        std::setvbuf(routed, nullptr, _IONBF, 0);
        return;
    }
    const size_t block = blockOf(standard);
    const bool line = __fbufsize(stream) ? __flbf(stream) != 0 : ::isatty(standard) == 1;
    std::setvbuf(routed, nullptr, line ? _IOLBF : _IOFBF, __fbufsize(stream) ? __fbufsize(stream) : block);
}

// A stdio stream that writes through the writer of `standard`, buffered as `current` is;
// `current` where none can be made.
FILE* writerStream(int standard, FILE* current)
{
    const cookie_io_functions_t functions{nullptr, writeThroughWriter, nullptr, nullptr};
    FILE* stream = ::fopencookie(reinterpret_cast<void*>(intptr_t(standard)), "w", functions);
    if (!stream)
        return current;
    bufferAs(stream, current, standard);
    return stream;
}

// --- The iostreams.

// Whether `buffer` is the iostreams' own, writing through the stdio stream `stream` (any
// stream where null): a host that put a buffer of its own in its place (to catch what is
// written) keeps it.
bool writesThrough(const std::streambuf* buffer, FILE* stream)
{
    const auto* own = dynamic_cast<const __gnu_cxx::stdio_sync_filebuf<char>*>(buffer);
    return own && (!stream || const_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(own)->file() == stream);
}

// An iostream's buffer, put back as it was where it was the iostreams' own.
class RoutedBuffer
{
public:
    RoutedBuffer(std::ostream& stream, FILE* through, std::streambuf* routed)
        : stream_(stream), before_(writesThrough(stream.rdbuf(), through) ? stream.rdbuf(routed) : nullptr)
    {
    }
    ~RoutedBuffer()
    {
        if (before_)
            stream_.rdbuf(before_);
    }
    RoutedBuffer(const RoutedBuffer&) = delete;
    RoutedBuffer& operator=(const RoutedBuffer&) = delete;

private:
    std::ostream& stream_;
    std::streambuf* const before_;
};

// The standard streams routed through their writers while it lives: stdout and stderr
// streams of stdio that hand their blocks to the writers, and the iostreams writing through
// them as they wrote through stdio's own.
class Routing
{
public:
    // The writers are made here, before the routing is whole, so that they outlive it.
    Routing()
    {
        std::fflush(output_);
        std::fflush(error_);
        routeWriter(STDOUT_FILENO, routedOutput_ != output_ ? routedOutput_ : nullptr);
        routeWriter(STDERR_FILENO, routedError_ != error_ ? routedError_ : nullptr);
        stdout = routedOutput_;
        stderr = routedError_;
    }
    // The streams made for the writers stay open, their text written: a thread that took
    // one just before may still write through it, and stdio flushes them at its exit.
    ~Routing()
    {
        std::fflush(routedOutput_);
        std::fflush(routedError_);
        routeWriter(STDOUT_FILENO, nullptr);
        routeWriter(STDERR_FILENO, nullptr);
        stdout = output_;
        stderr = error_;
        flushStandardStreams();
    }
    Routing(const Routing&) = delete;
    Routing& operator=(const Routing&) = delete;

private:
    FILE* const output_ = stdout;
    FILE* const error_ = stderr;
    FILE* const routedOutput_ = writerStream(STDOUT_FILENO, output_);
    FILE* const routedError_ = writerStream(STDERR_FILENO, error_);
    __gnu_cxx::stdio_sync_filebuf<char> outBuffer_{routedOutput_};
    __gnu_cxx::stdio_sync_filebuf<char> errorBuffer_{routedError_};
    // Declared last: put back first.
    RoutedBuffer cout_{std::cout, output_, &outBuffer_};
    RoutedBuffer cerr_{std::cerr, error_, &errorBuffer_};
    RoutedBuffer clog_{std::clog, error_, &errorBuffer_};
};

}  // namespace

void writeThroughRouted(RoutedKinds& kinds, FILE* stream, StandardText kind, const void* bytes, size_t size,
                        bool now)
{
    const bool output = kind == StandardText::Output;
    ::flockfile(stream);
    if (size && output)
        noteOutput(kinds, stream, size);
    const size_t written = size ? fwrite_unlocked(bytes, 1, size, stream) : 0;
    if (output)
        unnoteOutput(kinds, size - written);
    if (now || (output && __flbf(stream)))
        fflush_unlocked(stream);
    ::funlockfile(stream);
}

HandedBlock::HandedBlock(RoutedKinds& kinds, size_t size)
    : kinds_(kinds), from_(kinds.handed), to_(kinds.handed + size), at_(kinds.handed)
{
    kinds_.handed = to_;
}

bool HandedBlock::next(size_t& offset, size_t& length, StandardText& kind)
{
    if (at_ >= to_)
        return false;
    while (kinds_.runs && kinds_.runEnd[0] <= at_)
        dropFirstRun(kinds_);
    const bool output = kinds_.runs && kinds_.runStart[0] <= at_;
    const uint64_t next = output ? kinds_.runEnd[0] : kinds_.runs ? kinds_.runStart[0] : to_;
    const uint64_t end = std::min(next, to_);
    offset = size_t(at_ - from_);
    length = size_t(end - at_);
    kind = output ? StandardText::Output : StandardText::Messages;
    at_ = end;
    return true;
}

bool writesThroughStandardOutput(const std::streambuf* buffer)
{
    return writesThrough(buffer, nullptr);
}

void routeStandardStreams()
{
    static Routing routing;
}

}  // namespace fab
