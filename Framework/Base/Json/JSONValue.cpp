/*
 * Holds one JSON value of any kind as a type tag and a payload, with strings, objects and arrays
 * on the heap and owned by the value that points to them. The accessors check the tag first and
 * throw WrongType on a mismatch. Integers have one form each: type_negative below zero,
 * type_unsigned from zero up, and whole doubles in range are turned into them on construction. The
 * checked getters and the comparisons rely on that, so a new constructor must keep to it. Moves
 * leave the source null, so that no payload is freed twice.
 */
#include "Framework/Base/Json/JSONValue.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace fab {

namespace {

// Both are powers of two and exact as doubles, which the largest int64_t and uint64_t are not, so
// range checks are made against these.
constexpr double two_to_63 = 9223372036854775808.0;
constexpr double two_to_64 = 18446744073709551616.0;

std::string integer_type_name(bool is_signed, unsigned width_bytes)
{
    return std::string(is_signed ? "" : "u") + "int" + std::to_string(width_bytes * 8);
}

}  // namespace

JSONValue::WrongType::WrongType(Type requested, Type actual)
    : SerializationException(std::string("tried to access value of type ") + type_name(actual) + " as " +
                             type_name(requested)),
      requested_(requested),
      actual_(actual)
{
}

const char* JSONValue::WrongType::type_name(Type type)
{
    switch (type) {
    case type_string: return "string";
    case type_unsigned:
    case type_negative: return "integer";
    case type_floating: return "floating point";
    case type_object: return "object";
    case type_array: return "array";
    case type_true: return "true";
    case type_false: return "false";
    case type_null: return "null";
    }
    return "invalid";
}

JSONValue::Overflow::Overflow(uint64_t value, bool is_signed, unsigned width_bytes)
    : SerializationException("Value " + std::to_string(value) + " is too large for " +
                             integer_type_name(is_signed, width_bytes))
{
}

JSONValue::Underflow::Underflow(int64_t value, bool is_signed, unsigned width_bytes)
    : SerializationException("Value " + std::to_string(value) + " is too small for " +
                             integer_type_name(is_signed, width_bytes))
{
}

JSONValue::OutOfRange::OutOfRange(const std::string& member_name)
    : SerializationException("JSON object has no key \"" + member_name + "\"")
{
}

JSONValue::OutOfRange::OutOfRange(uint64_t index, uint64_t size)
    : SerializationException("JSON array index out of range (index " + std::to_string(index) +
                             " but array size " + std::to_string(size) + ")")
{
}

// Both tags are written through negative_value, though a type_unsigned value is read back through
// unsigned_value: the two members must share storage, where a number from zero up has the same
// bits in either.
JSONValue::JSONValue(long v) : type_(v < 0 ? type_negative : type_unsigned)
{
    payload_.negative_value = v;
}

JSONValue::JSONValue(double x)
{
    double integral;
    const double fraction = std::modf(x, &integral);
    // A double without a fraction becomes an integer where one can hold it: 3.0 is stored as
    // unsigned 3, -2.0 as negative -2, and -0.0 as unsigned 0. 2.5, NaN, the infinities and whole
    // numbers beyond the range stay floating.
    if (fraction == 0 && integral >= 0 && integral <= two_to_64) {
        type_ = type_unsigned;
        // 2^64 is let in and capped at 2^64-1, because the largest uint64_t turns into that very
        // double; casting it directly would be undefined.
        payload_.unsigned_value = integral >= two_to_64 ? std::numeric_limits<uint64_t>::max()
                                                        : static_cast<uint64_t>(integral);
    } else if (fraction == 0 && integral >= -two_to_63 && integral < 0) {
        type_ = type_negative;
        payload_.negative_value = static_cast<int64_t>(integral);
    } else {
        type_ = type_floating;
        payload_.floating_value = x;
    }
}

JSONValue::JSONValue(const char* s) : JSONValue(std::string(s)) {}

JSONValue::JSONValue(const std::string& s) : type_(type_string)
{
    payload_.string_value = new std::string(s);
}

JSONValue::JSONValue(std::string&& s) : type_(type_string)
{
    payload_.string_value = new std::string(std::move(s));
    s.clear();  // a moved-from string is only "valid but unspecified"
}

// The payload is first copied as it is, which suffices for numbers; the owning kinds then get a
// deep copy of their own in place of the shared pointer.
JSONValue::JSONValue(const JSONValue& other) : type_(other.type_), payload_(other.payload_)
{
    switch (type_) {
    case type_string: payload_.string_value = new std::string(*other.payload_.string_value); break;
    case type_object: payload_.object_value = new Object(*other.payload_.object_value); break;
    case type_array: payload_.array_value = new Array(*other.payload_.array_value); break;
    default: break;
    }
}

JSONValue::JSONValue(JSONValue&& other) noexcept : type_(other.type_), payload_(other.payload_)
{
    other.type_ = type_null;
}

