// Component debug call logging on the whole platform: the launcher's switch and the
// variable a host sets both leave one well-formed call log per debug target.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/HostProgram/HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

// The call logs in `folder`, by instance name.
std::map<std::string, std::string> callLogs(const Scratch& folder)
{
    const std::regex name("VESKlog-(.*)-[0-9]+\\.xml");
    std::map<std::string, std::string> logs;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        std::smatch match;
        const std::string file = entry.path().filename().string();
        if (std::regex_match(file, match, name))
            logs[match[1].str()] = entry.path().string();
    }
    return logs;
}

// What xmllint says of the files that are not well-formed XML, each named; empty when
// all are. One process reads them all.
std::string xmllintComplaints(const std::map<std::string, std::string>& logs)
{
    std::string paths;
    for (const auto& log : logs)
        paths += " '" + log.second + "'";
    const HostRun run = runHostCommand("xmllint --noout" + paths);
    return run.exitCode == 0 ? "" : run.output;
}

// The lines of `log` that hold `part`, in their order. A head or a comment lies within a
// line, and a regular expression tried at every character of a whole platform's logs
// costs the sanitizer build seconds.
std::string linesWith(const std::string& log, const std::string& part)
{
    std::string lines;
    for (std::size_t at = log.find(part); at != std::string::npos;) {
        const std::size_t newline = log.rfind('\n', at);
        const std::size_t begin = newline == std::string::npos ? 0 : newline + 1;
        const std::size_t end = std::min(log.find('\n', at), log.size());
        lines.append(log, begin, end - begin).push_back('\n');
        at = log.find(part, end);
    }
    return lines;
}

// Every head opens call_num n+1 after the largest so far, or continues an interrupted
// call that has not been continued yet.
void expectNumberedInOrder(const std::string& log, const std::string& file)
{
    // Compiled once: a bracket expression's compile costs milliseconds, and a platform
    // leaves hundreds of logs.
    static const std::regex head("<([A-Za-z_][-A-Za-z0-9_.]*) call_num=\"([0-9]+)\"");
    static const std::regex interrupted("<!-- Call ([0-9]+) \\(\"[^\"]*\"\\) interrupted -->");
    static const std::regex continuing("<!-- Continuing call ([0-9]+) \\(\"[^\"]*\"\\) -->");
    const std::string heads = linesWith(log, " call_num=\""), comments = linesWith(log, "<!-- ");
    uint64_t highest = 0;
    std::set<uint64_t> open;
    std::sregex_iterator end;
    for (std::sregex_iterator it(comments.begin(), comments.end(), interrupted); it != end; ++it)
        open.insert(std::stoull((*it)[1].str()));
    std::set<uint64_t> continued;
    for (std::sregex_iterator it(comments.begin(), comments.end(), continuing); it != end; ++it) {
        const uint64_t n = std::stoull((*it)[1].str());
        EXPECT_TRUE(open.count(n)) << file << ": call " << n << " continued but never interrupted";
        EXPECT_TRUE(continued.insert(n).second) << file << ": call " << n << " continued twice";
    }
    EXPECT_EQ(open, continued) << file;
    std::set<uint64_t> seen;
    for (std::sregex_iterator it(heads.begin(), heads.end(), head); it != end; ++it) {
        const uint64_t n = std::stoull((*it)[2].str());
        if (n == highest + 1) {
            highest = n;
            seen.insert(n);
        } else {
            EXPECT_TRUE(continued.count(n) && seen.count(n)) << file << ": call " << n << " after " << highest;
        }
    }
}

TEST(CallLogPlatform, TheLaunchersSwitchLogsEveryTargetFromItsCallbackRegistration)
{
    const Scratch listing("halvane-calllog-list");
    // The names the run is held to; the listing runs under the sanitizers in PlatformListings.
    const HostRun instances =
        runPlatformLauncher(listing, "--list-instances -o instances.txt", LauncherBuild::Release);
    ASSERT_EQ(instances.exitCode, 0) << instances.output;
    const std::vector<std::string> names = listedInstances(contentsOf(listing.path() + "/instances.txt"));
    ASSERT_FALSE(names.empty());

    // The program lies elsewhere, so the run starts in an empty folder.
    const std::string idle = idleEnclaveProgram(listing);
    const Scratch folder("halvane-calllog");
    const HostRun run = runPlatformLauncher(folder, "-a se.cpu=" + idle + " --vesk-log --simlimit 0.001");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::string> logs = callLogs(folder);
    // Targets that are no instances of their own log too; every instance has its log.
    EXPECT_GE(logs.size(), names.size());
    const std::regex firstCall("<VESKXfaceAddCallback call_num=\"1\"[^>]*>[\\s\\S]*?<return>VESK_STATUS_[A-Za-z]+</return>");
    for (const std::string& name : names) {
        const auto log = logs.find(name);
        ASSERT_NE(log, logs.end()) << name;
        const std::string text = contentsOf(log->second);
        EXPECT_TRUE(std::regex_search(text, firstCall)) << name << "\n" << text.substr(0, 2000);
    }
    EXPECT_EQ(xmllintComplaints(logs), "");
}

TEST(CallLogPlatform, AHostSessionUnderTheVariableLeavesCallsNumberedInOrder)
{
    const Scratch folder("halvane-calllog-host");
    const HostRun run = runHostCommand("cd " + folder.path() +
                                       " && env FAB_ENABLE_VESK_LOG=1 PLINTOR_SINGLETON_REGISTRY=" +
                                       buildPath("SINGLETON_REGISTRY") +
                                       " timeout 300 " + buildPath("HOST_PROGRAM") + " " +
                                       buildPath("PLATFORM_MODEL") + " instantiate" +
                                       idleEnclaveSteps() +
                                       " reg se.cpu PC mem se.cpu 0x30000000 8 bpt se.cpu 0x30000010 bptclear se.cpu"
                                       " run board sleep 200 stop board"
                                       " release-sim release-broker");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("bptclear status=0"), std::string::npos) << run.output;
    const std::map<std::string, std::string> logs = callLogs(folder);
    ASSERT_FALSE(logs.empty());
    EXPECT_EQ(xmllintComplaints(logs), "");
    for (const auto& log : logs)
        expectNumberedInOrder(contentsOf(log.second), log.first);
}

}  // namespace
