#pragma once

// The demo's launcher arguments, as scripts/halvane reads them, and a launcher run with
// a list of arguments.

#include <fstream>
#include <string>
#include <vector>

#include "HostRun.h"
#include "support/TestPaths.h"

// The launcher's arguments for the demo, one a line.
inline std::vector<std::string> demoArguments()
{
    std::ifstream file(halvane_test::buildPath("DEMO_ARGUMENTS"));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(file, line);)
        arguments.push_back(line);
    return arguments;
}

inline std::string quoted(const std::string& argument)
{
    std::string text = "'";
    for (char c : argument)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// The arguments as words for the shell.
inline std::string quotedWords(const std::vector<std::string>& arguments)
{
    std::string words;
    for (const std::string& argument : arguments)
        words += " " + quoted(argument);
    return words;
}

inline HostRun runLauncher(const Scratch& folder, const std::vector<std::string>& arguments,
                           LauncherBuild build = LauncherBuild::Instrumented)
{
    return runPlatformLauncher(folder, quotedWords(arguments), build);
}
