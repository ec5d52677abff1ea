#pragma once

// What the launcher tests of checkpoint saves share: quiet runs of small enclave programs
// that end with a chosen status, the folders they save into as snapshots, and the moments
// a save reaches a chosen step, told by the names inotify reports in a folder or by the
// opens of its entries, at which a test cuts it short.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BackgroundLauncher.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "TickProgram.h"

namespace save_launcher {

inline const std::string EnclaveCore = "se.cpu";

// Launcher options for runs that need neither terminals nor the window.
inline const std::vector<std::string> Quiet = {"-C", "host.host_terminal_0.start_telnet=0", "-C",
                                               "se.secenc_terminal.start_telnet=0", "-C", "disable_visualisation=1"};

inline std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// An enclave program that exits with `status`.
inline std::string exitingProgram(const Scratch& folder, int status)
{
    return assembledProgram(folder, "exit" + std::to_string(status),
                            ".org 0x30000000\nmov r0, #" + std::to_string(status) + "\nsvc #0\n");
}

// A scratch folder with two enclave programs, one that ticks on until it is ended and one
// that exits with 3, and the empty save folder `ck` in it.
struct TickingAndExiting
{
    explicit TickingAndExiting(const std::string& prefix)
        : folder(prefix), tick(assembledProgram(folder, "tick", TickProgram)), exiting(exitingProgram(folder, 3)),
          ck(folder.path() + "/ck")
    {
        std::filesystem::create_directory(ck);
    }
    bool assembled() const { return !tick.empty() && !exiting.empty(); }

    const Scratch folder;
    const std::string tick;
    const std::string exiting;
    const std::string ck;
};

// `arguments` as words for the shell, each after a space.
inline std::string shellWords(const std::vector<std::string>& arguments)
{
    std::string words;
    for (const std::string& argument : arguments)
        words += " " + quoted(argument);
    return words;
}

// The launcher of `build` on `arguments` as a command for the shell, run in `folder`, by
// `wrapper` (platformLauncherCommand).
inline std::string launcherCommand(const Scratch& folder, const std::vector<std::string>& arguments,
                                   LauncherBuild build = LauncherBuild::Instrumented, const std::string& wrapper = "")
{
    return "cd " + folder.path() + " && " + platformLauncherCommand(build, "", wrapper) + shellWords(arguments);
}

// The build of the runs that make the save a case's runs under test work over: a save
// into an empty folder runs under the sanitizers in many other cases.
constexpr LauncherBuild Fixture = LauncherBuild::Release;

// A whole save of `program` into the new folder `directory`, by a run of the fixture's
// build in `folder`; that run's exit status.
inline int saveInto(const Scratch& folder, const std::string& program, const std::string& directory)
{
    std::filesystem::create_directory(directory);
    return runLauncher(folder, joined({"-a", EnclaveCore + "=" + program, "-s", directory}, Quiet), Fixture).exitCode;
}

// The hidden file that names the run holding a save folder.
inline const std::string HoldFile = ".checkpoint.lock";

// Every entry of a folder, hidden ones included, with its content ("(folder)" for a
// folder); the hold file, the folder's lock rather than its save, aside.
inline std::map<std::string, std::string> snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename() != HoldFile)
            files[entry.path().filename()] = entry.is_directory() ? "(folder)" : contentsOf(entry.path());
    return files;
}

inline std::string incomplete(const std::string& directory)
{
    return "Checkpoint save did not complete: " + directory + " keeps the checkpoint it held before";
}

// The file names a folder's list names, in the lines after its first.
inline std::set<std::string> listed(const std::string& folder)
{
    std::set<std::string> names;
    std::istringstream lines(contentsOf(folder + "/checkpoint"));
    std::string header;
    std::getline(lines, header);
    for (std::string line; std::getline(lines, line);)
        if (std::count(line.begin(), line.end(), ' ') == 2)
            names.insert(line.substr(line.rfind(' ') + 1));
    return names;
}

// The names of a folder's entries that its list does not name, the list and the hold
// file aside.
inline std::vector<std::string> unlisted(const std::string& folder)
{
    std::set<std::string> names = listed(folder);
    names.insert({"checkpoint", HoldFile});
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!names.count(entry.path().filename()))
            others.push_back(entry.path().filename());
    return others;
}