JSONValue::~JSONValue()
{
    release();
}

void JSONValue::release()
{
    switch (type_) {
    case type_string: delete payload_.string_value; break;
    case type_object: delete payload_.object_value; break;
    case type_array: delete payload_.array_value; break;
    default: break;
    }
    type_ = type_null;
}

JSONValue& JSONValue::operator=(const JSONValue& other)
{
    // The copy is complete before the move assignment frees anything, so a failed allocation
    // leaves this value unchanged.
    if (this != &other)
        *this = JSONValue(other);  // copy first: `other` may live inside this tree
    return *this;
}

JSONValue& JSONValue::operator=(JSONValue&& other) noexcept
{
    if (this != &other) {
        // Detach first: `other` may be a member of the tree that release() frees.
        const Type type = other.type_;
        const Payload payload = other.payload_;
        other.type_ = type_null;
        release();
        type_ = type;
        payload_ = payload;
    }
    return *this;
}

JSONValue JSONValue::new_object()
{
    JSONValue value;
    // Allocated while the tag is still null: if new throws, the destructor finds nothing to
    // delete. new_array keeps the same order.
    value.payload_.object_value = new Object();
    value.type_ = type_object;
    return value;
}

JSONValue JSONValue::new_array(size_t n)
{
    JSONValue value;
    value.payload_.array_value = new Array(n);
    value.type_ = type_array;
    return value;
}

void JSONValue::expect(Type kind) const
{
    if (type_ != kind)
        throw WrongType(kind, type_);
}

JSONValue::Object& JSONValue::object()
{
    expect(type_object);
    return *payload_.object_value;
}

const JSONValue::Object& JSONValue::object() const
{
    expect(type_object);
    return *payload_.object_value;
}

JSONValue::Array& JSONValue::array()
{
    expect(type_array);
    return *payload_.array_value;
}

const JSONValue::Array& JSONValue::array() const
{
    expect(type_array);
    return *payload_.array_value;
}

const std::string& JSONValue::get_string() const
{
    expect(type_string);
    return *payload_.string_value;
}

bool JSONValue::get_bool() const
{
    // True and false are separate tags with no payload. type_true stands for both in the
    // exception, so a wrong kind is reported as accessed `as true`.
    if (type_ != type_true && type_ != type_false)
        throw WrongType(type_true, type_);
    return type_ == type_true;
}

const JSONValue::Array& JSONValue::get_vector() const
{
    return array();
}

JSONValue::Array::const_iterator JSONValue::arr_begin() const
{
    return array().begin();
}

JSONValue::Array::const_iterator JSONValue::arr_end() const
{
    return array().end();
}

size_t JSONValue::arr_size() const
{
    return array().size();
}

JSONValue::Object::const_iterator JSONValue::obj_begin() const
{
    return object().begin();
}

JSONValue::Object::const_iterator JSONValue::obj_end() const
{
    return object().end();
}

size_t JSONValue::obj_size() const
{
    return object().size();
}

// Gives the integer as T or throws, and never truncates: 200 passes as uint8_t but throws Overflow
// as int8_t, and -129 throws Underflow there. A floating value such as 2.5 throws WrongType, while
// 3.0 passes since it was stored as an integer.
template <typename T>
T JSONValue::checked_integer() const
{
    constexpr bool is_signed = std::is_signed<T>::value;
    constexpr unsigned width = sizeof(T);
    if (type_ == type_negative) {
        if (!is_signed || payload_.negative_value < static_cast<int64_t>(std::numeric_limits<T>::min()))
            throw Underflow(payload_.negative_value, is_signed, width);
        return static_cast<T>(payload_.negative_value);
    }
    if (type_ != type_unsigned)
        throw WrongType(type_unsigned, type_);
    if (payload_.unsigned_value > static_cast<uint64_t>(std::numeric_limits<T>::max()))
        throw Overflow(payload_.unsigned_value, is_signed, width);
    return static_cast<T>(payload_.unsigned_value);
}

uint8_t JSONValue::get_uint8() const { return checked_integer<uint8_t>(); }
uint16_t JSONValue::get_uint16() const { return checked_integer<uint16_t>(); }
uint32_t JSONValue::get_uint32() const { return checked_integer<uint32_t>(); }
uint64_t JSONValue::get_uint64() const { return checked_integer<uint64_t>(); }
int8_t JSONValue::get_int8() const { return checked_integer<int8_t>(); }
int16_t JSONValue::get_int16() const { return checked_integer<int16_t>(); }
int32_t JSONValue::get_int32() const { return checked_integer<int32_t>(); }
int64_t JSONValue::get_int64() const { return checked_integer<int64_t>(); }

