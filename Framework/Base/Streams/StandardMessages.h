#pragma once

// The platform's own lines onto standard output or error (`standard`: STDOUT_FILENO or
// STDERR_FILENO), each handed to the stream's writer (StandardStreams.h) whole, in one
// call, so that lines of different threads never interleave. A message to standard output
// goes on to standard error once standard output failed or was given up. One written by
// an object being made under the process registry's locks, where the writer cannot be
// reached, goes straight to the descriptor. Each returns false, errno set, where the
// message was lost.

#include <cstdarg>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>

#include <unistd.h>

#include "Framework/Base/Text/PlPrintfHelper.h"

namespace fab {

bool writeMessage(int standard, std::string_view text);
bool printMessage(int standard, const char* format, ...) PL_PRINTF_FORMAT(2, 3);
bool vprintMessage(int standard, const char* format, va_list arguments);

// For text built with <<: what was streamed into it, written as one message when it goes.
class MessageStream : public std::ostringstream
{
public:
    explicit MessageStream(int standard) : standard_(standard) {}
    ~MessageStream() override;
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;

private:
    int standard_;
};

// For text streamed over a run (a trace's events): each line handed on as it ends, what
// follows the last line end when the stream goes. One thread writes it at a time.
class MessageLines : public std::ostream
{
public:
    explicit MessageLines(int standard);
    ~MessageLines() override;

private:
    class LineBuffer : public std::streambuf
    {
    public:
        explicit LineBuffer(int standard) : standard_(standard) {}
        void writeRest();

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;

    private:
        void writeEndedLines();

        int standard_;
        std::string held_;
    };

    LineBuffer buffer_;
};

}  // namespace fab
