#pragma once

// Trace sources declared by a function signature. A concrete trace type derives from
// trace_source_t<void(Args...)> and implements init(): it names and describes the
// source when that is still empty, builds one description per argument (the text and,
// for enumerations, symbols) and calls describe_fields. Overrides of field names,
// descriptions and symbols are made between construction and init().
//
// Argument types and their fields (type, size, maximum): unsigned long/long long (uint,
// 8), unsigned int (uint, 4), unsigned short (uint, 2), unsigned char (uint, 1), the
// signed types likewise as int, bool (bool, 1), an enumeration (uint, 4, with the
// symbols of its table), trace_fixed_length_string<N> (string, 0, N; fired as a text)
// and fab::size_and_pointer<N> (uint, 0, N; fired as a byte count and data).

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Framework/Components/Trace/FABEventSource.h"

// A text argument of at most N bytes, its terminating zero included.
template <unsigned N>
struct trace_fixed_length_string
{
};

namespace trace_source_details {

struct default_allocator
{
};

// The symbols that a trace argument of enumeration type E carries: specialise with a
// static get() returning (value, symbol) pairs.
template <typename E>
struct enum_symbol_table
{
    static std::vector<std::pair<unsigned, const char*>> get() { return {}; }
};

// Keeps every symbol text copied by a description until the process ends, because the
// fields of the sources keep only pointers to them.
class global_deleter_of_horribleness_t
{
public:
    global_deleter_of_horribleness_t();
    ~global_deleter_of_horribleness_t();
    char* keep(const std::string& symbol);

private:
    std::vector<char*> symbols_;
};

// The description of one field: its text and a list of (value, symbol) pairs.
class description
{
public:
    description(const char* text) : text_(text) {}
    description(const std::string& text) : text_(text) {}

    // Appends a symbol (copied); chains.
    description& operator()(unsigned value, const char* symbol) { return dangerous_add(value, symbol); }
    description& operator()(unsigned value, const std::string& symbol) { return dangerous_add(value, symbol); }
    // No duplicate check: the field keeps the first constant of a value.
    description& dangerous_add(unsigned value, const char* symbol);
    description& dangerous_add(unsigned value, const std::string& symbol);

