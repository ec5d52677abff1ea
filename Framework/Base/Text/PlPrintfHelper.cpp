#include "Framework/Base/Text/PlPrintfHelper.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace pl {
namespace {

constexpr size_t InitialCapacity = 256;
constexpr size_t CapacityAfterReset = 2;
constexpr size_t GuardBytes = 4;
constexpr unsigned char GuardByte = 0xAA;
// Up to here a growing buffer gets four times what the text needs, so that messages of
// similar length do not grow it again; beyond, it gets just what the text needs.
constexpr size_t GenerousGrowthLimit = 0x43FFFF;

// The formatted length, or a negative value for a formatting error.
int format_into(char* buffer, size_t size, const char* format, va_list arguments)
{
    va_list attempt;
    va_copy(attempt, arguments);
    const int length = std::vsnprintf(buffer, size, format, attempt);
    va_end(attempt);
    return length;
}

}  // namespace

PlPrintfHelper::PlPrintfHelper() : write_(nullptr), remaining_(0), start_(nullptr), capacity_(0)
{
    reallocate(InitialCapacity);
}

PlPrintfHelper::~PlPrintfHelper()
{
    delete[] start_;
}

void PlPrintfHelper::clear()
{
    write_ = start_;
    *write_ = '\0';
    remaining_ = capacity_;
}

void PlPrintfHelper::reset()
{
    delete[] start_;
    start_ = write_ = nullptr;
    capacity_ = remaining_ = 0;
    reallocate(CapacityAfterReset);
}

size_t PlPrintfHelper::alloc_enough(unsigned n)
{
    if (remaining_ <= n)
        reallocate(capacity_ + 2 * static_cast<size_t>(n));
    return remaining_;
}

// Keeps the text before the write position; the old buffer goes only once the new one
// exists, so a failed allocation leaves the helper as it was.
void PlPrintfHelper::reallocate(size_t new_capacity)
{
    std::unique_ptr<char[]> buffer(new char[new_capacity + GuardBytes]);
    const size_t used = start_ ? static_cast<size_t>(write_ - start_) : 0;
    if (used > 0)
        std::memcpy(buffer.get(), start_, used);
    buffer[used] = '\0';
    std::memset(buffer.get() + new_capacity, GuardByte, GuardBytes);
    delete[] start_;
    start_ = buffer.release();
    capacity_ = new_capacity;
    write_ = start_ + used;
    remaining_ = capacity_ - used;
}

void PlPrintfHelper::grow_for(size_t length)
{
    const size_t used = static_cast<size_t>(write_ - start_);
    size_t wanted = capacity_ + 4 * length;
    if (wanted > GenerousGrowthLimit)
        wanted = used + length + 2;  // the text, its NUL and the byte that makes it fit
    reallocate(wanted);
}

const char* PlPrintfHelper::vprintf(const char* format, va_list arguments)
{
    for (;;) {
        const int length = format_into(write_, remaining_, format, arguments);
        if (length < 0) {
            *write_ = '\0';  // drops whatever part the failed attempt wrote
            return start_;
        }
        // A text that fills the room exactly up to its NUL counts as not fitting.
        if (static_cast<size_t>(length) + 1 < remaining_) {
            write_ += length;
            remaining_ -= static_cast<size_t>(length);
            return start_;
        }
        grow_for(static_cast<size_t>(length));
    }
}

const char* PlPrintfHelper::printf(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const char* text = this->vprintf(format, arguments);
    va_end(arguments);
    return text;
}

std::string fmt(const char* format, ...)
{
    PlPrintfHelper helper;
    va_list arguments;
    va_start(arguments, format);
    std::string text = helper.vprintf(format, arguments);
    va_end(arguments);
    return text;
}

namespace {

constexpr size_t InlineLimit = 255;
constexpr int LongestInlineText = 253;

}  // namespace

Pf::Pf(const char* format, ...) : text_(inline_)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = format_into(inline_, InlineLimit, format, arguments);
    if (length < 0 || length > LongestInlineText) {
        PlPrintfHelper helper;
        const char* formatted = helper.vprintf(format, arguments);
        const size_t size = std::strlen(formatted);
        char* copy = new char[size + 1];
        std::memcpy(copy, formatted, size + 1);
        text_ = copy;
    }
    va_end(arguments);
}

Pf::~Pf()
{
    if (text_ != inline_)
        delete[] text_;
}

void displayMemory(std::ostream& os, const void* data, size_t size, const std::string& prefix, bool reverse,
                   bool newlineAtEnd)
{
    const char fill = os.fill('0');
    const std::streamsize width = os.width(0);
    const std::ios_base::fmtflags flags = os.flags(std::ios_base::hex | std::ios_base::right);
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        const size_t index = reverse ? size - 1 - i : i;
        os << ' ';
        os.width(2);
        os << static_cast<unsigned>(bytes[index]);
        if ((i + 1) % 16 == 0 && i + 1 < size)
            os << '\n' << prefix;
    }
    if (newlineAtEnd)
        os << '\n' << std::flush;
    os.fill(fill);
    os.width(width);
    os.flags(flags);
}

}  // namespace pl
