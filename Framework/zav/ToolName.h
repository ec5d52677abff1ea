#pragma once

// The texts by which the simulator introduces itself. The release version and the build
// date are this build's own.

#include <string>

// "Kelvane\n\n" + toolName + " " + version, then " - Linux" when `onLinux`, then
// "  (" + buildInfo + ")" unless `buildInfo` is empty; "default" puts the build date there.
std::string GetToolName(const std::string& toolName, const std::string& version, bool onLinux,
                        const std::string& buildInfo);
// GetToolName(...) + "\n" + GetCopyright() + "\n\n".
std::string GetToolNameAndCopyright(const std::string& toolName, const std::string& version, bool onLinux,
                                    const std::string& buildInfo);
std::string GetCopyright();
// Four digits.
std::string GetCompileYear();
// Three decimal numbers joined by dots.
std::string GetReleaseVersion();
// As the compiler writes the date: "Mmm dd yyyy", the day padded with a space.
std::string GetBuildDate();
