#pragma once

// The description text of a trace source, split into its free text and the directives
// for message-printing consumers, each on a line of its own: "DISPLAY " and the output
// pattern (continued on the following non-empty lines), "PRIMARY KEY " and the name of
// the field that identifies repeated messages, "TAGS " and space-separated tags.

#include <optional>
#include <string>
#include <unordered_set>

class TraceSourceDescription
{
public:
    // `text` must not be null.
    explicit TraceSourceDescription(const char* text);

    // Every line that is neither a directive nor a continuation, joined with "\n".
    std::string description;
    // Absent when the text has none or only blanks.
    std::optional<std::string> display;
    // Present as soon as a "PRIMARY KEY " line occurs, even with an empty name.
    std::optional<std::string> primaryKey;
    std::unordered_set<std::string> tags;
    // Empty, or the report of a repeated DISPLAY or PRIMARY KEY directive (the last wins).
    std::string error;
};
