// The main of every test executable. Cases share a process; one that needs the process to
// itself (the SystemC kernel runs once per process and never restarts) skips with
// OwnProcessSkip when an earlier case took that, and runs again here, alone in a process of
// its own, once the others are done. Its result there is the case's result.
// The cases' temporary files go to one folder of the process's, removed when it ends, so
// that a case that stops midway leaves nothing behind in the machine's temporary folder.
// The process works in that folder too: shards of one executable run side by side, and a
// platform's default files (its NVM image) are one process's each.

#include "support/OwnProcess.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Set in the process that runs one such case alone.
const char* const AloneVariable = "HALVANE_TEST_ALONE";

class OwnProcessCases : public testing::EmptyTestEventListener
{
public:
    // The current case is remembered here: the test framework holds its lock while it
    // hands out a result.
    void OnTestStart(const testing::TestInfo& test) override
    {
        current = std::string(test.test_suite_name()) + "." + test.name();
    }
    void OnTestPartResult(const testing::TestPartResult& result) override
    {
        if (result.skipped() && std::string(result.message()).find(halvane_test::OwnProcessSkip) != std::string::npos)
            cases.push_back(current);
    }

    std::string current;
    std::vector<std::string> cases;
};

// Runs this executable on the one case; true if it passed.
bool runAlone(const std::string& name)
{
    std::printf("\n%s: again, in a process of its own\n", name.c_str());
    std::fflush(stdout);
    std::string executable(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", &executable[0], executable.size() - 1);
    if (length <= 0) {
        std::printf("[  FAILED  ] %s: this executable cannot be found to run it\n", name.c_str());
        return false;
    }
    executable.resize(static_cast<size_t>(length));
    std::string filter = "--gtest_filter=" + name;
    char* const arguments[] = {&executable[0], &filter[0], nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, executable.c_str(), nullptr, nullptr, arguments, environ) != 0) {
        std::printf("[  FAILED  ] %s: could not be started\n", name.c_str());
        return false;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::printf("[  FAILED  ] %s (in a process of its own)\n", name.c_str());
        return false;
    }
    return true;
}

// Makes the folder the test framework's TempDir() gives, unless one is given already (by
// the test process that started this one: a case alone, a death test); returns the folder
// this process removes at its end, or "".
std::string makeScratchFolder()
{
    if (std::getenv("TEST_TMPDIR"))
        return "";
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/halvane-tests-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr)
        return "";  // the cases then write to the temporary folder itself
    ::setenv("TEST_TMPDIR", pattern.c_str(), 1);
    return pattern;
}

int runTests(std::vector<std::string>& ownProcessCases)
{
    int result = RUN_ALL_TESTS();
    if (ownProcessCases.empty())
        return result;
    if (std::getenv(AloneVariable)) {
        std::printf("[  FAILED  ] %s: skipped for another case, alone in its process\n",
                    ownProcessCases.front().c_str());
        return 1;
    }
    // The shard's cases are named one by one.
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    ::setenv(AloneVariable, "1", 1);
    for (const std::string& name : ownProcessCases)
        if (!runAlone(name))
            result = 1;
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    auto* ownProcessCases = new OwnProcessCases;
    testing::UnitTest::GetInstance()->listeners().Append(ownProcessCases);
    const std::string scratch = makeScratchFolder();
    if (!scratch.empty() && ::chdir(scratch.c_str()) != 0)
        std::perror(scratch.c_str());
    const int result = runTests(ownProcessCases->cases);
    std::error_code ignored;
    if (!scratch.empty())
        std::filesystem::remove_all(scratch, ignored);
    return result;
}
