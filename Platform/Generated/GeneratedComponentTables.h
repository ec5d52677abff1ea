#pragma once

// The tables a generated component is described by: its properties, its parameters
// (each bound to the member that holds its value), its debug registers, its children
// with the values it fixes for them, and the parameter filters that hide or re-describe
// those children's parameters. See GeneratedComponent.h for how a component uses them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "Framework/Components/Core/FABParams.h"
#include "Framework/Components/Core/FabrionComponent.h"
#include "Framework/Components/Core/ParameterFilter.h"
#include "Framework/Debug/VESKRecords.h"

namespace fab {
class ComponentFactory;
}

namespace IoT_Halvane_2400_NMS {

class GeneratedComponentBase;

// A constant array seen through its first element and its length.
template <class T>
class Table
{
public:
    constexpr Table() = default;
    template <std::size_t N>
    constexpr Table(const T (&items)[N]) : items(items), count(N)
    {
    }
    template <std::size_t N>
    constexpr Table(const std::array<T, N>& items) : items(items.data()), count(N)
    {
    }
    // Items made at run time, which must outlive the table.
    constexpr Table(const T* items, std::size_t count) : items(items), count(count) {}
    constexpr const T* begin() const { return items; }
    constexpr const T* end() const { return items + count; }
    constexpr std::size_t size() const { return count; }
    constexpr const T& operator[](std::size_t index) const { return items[index]; }

private:
    const T* items = nullptr;
    std::size_t count = 0;
};

// ---------------------------------------------------------------------------------------
// Properties

// The property values in which generated components differ; every other key of the
// table takes the value all of them share.
struct GeneratedProperties
{
    const char* componentName;
    const char* componentType;
    const char* description;
    const char* version;
    const char* documentationFile = "";
    // Further (key, value) pairs that replace the shared values, ending with a null key;
    // may be null.
    const fab::FabrionComponent::property_value_pair_t* overrides = nullptr;
};

// The version text of the system's release, for the components whose version follows it.
constexpr const char* ReleaseVersionText = "1.0.0";

constexpr std::size_t PropertyKeyCount = 28;
using PropertyTable = std::array<fab::FabrionComponent::property_value_pair_t, PropertyKeyCount + 1>;

// The full property table in key order, ending with a null key.
PropertyTable makePropertyTable(const GeneratedProperties& properties);

// The value of `key` in a table that ends with a null key, or "".
const char* propertyValue(const fab::FabrionComponent::property_value_pair_t* table, const char* key);

// ---------------------------------------------------------------------------------------
// Parameters

constexpr int64_t FullRangeMin = std::numeric_limits<int64_t>::min();
constexpr int64_t FullRangeMax = std::numeric_limits<int64_t>::max();

// Flag bits of a filter entry's id: the parent sets the value itself, or passes one of
// its own parameters on unchanged. Either hides the child's parameter.
constexpr uint32_t SetByParent = 0x80000000u;
constexpr uint32_t PassedOnByParent = 0x40000000u;

// A published parameter description, as a constant.
struct ParameterRecord
{
    uint32_t id;
    const char* name;
    vadedi::VESKValueDataType_t dataType;
    const char* description;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    const char* defaultText;
    bool runTime;

    vadedi::VESKParameterInfo_t info() const;
};

constexpr ParameterRecord intParameter(uint32_t id, const char* name, const char* description, int64_t minValue,
                                       int64_t maxValue, int64_t defaultValue, const char* defaultText)
{
    return {id, name, vadedi::VESK_PARAM_INT, description, minValue, maxValue, defaultValue, defaultText, false};
}

constexpr ParameterRecord boolParameter(uint32_t id, const char* name, const char* description, bool defaultValue,
                                        const char* defaultText)
{
    return {id,           name,         vadedi::VESK_PARAM_BOOL, description, FullRangeMin,
            FullRangeMax, defaultValue, defaultText,             false};
}

constexpr ParameterRecord textParameter(uint32_t id, const char* name, const char* description,
                                        const char* defaultText)
{
    return {id, name, vadedi::VESK_PARAM_STRING, description, FullRangeMin, FullRangeMax, 0, defaultText, false};
}

// The filter entry of a child parameter whose value the parent sets itself.
constexpr ParameterRecord setByParent(ParameterRecord record)
{
    record.id |= SetByParent;
    return record;
}

// The filter entry of a child parameter that takes one of the parent's own unchanged.
constexpr ParameterRecord passedOnByParent(ParameterRecord record)
{
    record.id |= PassedOnByParent;
    return record;
}

// How a parameter's member is read and written, with the component as seen by the base.
struct ParameterAccess
{
    int64_t (*readInt)(const GeneratedComponentBase&) = nullptr;
    void (*writeInt)(GeneratedComponentBase&, int64_t) = nullptr;
    std::string (*readText)(const GeneratedComponentBase&) = nullptr;
    void (*writeText)(GeneratedComponentBase&, const std::string&) = nullptr;
};

struct GeneratedParameter
{
    ParameterRecord record;
    ParameterAccess access;
};

namespace generated_detail {

template <auto Member>
struct MemberOf;

template <class Component, class Field, Field Component::*Member>
struct MemberOf<Member>
{
    using ComponentType = Component;
    using FieldType = Field;

    static const Field& of(const GeneratedComponentBase& component)
    {
        return static_cast<const Component&>(component).*Member;
    }
    static Field& of(GeneratedComponentBase& component) { return static_cast<Component&>(component).*Member; }

