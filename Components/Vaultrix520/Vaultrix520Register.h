#pragma once

// The crypto accelerator's register objects: the interface the rest of the accelerator
// sees them through and the one register class all 271 registers are. What sets one
// register apart, its names, reset value and fields, is a row of data (a
// RegisterDefinition) that the register core generates from the register table
// (gen_Vaultrix520_registers.h).

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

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

// The field in bits hi down to lo.
struct FieldDefinition
{
    char const* name;
    unsigned hi;
    unsigned lo;
};

// Writes "<name>:<value>" of the field within the register value, in unsigned decimal
// (a one-bit field as 0 or 1).
void printField(std::ostream& out, FieldDefinition const& field, uint32_t registerValue);

// One register of the table; the texts are literals that outlive every register.
struct RegisterDefinition
{
    char const* name;         // <block>_<register>
    char const* localName;    // the name within the block, which starts its text form
    char const* description;
    uint32_t resetValue;
    FieldDefinition const* fields;  // in printed order
    std::size_t fieldCount;
};

class Register final : public IRegister
{
public:
    explicit Register(RegisterDefinition const& definition);

    uint32_t getValue() const override { return value; }
    std::string getDescription() const override { return definition.description; }
    std::string getName() const override { return definition.name; }
    bool getPrivilege() const override { return privilege; }
    bool getSecurity() const override { return security; }
    std::string printString() const override;
    void setValue(uint32_t newValue) override { value = newValue; }
    void reset() override { value = definition.resetValue; }
    void setSecurity(bool secureOnly) override { security = secureOnly; }
    void setPrivilege(bool privilegedOnly) override { privilege = privilegedOnly; }

    uint32_t value;

private:
    RegisterDefinition const& definition;
    bool security = false;
    bool privilege = false;
};

}  // namespace ns_Vaultrix520