double JSONValue::get_double() const
{
    // An integer is given as a double only if it survives the round trip: 5 gives 5.0, while
    // 9007199254740993 (2^53+1) would become 9007199254740992 and throws WrongType.
    switch (type_) {
    case type_floating: return payload_.floating_value;
    case type_unsigned: {
        const double x = static_cast<double>(payload_.unsigned_value);
        // 2^64-1 rounds up to 2^64, which no uint64_t holds.
        if (x < two_to_64 && static_cast<uint64_t>(x) == payload_.unsigned_value)
            return x;
        break;
    }
    case type_negative: {
        // No bound is needed here: the lowest int64_t is exactly -2^63, so rounding a negative
        // number never leaves the range.
        const double x = static_cast<double>(payload_.negative_value);
        if (static_cast<int64_t>(x) == payload_.negative_value)
            return x;
        break;
    }
    default: break;
    }
    throw WrongType(type_floating, type_);
}

// Looks up without inserting and throws OutOfRange for a missing name, where operator[] adds a
// null member under it. Both throw WrongType on a value that is no object; a null does not turn
// into one.
JSONValue& JSONValue::obj_at(const std::string& name)
{
    Object& members = object();
    const auto found = members.find(name);
    if (found == members.end())
        throw OutOfRange(name);
    return found->second;
}

JSONValue& JSONValue::operator[](const char* name)
{
    return object()[name];
}

JSONValue& JSONValue::operator[](const std::string& name)
{
    return object()[name];
}

bool JSONValue::has_member(const char* name) const
{
    return object().count(name) != 0;
}

bool JSONValue::has_member(const std::string& name) const
{
    return object().count(name) != 0;
}

// An existing member keeps its value and the bool is false, unlike an assignment through
// operator[], which replaces it.
std::pair<JSONValue::Object::iterator, bool> JSONValue::obj_insert(const std::string& name, const JSONValue& v)
{
    return object().insert(Object::value_type(name, v));
}

JSONValue& JSONValue::arr_at(size_t i)
{
    Array& elements = array();
    if (i >= elements.size())
        throw OutOfRange(i, elements.size());
    return elements[i];
}

void JSONValue::append(const JSONValue& v)
{
    array().push_back(v);
}

void JSONValue::append(JSONValue&& v)
{
    array().push_back(std::move(v));
}

bool JSONValue::operator==(const char* s) const
{
    return type_ == type_string && payload_.string_value->compare(s) == 0;
}

bool JSONValue::operator==(unsigned long v) const
{
    return type_ == type_unsigned && payload_.unsigned_value == v;
}

bool JSONValue::operator==(long v) const
{
    if (type_ == type_negative)
        return payload_.negative_value == v;
    // The bound comes before the cast: 2^64-1 cast to int64_t would be -1 and compare equal to -1.
    return type_ == type_unsigned && payload_.unsigned_value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
           static_cast<int64_t>(payload_.unsigned_value) == v;
}

// Equal tags and equal bits are enough, since each integer has one form. For two negatives
// unsigned_value reads the bits of negative_value.
bool JSONValue::same_integer(const JSONValue& other) const
{
    return type_ == other.type_ && payload_.unsigned_value == other.payload_.unsigned_value;
}

bool JSONValue::operator==(double x) const
{
    if (type_ == type_floating)
        return payload_.floating_value == x;
    // The double constructor turns x into an integer exactly when it has no fraction
    // and lies in the integer range; the sign is part of the tag.
    return is_integer() && same_integer(JSONValue(x));
}

// The kind of `other` chooses the rule, so the order of the operands matters. Where `other` is a
// string or an integer, a value of another kind throws WrongType; in the remaining cases a
// different kind gives false. Items are compared by this same operator, so a mixed pair inside two
// arrays can throw too.
bool JSONValue::operator==(const JSONValue& other) const
{
    switch (other.type_) {
    case type_string: return get_string() == *other.payload_.string_value;
    case type_unsigned:
    case type_negative:
        if (!is_integer())
            throw WrongType(type_unsigned, type_);
        return same_integer(other);
    case type_floating: return *this == other.payload_.floating_value;
    case type_object: {
        if (type_ != type_object || payload_.object_value->size() != other.payload_.object_value->size())
            return false;
        // Members are paired by position, which needs both objects to list equal names in the same
        // order. The sizes are equal by now, so `mine` cannot run past the end.
        auto mine = payload_.object_value->begin();
        for (const auto& member : *other.payload_.object_value) {
            if (mine->first != member.first || !(mine->second == member.second))
                return false;
            ++mine;
        }
        return true;
    }
    case type_array: {
        if (type_ != type_array || payload_.array_value->size() != other.payload_.array_value->size())
            return false;
        auto mine = payload_.array_value->begin();
        for (const JSONValue& element : *other.payload_.array_value) {
            if (!(*mine == element))
                return false;
            ++mine;
        }
        return true;
    }
    default: return type_ == other.type_;
    }
}

}  // namespace fab