    // Unsigned fields read zero-extended; writes keep the field's width of the value.
    static int64_t readInt(const GeneratedComponentBase& component) { return static_cast<int64_t>(of(component)); }
    static void writeInt(GeneratedComponentBase& component, int64_t value)
    {
        if constexpr (std::is_same<Field, bool>::value)
            of(component) = value != 0;
        else
            of(component) = static_cast<Field>(value);
    }
    static std::string readText(const GeneratedComponentBase& component) { return of(component); }
    static void writeText(GeneratedComponentBase& component, const std::string& value) { of(component) = value; }
};

}  // namespace generated_detail

// A parameter held in the member `Member` (an integer, a flag or a std::string).
template <auto Member>
constexpr GeneratedParameter parameter(const ParameterRecord& record)
{
    using Access = generated_detail::MemberOf<Member>;
    using Field = typename Access::FieldType;
    static_assert(std::is_integral<Field>::value || std::is_same<Field, std::string>::value,
                  "a parameter member is an integer, a flag or a text");
    GeneratedParameter bound{record, {}};
    if constexpr (std::is_same<Field, std::string>::value) {
        bound.access.readText = &Access::readText;
        bound.access.writeText = &Access::writeText;
    } else {
        bound.access.readInt = &Access::readInt;
        bound.access.writeInt = &Access::writeInt;
    }
    return bound;
}

// ---------------------------------------------------------------------------------------
// Debug registers

// One register of the debug register table: its name, its id (the byte offset in its
// block), the storage word it shows and that word's reset value, and how the view shows
// it. A register without a word reads through the component's debug_read only.
struct GeneratedRegister
{
    const char* name;
    uint32_t offset;
    uint32_t* (*storage)(GeneratedComponentBase&) = nullptr;
    uint32_t resetValue = 0;
    // Debug writes reach debug_write; otherwise they are refused with a warning.
    bool writable = false;
    uint32_t bits = 32;
    vadedi::VESKRegAccessAttribute_t attribute = vadedi::VESK_REG_READ_WRITE;
    const char* description = "";
};

template <auto Member>
uint32_t* registerStorage(GeneratedComponentBase& component)
{
    return &generated_detail::MemberOf<Member>::of(component);
}

template <auto Member>
constexpr GeneratedRegister registerWord(const char* name, uint32_t offset, uint32_t resetValue,
                                         bool writable = false)
{
    static_assert(std::is_same<typename generated_detail::MemberOf<Member>::FieldType, uint32_t>::value,
                  "a register word is a uint32_t member");
    return {name, offset, &registerStorage<Member>, resetValue, writable};
}

constexpr GeneratedRegister registerWithoutStorage(const char* name, uint32_t offset)
{
    return {name, offset, nullptr, 0, false};
}

// ---------------------------------------------------------------------------------------
// Parameter filters

// A filter filled from a table of entries: hiding ones (an id with SetByParent or
// PassedOnByParent) and re-describing ones (a plain id).
class GeneratedParameterFilter : public ParameterFilter
{
public:
    explicit GeneratedParameterFilter(Table<ParameterRecord> entries);
    ~GeneratedParameterFilter() override;

    // Writes the default of every re-describing entry that `params` does not set.
    void applyDefaults(fab::Params& params) const;

private:
    Table<ParameterRecord> entries;
};

// The filter class of one child, named ParameterFilter_<inst>_of_<Type>_to_<Parent>
// through an alias.
template <const auto& Entries>
class TableParameterFilter : public GeneratedParameterFilter
{
public:
    TableParameterFilter() : GeneratedParameterFilter(Table<ParameterRecord>(Entries)) {}
};

// ---------------------------------------------------------------------------------------
// Children

struct GeneratedChild
{
    const char* instance;
    fab::ComponentFactory* (*getFactory)();
    // Null when the parent fixes none of the child's parameters.
    const GeneratedParameterFilter* (*makeFilter)() = nullptr;
    // Writes the values the parent fixes into the child's parameters; may be null.
    void (*fixValues)(const GeneratedComponentBase& parent, fab::Params& childParams) = nullptr;
};

// One per filter class, shared by every instance of the parent: a filter does not change.
template <class Filter>
const GeneratedParameterFilter* makeFilter()
{
    static const Filter filter;
    return &filter;
}

namespace generated_detail {

template <class Member>
struct FixerOf;

template <class Component>
struct FixerOf<void (Component::*)(fab::Params&) const>
{
    using ComponentType = Component;
};

template <auto Fixer>
void callFixer(const GeneratedComponentBase& parent, fab::Params& childParams)
{
    using Component = typename FixerOf<decltype(Fixer)>::ComponentType;
    (static_cast<const Component&>(parent).*Fixer)(childParams);
}

}  // namespace generated_detail

// A child whose fixed values a const member `void fix(fab::Params&) const` writes.
template <auto Fixer>
constexpr auto fixedBy()
{
    return &generated_detail::callFixer<Fixer>;
}

// ---------------------------------------------------------------------------------------
// The description

enum GeneratedOption : unsigned
{
    // With "diagnostics" above 3, reset writes its enter, composition and leave lines.
    TraceReset = 1u << 0,
    // Reset zeroes the register words instead of loading their reset values.
    ZeroRegisterWordsOnReset = 1u << 1,
};

struct GeneratedDescription
{
    constexpr GeneratedDescription(const fab::FabrionComponent::property_value_pair_t* properties,
                                   Table<GeneratedParameter> parameters = {}, Table<GeneratedChild> children = {},
                                   Table<GeneratedRegister> registers = {}, unsigned options = 0)
        : properties(properties), parameters(parameters), children(children), registers(registers), options(options)
    {
    }

    const fab::FabrionComponent::property_value_pair_t* properties;
    Table<GeneratedParameter> parameters;
    Table<GeneratedChild> children;
    Table<GeneratedRegister> registers;
    unsigned options;

    const char* componentName() const { return propertyValue(properties, "component_name"); }
    const GeneratedParameter* findParameter(uint32_t id) const;
};

}  // namespace IoT_Halvane_2400_NMS
