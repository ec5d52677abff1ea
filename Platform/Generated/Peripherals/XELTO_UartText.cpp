// The transmit text path (line buffer, trace, shut-down tests) and the in-band commands
// that software sends as a line ended by DC4.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "Framework/Base/Streams/StandardStreams.h"
#include "Framework/Base/Host/HostServices.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Components/Trace/TraceEventStream.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "Quenta/Instance/QuentaInstance.h"

namespace IoT_Halvane_2400_NMS {

namespace {

constexpr uint8_t Tab = 0x09;
constexpr uint8_t EndOfTransmission = 0x04;
constexpr uint8_t DeviceControl4 = 0x14;

constexpr uint32_t ToInfo = 1u << 0;
constexpr uint32_t ToStdout = 1u << 1;
constexpr uint32_t ToStderr = 1u << 2;
constexpr uint32_t ToSerial = 1u << 3;

bool printable(uint8_t c)
{
    return c == Tab || c >= 0x20;
}

bool startsWith(const std::string& text, const char* word)
{
    return text.compare(0, std::strlen(word), word) == 0;
}

// The help text, one printDc4 call per entry.
const char* const Dc4Help[] = {
    "Available DC4 commands: (\\024 is the DC4 character)\n",
    "time:TAG\\024    Benchmark utility: Print wall-clock (host) time, instructions and MIPS since the last time "
    "command was executed.\n",
    "halt:TAG\\024    Halt simulation. (Can be used to have breakpoints in shell-scripts. (Will terminate the "
    "simulation if no debugger is attached!))\n",
    "print:TAG\\024   Print TAG. Useful to mark spots in the log, to monitor progress in the log or to transport "
    "specific in-simulation information to the outside world without needing to capture all model output.\n",
    "dumpregs:[PATTERN][:[d][i]]\\024    Dump all register values which match PATTERN. PATTERN does a substring "
    "search and wildcard match (supporting ? and *) on INSTANCE_PATH/COMPONENT:RES:RESOURCE_NAME (use =PATTERN to "
    "prevent the substring search). Appending :d switches the format from hex to dec. Appending :i additionally "
    "prints incremental values and rates. Format: ABSOLUTE_VALUE (AVG_RATE_SINCE_START) (+INCREMENT, "
    "RATE_FOR_INCREMENT). Useful for counters.\n",
    "listinsts:[PATTERN]\\024   List all instances in the system (matching PATTERN on the whole line if "
    "specified).\n",
    "output:MODE\\024 Print output of DC4 commands via INFO messages (1), to stdout (2), to stderr (4), to the serial "
    "terminal (8), or any combination of these. Default 9.\n",
    "print:STR\\024   Print string STR. A newline is automatically appended.\n",
    "help\\024        Print this help message.\n",
    "(TAG is just a user-defined string which helps to match the INFO log entries to the corresponding time/halt "
    "command. It has no other semantics.)\n",
    "(All unknown commands are silently ignored.)\n\n",
    "Example: Benchmark uncompressing Linux kernel sources:\n",
    "echo -e \"time:start\\024\"; tar xf linux-4.9.tar.xz; echo -e \"time:tar_xf\\024\"\n",
    "Example: Breakpoint in shell-script: (if no debugger is attached this will terminate the simulation)\n",
    "echo -e \"halt:boot_complete\\024\"\n",
    "Example: Print all increments of all instruction count registers and their rate:\n",
    "echo -e \"dumpregs:icount:di\\024\"\n",
    "Example: Print all registers of all DIVizIzoruz components and their increments/rates since the last "
    "dumpregs:\n",
    "echo -e \"dumpregs:DIVizIzoruz:di\\024\"\n",
};

// One element of a wildcard pattern.
struct WildcardToken
{
    enum Kind : uint8_t
    {
        Literal,
        AnyOne,
        AnyRun
    } kind;
    char literal;
};

// False for a pattern ending in a lone backslash, which matches nothing.
bool tokenize(const std::string& pattern, std::vector<WildcardToken>& tokens)
{
    for (std::size_t i = 0; i < pattern.size() && pattern[i] != '\0'; ++i) {
        const char c = pattern[i];
        if (c == '\\') {
            if (i + 1 >= pattern.size() || pattern[i + 1] == '\0')
                return false;
            tokens.push_back({WildcardToken::Literal, pattern[++i]});
        } else if (c == '*') {
            tokens.push_back({WildcardToken::AnyRun, 0});
        } else {
            tokens.push_back({c == '?' ? WildcardToken::AnyOne : WildcardToken::Literal, c});
        }
    }
    return true;
}

std::string textUpToNul(const std::string& text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string::npos ? text : text.substr(0, nul);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Text path

void Component__XELTO_Uart::character_out_event(uint8_t c, bool fifo_overflow)
{
    characterOut.fireEvent(ticks, c, fifo_overflow);
    if (printable(c)) {
        // Software that never ends a line cannot grow the buffer beyond its limit.
        if (line_buffer.size() < LineBufferLimit)
            line_buffer.push_back(char(c));
        return;
    }
    if (line_buffer.empty())
        return;
    if (traceToggleActive)
        traceToggle.processLine(line_buffer);
    if (line_buffer.size() > LineTraceLimit) {
        line_buffer.resize(LineTraceLimit);
        line_buffer += "...";
    }
    lineBufferedOut.fireEvent(ticks, line_buffer.c_str());
    if (enable_dc4 && c == DeviceControl4) {
        // The command may write to the line itself, so it runs on a copy.
        const std::string command = line_buffer;
        line_buffer.clear();
        executeDc4Command(command);
        return;
    }
    line_buffer.clear();
}

void Component__XELTO_Uart::shutdownTest(uint8_t c)
{
    const auto stop = [this] {
        writeOutFile(nullptr, 0, true);
        if (halt)
            simHalt();
        else
            simShutdown();
    };
    if (shutdown_on_eot && c == EndOfTransmission)
        stop();
    if (shutdown_tag.empty())
        return;
    if (shutdown_tag != matchedTag) {
        // A tag changed while running starts matching afresh.
        matchedTag = shutdown_tag;
        tag_index = 0;
    }
    if (tag_index >= shutdown_tag.size()) {
        tag_index = 0;
        return;
    }
    if (char(c) != shutdown_tag[tag_index]) {
        tag_index = 0;
        return;
    }
    if (++tag_index == shutdown_tag.size())
        stop();
}

void Component__XELTO_Uart::resetTextState()
{
    tag_index = 0;
    matchedTag = shutdown_tag;
    timeBase = getTime();
    instructionBase = 0;
    startTime = getTime();
    lastRegisterValues.clear();
}

// ---------------------------------------------------------------------------------------
// In-band commands

double Component__XELTO_Uart::getTime()
{
    uint64_t microseconds = 0;
    fab::GetWallTime(&microseconds);
    return double(microseconds) / 1000000.0;
}

void Component__XELTO_Uart::printDc4(const std::string& text)
{
    if (dc4OutputMode & ToInfo)
        message(text, 1);
    // The guest's text onto the streams the user chose for it: an output, not a message.
    if (dc4OutputMode & ToStdout)
        fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, text.data(), text.size(), true, this);
    if (dc4OutputMode & ToStderr)
        fab::writeStandard(STDERR_FILENO, fab::StandardText::Output, text.data(), text.size(), true, this);
    if ((dc4OutputMode & ToSerial) && !serial_out.dataTransmit.empty()) {
        for (const char c : text) {
            if (c == '\n')
                serial_out.dataTransmit(uint16_t('\r'));
            serial_out.dataTransmit(uint16_t(uint8_t(c)));
        }
    }
}

void Component__XELTO_Uart::executeDc4Command(const std::string& text)
{
    printDc4("\n");
    if (startsWith(text, "time:")) {
        const double now = getTime();
        const double elapsed = now - timeBase;
        timeBase = now;
        unsigned cores = 0;
        const uint64_t total = fab::GetTotalInstructionCountOfAllCoresInTheSystem(quentaInstance.get(), &cores);
        const uint64_t delta = total - instructionBase;
        instructionBase = total;
        printDc4(pl::fmt("%s: elapsed time %.6f s (%.1f min, instrs=%10llu, MIPS=%6.3f, numCores=%u)\n",
                         text.c_str(), elapsed, elapsed / 60, static_cast<unsigned long long>(delta),
                         double(delta) / elapsed / 1000000, cores));
    } else if (startsWith(text, "halt:")) {
        printDc4(pl::fmt("%s:\tsimulation halted\n", text.c_str()));
        simHalt();
    } else if (text == "help") {
        for (const char* line : Dc4Help)
            printDc4(line);
    } else if (startsWith(text, "listinsts:")) {
        listInstances(text.substr(std::strlen("listinsts:")));
    } else if (startsWith(text, "output:")) {
        dc4OutputMode = uint32_t(std::strtoul(text.c_str() + std::strlen("output:"), nullptr, 0));
    } else if (startsWith(text, "print:")) {
        printDc4(text.substr(std::strlen("print:")) + "\n");
    } else if (startsWith(text, "dumpregs:")) {
        if (dumpregsEnabled)
            dumpRegisters(text.substr(std::strlen("dumpregs:")));
        else
            printDc4("dumpregs: disabled (set KV_UART_DC4_DUMPREGS=1)\n");
    }
}

namespace {

struct InstanceLine
{
    uint64_t id;
    std::string name;
    std::string componentName;
    bool executesSoftware;
};

std::vector<InstanceLine> instancesOf(quenta::r0main::QuentaCppAdapter& adapter)
{
    std::vector<quenta::r0main::InstanceInfo> list;
    adapter.instanceRegistry_getList(list, "", false);
    std::vector<InstanceLine> lines;
    for (const quenta::r0main::InstanceInfo& info : list) {
        std::map<std::string, quenta::r0main::QuentaValue> properties;
        adapter.instance_getProperties(info.instId, properties);
        const auto software = properties.find("executesSoftware");
        const auto component = properties.find("componentName");
        lines.push_back({info.instId, info.instName,
                         component == properties.end() ? std::string("?") : component->second.getAsString(),
                         software != properties.end() && fab::quentaValueIsTrue(software->second)});
    }
    return lines;
}

}  // namespace

void Component__XELTO_Uart::listInstances(const std::string& pattern)
{
    unsigned listed = 0;
    if (quentaInstance) {
        for (const InstanceLine& instance : instancesOf(quentaInstance->getNonThrowingAdapter())) {
            const std::string line =
                pl::fmt("inst %3d %s %-25s %s\n", int(instance.id), instance.executesSoftware ? "core" : "    ",
                        instance.componentName.c_str(), instance.name.c_str());
            if (!matchesSubstrOrWildcard(pattern, line))
                continue;
            printDc4(line);
            ++listed;
        }
    }
    printDc4(pl::fmt("(%u instances)\n", listed));
}

void Component__XELTO_Uart::dumpRegisters(const std::string& argument)
{
    const std::size_t colon = argument.find(':');
    const std::string pattern = argument.substr(0, colon);
    bool decimal = false;
    bool incremental = false;
    if (colon != std::string::npos) {
        for (const char flag : argument.substr(colon + 1)) {
            if (flag == 'd')
                decimal = true;
            else if (flag == 'i')
                incremental = true;
            else
                printDc4(pl::fmt("error: dumpregs: invalid flag '%c'\n", flag));
        }
    }
    const double now = getTime();
    const double since = now - startTime;
    unsigned printed = 0;
    if (quentaInstance) {
        quenta::r0main::QuentaCppAdapter& adapter = quentaInstance->getNonThrowingAdapter();
        for (const InstanceLine& instance : instancesOf(adapter)) {
            std::vector<quenta::r0main::ResourceGroupInfo> groups;
            adapter.resource_getListOfResourceGroups(instance.id, groups);
            for (const quenta::r0main::ResourceGroupInfo& group : groups) {
                std::vector<quenta::r0main::ResourceInfo> resources;
                if (adapter.resource_getList(instance.id, group.name, resources) != quenta::r0main::E_ok)
                    continue;
                for (const quenta::r0main::ResourceInfo& resource : resources) {
                    const std::string fullName = instance.name + "/" + instance.componentName + ":RES:" +
                                                 group.name + "/" + resource.name;
                    if (!matchesSubstrOrWildcard(pattern, fullName))
                        continue;
                    quenta::r0main::ResourceReadResult result;
                    const quenta::r0main::QuentaErrorCode failed =
                        adapter.resource_read(instance.id, {resource.rscId}, result);
                    // The read's own failure, else that of the resource (pairs of id and code).
                    const quenta::r0main::QuentaErrorCode error =
                        failed || result.error.size() < 2 ? failed
                                                          : static_cast<quenta::r0main::QuentaErrorCode>(result.error[1]);
                    ++printed;
                    if (error) {
                        printDc4(pl::fmt("%s=(read error: %s)\n", fullName.c_str(),
                                         quenta::r0main::quentaErrorCodeCStr(error)));
                        continue;
                    }
                    if (result.data.empty()) {
                        if (!result.strings.empty())
                            printDc4(pl::fmt("%s=\"%s\"\n", fullName.c_str(), result.strings.front().c_str()));
                        else
                            printDc4(pl::fmt("%s=(no data)\n", fullName.c_str()));
                        continue;
                    }
                    const uint64_t value = result.data.front();
                    if (resource.type == "numericFp") {
                        double shown = 0;
                        if (resource.bitWidth == 32) {
                            float single = 0;
                            const uint32_t low = uint32_t(value);
                            std::memcpy(&single, &low, sizeof single);
                            shown = single;
                        } else {
                            std::memcpy(&shown, &value, sizeof shown);
                        }
                        printDc4(pl::fmt("%s=%g\n", fullName.c_str(), shown));
                        continue;
                    }
                    std::string increment;
                    if (incremental) {
                        const auto last = lastRegisterValues.find(fullName);
                        const double dt = last == lastRegisterValues.end() ? since : now - last->second.time;
                        const uint64_t added = last == lastRegisterValues.end() ? value : value - last->second.value;
                        lastRegisterValues[fullName] = {value, now};
                        increment = pl::fmt(" (%.3f/s) (+%llu, %.3f/s)", double(value) / since,
                                            static_cast<unsigned long long>(added), double(added) / dt);
                    }
                    const int digits = int(std::min<uint64_t>((resource.bitWidth + 3) / 4, 16));
                    if (decimal)
                        printDc4(pl::fmt("%s=%llu%s\n", fullName.c_str(), static_cast<unsigned long long>(value),
                                         increment.c_str()));
                    else
                        printDc4(pl::fmt("%s=0x%0*llx%s\n", fullName.c_str(), digits,
                                         static_cast<unsigned long long>(value), increment.c_str()));
                }
            }
        }
    }
    printDc4(pl::fmt("(%u regs total)\n", printed));
}

bool Component__XELTO_Uart::matchesSubstrOrWildcard(const std::string& pattern, const std::string& text)
{
    const std::string wanted = textUpToNul(pattern);
    if (wanted.empty())
        return true;
    if (wanted[0] == '=')
        return matchesWildcard(wanted.substr(1), text);
    return text.find(wanted) != std::string::npos || matchesWildcard(wanted, text);
}

bool Component__XELTO_Uart::matchesWildcard(const std::string& pattern, const std::string& text)
{
    std::vector<WildcardToken> tokens;
    if (!tokenize(pattern, tokens))
        return false;
    const std::string subject = textUpToNul(text);
    // Greedy matching that backs up only to the last "*": a run the later tokens cannot
    // follow from one position they cannot follow from an earlier one either, so each
    // text position is tried at most once per star, bounded by pattern times text.
    std::size_t t = 0, p = 0;
    std::size_t starToken = std::string::npos, starText = 0;
    while (t < subject.size()) {
        if (p < tokens.size() && tokens[p].kind == WildcardToken::AnyRun) {
            starToken = p++;
            starText = t;
        } else if (p < tokens.size() &&
                   (tokens[p].kind == WildcardToken::AnyOne || tokens[p].literal == subject[t])) {
            ++p;
            ++t;
        } else if (starToken != std::string::npos) {
            p = starToken + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < tokens.size() && tokens[p].kind == WildcardToken::AnyRun)
        ++p;
    return p == tokens.size();
}

}  // namespace IoT_Halvane_2400_NMS
