#include "Framework/Base/Files/StandardStreams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ext/stdio_sync_filebuf.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "Framework/Base/Files/ReaderWrites.h"
#include "Framework/Base/Files/UntakenText.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// One standard stream's writer.
struct StandardWriter
{
    char held[ReaderBlockBytes];
    uint32_t heldBytes;
    // The file the standard descriptor had open as the writer looked last, and the
    // descriptor it writes that file on: the process's own description (`own`), or, where
    // it needs none, the standard descriptor itself (`own` -1).
    uint32_t made;
    int32_t own = -1;
    uint32_t terminal;
    uint64_t device;
    uint64_t inode;
    // That it failed, and what its reader did not take, were told.
    uint32_t failureTold;
    uint32_t untakenTold;
    ReaderText text;
};

// Shared by separately built libraries: plain members of fixed size only. A stream's text
// is written by whichever library's code comes next, so no code of one library is called
// from another's.
struct StandardWriters
{
    std::mutex mutex;
    StandardWriter streams[2];
};

StandardWriters& standardWriters()
{
    static ProcessSingleton::Named<StandardWriters> handle("StandardWriters");
    // What the streams still hold as the process ends goes out as what stdio holds does:
    // registered after the handle is made, so that it runs before the handle goes.
    static const bool flushedAtExit = std::atexit(flushStandardStreams) == 0;
    static_cast<void>(flushedAtExit);
    return *handle;
}

StandardWriter& writerOf(StandardWriters& writers, int standard)
{
    return writers.streams[standard == STDERR_FILENO ? 1 : 0];
}

// The descriptor `writer` writes on, made anew once the standard descriptor is another
// file (a host redirected it).
int descriptorOf(StandardWriter& writer, int standard)
{
    struct stat file{};
    if (::fstat(standard, &file) != 0)
        return standard;
    if (!writer.made || uint64_t(file.st_dev) != writer.device || uint64_t(file.st_ino) != writer.inode) {
        if (writer.own >= 0)
            ::close(writer.own);
        writer.own = waitsOnReader(standard) ? ownWritingDescriptor(standard) : -1;
        writer.terminal = ::isatty(standard) == 1;
        writer.device = uint64_t(file.st_dev);
        writer.inode = uint64_t(file.st_ino);
        writer.made = 1;
    }
    return writer.own >= 0 ? writer.own : standard;
}

// Whether the platform's messages for standard output go to standard error instead: it
// failed, or was given up at the end's deadline.
bool handsOn(const StandardWriter& writer)
{
    return writer.text.error() != 0 || writer.text.givenUp();
}

// That standard output failed, said once on standard error.
void tellFailure(StandardWriters& writers)
{
    StandardWriter& writer = writerOf(writers, STDOUT_FILENO);
    if (writer.failureTold)
        return;
    writer.failureTold = 1;
    const std::string notice = std::string("Warning: standard output failed (") +
                               std::strerror(writer.text.error()) +
                               "); its lines go to standard error from here on\n";
    writerOf(writers, STDERR_FILENO).text.write(descriptorOf(writerOf(writers, STDERR_FILENO), STDERR_FILENO),
                                                notice.data(), notice.size());
}

// `size` bytes of `kind` written to the stream `standard`'s reader. False, errno set,
// where they were lost.
bool emit(StandardWriters& writers, int standard, StandardText kind, const char* bytes, size_t size)
{
    StandardWriter& writer = writerOf(writers, standard);
    if (standard == STDOUT_FILENO && kind == StandardText::Messages && handsOn(writer))
        return emit(writers, STDERR_FILENO, kind, bytes, size);
    // What standard output did not take of a message goes on to standard error.
    const bool movesOn = standard == STDOUT_FILENO && kind == StandardText::Messages;
    size_t sent = 0;
    const bool written = writer.text.write(descriptorOf(writer, standard), bytes, size, &sent, movesOn);
    if (written && sent == size)
        return true;
    if (!written && standard == STDOUT_FILENO)
        tellFailure(writers);
    if (movesOn)
        return emit(writers, STDERR_FILENO, kind, bytes + sent, size - sent);
    errno = writer.text.error();
    return written;
}