    // The first symbol of the value, null when none.
    const char* get_symbol_name_from_value(unsigned value) const;
    // Throws std::out_of_range for an index not below the count.
    std::pair<unsigned, const char*> get_symbol(size_t i) const;
    size_t symbol_count() const { return symbols_.size(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<std::pair<unsigned, char*>> symbols_;
};

// The untyped part of a typed source: turns a name and a description into a field,
// applying overrides.
class base
{
public:
    using Symbols = std::vector<std::pair<unsigned, std::string>>;

    virtual ~base();
    virtual void init() = 0;

    void add_field(fab::EventSourceBase* source, const std::string& name, const description& description,
                   ZIVO::v1::EventFieldType::Type type, unsigned short size, unsigned short maxSize);
    // A copy owned by this base, freed with it.
    char* dup(const std::string& text);

    void override_field_name(const std::string& field, const std::string& newName);
    bool override_field_description(const std::string& field, const std::string& newDescription);
    // The field's symbols become `symbols`, replacing those of its description.
    void override_field_description_symbols(const std::string& field, const Symbols& symbols);
    // `symbols` are merged with those of the field's description, replacing equal values.
    bool append_field_description_symbols(const std::string& field, const Symbols& symbols);

private:
    struct Override
    {
        std::string name;
        std::string description;
        Symbols symbols;
        bool append = true;
        bool descriptionOverride = false;
    };

    Override& overrideFor(const std::string& field);
    void addConstants(fab::EventSourceBase* source, uint32_t index, const description& description,
                      const Override& record);

    std::vector<char*> copies_;
    std::unique_ptr<std::map<std::string, Override>> overrides_;
};

// Field type, sizes and fired type of one signature argument.
template <typename T, typename Enable = void>
struct argument;

template <typename T, ZIVO::v1::EventFieldType::Type Kind, unsigned short Size>
struct scalar_argument
{
    using fired = T;
    static constexpr ZIVO::v1::EventFieldType::Type type = Kind;
    static constexpr unsigned short size = Size;
    static constexpr unsigned short max_size = 0;
};

template <typename T>
struct argument<T, typename std::enable_if<std::is_integral<T>::value && !std::is_same<T, bool>::value>::type>
    : scalar_argument<T, std::is_signed<T>::value ? ZIVO::v1::EventFieldType::FT_INT : ZIVO::v1::EventFieldType::FT_UINT,
                      sizeof(T)>
{
};

template <>
struct argument<bool> : scalar_argument<bool, ZIVO::v1::EventFieldType::FT_BOOL, 1>
{
};

template <typename E>
struct argument<E, typename std::enable_if<std::is_enum<E>::value>::type>
    : scalar_argument<E, ZIVO::v1::EventFieldType::FT_UINT, 4>
{
};

template <unsigned N>
struct argument<trace_fixed_length_string<N>>
{
    using fired = const char*;
    static constexpr ZIVO::v1::EventFieldType::Type type = ZIVO::v1::EventFieldType::FT_STRING;
    static constexpr unsigned short size = 0;
    static constexpr unsigned short max_size = N;
};

template <unsigned N>
struct argument<fab::size_and_pointer<N>>
{
    using fired = fab::size_and_pointer<N>;
    static constexpr ZIVO::v1::EventFieldType::Type type = ZIVO::v1::EventFieldType::FT_UINT;
    static constexpr unsigned short size = 0;
    static constexpr unsigned short max_size = N;
};

// The description of an enumeration argument gains the symbols of its table that it
// does not have yet.
template <typename T>
description describe_argument(const description& given)
{
    if constexpr (std::is_enum<T>::value) {
        description filled = given;
        for (const auto& pair : enum_symbol_table<T>::get()) {
            if (!filled.get_symbol_name_from_value(pair.first))
                filled.dangerous_add(pair.first, pair.second);
        }
        return filled;
    } else {
        return given;
    }
}

}  // namespace trace_source_details

template <typename Signature, typename Allocator = trace_source_details::default_allocator>
class trace_source_t;

template <typename... Args, typename Allocator>
class trace_source_t<void(Args...), Allocator>
    : public trace_source_details::base,
      public fab::EventSource<typename trace_source_details::argument<Args>::fired...>
{
public:
    trace_source_t() : fab::EventSource<typename trace_source_details::argument<Args>::fired...>("", "") {}

    // One (name, description) pair per argument, in order.
    template <typename... NamesAndDescriptions>
    void describe_fields(const NamesAndDescriptions&... namesAndDescriptions)
    {
        static_assert(sizeof...(NamesAndDescriptions) == 2 * sizeof...(Args),
                      "describe_fields takes a name and a description per argument");
        const std::vector<std::string> names = {pick<std::string>(namesAndDescriptions)...};
        const std::vector<trace_source_details::description> descriptions = {
            pick<trace_source_details::description>(namesAndDescriptions)...};
        if constexpr (sizeof...(Args) > 0)
            describeFrom<Args...>(names, descriptions, 0);
    }

private:
    template <typename Wanted, typename Given>
    static Wanted pick(const Given& given)
    {
        if constexpr (std::is_constructible<Wanted, const Given&>::value)
            return Wanted(given);
        else
            return Wanted("");
    }

    template <typename First, typename... Rest>
    void describeFrom(const std::vector<std::string>& names,
                      const std::vector<trace_source_details::description>& items, size_t argumentIndex)
    {
        using Traits = trace_source_details::argument<First>;
        add_field(this, names[2 * argumentIndex],
                  trace_source_details::describe_argument<First>(items[2 * argumentIndex + 1]), Traits::type,
                  Traits::size, Traits::max_size);
        if constexpr (sizeof...(Rest) > 0)
            describeFrom<Rest...>(names, items, argumentIndex + 1);
    }
};
