#pragma once

// How an object describes its checkpoint state, member by member: the same sequence of
// calls saves, restores or checks it, depending on the serialiser it is given.

#include <cstdint>
#include <string>

namespace cp {

class SerializationInterface
{
public:
    // Where a serialiser reports mismatches, missing members and conversion problems.
    class Callback
    {
    public:
        virtual void report_message(const char* text) = 0;
        virtual ~Callback() {}
    };

    // Passes a message to the serialiser's callback.
    virtual void report_message(const char* text) = 0;
    // One named member of an object, or an unnamed (null) element of an array: taken from
    // `v` when saving or checking, stored into it when restoring.
    virtual void field(const char* name, uint8_t& v) = 0;
    virtual void field(const char* name, uint16_t& v) = 0;
    virtual void field(const char* name, uint32_t& v) = 0;
    virtual void field(const char* name, uint64_t& v) = 0;
    virtual void field(const char* name, int8_t& v) = 0;
    virtual void field(const char* name, int16_t& v) = 0;
    virtual void field(const char* name, int32_t& v) = 0;
    virtual void field(const char* name, int64_t& v) = 0;
    virtual void field(const char* name, double& v) = 0;
    virtual void field(const char* name, bool& v) = 0;
    virtual void field(const char* name, std::string& v) = 0;
    // Whether the current object holds the member `name`: on restore and check, false for
    // a record written before that member was kept, which the object then does without;
    // always true while saving.
    virtual bool has_field(const char* name) = 0;
    virtual void start_object(const char* name) = 0;
    virtual void end_object(const char* name) = 0;
    // On restore and check, `count` (when not null) receives the stored element count.
    virtual void start_array(const char* name, uint64_t* count) = 0;
    virtual void end_array(const char* name) = 0;
    // True while saving or checking, false while restoring.
    virtual bool serializing() const = 0;
    virtual ~SerializationInterface() {}
};

// Mix-in of objects with checkpoint state.
class Serializable
{
public:
    virtual ~Serializable() {}
    // Describes the object's state through `s` under the member name `name`.
    virtual void serializeState(const char* name, SerializationInterface* s) = 0;
};

}  // namespace cp
