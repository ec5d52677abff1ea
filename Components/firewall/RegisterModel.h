#pragma once

// One memory-mapped register of a firewall register map: its current value over the
// fixed description that a row of the map's table gives, and optionally the owner's
// behaviour on a write.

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
