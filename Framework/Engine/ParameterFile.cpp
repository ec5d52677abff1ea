#include "Framework/Engine/ParameterFile.h"

#include "Framework/Base/Text/StringUtils.h"

namespace zav {

namespace {

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// Where the comment of a line begins: its first "#" outside a pair of matching quotes.
// A quote that is never closed (as in it's) is an ordinary character.
std::size_t commentStart(const std::string& line)
{
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#')
            return i;
        if (isQuote(line[i])) {
            const std::size_t close = line.find(line[i], i + 1);
            if (close != std::string::npos)
                i = close;
        }
    }
    return std::string::npos;
}

// A value written between a pair of the same quote loses the pair; any other quote stays.
std::string unquoted(const std::string& value)
{
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::vector<ParameterFileLine> readParameterFile(std::istream& in)
{
    std::vector<ParameterFileLine> lines;
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        cropSpace(line);
        const std::size_t comment = commentStart(line);
        if (comment != std::string::npos)
            line.erase(comment);
        cropSpace(line);
        if (line.empty())
            continue;
        ParameterFileLine read;
        read.number = number;
        if (line.find('\0') != std::string::npos) {
            read.error = "Binary data, not a parameter file";
            lines.push_back(read);
            break;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            read.error = "Missing '='";
            lines.push_back(read);
            continue;
        }
        read.name = line.substr(0, equals);
        read.value = line.substr(equals + 1);
        cropSpace(read.name);
        cropSpace(read.value);
        read.value = unquoted(read.value);
        if (read.name.empty()) {
            read.error = "Missing lvalue";
            read.value.clear();
        }
        lines.push_back(read);
    }
    return lines;
}

}  // namespace zav
