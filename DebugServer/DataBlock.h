#pragma once

// The byte buffer a transport message travels in: either a copy the block owns, or a
// reference to bytes someone else keeps alive. A cursor walks it for the reads and
// writes below, which never pass the block's size.

#include <cstdint>
#include <string>

namespace vadedi {

class DataBlock
{
public:
    // `reference`: point at the bytes; otherwise copy them.
    DataBlock(char* bytes, int size, bool reference);
    // `size` uninitialised owned bytes.
    explicit DataBlock(int size = 0);
    // Takes the bytes, size and flags over and leaves `other` empty.
    DataBlock(DataBlock&& other) noexcept;
    DataBlock& operator=(DataBlock&& other) noexcept;
    DataBlock(const DataBlock&) = delete;
    DataBlock& operator=(const DataBlock&) = delete;
    ~DataBlock();

    // Frees owned or adopted bytes, then references or copies as the constructor does;
    // `adopt`: the block frees the bytes (allocated with new[]) although it did not
    // allocate them. The cursor returns to the start.
    void setData(char* bytes, int size, bool reference, bool adopt);
    // A smaller size only shrinks; a larger one allocates a fresh owned buffer, contents
    // not kept.
    void setSize(int size);

    // Least significant byte first at the cursor; false, with nothing moved, when the
    // value does not fit before the end.
    bool read(uint32_t& value);
    bool read(uint64_t& value);
    bool write(uint32_t value);
    bool write(uint64_t value);
    // The terminated text at the cursor; the cursor stops on its terminator. False when
    // no terminator comes before the end.
    bool read(std::string& text);
    // The characters and a terminator; the cursor advances by the characters only, so
    // the next write replaces the terminator.
    bool write(const std::string& text);

    // More than 4 bytes: printable bytes as themselves, others as 0xNN; exactly 4: the
    // first 32-bit word in decimal; fewer: "NULL".
    std::string toString() const;

    char* data() const { return m_data; }
    int size() const { return m_size; }

private:
    void release();
    int remaining() const { return m_size - static_cast<int>(m_cursor - m_data); }
    template <typename T>
    bool readValue(T& value);
    template <typename T>
    bool writeValue(T value);

    char* m_data = nullptr;
    char* m_cursor = nullptr;
    int m_size = 0;
    bool m_ownsData = false;
    bool m_adoptsData = false;
};

}  // namespace vadedi
