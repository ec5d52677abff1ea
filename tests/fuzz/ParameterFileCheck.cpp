// The parameter file of `-f`: any bytes are read into settings and faulty lines, never
// more. Entries keep the file's line order and come one per line at most; a line with
// binary data ends the reading; a setting's name is a name (not empty, no '=', no
// surrounding space). A simple line (no quote, no '#', no zero byte) has one reading,
// given here from the rules: blank, "Missing '='", "Missing lvalue", or the trimmed text
// on either side of its first '='.

#include <sstream>
#include <string>
#include <vector>

#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Engine/ParameterFile.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

std::string trimmed(std::string text)
{
    cropSpace(text);
    return text;
}

bool isSimple(const std::string& line)
{
    return line.find_first_of(std::string("\"'#\0", 4)) == std::string::npos;
}

std::string describe(const zav::ParameterFileLine& entry)
{
    if (entry.error)
        return "line " + std::to_string(entry.number) + ": " + entry.error;
    return "line " + std::to_string(entry.number) + ": '" + entry.name + "'='" + entry.value + "'";
}

// The one reading of a simple line: nothing for a blank one.
std::vector<zav::ParameterFileLine> simpleReading(const std::string& line, unsigned number)
{
    const std::string text = trimmed(line);
    if (text.empty())
        return {};
    zav::ParameterFileLine entry;
    entry.number = number;
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        entry.error = "Missing '='";
    } else {
        entry.name = trimmed(text.substr(0, equals));
        entry.value = trimmed(text.substr(equals + 1));
        if (entry.name.empty()) {
            entry.error = "Missing lvalue";
            entry.value.clear();
        }
    }
    return {entry};
}

void requireName(const zav::ParameterFileLine& entry)
{
    const std::string& name = entry.name;
    require(!name.empty() && name.find('=') == std::string::npos && trimmed(name) == name,
            "not a name: " + describe(entry));
}

}  // namespace

void checkParameterFile(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    const std::vector<zav::ParameterFileLine> read = zav::readParameterFile(in);

    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);

    size_t next = 0;  // the first entry not yet matched to its line
    for (size_t index = 0; index < lines.size(); ++index) {
        const unsigned number = static_cast<unsigned>(index + 1);
        const std::string& line = lines[index];
        std::vector<zav::ParameterFileLine> here;
        while (next < read.size() && read[next].number == number)
            here.push_back(read[next++]);
        require(here.size() <= 1, "two entries for line " + std::to_string(number));
        for (const zav::ParameterFileLine& entry : here) {
            if (!entry.error)
                requireName(entry);
            const bool binary = entry.error && std::string(entry.error) == "Binary data, not a parameter file";
            require(!binary || line.find('\0') != std::string::npos, "binary data where there is none: " + describe(entry));
            if (binary) {
                if (next != read.size())
                    require(false, "an entry after binary data: " + describe(read[next]));
                return;
            }
        }
        if (!isSimple(line))
            continue;
        const std::vector<zav::ParameterFileLine> expected = simpleReading(line, number);
        require(here.size() == expected.size(), "line " + std::to_string(number) + " read as " +
                                                    (here.empty() ? "nothing" : describe(here.front())));
        if (expected.empty())
            continue;
        const zav::ParameterFileLine& got = here.front();
        const zav::ParameterFileLine& want = expected.front();
        require((got.error == nullptr) == (want.error == nullptr) &&
                    (!got.error || std::string(got.error) == want.error) && got.name == want.name &&
                    got.value == want.value,
                "read as " + describe(got) + ", expected " + describe(want));
    }
    if (next != read.size())
        require(false, "an entry out of line order or for a line the file does not have: " + describe(read[next]));
}

}  // namespace halvane_fuzz
