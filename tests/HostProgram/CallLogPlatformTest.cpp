// Component debug call logging on the whole platform: the launcher's switch and the
// variable a host sets both leave one well-formed call log per debug target.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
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

// Every head opens call_num n+1 after the largest so far, or continues an interrupted
// call that has not been continued yet.
void expectNumberedInOrder(const std::string& log, const std::string& file)
{
    const std::regex head("<([A-Za-z_][-A-Za-z0-9_.]*) call_num=\"([0-9]+)\"");
    const std::regex interrupted("<!-- Call ([0-9]+) \\(\"[^\"]*\"\\) interrupted -->");
    const std::regex continuing("<!-- Continuing call ([0-9]+) \\(\"[^\"]*\"\\) -->");
    uint64_t highest = 0;
    std::set<uint64_t> open;
    std::sregex_iterator end;
    for (std::sregex_iterator it(log.begin(), log.end(), interrupted); it != end; ++it)
        open.insert(std::stoull((*it)[1].str()));
    std::set<uint64_t> continued;
    for (std::sregex_iterator it(log.begin(), log.end(), continuing); it != end; ++it) {
        const uint64_t n = std::stoull((*it)[1].str());
        EXPECT_TRUE(open.count(n)) << file << ": call " << n << " continued but never interrupted";
        EXPECT_TRUE(continued.insert(n).second) << file << ": call " << n << " continued twice";
    }
    EXPECT_EQ(open, continued) << file;
    std::set<uint64_t> seen;
    for (std::sregex_iterator it(log.begin(), log.end(), head); it != end; ++it) {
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
    const HostRun instances = runPlatformLauncher(listing, "--list-instances -o instances.txt");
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