// What `standard` holds, written out; it fails or is given up as an output's text does, as
// what is held is mostly the outputs'.
bool writeHeld(StandardWriters& writers, int standard)
{
    StandardWriter& writer = writerOf(writers, standard);
    const uint32_t held = writer.heldBytes;
    writer.heldBytes = 0;
    return held == 0 || emit(writers, standard, StandardText::Output, writer.held, held);
}

// The whole lines `standard` holds written out, the start of a line after them kept for the
// next block (all of a block that ends no line), so that a reader a pipe holds up, and
// which the end's deadline gives up, is left at the end of a line.
bool writeHeldLines(StandardWriters& writers, int standard)
{
    StandardWriter& writer = writerOf(writers, standard);
    const void* lastEnd = ::memrchr(writer.held, '\n', writer.heldBytes);
    const uint32_t lines = lastEnd ? uint32_t(static_cast<const char*>(lastEnd) - writer.held) + 1 : writer.heldBytes;
    const uint32_t rest = writer.heldBytes - lines;
    writer.heldBytes = 0;
    const bool written = emit(writers, standard, StandardText::Output, writer.held, lines);
    std::memmove(writer.held, writer.held + lines, rest);
    writer.heldBytes = rest;
    return written;
}

// `size` bytes after what `standard` holds, its whole lines written out each time the block
// fills.
bool hold(StandardWriters& writers, int standard, const char* bytes, size_t size)
{
    StandardWriter& writer = writerOf(writers, standard);
    bool written = true;
    while (size) {
        const size_t taken = std::min(size, size_t(ReaderBlockBytes - writer.heldBytes));
        std::memcpy(writer.held + writer.heldBytes, bytes, taken);
        writer.heldBytes += uint32_t(taken);
        bytes += taken;
        size -= taken;
        if (writer.heldBytes == ReaderBlockBytes)
            written = writeHeldLines(writers, standard) && written;
    }
    return written;
}

bool add(StandardWriters& writers, int standard, StandardText kind, const char* bytes, size_t size, bool now)
{
    StandardWriter& writer = writerOf(writers, standard);
    if (standard == STDOUT_FILENO && kind == StandardText::Messages && handsOn(writer))
        return add(writers, STDERR_FILENO, kind, bytes, size, now);
    // The file is looked at again as the stream is written (descriptorOf).
    if (!writer.made)
        descriptorOf(writer, standard);
    now = now || standard == STDERR_FILENO || (writer.terminal && size && std::memchr(bytes, '\n', size));
    if (!now || kind == StandardText::Output) {
        bool written = hold(writers, standard, bytes, size);
        if (now)
            written = writeHeld(writers, standard) && written;
        // What is held is mostly the outputs': its failure is theirs to tell.
        return written || kind == StandardText::Messages;
    }
    // A message written now goes apart from what is held, so that what its reader does
    // not take of it can go on (emit).
    const bool heldWritten = writeHeld(writers, standard);
    const bool written = emit(writers, standard, kind, bytes, size);
    return written && (heldWritten || kind == StandardText::Messages);
}

// What the reader of `standard` did not take, told once on the other stream.
void tellUntaken(StandardWriters& writers, int standard)
{
    StandardWriter& writer = writerOf(writers, standard);
    if (writer.untakenTold || writer.text.untaken() == 0)
        return;
    writer.untakenTold = 1;
    const bool output = standard == STDOUT_FILENO;
    const std::string notice =
        "Warning: " + untakenText(writer.text.untaken(), output ? "standard output" : "standard error") + "\n";
    emit(writers, output ? STDERR_FILENO : STDOUT_FILENO, StandardText::Messages, notice.data(), notice.size());
}

