/*
 * Builds the banner texts from the caller's tool name and version and from values the compiler
 * puts in; each function returns a new string and keeps no state.
 */
#include "Framework/zav/ToolName.h"

#ifndef HALVANE_RELEASE_VERSION
#error "the build names the release version"
#endif

namespace {

const char* const FirstYear = "2026";
const char* const Maker = "The Halvane developers";

}  // namespace

std::string GetReleaseVersion()
{
    return HALVANE_RELEASE_VERSION;
}

std::string GetBuildDate()
{
    // The day this source file was compiled, which an incremental build leaves unchanged until the
    // file is compiled again.
    return __DATE__;
}

std::string GetCompileYear()
{
    const std::string date = GetBuildDate();
    // The date ends in the year: "Jan  5 2027" gives "2027", for which GetCopyright() writes
    // "2026-2027"; for 2026 it writes "2026" alone.
    return date.substr(date.size() - 4);
}

std::string GetCopyright()
{
    const std::string year = GetCompileYear();
    const std::string years = year == FirstYear ? year : std::string(FirstYear) + "-" + year;
    return "Copyright " + years + " " + Maker + ". All rights reserved.";
}

std::string GetToolName(const std::string& toolName, const std::string& version, bool onLinux,
                        const std::string& buildInfo)
{
    std::string name = "Kelvane\n\n" + toolName + " " + version;
    if (onLinux)
        name += " - Linux";
    if (!buildInfo.empty())
        name += "  (" + (buildInfo == "default" ? GetBuildDate() : buildInfo) + ")";
    return name;
}

std::string GetToolNameAndCopyright(const std::string& toolName, const std::string& version, bool onLinux,
                                    const std::string& buildInfo)
{
    return GetToolName(toolName, version, onLinux, buildInfo) + "\n" + GetCopyright() + "\n\n";
}