// The launcher on `words`, run in `folder`, killed (SIGKILL) as its save into the folder
// `ck` is about to rename its file `name` in: the journal that keeps the save before is whole
// then, and the new records are in place up to `name`, those renamed in before it in the
// order of their names, the list "checkpoint" last. Its saving thread is taken over at its
// open of the journal it has just made and followed to that rename (KilledAtRename). Its
// exit status; -1 where that thread can be neither held at an open nor followed.
inline int killedAsItRenamesIn(const Scratch& folder, const std::string& ck, const std::string& words,
                               const std::string& name)
{
    KilledAtRename kill(ck, [](const std::string& opened) { return opened == ".checkpoint.journal"; }, name);
    if (!kill.available())
        return -1;
    BackgroundLauncher launcher(folder, words);
    const halvane_test::ChildRun run = kill.followed();
    const int status = launcher.exitCode();
    if (run == halvane_test::ChildRun::Untraceable)
        return -1;
    EXPECT_EQ(run, halvane_test::ChildRun::Killed) << launcher.output();
    EXPECT_EQ(status, 128 + SIGKILL) << launcher.output();
    return status;
}

// The sign, for an open of an entry of the save folder `ck`, that the save's new list was
// renamed in before it: the journal is opened then, to be removed, and the folder holds
// the new save whole. Made before the launcher starts.
class ListRenamedIn
{
public:
    explicit ListRenamedIn(const std::string& ck) : renames_(ck, IN_MOVED_TO) {}
    bool operator()()
    {
        for (std::string name; !in_ && renames_.next(name, 0);)
            in_ = name == "checkpoint";
        return in_;
    }

private:
    FolderWatch renames_;
    bool in_ = false;
};

// The launcher of `build` on `words`, run in `folder`, killed (SIGKILL) at its first open of an
// entry of the save folder `ck` once its save's new list was renamed in (ListRenamedIn), so
// that the folder holds the new save and the journal that kept the one before. Its exit
// status; -1 where no process can be held at an open (HeldOpen::Unavailable).
inline int killedOnceTheListIsIn(const Scratch& folder, const std::string& ck, const std::string& words,
                                 LauncherBuild build = LauncherBuild::Instrumented)
{
    ListRenamedIn listIn(ck);
    HeldOpen held(
        ck, [&](const std::string&) { return listIn(); },
        [](int tid) { ::kill(HeldOpen::processOf(tid), SIGKILL); });
    if (!held.available())
        return -1;
    BackgroundLauncher launcher(folder, words, "", build);
    const int status = launcher.exitCode();
    EXPECT_EQ(status, 128 + SIGKILL) << launcher.output();
    return status;
}


// Where the save in the folder `ck` left its platform: the engine's simulated time, and the
// enclave core's instruction count and the time its instructions reached; all 0 where the
// folder holds no save.
struct SavedProgress
{
    uint64_t time = 0;
    uint64_t instructions = 0;
    uint64_t coreTime = 0;
};
inline SavedProgress savedProgress(const std::string& ck)
{
    const auto field = [&ck](const std::string& file, const std::string& name) -> uint64_t {
        std::smatch match;
        const std::string text = contentsOf(ck + "/" + file);
        return std::regex_search(text, match, std::regex("\"" + name + "\" : ([0-9]+)")) ? std::stoull(match[1]) : 0;
    };
    const std::string core = "IoT_Halvane_2400." + EnclaveCore + "-root";
    return {field("SIMULATIONENGINE-root", "current_simulated_time"), field(core, "instructions"),
            field(core, "time_reached")};
}

// A run that began at `start` (a fresh platform's zeros, or the save it resumed) and was
// asked to end as its start-up waited, which said `said`, left the folder `ck` that held
// `before` (snapshot()) as it was, saying that nothing was simulated or saved; or, where its
// platform got to simulate before the ask, with a save past where it began, said, whose
// core's time is never taken back from the restored one.
inline void expectNoSaveOfAPlatformThatDidNotRun(const std::string& ck, const std::map<std::string, std::string>& before,
                                                 const SavedProgress& start, const std::string& said)
{
    if (snapshot(ck) == before) {
        EXPECT_NE(said.find("Reason: the run was asked to end before it started; nothing was simulated or saved."),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("Checkpoint saved"), std::string::npos) << said;
        return;
    }
    EXPECT_NE(said.find(" holds this run's checkpoint, whole"), std::string::npos) << said;
    const SavedProgress saved = savedProgress(ck);
    EXPECT_TRUE(saved.time > start.time || saved.instructions > start.instructions) << said;
    EXPECT_GT(saved.coreTime, 0u) << said;
    EXPECT_GE(saved.coreTime, start.coreTime) << said;
}

}  // namespace save_launcher
