#include "Framework/zav/InstallationVersions.h"

#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Text/StringUtils.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace {

bool isDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

bool isIdentifierCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Every character after the first `name` in `line` that `keep` accepts.
std::string charactersAfter(const std::string& line, const char* name, bool (*keep)(char))
{
    std::string kept;
    const std::size_t at = line.find(name);
    if (at == std::string::npos)
        return kept;
    for (std::size_t i = at + std::strlen(name); i < line.size(); ++i)
        if (keep(line[i]))
            kept += line[i];
    return kept;
}

// The part between the first and the last double quote; false without two of them.
bool quotedPart(const std::string& line, std::string& quoted)
{
    const std::size_t first = line.find('"');
    const std::size_t last = line.rfind('"');
    if (first == std::string::npos || first == last)
        return false;
    quoted = line.substr(first + 1, last - first - 1);
    return true;
}

// A decimal number read like strtol, held to the range of int.
int toInt(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

void store(int* target, const std::string& text)
{
    if (target)
        *target = toInt(text);
}

bool environment(const char* name, std::string& value)
{
    return fab::get_env_as_string(name, value, true);
}

// Starts the description "$<variable> = " + its value in `text`, the value also in `home`.
// false, with the description finished, when the variable is not set or names no directory.
bool describeHome(const char* variable, const char* noDirectory, std::string& text, std::string& home)
{
    text = std::string("$") + variable + " = ";
    if (!environment(variable, home)) {
        text += "<not set>";
        return false;
    }
    text += home;
    if (fab::isDirectory(home))
        return true;
    text += noDirectory;
    return false;
}

// The version part of the SystemC description, from sc_ver.h at `path`.
std::string systemCVersion(const std::string& path, int* major, int* minor)
{
    std::ifstream file(path);
    if (!file)
        return "<file " + path + " not found>";
    std::string majorText, minorText, patchText, standard, originator, line;
    while (std::getline(file, line)) {
        majorText += charactersAfter(line, "SC_VERSION_MAJOR", isDigit);
        minorText += charactersAfter(line, "SC_VERSION_MINOR", isDigit);
        patchText += charactersAfter(line, "SC_VERSION_PATCH", isDigit);
        standard += charactersAfter(line, "IEEE_1666_SYSTEMC", isDigit);
        originator += charactersAfter(line, "SC_VERSION_ORIGINATOR", isIdentifierCharacter);
    }
    // The first releases of the 2011 standard gave only the standard's date.
    if (standard >= "201101") {
        if (majorText.empty())
            majorText = "2";
        if (minorText.empty())
            minorText = "3";
        if (patchText.empty())
            patchText = "0";
    }
    const struct
    {
        const std::string& text;
        const char* macro;
    } parts[] = {{majorText, "SC_VERSION_MAJOR"}, {minorText, "SC_VERSION_MINOR"}, {patchText, "SC_VERSION_PATCH"}};
    for (const auto& part : parts)
        if (part.text.empty())
            return std::string("<") + part.macro + " not found in " + path + ">";
    store(major, majorText);
    store(minor, minorText);
    const std::string version = majorText + "." + minorText + "." + patchText;
    return originator.empty() ? version : version + " <" + originator + ">";
}

// A TLM version macro: the text between "#define <name>" and the "//" comment after it.
struct TLMMacro
{
    explicit TLMMacro(const char* macroName) : name(macroName) {}

    const char* name;
    bool found = false;
    std::string value;

    void readFrom(const std::string& line)
    {
        if (found || line.find(name) == std::string::npos)
            return;
        const std::string define = std::string("#define ") + name;
        const std::size_t at = line.find(define);
        if (at == std::string::npos)
            return;
        const std::size_t start = at + define.size();
        const std::size_t comment = line.find("//", start);
        if (comment == std::string::npos)
            return;
        value = line.substr(start, comment - start);
        cropSpace(value);
        found = true;
    }
};

}  // namespace

bool exists(const char* path)
{
    struct stat status;
    return path && stat(path, &status) == 0;
}

std::string GetSystemCVersion(int* major, int* minor)
{
    std::string text, home;
    if (!describeHome("SYSTEMC_HOME", " <directory does not exist>", text, home))
        return text;
    return text + " (Version = " + systemCVersion(home + "/include/sysc/kernel/sc_ver.h", major, minor) + ")";
}

std::string GetPVLibVersion(int* major, int* minor)
{
    std::string text, home;
    if (!describeHome("PVLIB_HOME", " (directory does not exist)", text, home))
        return text;
    std::string version, build, line, quoted;
    std::ifstream file(home + "/include/pv/PVVersion.h");
    while (file && std::getline(file, line)) {
        if (line.find("FABRION_PVMODELLIB_VER_STR") != std::string::npos) {
            if (quotedPart(line, quoted))
                version = quoted;
        } else if (major && line.find("FABRION_PVMODELLIB_MAJOR_STR") != std::string::npos) {
            if (quotedPart(line, quoted))
                store(major, quoted);
        } else if (minor && line.find("FABRION_PVMODELLIB_MINOR_STR") != std::string::npos) {
            if (quotedPart(line, quoted))
                store(minor, quoted);
        } else if (line.find("FABRION_PVMODELLIB_BUILD_STR") != std::string::npos) {
            if (quotedPart(line, quoted))
                build = quoted;
        }
    }
    return text + " (Version = " + version + (build.empty() ? "" : "." + build) + ")";
}

std::string GetTLMVersion(int* major, int* minor)
{
    struct Candidate
    {
        std::string directory;
        std::string path;
    };
    std::vector<std::string> problems;
    std::vector<Candidate> candidates;
    for (const char* variable : {"TLM_HOME", "SYSTEMC_HOME"}) {
        std::string home;
        if (!environment(variable, home)) {
            problems.push_back(std::string(variable) + " not set");
        } else if (!fab::isDirectory(home)) {
            problems.push_back("$" + std::string(variable) + "=" + home + " does not exist");
        } else {
            candidates.push_back({home, home + "/include/tlm/tlm_h/tlm_version.h"});
            candidates.push_back({home, home + "/include/tlm_core/tlm_2/tlm_version.h"});
        }
    }
    for (const Candidate& candidate : candidates) {
        std::ifstream file(candidate.path);
        if (!file) {
            problems.push_back("file " + candidate.path + " not found");
            continue;
        }
        TLMMacro macros[] = {TLMMacro("TLM_VERSION_MAJOR"), TLMMacro("TLM_VERSION_MINOR"), TLMMacro("TLM_VERSION_PATCH")};
        std::string line;
        while (!(macros[0].found && macros[1].found && macros[2].found) && std::getline(file, line))
            for (TLMMacro& macro : macros)
                macro.readFrom(line);
        if (!macros[0].found) {
            problems.push_back("TLM_VERSION_MAJOR not found in " + candidate.path);
            continue;
        }
        store(major, macros[0].value);
        store(minor, macros[1].value);
        return "$TLM_HOME = " + candidate.directory + " (Version = " + macros[0].value + "." + macros[1].value + "." +
               macros[2].value + ")";
    }
    std::string text = "$TLM_HOME = <";
    for (std::size_t i = 0; i < problems.size(); ++i)
        text += (i ? ";" : "") + problems[i];
    return text + ">";
}
