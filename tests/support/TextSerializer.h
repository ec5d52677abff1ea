/*
 * Acts as an in-memory checkpoint of one string: with saving true, field() copies the caller's
 * string into text, and with saving false it copies text back. Fields of other types are ignored
 * and leave the caller's variable unchanged.
 */
#pragma once

#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/SerializationInterface.h"

namespace halvane_test {

// Keeps one string field, as a checkpoint serialiser would.
struct TextSerializer : cp::SerializationInterface
{
    bool saving = true;
    std::string name, text;
    std::vector<std::string> messages;

    void report_message(const char* message) override { messages.push_back(message); }
    void field(const char* n, std::string& v) override
    {
        // Recorded in both directions and not checked when loading, so text is handed back under
        // whatever name is asked for.
        name = n;
        if (saving)
            text = v;
        else
            v = text;
    }
    void field(const char*, uint8_t&) override {}
    void field(const char*, uint16_t&) override {}
    void field(const char*, uint32_t&) override {}
    void field(const char*, uint64_t&) override {}
    void field(const char*, int8_t&) override {}
    void field(const char*, int16_t&) override {}
    void field(const char*, int32_t&) override {}
    void field(const char*, int64_t&) override {}
    void field(const char*, double&) override {}
    void field(const char*, bool&) override {}
    // While loading, only the name last passed to the string field() counts as present.
    bool has_field(const char* n) override { return saving || n == name; }
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char*, uint64_t*) override {}
    void end_array(const char*) override {}
    bool serializing() const override { return saving; }
};

}  // namespace halvane_test
