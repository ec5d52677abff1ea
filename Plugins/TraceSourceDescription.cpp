#include "Plugins/TraceSourceDescription.h"

#include "Framework/Base/Text/PlStringManip.h"

namespace {

constexpr char DisplayWord[] = "DISPLAY ";
constexpr char PrimaryKeyWord[] = "PRIMARY KEY ";
constexpr char TagsWord[] = "TAGS ";

// The rest of `line` after the directive `word`, trimmed; false when the line is no such
// directive.
template <std::size_t N>
bool directiveValue(const std::string& line, const char (&word)[N], std::string& value)
{
    if (line.compare(0, N - 1, word) != 0)
        return false;
    value = line.substr(N - 1);
    pl::chomp(value);
    return true;
}

}  // namespace

TraceSourceDescription::TraceSourceDescription(const char* text)
{
    const std::string all = text;
    std::string displayText;
    unsigned displays = 0, primaryKeys = 0;
    bool inDisplay = false;
    for (std::size_t start = 0;;) {
        const std::size_t end = all.find('\n', start);
        const std::string line = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string value;
        if (directiveValue(line, DisplayWord, value)) {
            displayText = value;
            ++displays;
            inDisplay = true;
        } else if (directiveValue(line, PrimaryKeyWord, value)) {
            primaryKey = value;
            ++primaryKeys;
            inDisplay = false;
        } else if (directiveValue(line, TagsWord, value)) {
            for (std::size_t from = 0; from <= value.size();) {
                const std::size_t space = value.find(' ', from);
                const std::string tag = value.substr(from, space == std::string::npos ? std::string::npos : space - from);
                if (!tag.empty())
                    tags.insert(tag);
                from = space == std::string::npos ? value.size() + 1 : space + 1;
            }
            inDisplay = false;
        } else if (inDisplay) {
            if (line.empty())
                inDisplay = false;
            else
                displayText += "\n" + line;
        } else {
            description += (description.empty() ? "" : "\n") + line;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    const std::size_t first = displayText.find_first_not_of(" \t\n\v\f\r");
    if (first != std::string::npos)
        display = displayText.substr(first);
    if (displays > 1 || primaryKeys > 1)
        error = "Found more than one DISPLAY (" + std::to_string(displays) + ") and/or PRIMARY KEY (" +
                std::to_string(primaryKeys) + ") fields.";
}
