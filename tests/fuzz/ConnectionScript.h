#pragma once

// A fuzz input read as what several clients of one server do, in order: open a
// connection (plainly or with a ready-made greeting the server knows), send bytes on it,
// or close it. Each step starts with one byte: bits 0-1 name the connection, bits 6-7
// the action (0 and 3 send, 1 opens with the greeting of bits 2-5, 2 closes). A send
// takes a 16-bit little-endian length and that many bytes, cut at the input's end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace halvane_fuzz {

struct ClientStep
{
    enum Action { Send, Open, Close };
    Action action;
    unsigned connection;
    unsigned greeting;  // Open only
    std::string bytes;  // Send only
};

constexpr unsigned kScriptConnections = 4;
// Steps beyond these are left out: an execution stays short.
constexpr size_t kScriptSteps = 64;

inline std::vector<ClientStep> clientScript(const uint8_t* data, size_t size)
{
    std::vector<ClientStep> steps;
    for (size_t at = 0; at < size && steps.size() < kScriptSteps;) {
        const uint8_t head = data[at++];
        ClientStep step{ClientStep::Send, head & 3u, (head >> 2) & 15u, {}};
        const unsigned action = head >> 6;
        if (action == 1 || action == 2) {
            step.action = action == 1 ? ClientStep::Open : ClientStep::Close;
        } else {
            size_t length = at < size ? data[at++] : 0;
            length |= at < size ? size_t(data[at++]) << 8 : 0;
            if (length > size - at)
                length = size - at;
            step.bytes.assign(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
        steps.push_back(std::move(step));
    }
    return steps;
}

}  // namespace halvane_fuzz
