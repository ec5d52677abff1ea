#pragma once

// The crypto accelerator's register objects: the interface the rest of the accelerator
// sees them through, the one template all 271 registers instantiate, and the printer of
// their fields. The layout types T come from the register table
// (gen_Vaultrix520_registers.h); each provides local_name, the register's name within
// its block, and print_fields(stream), which prints its fields through the printer below.

#include <cstdint>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

namespace register_details {

// The kind of field printer that prints a one-bit field as a flag, a wider one as a number.
struct guess
{
};

// Writes "<name>:<value>" (a flag as 0 or 1, a number in unsigned decimal); true, so the
// caller writes the blank that separates it from the next field.
bool printField(char const* name, std::ostream& out, bool value);
bool printField(char const* name, std::ostream& out, unsigned int value);

template <typename Kind, typename Storage, unsigned Hi, unsigned Lo>
struct traits;

// The printer of the field in bits Hi down to Lo; its value is a bool for a single bit.
template <unsigned Hi, unsigned Lo>
struct traits<guess, unsigned int, Hi, Lo>
{
    using value_type = std::conditional_t<Hi == Lo, bool, unsigned int>;

    static bool print(char const* name, char const* /*unused*/, std::ostream& out, value_type value, bool /*unused*/)
    {
        return printField(name, out, value);
    }
};

}  // namespace register_details

namespace ns_Vaultrix520 {

class noncopyable
{
protected:
    noncopyable() = default;
    ~noncopyable() = default;

public:
    noncopyable(noncopyable const&) = delete;
    noncopyable& operator=(noncopyable const&) = delete;
};

// A register as the accelerator's component, behaviour and engines reach it. It holds
// the raw value and the access flags; masking and side effects belong to the register
// core's accessors.
class IRegister : private noncopyable
{
public:
    virtual uint32_t getValue() const = 0;
    virtual std::string getDescription() const = 0;
    virtual std::string getName() const = 0;
    // True: only privileged accesses are allowed.
    virtual bool getPrivilege() const = 0;
    // True: only secure accesses are allowed.
    virtual bool getSecurity() const = 0;
    // "<name within block>:[ FIELD:value ... ]"
    virtual std::string printString() const = 0;
    virtual void setValue(uint32_t value) = 0;
    virtual void reset() = 0;
    virtual void setSecurity(bool secureOnly) = 0;
    virtual void setPrivilege(bool privilegedOnly) = 0;
    virtual void prefetch() {}
    virtual ~IRegister() = default;
};

// Builds a register's text form around the fields that its layout prints.
class RegisterText
{
public:
    explicit RegisterText(char const* localName);
    std::ostream& fields() { return text; }
    std::string finish();

private:
    std::ostringstream text;
};

template <typename T>
class Register final : public IRegister, public T
{
public:
    // Texts as C strings: the register core builds 271 registers from literals.
    Register(char const* name, char const* description, uint32_t resetValue)
        : name(name), description(description), resetValue(resetValue)
    {
        this->value = resetValue;
    }

    uint32_t getValue() const override { return this->value; }
    std::string getDescription() const override { return description; }
    std::string getName() const override { return name; }
    bool getPrivilege() const override { return privilege; }
    bool getSecurity() const override { return security; }

    std::string printString() const override
    {
        RegisterText text(T::local_name);
        T::print_fields(text.fields());
        return text.finish();
    }

    void setValue(uint32_t newValue) override { this->value = newValue; }
    void reset() override { this->value = resetValue; }
    void setSecurity(bool secureOnly) override { security = secureOnly; }
    void setPrivilege(bool privilegedOnly) override { privilege = privilegedOnly; }

private:
    std::string const name;
    std::string const description;
    uint32_t const resetValue;
    bool security = false;
    bool privilege = false;
};

}  // namespace ns_Vaultrix520
