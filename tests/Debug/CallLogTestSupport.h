#pragma once

// What the call log tests share: the file a process writes for a log name, and the
// verdict of the real xmllint on it. Scratch directories and file reading come from the
// checkpoint tests' helpers.

#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/Components/CheckpointTestSupport.h"

namespace halvane_test {

inline std::string CallLogFileOf(const std::string& logName, pid_t pid = getpid())
{
    return logName + "-" + std::to_string(pid) + ".xml";
}

// Empty when xmllint takes the file as well-formed, else what it said.
inline std::string XmllintComplaints(const std::string& path)
{
    std::string said;
    FILE* pipe = popen(("xmllint --noout '" + path + "' 2>&1").c_str(), "r");
    if (!pipe)
        return "xmllint did not start";
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        said += buffer;
    const int status = pclose(pipe);
    if (status != 0 && said.empty())
        said = "xmllint failed with status " + std::to_string(status);
    return said;
}

}  // namespace halvane_test
