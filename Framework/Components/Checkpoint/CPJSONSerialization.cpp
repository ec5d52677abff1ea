/*
 * Moves a cursor through the JSON tree held in `root`: `current` is the open container and `index`
 * the place in it when it is an array. Every field goes through `member`, which puts a value in
 * with `add` on save and looks one up with `stored` on restore and check. `start` steps into a
 * container and pushes the place it left onto `stack`; `end` pops that place and compares the
 * closing call with what was open. Calls must therefore nest, and array elements must be read in
 * the order they were saved, while object members are found by name.
 */
#include "Framework/Components/Checkpoint/CPJSONSerialization.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace cp {

namespace {

using fab::JSONValue;
using SerializationException = JSONValue::SerializationException;

// How each variable type is stored, and the checked getter that reads it back.
template <typename T>
struct Member;

// The cast to `StoredAs` picks the JSONValue constructor, so the narrow integers are stored as
// plain ints. The primary template has no definition, so a type without a line below fails to
// compile.
#define CP_JSON_MEMBER(Type, StoredAs, getter)                                                   \
    template <>                                                                                  \
    struct Member<Type>                                                                          \
    {                                                                                            \
        static JSONValue save(const Type& v) { return JSONValue(static_cast<StoredAs>(v)); }     \
        static Type read(const JSONValue& stored) { return stored.getter(); }                    \
    };
CP_JSON_MEMBER(uint8_t, int, get_uint8)
CP_JSON_MEMBER(uint16_t, int, get_uint16)
CP_JSON_MEMBER(uint32_t, unsigned int, get_uint32)
CP_JSON_MEMBER(uint64_t, unsigned long, get_uint64)
CP_JSON_MEMBER(int8_t, int, get_int8)
CP_JSON_MEMBER(int16_t, int, get_int16)
CP_JSON_MEMBER(int32_t, int, get_int32)
CP_JSON_MEMBER(int64_t, long, get_int64)
CP_JSON_MEMBER(double, double, get_double)
CP_JSON_MEMBER(bool, bool, get_bool)
CP_JSON_MEMBER(std::string, const std::string&, get_string)
#undef CP_JSON_MEMBER

// Values as check messages show them: integers in decimal (8-bit ones too), booleans
// as 1 or 0, doubles as %g writes them.
template <typename T>
std::string text(const T& v)
{
    // Unary plus promotes 8-bit integers and bool to int: a uint8_t of 65 gives "65", true gives
    // "1".
    return std::to_string(+v);
}

std::string text(const double& v)
{
    // Six significant digits at most, so 32 bytes are ample; doubles that differ only beyond them,
    // such as 1 and 1.0000001, read alike in a message.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string text(const std::string& v)
{
    return v;
}

// The serialiser operations, as their messages name them.
constexpr const char* field_call = "field";
constexpr const char* start_object_call = "start_object";
constexpr const char* start_array_call = "start_array";
constexpr const char* end_object_call = "end_object";
constexpr const char* end_array_call = "end_array";

bool is_field(const char* call)
{
    return std::strcmp(call, field_call) == 0;
}

std::string quoted(const char* name)
{
    return std::string("\"") + name + "\"";
}

// With the name x, a field reads field("x", ...) and an array's end reads end_array("x").
std::string named_call(const char* call, const char* name)
{
    return std::string(call) + "(" + quoted(name) + (is_field(call) ? ", ..." : "") + ")";
}

SerializationException named_in_array(const char* call, const char* name)
{
    return SerializationException(named_call(call, name) +
                                  " current container is an array, so cannot have named members");
}

SerializationException unnamed_in_object(const char* call)
{
    return SerializationException(std::string(call) + (is_field(call) ? "(...)" : "()") +
                                  " current container is an object, so members must be named");
}

SerializationException duplicate(const char* call, const char* name)
{
    return SerializationException((is_field(call) ? "field " : "member ") + quoted(name) + " already exists");
}

// Any kind but an object reads as "array", so callers pass only the two container kinds.
const char* kind_name(JSONValue::Type kind)
{
    return kind == JSONValue::type_object ? "object" : "array";
}

// The closed item is not of the kind its closing call names.
SerializationException wrong_kind_closed(const char* call, const char* name, JSONValue::Type kind,
                                         const JSONValue& closed)
{
    std::string item;
    if (closed.get_type() == JSONValue::type_object || closed.get_type() == JSONValue::type_array)
        item = closed.get_type() == JSONValue::type_object ? "an object" : "an array";
    else
        item = std::string("of type ") + JSONValue::WrongType::type_name(closed.get_type());
    return SerializationException(named_call(call, name) + " current item is " + item + " not an " + kind_name(kind));
}

}  // namespace

// A linear scan that compares addresses, so two members with equal values are still told apart.
// The serialiser needs it only to word a reported difference.
std::string find_name(const JSONValue& object, const JSONValue* member)
{
    for (auto it = object.obj_begin(); it != object.obj_end(); ++it)
        if (&it->second == member)
            return it->first;
    return "<invalid>";
}

// `current` points into this object's own `root`, which is why the class cannot be copied.
template <Operation op>
JSONSerialization<op>::JSONSerialization(Callback* callback_)
    : root(JSONValue::new_object()), current(&root), success(false), callback(callback_)
{
}

// `success` has meaning only for a check: it starts true there and nothing sets it back to true
// after a difference.
template <Operation op>
JSONSerialization<op>::JSONSerialization(Callback* callback_, const JSONValue& value)
    : root(value), current(&root), success(op == OP_CHECK), callback(callback_)
{
}

template <Operation op>
void JSONSerialization<op>::report_message(const char* text)
{
    if (callback)
        callback->report_message(text);
}

// Virtual functions cannot be templates, so each type needs its own overload, which forwards to
// the shared `member`. A new type needs a line here, a `Member` specialisation and an overload in
// the interface.
#define CP_JSON_FIELD(Type)                                             \
    template <Operation op>                                             \
    void JSONSerialization<op>::field(const char* name, Type& v)        \
    {                                                                   \
        member(name, v);                                                \
    }
CP_JSON_FIELD(uint8_t)
CP_JSON_FIELD(uint16_t)
CP_JSON_FIELD(uint32_t)
CP_JSON_FIELD(uint64_t)
CP_JSON_FIELD(int8_t)
CP_JSON_FIELD(int16_t)
CP_JSON_FIELD(int32_t)
CP_JSON_FIELD(int64_t)
CP_JSON_FIELD(double)
CP_JSON_FIELD(bool)
CP_JSON_FIELD(std::string)
#undef CP_JSON_FIELD

template <Operation op>
bool JSONSerialization<op>::has_field(const char* name)
{
    // A save answers true for any name, as nothing is stored yet to look for. Otherwise a null
    // name, or a current item that is not an object, gives false.
    return op == OP_SAVE || (name && current->get_type() == JSONValue::type_object && current->has_member(name));
}

template <Operation op>
template <typename T>
void JSONSerialization<op>::member(const char* name, T& v)
{
    const bool in_array = current->get_type() == JSONValue::type_array;
    if constexpr (op == OP_SAVE) {
        add(field_call, name, Member<T>::save(v));
        if (in_array)
            ++index;
    } else {
        // Read before `index` moves and before `v` is touched: if the lookup or the getter throws,
        // both stay as they were.
        T value = Member<T>::read(stored(field_call, name));
        if (in_array)
            ++index;
        if constexpr (op == OP_RESTORE) {
            v = std::move(value);
        } else if (!(value == v)) {
            // A check goes on after a difference, so one pass reports them all. Without a callback
            // the flag still drops. `index` has already moved past the element here, which
            // `hierarchical_name` counts on.
            success = false;
            report_message(
                (hierarchical_name(name) + " is inconsistent: Expected " + text(value) + ", found " + text(v)).c_str());
        }
    }
}

template <Operation op>
JSONValue& JSONSerialization<op>::add(const char* call, const char* name, JSONValue value)
{
    if (current->get_type() == JSONValue::type_array) {
        if (name)
            throw named_in_array(call, name);
        current->append(std::move(value));
        // The reference stays good while the new element is open, because only the current
        // container grows and its parent is not current until `end`.
        return current->arr_at(current->arr_size() - 1);
    }
    if (!name)
        throw unnamed_in_object(call);
    auto inserted = current->obj_insert(name, value);
    if (!inserted.second)
        throw duplicate(call, name);
    return inserted.first->second;
}

template <Operation op>
JSONValue& JSONSerialization<op>::stored(const char* call, const char* name)
{
    if (current->get_type() == JSONValue::type_array)
        return current->arr_at(index);
    if (name)
        return current->obj_at(name);
    // `start` does not look at the kind of what it opens, so the current item can be a plain value
    // here; that is reported as a wrong type, not as a missing name.
    if (current->get_type() != JSONValue::type_object)
        throw JSONValue::WrongType(JSONValue::type_array, current->get_type());  // where unnamed items live
    throw unnamed_in_object(call);
}

template <Operation op>
void JSONSerialization<op>::start(const char* call, const char* name, JSONValue empty, uint64_t* count)
{
    // Opening a container uses up one place of an enclosing array: opened at index 2, it resumes
    // at 3. In an object the number is carried along but never used to find a member.
    const uint64_t resume_index = index + 1;
    JSONValue* opened;
    if constexpr (op == OP_SAVE) {
        opened = &add(call, name, std::move(empty));
    } else {
        opened = &stored(call, name);
        // `count` is written only when a stored array is opened; a save leaves the caller's
        // variable alone.
        if (count && opened->get_type() == JSONValue::type_array)
            *count = opened->arr_size();
    }
    // Pushed only after the lookup or insertion succeeded, so a start that throws leaves the
    // position unchanged.
    stack.push_back({current, resume_index});
    current = opened;
    index = 0;
}

template <Operation op>
void JSONSerialization<op>::start_object(const char* name)
{
    start(start_object_call, name, JSONValue::new_object(), nullptr);
}

template <Operation op>
void JSONSerialization<op>::start_array(const char* name, uint64_t* count)
{
    start(start_array_call, name, JSONValue::new_array(0), count);
}

template <Operation op>
void JSONSerialization<op>::end(const char* call, JSONValue::Type kind, const char* name)
{
    if (stack.empty())
        throw SerializationException(std::string(call) + "(" + (name ? quoted(name) : "") + ") without an open " +
                                     kind_name(kind));
    // Catches a reader that stops early: with 3 stored elements and `index` at 2 this throws, and
    // the array is still open. A save has nothing left over to check.
    if (op != OP_SAVE && kind == JSONValue::type_array && current->get_type() == JSONValue::type_array &&
        index != current->arr_size())
        throw SerializationException(named_call(call, name ? name : "") +
                                     " called before all elements were consumed. " + std::to_string(index) +
                                     "items consumed but array has " + std::to_string(current->arr_size()) +
                                     " elements");
    JSONValue* closed = current;
    current = stack.back().container;
    index = stack.back().resume_index;
    stack.pop_back();
    // Items of an array have no name to compare, so closing one ends here.
    if (current->get_type() != JSONValue::type_object) {
        if (name)
            throw named_in_array(call, name);
        return;
    }
    if (!name)
        throw unnamed_in_object(call);
    if (closed->get_type() != kind)
        throw wrong_kind_closed(call, name, kind, *closed);
    // Compares addresses, not contents: the name must lead to the very container just closed, so
    // an equal one under another name does not pass.
    if (&current->obj_at(name) != closed)
        throw SerializationException(named_call(call, name) + " does not match current " + kind_name(kind));
}

template <Operation op>
void JSONSerialization<op>::end_object(const char* name)
{
    end(end_object_call, JSONValue::type_object, name);
}

template <Operation op>
void JSONSerialization<op>::end_array(const char* name)
{
    end(end_array_call, JSONValue::type_array, name);
}

// For the member pc of the third object in the array regs, the levels are the root and regs, the
// latter with resume index 3, which gives regs[2].pc. For a plain element `index` must already be
// past it, as `member` leaves it.
template <Operation op>
std::string JSONSerialization<op>::hierarchical_name(const char* name) const
{
    std::string path;
    // Each level names the next container inward: by member name in an object, by
    // position (one below the level's resume index) in an array.
    for (size_t i = 0; i < stack.size(); ++i) {
        const JSONValue& container = *stack[i].container;
        const JSONValue* next = i + 1 < stack.size() ? stack[i + 1].container : current;
        if (container.get_type() == JSONValue::type_object)
            path += (path.empty() ? "" : ".") + find_name(container, next);
        else
            path += "[" + std::to_string(stack[i].resume_index - 1) + "]";
    }
    if (current->get_type() == JSONValue::type_array)
        path += "[" + std::to_string(index - 1) + "]";
    if (name)
        path += (path.empty() ? "" : ".") + std::string(name);
    return path;
}

// The template bodies are visible only in this source, and the header declares these
// instantiations extern; another operation needs a line in both places.
template class JSONSerialization<OP_SAVE>;
template class JSONSerialization<OP_RESTORE>;
template class JSONSerialization<OP_CHECK>;

}  // namespace cp
