#pragma once

// The parameter set a component receives at construction and a factory receives in
// instantiate: values by name, both held as text. Names are dotted paths relative to the
// receiving component ("size", "busslave.size"); a parent hands each child its slice with
// getParamsFor(). Descriptions, limits and filters live elsewhere: the map is the whole
// state.
//
// Integer reads take an automatic base ("0x" hexadecimal, a leading "0" octal, else
// decimal), stop at the first character that does not fit and read a text without
// digits as 0; the whole value "true" in any letter case reads as 1. A read into a
// 32-bit type throws Params::OutOfRange when the number needs more than 32 bits, rather
// than keeping only its low bits; a number that fits as either a signed or an unsigned
// 32-bit value ("-1", "0xFFFFFFFF") is read as its 32-bit pattern.

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fab {

class Params
{
public:
    using Map = std::map<std::string, std::string>;  // byte-wise order, as std::string compares
    using const_iterator = Map::const_iterator;
    // An unresolved reference found by interpolate(): its name and its byte position in
    // the text as passed in.
    using InterpolationErrors = std::vector<std::pair<std::string, std::size_t>>;
    static constexpr std::size_t NoLimit = static_cast<std::size_t>(-1);

    // Thrown by a read into a 32-bit integer of a number that does not fit.
    class OutOfRange : public std::out_of_range
    {
    public:
        OutOfRange(const std::string& name, const std::string& value);
    };

    // A read handle: the value is looked up at each call, and the name need not exist.
    // It must not outlive the Params it was made from.
    class ConstParamRef
    {
    public:
        ConstParamRef(const Params& params, std::string name);

        const std::string& name() const { return m_name; }
        // The value, or the shared empty text when the name is absent.
        const std::string& value() const;

        // Each returns false and leaves `out` untouched when the name is absent.
        bool get_value(std::string& out) const;
        // false for "false" in any case, "0" and the empty value; true otherwise.
        bool get_value(bool& out) const;
        bool get_value(long& out) const;  // signed parse, saturating at the 64-bit limits
        bool get_value(long long& out) const;
        bool get_value(unsigned long& out) const;  // unsigned parse, saturating at all ones
        bool get_value(unsigned long long& out) const;
        bool get_value(int& out) const;  // unsigned parse, 32-bit range checked
        bool get_value(unsigned int& out) const;

        // Absent names give the empty text, false or 0; integers use the unsigned parse.
        operator std::string() const;
        operator bool() const;
        operator long() const;
        operator long long() const;
        operator unsigned long() const;
        operator unsigned long long() const;
        operator int() const;
        operator unsigned int() const;

    protected:
        const std::string* find() const;

    private:
        const Params* m_params;
        std::string m_name;
    };

    // A write handle: each assignment inserts the name or overwrites its value. Integers
    // are stored in decimal, booleans as "1" or "0".
    class ParamRef : public ConstParamRef
    {
    public:
        ParamRef(Params& params, std::string name);
        ParamRef(const ParamRef&) = default;

        ParamRef& operator=(const std::string& value);
        ParamRef& operator=(const char* value);  // null throws std::logic_error
        ParamRef& operator=(long long value);
        ParamRef& operator=(long value);
        ParamRef& operator=(int value);
        ParamRef& operator=(unsigned long long value);
        ParamRef& operator=(unsigned long value);
        ParamRef& operator=(unsigned int value);
        ParamRef& operator=(bool value);
        // Copies the referenced value; an absent name gives an empty value.
        ParamRef& operator=(const ConstParamRef& other);
        ParamRef& operator=(const ParamRef& other);  // the value, not the handle

    private:
        Params* m_writable;
    };

    Params() = default;
    Params(const Params&) = default;
    Params& operator=(const Params&) = default;
    Params(Params&& other) noexcept;
    Params& operator=(Params&& other) noexcept;

    // The stored value, or the shared empty text when the name is absent.
    const std::string& get(const std::string& name) const;

    // The entries named instance + "." + rest, under rest. `instance` is one name
    // segment: one with a dot, or the empty one, matches nothing.
    Params getParamsFor(const std::string& instance) const;
    // The entries whose names begin with `prefix` and are longer, without the prefix and
    // the one character after it.
    Params getParamsForHierarchy(const std::string& prefix) const;
    // Writes every entry of `params` as instance + "." + name, overwriting.
    void setParamsFor(const std::string& instance, const Params& params);
    // Writes every entry of `params`, overwriting.
    void add(const Params& params);
    // Stores "name = value" (both trimmed of blanks, tabs and line feeds); false, with
    // nothing stored, without "=" or when the name or the value is empty.
    bool set(const std::string& assignment);

    // `text` with "$name", "${any text}" and "$$" replaced: a name by its value, "$$" (or
    // "${$}") by "$". Scanning begins at `start`; a name stops at `limit`. Every
    // unresolved or malformed reference is appended to `errors` and left in the text.
    // Inserted values are not scanned again.
    std::string interpolate(const std::string& text, InterpolationErrors& errors, std::size_t start = 0,
                            std::size_t limit = NoLimit) const;

    template <class T>
    bool get(const std::string& name, T& out) const
    {
        return ConstParamRef(*this, name).get_value(out);
    }
    template <class T>
    T getWithDefault(const std::string& name, const T& defaultValue) const
    {
        T value{};
        return ConstParamRef(*this, name).get_value(value) ? value : defaultValue;
    }
    template <class T>
    void set(const std::string& name, const T& value)
    {
        ParamRef(*this, name) = value;
    }

    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    std::size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }

private:
    Map m_map;
};

}  // namespace fab
