#pragma once

// The serialiser of checkpoint state onto a tree of JSON values. One sequence of calls
// from a checkpointable object builds the tree (save), stores the tree's values into
// the object's variables (restore), or compares them with the variables and reports
// each difference (check). Inside an object every member is named; inside an array
// elements are unnamed and taken in order.
//
// Failures throw fab::JSONValue::SerializationException (or one of the JSON value errors
// derived from it); check reports differences through the callback and its success flag
// instead.

#include <cstdint>
#include <string>
#include <vector>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"

namespace cp {

enum Operation
{
    OP_SAVE = 0,
    OP_RESTORE = 1,
    OP_CHECK = 2
};

// The name under which `member` itself (not an equal value) is stored in `object`, or
// "<invalid>" when it is not one of its members.
std::string find_name(const fab::JSONValue& object, const fab::JSONValue* member);

template <Operation op>
class JSONSerialization : public SerializationInterface
{
public:
    // Over a new empty object.
    explicit JSONSerialization(Callback* callback);
    // Over a copy of `value`; a check starts successful.
    JSONSerialization(Callback* callback, const fab::JSONValue& value);
    JSONSerialization(const JSONSerialization&) = delete;
    JSONSerialization& operator=(const JSONSerialization&) = delete;

    const fab::JSONValue& get_value() const { return root; }
    // Check only: false once a difference was reported.
    bool get_success() const { return success; }

    void report_message(const char* text) override;
    void field(const char* name, uint8_t& v) override;
    void field(const char* name, uint16_t& v) override;
    void field(const char* name, uint32_t& v) override;
    void field(const char* name, uint64_t& v) override;
    void field(const char* name, int8_t& v) override;
    void field(const char* name, int16_t& v) override;
    void field(const char* name, int32_t& v) override;
    void field(const char* name, int64_t& v) override;
    void field(const char* name, double& v) override;
    void field(const char* name, bool& v) override;
    void field(const char* name, std::string& v) override;
    bool has_field(const char* name) override;
    void start_object(const char* name) override;
    void end_object(const char* name) override;
    void start_array(const char* name, uint64_t* count) override;
    void end_array(const char* name) override;
    bool serializing() const override { return op != OP_RESTORE; }

private:
    struct Level
    {
        fab::JSONValue* container;
        uint64_t resume_index;  // the index once this level is current again
    };

    template <typename T>
    void member(const char* name, T& v);
    // Save: adds `value` under `name` (or as the next element) and returns it.
    fab::JSONValue& add(const char* call, const char* name, fab::JSONValue value);
    // Restore and check: the stored value that `name` (or the next element) refers to.
    fab::JSONValue& stored(const char* call, const char* name);
    void start(const char* call, const char* name, fab::JSONValue empty, uint64_t* count);
    void end(const char* call, fab::JSONValue::Type kind, const char* name);
    // Where the member `name` of the current container sits, for check messages.
    std::string hierarchical_name(const char* name) const;

    fab::JSONValue root;
    std::vector<Level> stack;
    fab::JSONValue* current;
    // In an array: elements appended so far (save), or the position of the next element
    // to read (restore, check).
    uint64_t index = 0;
    bool success;
    Callback* callback;
};

extern template class JSONSerialization<OP_SAVE>;
extern template class JSONSerialization<OP_RESTORE>;
extern template class JSONSerialization<OP_CHECK>;

}  // namespace cp