// stdio's writes to the stream `cookie` stands for, handed at once to its writer.
ssize_t writeThroughWriter(void* cookie, const char* bytes, size_t size)
{
    if (writeStandard(int(reinterpret_cast<intptr_t>(cookie)), StandardText::Messages, bytes, size, true))
        return ssize_t(size);
    return -1;
}

// A stdio stream that holds nothing and writes through the writer of `standard`; the
// stream in use, `current`, where none can be made.
FILE* writerStream(int standard, FILE* current)
{
    const cookie_io_functions_t functions{nullptr, writeThroughWriter, nullptr, nullptr};
    FILE* stream = ::fopencookie(reinterpret_cast<void*>(intptr_t(standard)), "w", functions);
    if (!stream)
        return current;
    std::setvbuf(stream, nullptr, _IONBF, 0);
    return stream;
}

// An iostream's buffer that holds nothing of its own: a flush (std::endl) writes the
// stream's held text now.
class WriterBuffer : public std::streambuf
{
public:
    explicit WriterBuffer(int standard) : standard_(standard) {}

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return writeStandard(standard_, StandardText::Messages, &byte, 1, false) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* bytes, std::streamsize size) override
    {
        return writeStandard(standard_, StandardText::Messages, bytes, size_t(size), false) ? size : 0;
    }
    int sync() override { return writeStandard(standard_, StandardText::Messages, nullptr, 0, true) ? 0 : -1; }

private:
    int standard_;
};

// Whether `buffer` is the iostreams' own, writing through the stdio stream `stream`: a
// host that put a buffer of its own in its place (to catch what is written) keeps it.
bool writesThrough(std::streambuf* buffer, FILE* stream)
{
    auto* own = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(buffer);
    return own && own->file() == stream;
}

// An iostream's buffer, put back as it was where it was the iostreams' own.
class RoutedBuffer
{
public:
    RoutedBuffer(std::ostream& stream, FILE* through, std::streambuf* writer)
        : stream_(stream), before_(writesThrough(stream.rdbuf(), through) ? stream.rdbuf(writer) : nullptr)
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

// The standard streams routed through their writers while it lives.
class Routing
{
public:
    Routing()
    {
        std::fflush(output_);
        std::fflush(error_);
        stdout = writerStream(STDOUT_FILENO, output_);
        stderr = writerStream(STDERR_FILENO, error_);
    }
    // The streams made for the writers stay open: a thread that took one just before may
    // still write through it, and, holding nothing, stdio never calls them at its exit.
    ~Routing()
    {
        stdout = output_;
        stderr = error_;
        flushStandardStreams();
    }
    Routing(const Routing&) = delete;
    Routing& operator=(const Routing&) = delete;

private:
    FILE* const output_ = stdout;
    FILE* const error_ = stderr;
    WriterBuffer outBuffer_{STDOUT_FILENO};
    WriterBuffer errorBuffer_{STDERR_FILENO};
    // Declared last: put back first.
    RoutedBuffer cout_{std::cout, output_, &outBuffer_};
    RoutedBuffer cerr_{std::cerr, error_, &errorBuffer_};
    RoutedBuffer clog_{std::clog, error_, &errorBuffer_};
};

}  // namespace

bool writeStandard(int standard, StandardText kind, const void* bytes, size_t size, bool now)
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    return add(writers, standard, kind, static_cast<const char*>(bytes), size, now);
}

void flushStandardStreams()
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        writeHeld(writers, standard);
    for (const int standard : {STDOUT_FILENO, STDERR_FILENO})
        tellUntaken(writers, standard);
}

void routeStandardStreams()
{
    // Made first, so that the writers outlive the routing.
    standardWriters();
    static Routing routing;
}

StandardOutputState standardOutputState()
{
    StandardWriters& writers = standardWriters();
    const std::lock_guard<std::mutex> lock(writers.mutex);
    const ReaderText& text = writerOf(writers, STDOUT_FILENO).text;
    return {text.error(), text.givenUp(), text.untaken()};
}

}  // namespace fab
