#include "Framework/Base/Text/PlStreamBuf.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Texts = std::vector<std::string>;

// Keeps every text handed over; can be told to throw once.
class CollectingStream : public fab::plostream
{
public:
    explicit CollectingStream(size_t size, bool eat_trailing_newline = false) : fab::plostream(size)
    {
        set_eat_trailing_newline_on_sync(eat_trailing_newline);
    }

    Texts texts;
    bool throw_next = false;

protected:
    void really_sync(const char* text) override
    {
        if (throw_next) {
            throw_next = false;
            throw std::runtime_error("receiver failed");
        }
        texts.emplace_back(text);
    }
};

TEST(PlStreamBuf, HandsOverEverythingWrittenSinceTheLastFlushAsOneText)
{
    const std::string hundred(100, 'm');
    for (size_t size : {0u, 1u, 64u, 100u, 101u, 102u, 256u}) {
        for (bool eat : {false, true}) {
            CollectingStream stream(size, eat);
            stream << hundred << '\n' << std::flush;
            stream << "second" << std::flush;
            const Texts expected = {eat ? hundred : hundred + "\n", "second"};
            EXPECT_EQ(stream.texts, expected) << "size " << size << " eat " << eat;
        }
    }
}

TEST(PlStreamBuf, EatsOnlyTheNewlinesThatEndTheText)
{
    const struct
    {
        std::string written;
        std::string handed_over;
    } cases[] = {
        {"a\nb\n\n\n", "a\nb"},
        {"\n\n", ""},
        {"line", "line"},
        {"\nlead", "\nlead"},
        {"", ""},
    };
    for (size_t size : {4u, 256u}) {
        for (const auto& c : cases) {
            CollectingStream stream(size, true);
            stream << c.written << std::flush;
            EXPECT_EQ(stream.texts, Texts{c.handed_over}) << "size " << size << ": " << c.written;
        }
    }
}

TEST(PlStreamBuf, ExtraCharactersAndCopiesFollowWhatWasWrittenInOrder)
{
    for (size_t size : {2u, 256u}) {
        CollectingStream stream(size);
        stream << "ab";
        stream.sync_with_extra_chars("cdX", 2);
        EXPECT_TRUE(stream.texts.empty());
        stream << "ef";
        const std::string copied = "gh";
        stream.copy(copied.data(), copied.data() + copied.size());
        stream << "ij" << std::flush;
        EXPECT_EQ(stream.texts, Texts{"abcdefghij"}) << size;
    }
}

TEST(PlStreamBuf, AReceiverThatThrowsLeavesTheNextTextClean)
{
    CollectingStream stream(8);
    stream.throw_next = true;
    stream << "longer than the buffer";
    EXPECT_THROW(stream.pubsync(), std::runtime_error);
    stream << "next" << std::flush;
    EXPECT_EQ(stream.texts, Texts{"next"});
}

// Handing pending text over from the destructor would call into a destroyed receiver.
TEST(PlStreamBuf, TextNeverFlushedIsDroppedAtDestruction)
{
    CollectingStream stream(16);
    stream << "pending text that overflows the buffer";
    EXPECT_TRUE(stream.texts.empty());
}

TEST(PlStreamBuf, CallReallySyncAppliesTheNewlineRule)
{
    CollectingStream stream(16, true);
    char text[] = "given\n\n";
    stream.call_really_sync(text, 7);
    EXPECT_EQ(stream.texts, Texts{"given"});
}

// Keeps every chunk passed on.
class CollectingChunks : public fab::chunked_fostream
{
public:
    CollectingChunks(unsigned chunk_length, bool eat_newlines) : fab::chunked_fostream(chunk_length, 32)
    {
        set_eat_trailing_newline_on_sync(eat_newlines);
    }

    Texts chunks;

protected:
    void write_chunk(const char* chunk) override { chunks.emplace_back(chunk); }
};

TEST(PlChunkedStream, CutsTextsIntoChunksAndLines)
{
    const unsigned none = fab::chunked_fostream::NoChunks;
    const struct
    {
        unsigned chunk_length;
        bool eat_newlines;
        std::string written;
        Texts chunks;
    } cases[] = {
        {none, true, "one\nwhole text", {"one\nwhole text"}},
        {0, true, "one\nwhole text", {"one\nwhole text"}},
        {4, true, "abcdefghij", {"abcd", "efgh", "ij"}},
        {4, true, "abcd", {"abcd"}},
        {4, true, "", {""}},
        {4, true, "ab\ncd\n", {"ab", "cd"}},
        {4, true, "abcdef\ngh", {"abcd", "ef", "gh"}},
        {4, true, "a\n\nb", {"a", "", "b"}},
        {4, false, "ab\ncd", {"ab", "\ncd"}},
        {4, false, "ab\n\ncd\n", {"ab", "\n", "\ncd", "\n"}},
        {1, false, "abc", {"a", "b", "c"}},
        {40, true, std::string(70, 'x'), {std::string(40, 'x'), std::string(30, 'x')}},
    };
    for (const auto& c : cases) {
        CollectingChunks stream(c.chunk_length, c.eat_newlines);
        stream << c.written << std::flush;
        EXPECT_EQ(stream.chunks, c.chunks) << c.chunk_length << " " << c.written;
    }
}

TEST(PlChunkedStream, ChunkLengthCanBeChanged)
{
    CollectingChunks stream(8, true);
    EXPECT_EQ(stream.get_len_excluding_nul(), 8u);
    stream.set_len(2);
    EXPECT_EQ(stream.get_len_excluding_nul(), 2u);
    stream << "abcde" << std::flush;
    EXPECT_EQ(stream.chunks, (Texts{"ab", "cd", "e"}));
    stream.set_len(fab::chunked_fostream::NoChunks);
    EXPECT_EQ(stream.get_len_excluding_nul(), 0u);
    stream.chunks.clear();
    stream << "abcde" << std::flush;
    EXPECT_EQ(stream.chunks, Texts{"abcde"});
}

TEST(PlChunkedStream, EatsTrailingNewlinesByDefault)
{
    struct Plain : fab::chunked_fostream
    {
        Plain() : fab::chunked_fostream(4, 32) {}
        Texts chunks;
        void write_chunk(const char* chunk) override { chunks.emplace_back(chunk); }
    } stream;
    stream << "ab\ncd\n" << std::flush;
    EXPECT_EQ(stream.chunks, (Texts{"ab", "cd"}));
}

}  // namespace
