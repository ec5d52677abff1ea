#pragma once

// printf-style formatting into buffers that grow as needed: a reusable message buffer,
// two one-shot formatters, and a hex dump of memory onto a stream.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#define PL_PRINTF_FORMAT(format_index, first_argument) \
    __attribute__((format(printf, format_index, first_argument)))

namespace pl {

// A growable text buffer. Formatting appends to the text already held; clear() empties
// it but keeps the memory, so repeated messages of similar length do not allocate.
class PlPrintfHelper
{
public:
    PlPrintfHelper();
    virtual ~PlPrintfHelper();
    PlPrintfHelper(const PlPrintfHelper&) = delete;
    PlPrintfHelper& operator=(const PlPrintfHelper&) = delete;

    void clear();
    // Frees the buffer and starts again with a tiny one.
    void reset();
    // Makes room for more than n further bytes; returns the room now left.
    size_t alloc_enough(unsigned n);
    // Both return the start of the whole text. A formatting error appends nothing.
    const char* vprintf(const char* format, va_list arguments);
    const char* printf(const char* format, ...) PL_PRINTF_FORMAT(2, 3);
    void check_sentinel() const {}

    const char* c_str() const { return start_; }
    size_t capacity() const { return capacity_; }

private:
    void reallocate(size_t new_capacity);
    void grow_for(size_t length);

    char* write_;       // the terminating NUL of the text appended so far
    size_t remaining_;  // bytes from write_ to the end of the usable buffer
    char* start_;
    size_t capacity_;  // usable bytes; guard bytes follow
};

std::string fmt(const char* format, ...) PL_PRINTF_FORMAT(1, 2);

// A formatted text held by the object: inline when short, else a heap copy.
class Pf
{
public:
    explicit Pf(const char* format, ...) PL_PRINTF_FORMAT(2, 3);
    ~Pf();
    Pf(const Pf&) = delete;
    Pf& operator=(const Pf&) = delete;

    const char* c_str() const { return text_; }
    operator const char*() const { return text_; }

private:
    char inline_[256];
    const char* text_;
};

// Writes each byte as a blank and two hexadecimal digits, 16 to a line; every further
// line starts with prefix (the caller writes the first line's). reverse dumps from the
// last byte down. The stream's format is restored afterwards.
void displayMemory(std::ostream& os, const void* data, size_t size, const std::string& prefix, bool reverse,
                   bool newlineAtEnd);

}  // namespace pl
