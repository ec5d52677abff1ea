// CPI files: the input's lines read as a CPI file. A load either succeeds or reports why
// it failed; CR-LF line ends read as LF ones; a loaded file builds or reports, and every
// CPI its profiles answer is positive.

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "FuzzChecks.h"
#include "support/StandardErrorCapture.h"
#include "Plugins/CPIPerClass/CPIParser.h"
#include "Plugins/CPIPerClass/Warehouse.h"

namespace halvane_fuzz {

namespace {

struct Outcome
{
    int result;
    std::string errors;
};

Outcome load(CPIPerClass::Parser& parser, const std::vector<std::string>& lines)
{
    halvane_test::StandardErrorCapture errors;
    const int result = parser.LoadCPIFromStringContents(lines, nullptr);
    return Outcome{result, errors.text()};
}

}  // namespace

void checkCpiFile(const uint8_t* data, size_t size)
{
    // Included files are the host's own: an absolute path could name a device that never ends.
    std::vector<std::string> lines, crlf;
    std::istringstream input(std::string(reinterpret_cast<const char*>(data), size));
    for (std::string line; std::getline(input, line);) {
        if (line.find("FilePath") != std::string::npos && line.find('/') != std::string::npos)
            continue;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        crlf.push_back(line + "\r");
    }
    CPIPerClass::Parser parser, crlfParser;
    const Outcome outcome = load(parser, lines);
    require(outcome.result == 0 || outcome.result == -1, "a load gives 0 or -1");
    require(outcome.result == 0 || !outcome.errors.empty(), "a failed load says why");
    const Outcome crlfOutcome = load(crlfParser, crlf);
    require(crlfOutcome.result == outcome.result && crlfOutcome.errors == outcome.errors,
            "CR-LF line ends read differently from LF ones");
    if (outcome.result != 0)
        return;

    CPIPerClass::Warehouse warehouse;
    halvane_test::StandardErrorCapture errors;
    const bool built = warehouse.Build(parser.GetData());
    require(built || !errors.text().empty(), "a failed build says why");
    std::vector<std::string> types{"", "*"};
    for (const auto& defined : parser.GetData().cpuTypes)
        types.push_back(defined.name);
    for (const std::string& type : types) {
        const CPIPerClass::CorePerformanceProfile& profile = warehouse.GetCorePerformanceProfile(type);
        for (uint32_t set = 0; set < CPIPerClass::Utils::ConcreteSetCount; ++set)
            for (const auto& c : parser.GetData().classes)
                for (uint32_t opcode : {c.value, ~c.value, c.value | ~c.mask})
                    require(profile.QueryCPI(opcode, set) > 0, "a profile answers a CPI that is not positive");
    }
}

}  // namespace halvane_fuzz
