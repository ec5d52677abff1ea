#pragma once

// Output to a file the user named, or to the standard output or error stream standing in
// for one: every write, flush and close is checked. The first failure is kept with its
// cause, and after it nothing more is written, so a full disk is told once by whoever
// owns the file (failed() after each call, or the false result) and not met at every line.
// A pipe, FIFO or terminal is written as its reader takes the bytes, and no longer than
// the run's end allows (ReaderWrites.h); what its reader did not take is no failure, told
// once (fab::tellReaderNotice; for a standard stream, by its writer, StandardStreams.h).

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>


namespace fab {

class FileReplacement;

class CheckedFile
{
public:
    // Opens `name` with the fopen `mode` for writing ("w" or "a"), close-on-exec; isOpen()
    // and cause() tell whether that worked. A FIFO waits for its reader
    // (fab::openFifoForWriting).
    CheckedFile(const std::string& name, const char* mode);
    // The whole new content of the file the user named `name` (FileReplacement::openNamed).
    // Where it is replaced, it takes the content only at a close() with nothing failed, and
    // otherwise keeps what it held; where it is written in place, as `>` writes it.
    struct WholeContent
    {
    };
    CheckedFile(const std::string& name, WholeContent);
    // A stream opened for `name` elsewhere (openOutputStream), owned and closed as a named
    // file is.
    struct Adopted
    {
    };
    CheckedFile(FILE* stream, std::string name, Adopted);
    // Standard output or error (`standard`: STDOUT_FILENO or STDERR_FILENO), called `name`
    // in messages, written through the stream's one writer (fab::writeStandard) in order
    // with every other: flushed at the end, not closed. A flush or close with nothing given
    // since the last flush writes nothing, so it never fails for the text of others.
    CheckedFile(int standard, std::string name);
    // Closes the file; a failure then goes untold, so owners that tell call close() first.
    // A whole content not closed is dropped.
    ~CheckedFile();
    CheckedFile(const CheckedFile&) = delete;
    CheckedFile& operator=(const CheckedFile&) = delete;

    // False (and nothing written) once anything failed. Written under the stream's lock:
    // the end of a run flushes every stream from another thread while the simulation may
    // still write.
    bool write(const void* data, size_t size);
    bool write(const std::string& text) { return write(text.data(), text.size()); }
    bool flush();
    // Flushes and closes (a standard stream is only flushed) and puts a whole content in
    // place; false when that or anything before failed.
    bool close();

    bool isOpen() const { return stream_ != nullptr; }
    bool failed() const { return error_ != 0; }
    // The system's text for the first failure, such as "No space left on device".
    std::string cause() const;
    // The first failure's errno; 0 while nothing failed.
    int error() const { return error_; }
    const std::string& name() const { return name_; }
    // The stdio stream written; for a standard stream, stdio's stream of that descriptor,
    // which the file does not write through.
    FILE* stream() const { return stream_; }
    bool isStandardStream() const { return standard_ >= 0; }

private:
    bool fail();
    // `size` bytes to the standard stream's writer, written at once where `now`.
    bool writeStandardStream(const void* data, size_t size, bool now);

    FILE* stream_ = nullptr;
    std::unique_ptr<FileReplacement> replacement_;
    std::string name_;
    // STDOUT_FILENO or STDERR_FILENO for a standard stream, else -1, and whether anything
    // was written to it.
    int standard_ = -1;
    // Of a standard stream: given bytes not yet flushed, and given any at all.
    bool unflushed_ = false;
    bool written_ = false;
    int error_ = 0;
};

}  // namespace fab
