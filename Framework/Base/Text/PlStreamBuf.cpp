#include "Framework/Base/Text/PlStreamBuf.h"

namespace fab {

plstreambuf::plstreambuf(size_t size) : buffer_size_(size), buffer_(new char[size]), eat_trailing_newline_(false)
{
    empty_put_area();
}

plstreambuf::~plstreambuf()
{
    delete[] buffer_;
}

void plstreambuf::move_put_area_to_overflow()
{
    overflow_.insert(overflow_.end(), pbase(), pptr());
    empty_put_area();
}

plstreambuf::int_type plstreambuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return c;
    move_put_area_to_overflow();
    overflow_.push_back(traits_type::to_char_type(c));
    return c;
}

// What was already written into the put area comes first, so text keeps its order.
void plstreambuf::copy(const char* first, const char* last)
{
    move_put_area_to_overflow();
    overflow_.insert(overflow_.end(), first, last);
}

void plstreambuf::sync_with_extra_chars(const char* extra, unsigned count)
{
    move_put_area_to_overflow();
    overflow_.insert(overflow_.end(), extra, extra + count);
}

void plstreambuf::apply_newline_rule(char* text, size_t length) const
{
    if (!eat_trailing_newline_)
        return;
    for (size_t i = length; i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\0'); --i)
        text[i - 1] = '\0';
}

void plstreambuf::call_really_sync(char* text, unsigned length)
{
    apply_newline_rule(text, length);
    really_sync(text);
}

int plstreambuf::sync()
{
    const size_t pending = static_cast<size_t>(pptr() - pbase());
    if (overflow_.empty() && pending < buffer_size_) {
        buffer_[pending] = '\0';
        empty_put_area();
        call_really_sync(buffer_, static_cast<unsigned>(pending));
        return 0;
    }
    move_put_area_to_overflow();
    overflow_.push_back('\0');
    // Emptied also when the receiver throws; the memory stays for the next long text.
    struct ClearAfterwards
    {
        std::vector<char>& text;
        ~ClearAfterwards() { text.clear(); }
    } clear_afterwards{overflow_};
    apply_newline_rule(overflow_.data(), overflow_.size() - 1);
    really_sync(overflow_.data());
    return 0;
}

plostream::plostream(size_t bufferSize) : plstreambuf(bufferSize), std::ostream(static_cast<std::streambuf*>(this)) {}

chunked_fostream::chunked_fostream(unsigned chunkLength, size_t bufferSize) : plostream(bufferSize)
{
    set_len(chunkLength);
    set_eat_trailing_newline_on_sync(true);
}

void chunked_fostream::set_len(unsigned n)
{
    if (n == NoChunks)
        chunk_.clear();
    else
        chunk_.resize(static_cast<size_t>(n) + 1, '\0');
}

unsigned chunked_fostream::get_len_excluding_nul() const
{
    return chunk_.empty() ? 0 : static_cast<unsigned>(chunk_.size() - 1);
}

void chunked_fostream::emit(size_t& length)
{
    chunk_[length] = '\0';
    length = 0;
    write_chunk(chunk_.data());
}

void chunked_fostream::really_sync(const char* text)
{
    if (chunk_.size() <= 1) {
        write_chunk(text);
        return;
    }
    const size_t limit = chunk_.size() - 1;
    const bool eat_newlines = eats_trailing_newline();
    size_t length = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' && eat_newlines) {
            emit(length);
            continue;
        }
        if (length == limit)
            emit(length);
        chunk_[length++] = *p;
        if (p[1] == '\n' && !eat_newlines)
            emit(length);
    }
    emit(length);
}

}  // namespace fab
