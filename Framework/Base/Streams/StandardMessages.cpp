/*
 * Turns formatted, streamed or line-by-line text into whole messages, which all pass through
 * writeMessage to the standard streams' writer. The printf forms build the complete text first,
 * MessageStream collects until its destructor, and MessageLines passes text on at each line end
 * and keeps the unfinished rest.
 */
#include "Framework/Base/Streams/StandardMessages.h"

#include <cstdio>
#include <string>

#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

bool writeMessage(int standard, std::string_view text)
{
    // The writer's record is one of the process's objects: under the registry's locks (a
    // message of an object being made) it may not be made, so the message goes straight on.
    if (ProcessSingleton::registryHeldHere())
        return writeAll(standard, text.data(), text.size());
    return writeStandard(standard, StandardText::Messages, text.data(), text.size(), true);
}

bool vprintMessage(int standard, const char* format, va_list arguments)
{
    char line[512];
    va_list again;
    // The first vsnprintf uses up `arguments`, so a second pass over a long text needs its own
    // copy, released on every way out.
    va_copy(again, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, arguments);
    if (length < 0) {
        va_end(again);
        return false;
    }
    // `length` leaves out the terminator: 511 characters still fit in `line`, while 512 would be
    // cut and are formatted again below.
    if (size_t(length) < sizeof line) {
        va_end(again);
        return writeMessage(standard, std::string_view(line, size_t(length)));
    }
    std::string text(size_t(length), '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return writeMessage(standard, text);
}

bool printMessage(int standard, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = vprintMessage(standard, format, arguments);
    va_end(arguments);
    return written;
}

MessageStream::~MessageStream()
{
    const std::string text = str();
    if (!text.empty())
        writeMessage(standard_, text);
}

MessageLines::MessageLines(int standard) : std::ostream(nullptr), buffer_(standard)
{
    // The base is built before `buffer_` exists, so it starts with a null buffer; setting the real
    // one here also clears the bad state that null left.
    rdbuf(&buffer_);
}

MessageLines::~MessageLines()
{
    buffer_.writeRest();
}

void MessageLines::LineBuffer::writeRest()
{
    if (!held_.empty())
        writeMessage(standard_, held_);
    held_.clear();
}

void MessageLines::LineBuffer::writeEndedLines()
{
    // Cuts after the last line end: with "a\nb\nc" held, "a\nb\n" goes out as one message and "c"
    // stays.
    const size_t end = held_.rfind('\n');
    if (end == std::string::npos)
        return;
    writeMessage(standard_, std::string_view(held_).substr(0, end + 1));
    held_.erase(0, end + 1);
}

MessageLines::int_type MessageLines::LineBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    held_ += traits_type::to_char_type(c);
    if (traits_type::to_char_type(c) == '\n')
        writeEndedLines();
    return c;
}

std::streamsize MessageLines::LineBuffer::xsputn(const char* bytes, std::streamsize count)
{
    held_.append(bytes, size_t(count));
    if (std::string_view(bytes, size_t(count)).find('\n') != std::string_view::npos)
        writeEndedLines();
    // The full count is reported even where writeMessage failed, so a lost message does not put
    // the stream in a bad state.
    return count;
}

}  // namespace fab
