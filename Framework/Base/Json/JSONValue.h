#pragma once

// A dynamically typed JSON value that owns its whole tree. Integers keep the full
// 64-bit range of both signs because the sign is part of the type tag; object members
// are kept in byte-wise order of their names. Accessors are checked and throw one of
// the exception classes below, all derived from SerializationException.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace fab {

class JSONValue
{
public:
    enum Type : int32_t
    {
        type_string,
        type_unsigned,
        type_negative,  // an integer below zero
        type_floating,  // never a number that the integer types hold exactly
        type_object,
        type_array,
        type_true,
        type_false,
        type_null
    };

    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;

    class SerializationException : public std::exception
    {
    public:
        explicit SerializationException(std::string message) : message_(std::move(message)) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    class WrongType : public SerializationException
    {
    public:
        WrongType(Type requested, Type actual);
        Type requested() const { return requested_; }
        Type actual() const { return actual_; }
        // "string", "integer", "floating point", ...; "invalid" for an unknown tag.
        static const char* type_name(Type type);

    private:
        Type requested_;
        Type actual_;
    };

    class Overflow : public SerializationException
    {
    public:
        Overflow(uint64_t value, bool is_signed, unsigned width_bytes);
    };

    class Underflow : public SerializationException
    {
    public:
        Underflow(int64_t value, bool is_signed, unsigned width_bytes);
    };

    class OutOfRange : public SerializationException
    {
    public:
        explicit OutOfRange(const std::string& member_name);
        OutOfRange(uint64_t index, uint64_t size);
    };

    JSONValue() : type_(type_null) { payload_.unsigned_value = 0; }
    JSONValue(bool b) : type_(b ? type_true : type_false) { payload_.unsigned_value = 0; }
    JSONValue(int v) : JSONValue(static_cast<long>(v)) {}
    JSONValue(long v);
    JSONValue(unsigned int v) : JSONValue(static_cast<unsigned long>(v)) {}
    JSONValue(unsigned long v) : type_(type_unsigned) { payload_.unsigned_value = v; }
    // An integral double from -2^63 to 2^64 becomes an integer (2^64 saturates).
    JSONValue(double x);
    JSONValue(const char* s);  // s must not be null
    JSONValue(const std::string& s);
    JSONValue(std::string&& s);
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    ~JSONValue();

    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;

    static JSONValue new_object();
    static JSONValue new_array(size_t n);

    Type get_type() const { return type_; }

    const std::string& get_string() const;
    bool get_bool() const;
    const Array& get_vector() const;
    Array::const_iterator arr_begin() const;
    Array::const_iterator arr_end() const;
    size_t arr_size() const;
    Object::const_iterator obj_begin() const;
    Object::const_iterator obj_end() const;
    size_t obj_size() const;

    uint8_t get_uint8() const;
    uint16_t get_uint16() const;
    uint32_t get_uint32() const;
    uint64_t get_uint64() const;
    int8_t get_int8() const;
    int16_t get_int16() const;
    int32_t get_int32() const;
    int64_t get_int64() const;
    // Integers only when the double holds them exactly.
    double get_double() const;

    JSONValue& obj_at(const std::string& name);
    JSONValue& operator[](const char* name);
    JSONValue& operator[](const std::string& name);
    bool has_member(const char* name) const;
    bool has_member(const std::string& name) const;
    // Leaves an existing member unchanged; the flag tells whether v was inserted.
    std::pair<Object::iterator, bool> obj_insert(const std::string& name, const JSONValue& v);
    JSONValue& arr_at(size_t i);
    void append(const JSONValue& v);
    void append(JSONValue&& v);

    bool operator==(const char* s) const;
    bool operator==(unsigned long v) const;
    bool operator==(long v) const;
    bool operator==(double x) const;
    // The kind of `other` decides: a string or integer on the right demands the same
    // kind on the left (WrongType otherwise); other kinds compare unequal.
    bool operator==(const JSONValue& other) const;

private:
    union Payload
    {
        std::string* string_value;
        uint64_t unsigned_value;
        int64_t negative_value;
        double floating_value;
        Object* object_value;
        Array* array_value;
    };

    bool is_integer() const { return type_ == type_unsigned || type_ == type_negative; }
    void expect(Type kind) const;
    Object& object();
    const Object& object() const;
    Array& array();
    const Array& array() const;
    template <typename T>
    T checked_integer() const;
    bool same_integer(const JSONValue& other) const;
    void release();

    Type type_;
    Payload payload_;
};

}  // namespace fab
