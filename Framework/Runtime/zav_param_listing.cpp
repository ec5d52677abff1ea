// The parameter listing of --list-params and --dump-params.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Framework/Base/Streams/EndOfRun.h"
#include "Framework/Base/Files/FileReplacement.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Base/Json/JSONWriter.h"
#include "Framework/Components/Core/ParameterDescription.h"
#include "Framework/Components/Core/SecretParameters.h"
#include "Framework/Debug/VESKRecords.h"
#include "Framework/Runtime/zav_cmdline.h"
#include "Framework/Engine/SimulationEngine.h"
#include "Framework/Runtime/zav_simconfig.h"

namespace zav {
namespace {

// Starts with '#' as the heading lines do, and carries its own newline, so it is written as it
// stands above and below the rows.
const char* const ListingRule = "#------------------------------------------------------------------------------\n";
// Continued description lines start under the first line's description.
const std::string DescriptionContinuation = std::string(52, ' ') + "  #  " + std::string(37, ' ') + " : ";

// A type outside the known ones yields "(error)" instead of stopping the listing, so one odd
// record does not hide the other parameters.
const char* typeName(uint32_t dataType)
{
    switch (dataType) {
    case vadedi::VESK_PARAM_INVALID: return "(invalid)";
    case vadedi::VESK_PARAM_STRING: return "string";
    case vadedi::VESK_PARAM_BOOL: return "bool";
    case vadedi::VESK_PARAM_INT: return "int";
    default: return "(error)";
    }
}

std::string hexText(uint64_t value)
{
    // Room enough for any value: "0x", at most 16 digits and the terminating NUL take 19 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

std::string defaultValueText(const vadedi::VESKParameterInfo_t& info)
{
    // An int default arrives signed and is shown as its 64-bit pattern: 16 gives 0x10 and -1 gives
    // 0xffffffffffffffff. Types other than bool and int fall back to the record's text default.
    switch (info.dataType) {
    case vadedi::VESK_PARAM_BOOL: return info.defaultValue != 0 ? "1" : "0";
    case vadedi::VESK_PARAM_INT: return hexText(static_cast<uint64_t>(info.defaultValue));
    default: return info.defaultString;
    }
}

std::string continuedDescription(const char* description)
{
    std::string text;
    for (const char* c = description; *c != '\0'; ++c) {
        text += *c;
        // The newline is copied before the padding, so the text after it lands in the description
        // column. A description ending in a newline therefore leaves a last line holding only the
        // padding and, for an int, its range.
        if (*c == '\n')
            text += DescriptionContinuation;
    }
    return text;
}

// The header's last column, for the parameters that have a range.
std::string rangeText(const vadedi::VESKParameterInfo_t& info)
{
    return info.dataType == vadedi::VESK_PARAM_INT ? " : " + fab::VESKParameterInfo_rangeText(info) : "";
}

// Whether the parameter `name` belongs to one of `instances` (all when there are none).
bool ofInstances(const std::string& name, const std::vector<std::string>& instances)
{
    if (instances.empty())
        return true;
    // The dot is part of the compared prefix, so "se.cpu" selects "se.cpu.x" and deeper names such
    // as "se.cpu.a.b", but not "se.cpu2.x". A name shorter than the prefix simply does not match.
    for (const std::string& instance : instances)
        if (name.compare(0, instance.size() + 1, instance + ".") == 0)
            return true;
    return false;
}

// An int's current value as the hexadecimal text of the JSON listing; the text unchanged
// (with a complaint) when it holds no number that fits in 64 signed bits.
std::string hexValueText(const std::string& value)
{
    const char* start = value.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so a value left by an earlier call would
    // otherwise pass for a range error.
    errno = 0;
    const long long number = std::strtoll(start, &end, 10);
    // end equals start when no digits were found, as with an empty text. Otherwise "256" becomes
    // 0x100 and "-1" becomes 0xffffffffffffffff.
    if (end == start || errno == ERANGE) {
        fab::writeMessage(STDERR_FILENO, "Error: Value could not be converted to hex equivalent");
        return value;
    }
    return hexText(static_cast<uint64_t>(number));
}

// One listed parameter; a secret one shows neither its value nor its default.
struct Row
{
    // Points into the vector handed to write_parameter_listing, so a row is valid only while that
    // vector lives and is not resized.
    const vadedi::VESKParameterInfo_t* info;
    std::string value;
    bool secret;

    // The value as the table shows it, and as the JSON listing does (an int in hexadecimal).
    std::string shownValue() const { return secret ? fab::HiddenValue : value; }
    std::string jsonValue() const
    {
        // Secrecy is tested first, so a hidden int never reaches hexValueText, which would
        // complain about the placeholder text.
        return !secret && info->dataType == vadedi::VESK_PARAM_INT ? hexValueText(value) : shownValue();
    }
    std::string shownDefault() const { return secret ? fab::HiddenValue : defaultValueText(*info); }
};

// Rows come out sorted by parameter name, the order of the map's keys. The stream is left-aligned
// from here on, also after the return.
void printTable(std::ostream& out, const std::map<std::string, Row>& byName)
{
    out << "# Parameters:\n"
        << "# instance.parameter=value       #(type, mode) default = 'def value' : description : [min..max]\n"
        << ListingRule;
    out << std::left;
    for (const auto& entry : byName) {
        const Row& row = entry.second;
        const vadedi::VESKParameterInfo_t& info = *row.info;
        // Name and value are joined first because setw pads only the next item written. The
        // description starts at column 97 (52+5+6+2+9+12+8+3), the width of
        // DescriptionContinuation; these are minimum widths, so a longer name or default pushes
        // its own row to the right.
        out << std::setw(52) << (entry.first + "=" + row.shownValue()) << "  # ("
            << std::setw(6) << typeName(info.dataType) << ", " << std::setw(9)
            << (info.isRunTime ? "run-time" : "init-time") << ") default = " << std::setw(8)
            << ("'" + row.shownDefault() + "'") << " : " << continuedDescription(info.description) << rangeText(info) << "\n";
    }
    out << ListingRule;
}

void printJson(std::ostream& out, const std::map<std::string, Row>& byName)
{
    fab::JSONValue list = fab::JSONValue::new_array(0);
    for (const auto& entry : byName) {
        const Row& row = entry.second;
        const vadedi::VESKParameterInfo_t& info = *row.info;
        fab::JSONValue parameter = fab::JSONValue::new_object();
        parameter["parameter_name"] = entry.first;
        parameter["description"] = info.description;
        parameter["data_type"] = typeName(info.dataType);
        parameter["mode"] = info.isRunTime ? "run-time " : "init-time";
        // Ints are hexadecimal here for both value and default, while the table prints the current
        // value as it was passed in.
        parameter["value"] = row.jsonValue();
        parameter["default_value"] = row.shownDefault();
        list.append(std::move(parameter));
    }
    fab::JSONValue document = fab::JSONValue::new_object();
    // Inserted only once it is filled, so the document holds every row; with no rows the key is
    // still written.
    document.obj_insert("parameter_list", list);
    fab::JSONStreamWriter(true, true).write(out, document);
}

}  // namespace

void write_parameter_listing(std::ostream& out, bool json, const std::vector<vadedi::VESKParameterInfo_t>& infos,
                             std::map<std::string, std::string> currentValues, const std::set<std::string>& secrets)
{
    // Keyed by name, so the output is sorted and, if a name occurs twice, the first description is
    // kept.
    std::map<std::string, Row> byName;
    for (const vadedi::VESKParameterInfo_t& info : infos) {
        // Parameters whose names begin with the ten letters TRANSLATOR are left out of both
        // formats. Looking up a missing current value adds an empty one, which is why the map is
        // taken by value: the caller's copy stays as it was.
        if (std::string(info.name).compare(0, 10, "TRANSLATOR") != 0)
            byName.emplace(info.name, Row{&info, currentValues[info.name], secrets.count(info.name) != 0});
    }
    if (json)
        printJson(out, byName);
    else
        printTable(out, byName);
}

bool dump_parameter_list(const std::string& file)
{
    // The whole listing is built in memory before the file is touched, so when
    // print_all_parameters ends the process, an existing file keeps its content.
    std::ostringstream listing;
    print_all_parameters(listing, true);
    char folder[PATH_MAX];
    // The full path serves the messages only; the file is opened by the name given. If the working
    // folder cannot be determined, the messages show that bare name.
    const std::string path = ::getcwd(folder, sizeof folder) ? std::string(folder) + "/" + file : file;
    // The listing's name is the program's default: a link planted under it is replaced.
    if (fab::replaceFile(file, listing.str(), 0644, fab::LinkAtName::Replace)) {
        fab::writeMessage(STDOUT_FILENO, "Parameter list written to " + path + "\n");
        return true;
    }
    // A FIFO whose reader never came is given up at the ask: the run ends by its signal.
    if (errno == EPIPE && fab::endOfRunAsked()) {
        // Reached only when both hold: the write failed with EPIPE and the end of the run was
        // asked for. An EPIPE without that request is reported as a failure below.
        fab::printMessage(STDERR_FILENO, "--dump-params: the listing was not written to %s: the run was asked to end\n",
                          path.c_str());
        return true;
    }
    fab::printMessage(STDERR_FILENO, "--dump-params: cannot write %s: %s\n", path.c_str(),
                      fab::errorText(errno).c_str());
    return false;
}

void print_all_parameters(std::ostream& out, bool json, const std::vector<std::string>& instances)
{
    SimulationEngine* engine = getSimulationEngine();
    // Done before descriptions and values are fetched; on failure the process exits with 1 and
    // nothing has been written to the stream.
    if (!engine->setDeferredParameters())
        std::exit(1);
    std::vector<vadedi::VESKParameterInfo_t> infos = zav_get_vesk_parameter_infos();
    // The filter has to run before the listing is written, since the rows point into this vector.
    // The current values need no filtering: they are looked up by the names that remain, and extra
    // entries are ignored.
    infos.erase(std::remove_if(infos.begin(), infos.end(),
                               [&](const vadedi::VESKParameterInfo_t& info) { return !ofInstances(info.name, instances); }),
                infos.end());
    write_parameter_listing(out, json, infos, zav_get_parameter_list(), engine->getSecretParameterNames());
}

}  // namespace zav
