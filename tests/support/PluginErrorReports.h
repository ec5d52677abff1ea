#pragma once

// The simulation's error and warning reports as the engine offers them to plug-ins, kept as
// lines "source: text" for tests that check what a plug-in reported.

#include <string>
#include <vector>

#include "Plugins/ZIVOPlugin.h"

namespace halvane_test {

struct PluginErrorReports : ZIVO::v1::ErrorReportInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return this; }
    void ReportError(const char* source, const char* text) override
    {
        lines.push_back(std::string(source) + ": " + text);
    }
    void ReportWarning(const char* source, const char* text) override
    {
        warnings.push_back(std::string(source) + ": " + text);
    }
    std::vector<std::string> lines, warnings;
};

}  // namespace halvane_test
