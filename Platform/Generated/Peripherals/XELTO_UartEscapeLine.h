#pragma once

// Whether the line at the start of the UART's unfed input is an escape line, which makes
// the feed wait for a prompt, or text to feed. An input that is still coming (a FIFO, a
// pipe) may hold only the start of a line: where that start could still be an escape
// line, the answer waits for the rest; where it cannot, the text is fed as it comes.

#include <cstddef>
#include <string>

namespace IoT_Halvane_2400_NMS {

struct EscapeLine
{
    enum Kind
    {
        Text,       // fed byte for byte, its ending included
        Escape,     // consumed: the feed waits for `prompt`
        Undecided,  // more of the line must come first
    };
    Kind kind = Text;
    std::string prompt;
    std::size_t length = 0;  // of an escape line, with its ending
};

// The line at `pending[from]` on with the escape sequence `escape`; `ended`: nothing
// more will come after `pending`.
EscapeLine classifyLine(const std::string& pending, std::size_t from, const std::string& escape, bool ended);

}  // namespace IoT_Halvane_2400_NMS
