#pragma once

// Output streams that gather everything written between two flushes and hand it over
// as one NUL-terminated text. Text shorter than the buffer goes straight from the
// buffer; longer text is gathered in a second store whose memory is reused.

#include <cstddef>
#include <ostream>
#include <streambuf>
#include <vector>

namespace fab {

class plstreambuf : public std::streambuf
{
public:
    explicit plstreambuf(size_t size);
    ~plstreambuf() override;
    plstreambuf(const plstreambuf&) = delete;
    plstreambuf& operator=(const plstreambuf&) = delete;

    // With the flag set, newlines that end a text are left out of it.
    void set_eat_trailing_newline_on_sync(bool eat) { eat_trailing_newline_ = eat; }

    // Appends the range after what was written so far.
    void copy(const char* first, const char* last);
    // Appends count extra characters after what was written; a later sync hands over.
    void sync_with_extra_chars(const char* extra, unsigned count);
    // Hands over text[0, length); text[length] must be NUL.
    void call_really_sync(char* text, unsigned length);

protected:
    int sync() override;
    int_type overflow(int_type c) override;
    // Receives every completed text.
    virtual void really_sync(const char* text) = 0;
    bool eats_trailing_newline() const { return eat_trailing_newline_; }

private:
    void move_put_area_to_overflow();
    void empty_put_area() { setp(buffer_, buffer_ + buffer_size_); }
    void apply_newline_rule(char* text, size_t length) const;

    size_t buffer_size_;
    char* buffer_;
    std::vector<char> overflow_;
    bool eat_trailing_newline_;
};

// An output stream that writes into its own stream buffer; derived classes receive the
// texts through really_sync.
class plostream : public plstreambuf, public std::ostream
{
public:
    explicit plostream(size_t bufferSize);
};

// Cuts every text into chunks of at most chunkLength characters and passes each to
// write_chunk: a chunk also ends before a newline (a newline then starts the next chunk,
// or is dropped when trailing newlines are eaten, as they are by default). Without a
// chunk length (0 or NoChunks), the whole text is one chunk.
class chunked_fostream : public plostream
{
public:
    static constexpr unsigned NoChunks = 0xFFFFFFFFu;

    chunked_fostream(unsigned chunkLength, size_t bufferSize);

    void set_len(unsigned n);
    unsigned get_len_excluding_nul() const;

protected:
    void really_sync(const char* text) override;
    virtual void write_chunk(const char* chunk) = 0;

private:
    void emit(size_t& length);

    std::vector<char> chunk_;
};

}  // namespace fab
