#pragma once

// One memory-mapped register of a firewall register map: its current value over the
// fixed description that a row of the map's table gives, and optionally the owner's
// behaviour on a write; and the rows of a register frame's table, by which a map decodes
// offsets and the debug view names its registers.

#include <cstdint>
#include <string>

namespace Register {

// The fixed part of a register, one row of a register map's table.
template <class T>
struct register_description_t
{
    const char* name;
    const char* description;
    T reset;
    T write_mask;
    bool readable;
    bool writable;
    bool secure_only;
};

template <class T, class Owner>
class register_model_t
{
public:
    // Given the written value, what the write stores under the mask; null stores the
    // written value.
    using WriteBehaviour = T (Owner::*)(T written);

    // `row` must outlive the model.
    explicit register_model_t(const register_description_t<T>& row, WriteBehaviour write_behaviour = nullptr)
        : row(&row), value(row.reset), write_behaviour(write_behaviour)
    {
    }

    // 0 when the register is not readable, or secure-only and the access non-secure.
    T read(bool secure) const
    {
        if (!row->readable || (row->secure_only && !secure))
            return 0;
        return value;
    }

    // No effect when the register is not writable, or secure-only and the access
    // non-secure; otherwise the bits under the write mask take the written value.
    void write(Owner& owner, T written, bool secure)
    {
        if (!row->writable || (row->secure_only && !secure))
            return;
        const T stored = write_behaviour ? (owner.*write_behaviour)(written) : written;
        value = (stored & row->write_mask) | (value & ~row->write_mask);
    }

    void reset() { value = row->reset; }

private:
    const register_description_t<T>* row;
    T value;
    WriteBehaviour write_behaviour;
};

}  // namespace Register

namespace Register {

// One row of a register frame's table: `count` registers from `offset`, `stride` bytes
// apart, and what the frame does with them. For several registers, `name` holds "%u"
// where the register's index goes.
template <class What>
struct register_frame_row_t
{
    uint32_t offset;
    const char* name;
    What what;
    uint32_t count = 1;
    uint32_t stride = 4;

    // Whether the row holds the register at `at`, and which of its registers that is.
    bool holds(uint32_t at, uint32_t& index) const
    {
        if (at < offset || (at - offset) % stride != 0 || (at - offset) / stride >= count)
            return false;
        index = (at - offset) / stride;
        return true;
    }
    uint32_t offsetOf(uint32_t index) const { return offset + index * stride; }
    std::string nameOf(uint32_t index) const
    {
        std::string text = name;
        const std::string::size_type mark = text.find("%u");
        if (mark != std::string::npos)
            text.replace(mark, 2, std::to_string(index));
        return text;
    }
};

// The row of a frame that holds a register, and the register's index in it.
template <class What>
struct register_frame_match_t
{
    const register_frame_row_t<What>* row = nullptr;
    uint32_t index = 0;
};

template <class What, class Rows>
register_frame_match_t<What> decode_frame(const Rows& rows, uint32_t offset)
{
    for (const register_frame_row_t<What>& row : rows) {
        uint32_t index = 0;
        if (row.holds(offset, index))
            return {&row, index};
    }
    return {};
}

}  // namespace Register
