#pragma once

// What the call log tests share: a directory of their own for the logs, reading a log
// back, and the verdict of the real xmllint on it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace halvane_test {

class CallLogDirectory
{
public:
    CallLogDirectory()
    {
        std::string pattern = testing::TempDir() + "call_log_XXXXXX";
        if (mkdtemp(&pattern[0]))
            path_ = pattern;
    }
    ~CallLogDirectory()
    {
        if (!path_.empty())
            std::system(("rm -rf '" + path_ + "'").c_str());
    }
    const std::string& path() const { return path_; }
    // The log name for `stem` and the file a process `pid` writes for it.
    std::string logName(const std::string& stem) const { return path_ + "/" + stem; }
    static std::string fileOf(const std::string& logName, pid_t pid = getpid())
    {
        return logName + "-" + std::to_string(pid) + ".xml";
    }

private:
    std::string path_;
};

inline std::string ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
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
