#pragma once

// Register objects of hand-written devices (the message handling units and the power
// policy units): one object per 32-bit register with its name, description, reset value,
// access semantic and current value, behind getValue, writeValue and reset. The objects
// store and mask values only; the holder decides what a bus or debugger access means
// from the semantic, and a register with side effects is a class of the device derived
// from RegisterFieldWithCallback that overrides writeValue.
//
// A register definition is a table row: its fields with their bit positions, whose union
// is the definition's mask M (bits outside M do not exist and read 0). A definition may
// also take M from a column of the device's own register table:
//
//   struct CH_SET_fields { static constexpr KitsNS::Field fields[] = {{"CH_SET", 31, 0}}; };
//   using CH_SET_t_with_accessors = KitsNS::Definition<CH_SET_fields>;
//   struct PWPR_row { static constexpr uint32_t mask = layoutTable[PWPR].mask; ... };

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Framework/Base/BitField.h"

namespace KitsNS {

// Both spellings name the same three semantics.
enum register_semantic_t : uint32_t
{
    RO = 0,
    READ_ONLY = 0,
    WO = 1,
    WRITE_ONLY = 1,
    RW = 2,
    READ_WRITE = 2,
};

class noncopyable
{
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;
};

class RegisterBase : private noncopyable
{
public:
    RegisterBase(uint32_t reset_value, register_semantic_t semantic, std::string name, std::string description)
        : description(std::move(description)), name(std::move(name)), reset_value(reset_value), semantic(semantic)
    {
    }
    virtual uint32_t getValue() const = 0;
    virtual void writeValue(uint32_t value) = 0;
    virtual void reset() = 0;
    virtual ~RegisterBase() = default;

    const std::string& getName() const { return name; }
    const std::string& getDescription() const { return description; }
    uint32_t getResetValue() const { return reset_value; }
    register_semantic_t getSemantic() const { return semantic; }

private:
    std::string description;
    std::string name;
    uint32_t reset_value;
    register_semantic_t semantic;
};

// A plain word: a write changes the bits of the write mask only; reset restores the
// whole reset value, bits outside the mask included.
class RegisterMasked : public RegisterBase
{
public:
    RegisterMasked(uint32_t reset_value, uint32_t write_mask, register_semantic_t semantic, std::string name,
                   std::string description)
        : RegisterBase(reset_value, semantic, std::move(name), std::move(description)),
          write_mask(write_mask),
          value(reset_value)
    {
    }
    uint32_t getValue() const override { return value; }
    void writeValue(uint32_t v) override { value = (v & write_mask) | (value & ~write_mask); }
    void reset() override { value = getResetValue(); }

private:
    uint32_t write_mask;
    uint32_t value;
};

// One named field of a definition, bits hi down to lo.
struct Field
{
    const char* name;
    unsigned hi;
    unsigned lo;

    constexpr uint32_t bits() const { return uint32_t(0xFFFFFFFFu >> (31 - (hi - lo))) << lo; }
};

template <std::size_t N>
constexpr uint32_t maskOf(const Field (&fields)[N])
{
    uint32_t mask = 0;
    for (const Field& field : fields)
        mask |= field.bits();
    return mask;
}

namespace detail {

template <class Row, class = void>
struct RowMask
{
    static constexpr uint32_t value = maskOf(Row::fields);
};
template <class Row>
struct RowMask<Row, std::void_t<decltype(Row::mask)>>
{
    static constexpr uint32_t value = Row::mask;
};

}  // namespace detail

// The word of one register definition with its fields: `Row` holds `fields` (an array of
// Field) and, where the mask comes from elsewhere, `mask`.
template <class Row>
class Definition : public fab::BitField<Definition<Row>, unsigned int>
{
public:
    static constexpr unsigned int mask = detail::RowMask<Row>::value;

    // The field with index I of the row, read and changed in place.
    template <std::size_t I>
    unsigned int get() const
    {
        return this->template field<Row::fields[I].hi, Row::fields[I].lo>();
    }
    template <std::size_t I>
    void set(unsigned int number)
    {
        // Copied out first: clang 14 calls no member of an element of an inherited array
        // in a constant expression.
        constexpr Field field = Row::fields[I];
        constexpr uint32_t bits = field.bits() & mask;
        this->value = (this->value & ~bits) | ((number << field.lo) & bits);
    }

protected:
    void assign(uint32_t word) { this->value = word & mask; }
};

// A register typed by its definition: a write stores the value AND M (no merge with the
// old value); reset restores the reset value AND M.
template <class Def>
class RegisterField : public RegisterBase, public Def
{
public:
    RegisterField(uint32_t reset_value, register_semantic_t semantic, std::string name, std::string description)
        : RegisterBase(reset_value, semantic, std::move(name), std::move(description))
    {
        this->assign(reset_value);
    }
    uint32_t getValue() const override { return this->value; }
    void writeValue(uint32_t v) override { this->assign(v); }
    void reset() override { this->assign(getResetValue()); }
};

// The same value behaviour, with the owning device that a subclass's writeValue acts on.
template <class Owner, class Def>
class RegisterFieldWithCallback : public RegisterBase, public Def
{
public:
    RegisterFieldWithCallback(uint32_t reset_value, register_semantic_t semantic, std::string name,
                              std::string description)
        : RegisterBase(reset_value, semantic, std::move(name), std::move(description))
    {
        this->assign(reset_value);
    }
    uint32_t getValue() const override { return this->value; }
    void writeValue(uint32_t v) override { this->assign(v); }
    void reset() override { this->assign(getResetValue()); }
    virtual void registerParent(Owner* owner) { parent = owner; }

protected:
    Owner* parent = nullptr;
};

}  // namespace KitsNS
