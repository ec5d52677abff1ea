// A save folder beside the tools users keep folders with. A hard-link snapshot (`cp -al`)
// taken during a run or between runs costs the run nothing: the snapshot shares the
// folder's lock, so their saves exclude each other, stays byte for byte what it was as the
// folder takes later saves, and resumes alone or with a save of its own. A folder another
// user left in the folder of a save's new files is moved aside, said once, and the save
// goes on. Every save says once where it was made, unless quiet; a run refused before it
// simulates says its reason once, and a read without the lock that a save's switch came
// into says that switch. A record saved over the debug server is made as any
// file of a save, whatever mode the file it replaces had.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "HeldOpen.h"
#include "HostRun.h"
#include "Quenta/TransportClients.h"
#include "SaveLauncherRuns.h"
#include "TickProgram.h"

namespace save_snapshot_launcher {

using save_launcher::EnclaveCore;
using save_launcher::exitingProgram;
using save_launcher::HoldFile;
using save_launcher::joined;
using save_launcher::Quiet;
using save_launcher::shellWords;
using save_launcher::snapshot;
using save_launcher::TickingAndExiting;

// The runs here look for no memory error: the release launcher.
constexpr LauncherBuild Build = LauncherBuild::Release;

std::string savedText(const std::string& directory)
{
    return "Info: Checkpoint saved: " + directory + " holds this run's checkpoint, whole";
}

// Said by a save that failed for its folder's reason, as if a component were to blame.
const std::string ComponentBlamed = "save command failed";

// `cp -al ck snap` of the folder ck, holding a save, taken while a run saves into ck (at
// the run's first line; the run then ended by SIGTERM) and between runs. The run's save is
// made and said, a save of the snapshot is refused while that run holds the lock they
// share, told so and who holds it, and afterwards the folder takes saves, the snapshot staying as it was, and the
// snapshot resumes alone and with a save of its own, which leaves the folder as it was.
TEST(SaveSnapshotLauncher, AHardLinkSnapshotCostsTheRunNothingAndResumes)
{
    const Scratch folder("halvane-save-snapshot");
    const std::string tick = assembledProgram(folder, "tick", TickProgram);
    ASSERT_FALSE(tick.empty());
    const std::vector<std::string> program = joined({"-a", EnclaveCore + "=" + tick}, Quiet);
    const std::vector<std::string> limit = joined({"--simlimit", "0.001"}, Quiet);
    const std::string ck = folder.path() + "/ck", snap = folder.path() + "/snap";
    auto run = [&](const std::vector<std::string>& arguments) { return runLauncher(folder, arguments, Build); };
    for (const bool duringTheRun : {true, false}) {
        SCOPED_TRACE(duringTheRun ? "taken during the run" : "taken between runs");
        std::filesystem::remove_all(ck);
        std::filesystem::remove_all(snap);
        std::filesystem::create_directory(ck);
        const HostRun first = run(joined({"-a", EnclaveCore + "=" + tick, "-s", ck}, limit));
        ASSERT_EQ(first.exitCode, 0) << first.output;
        const auto copied = snapshot(ck);
        const std::string copy = "cp -al " + ck + " " + snap;
        std::string saving;
        if (duringTheRun) {
            BackgroundLauncher launcher(folder, shellWords(joined(joined({"-r", ck}, program), {"-s", ck})), "",
                                        Build);
            ASSERT_TRUE(launcher.waitForText("Simulation is started\n")) << launcher.output();
            const int pid = launcher.pid();
            ASSERT_GT(pid, 0) << launcher.output();
            ASSERT_EQ(runHostCommand(copy).exitCode, 0);
            const HostRun refused = run(joined(program, {"-s", snap}));
            EXPECT_EQ(refused.exitCode, 1) << refused.output;
            // Told that the lock is the copy's and ck's, never that its holder saves into the copy.
            EXPECT_NE(refused.output.find("-s: " + snap + " shares its lock file with another folder, as a hard-link "
                                          "copy (cp -al) does (" + snap + "/" + HoldFile + " has 2 names): process " +
                                          std::to_string(pid) + " holds that lock, a run that saves into one of "
                                          "them; a copy made with cp -a has a lock file of its own.\n"),
                      std::string::npos)
                << refused.output;
            EXPECT_EQ(refused.output.find("is held by"), std::string::npos) << refused.output;
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(launcher.exitCode(), 128 + SIGTERM) << launcher.output();
            saving = launcher.output();
            EXPECT_EQ(occurrences(saving, "Checkpoint saved"), 1u) << saving;
            EXPECT_NE(saving.find(savedText(ck) + "; the run ends by signal 15\n"), std::string::npos) << saving;
        } else {
            ASSERT_EQ(runHostCommand(copy).exitCode, 0);
            const HostRun resumed = run(joined(joined({"-r", ck}, limit), {"-s", ck}));
            EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
            saving = resumed.output;
            EXPECT_EQ(occurrences(saving, "Checkpoint saved"), 1u) << saving;
            EXPECT_NE(saving.find(savedText(ck) + "\n"), std::string::npos) << saving;
        }
        EXPECT_EQ(saving.find("Error"), std::string::npos) << saving;
        EXPECT_EQ(saving.find(ComponentBlamed), std::string::npos) << saving;
        EXPECT_EQ(snapshot(snap), copied) << "records are replaced, never written where they lie";
        EXPECT_NE(snapshot(ck), copied) << "the folder holds the run's new save";

        const HostRun later = run(joined(joined({"-r", ck}, limit), {"-s", ck}));
        EXPECT_EQ(later.exitCode, 0) << later.output;
        EXPECT_EQ(occurrences(later.output, savedText(ck)), 1u) << later.output;
        EXPECT_EQ(snapshot(snap), copied);
        const HostRun alone = run(joined({"-r", snap}, limit));
        EXPECT_EQ(alone.exitCode, 0) << alone.output;
        EXPECT_EQ(alone.output.find("Error"), std::string::npos) << alone.output;
        const auto folderBefore = snapshot(ck);
        const HostRun resaved = run(joined(joined({"-r", snap}, limit), {"-s", snap}));
        EXPECT_EQ(resaved.exitCode, 0) << resaved.output;
        EXPECT_EQ(occurrences(resaved.output, savedText(snap)), 1u) << resaved.output;
        EXPECT_EQ(snapshot(ck), folderBefore);
        EXPECT_EQ(std::filesystem::hard_link_count(ck + "/" + HoldFile), 2u) << "one lock for both";
    }
}

// A save that fails for its folder's reason (the folder removed as the run held it, at the
// run's first line; the run then ended by SIGTERM) says that reason once, and what the
// folder holds then, blaming no component; the run ends with status 1.
TEST(SaveSnapshotLauncher, ASaveThatFailsForItsFoldersReasonSaysItOnce)
{
    const Scratch folder("halvane-save-folder-gone");
    const std::string tick = assembledProgram(folder, "tick", TickProgram);
    ASSERT_FALSE(tick.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    BackgroundLauncher launcher(folder, shellWords(joined({"-a", EnclaveCore + "=" + tick, "-s", ck}, Quiet)), "",
                                Build);
    ASSERT_TRUE(launcher.waitForText("Simulation is started\n")) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0) << launcher.output();
    std::filesystem::remove_all(ck);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(launcher.exitCode(), 1) << launcher.output();
    const std::string output = launcher.output();
    EXPECT_EQ(occurrences(output, "Error: cannot save a checkpoint: " + ck + " was removed as the run held it\n"), 1u)
        << output;
    EXPECT_EQ(occurrences(output, "Error: Checkpoint save did not complete: nothing was saved\n"), 1u) << output;
    EXPECT_EQ(output.find(ComponentBlamed), std::string::npos) << output;
    EXPECT_EQ(output.find("Checkpoint saved"), std::string::npos) << output;
}

// A run that ends at a limit, or as its software exits, says once where its save was made;
// with -q it says nothing of it. A run refused before it simulates (a UART's output named
// onto the save's list) says its reason once, and nothing of a save.
TEST(SaveSnapshotLauncher, EverySaveSaysWhereItWasMadeAndARefusalItsReasonOnce)
{
    const TickingAndExiting made("halvane-save-said");
    ASSERT_TRUE(made.assembled());
    const Scratch& folder = made.folder;
    const std::string& ck = made.ck;
    const struct
    {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        size_t said;  // lines saying where the save was made
    } cases[] = {
        {"at a limit", {"-a", EnclaveCore + "=" + made.tick, "--simlimit", "0.001"}, 0, 1},
        {"as the software exits", {"-a", EnclaveCore + "=" + made.exiting}, 3, 1},
        {"at a limit, quiet", {"-a", EnclaveCore + "=" + made.tick, "--simlimit", "0.001", "-q"}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HostRun saved = runLauncher(folder, joined(joined(c.arguments, Quiet), {"-s", ck}), Build);
        EXPECT_EQ(saved.exitCode, c.status) << saved.output;
        EXPECT_EQ(occurrences(saved.output, savedText(ck) + "\n"), c.said) << saved.output;
        EXPECT_EQ(occurrences(saved.output, "Checkpoint saved"), c.said) << saved.output;
    }
    SCOPED_TRACE("refused before the run simulates");
    const HostRun refused = runLauncher(
        folder, joined(joined({"-a", EnclaveCore + "=" + made.tick, "-C", "host.uart0.out_file=ck/checkpoint"}, Quiet),
                       {"-s", "ck"}),
        Build);
    EXPECT_EQ(refused.exitCode, 1) << refused.output;
    EXPECT_EQ(occurrences(refused.output, "could not open output file <ck/checkpoint> for writing: the file is in "
                                          "ck, the folder of -s ck\n"),
              1u)
        << refused.output;
    EXPECT_EQ(refused.output.find("Simulation is stopping"), std::string::npos) << refused.output;
    EXPECT_EQ(refused.output.find("Checkpoint saved"), std::string::npos) << refused.output;
}

// Another user (nobody), who may read a save's files but not its lock file, resumes it
// without the lock; stopped at its first open of a record, it waits while a run saves into
// the folder a save of another program, then reads on: records of two saves, which it
// refuses as the switch of saves that came as it read, not as a record's mismatch.
TEST(SaveSnapshotLauncher, AReadWithoutTheLockThatASaveSwitchedIsToldAsThatSwitch)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    if (std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is missing to run as nobody";
    const Scratch folder("halvane-save-mixed-read");
    const std::string three = exitingProgram(folder, 3), four = exitingProgram(folder, 4);
    ASSERT_FALSE(three.empty());
    ASSERT_FALSE(four.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(save_launcher::saveInto(folder, three, ck), 3);
    // Where nobody's run makes its own files (the enclave's NVM image).
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    std::filesystem::remove(folder.path() + "/nvm_image.bin");
    ASSERT_EQ(runHostCommand("chmod 755 " + ck + " && chmod a+r " + ck + "/*").exitCode, 0);
    const std::string root = "-root";
    StoppedAtOpen stopped(ck, [&](const std::string& name) {
        return name.size() > root.size() && name.compare(name.size() - root.size(), root.size(), root) == 0;
    });
    if (!stopped.available())
        GTEST_SKIP() << HeldOpen::Unavailable;
    BackgroundLauncher reader(folder, shellWords(joined({"-r", ck}, Quiet)), "", Build,
                              "setpriv --reuid=65534 --regid=65534 --clear-groups");
    const int pid = stopped.launcher();
    ASSERT_GT(pid, 0) << reader.output();
    const HostRun saved = runLauncher(folder, joined({"-a", EnclaveCore + "=" + four, "-s", ck}, Quiet), Build);
    ::kill(pid, SIGCONT);
    ASSERT_EQ(saved.exitCode, 4) << saved.output;
    EXPECT_EQ(reader.exitCode(), 1) << reader.output();
    const std::string output = reader.output();
    EXPECT_NE(output.find("Reason: the checkpoint in " + ck + " did not restore: a switch of saves was under way in " +
                          ck + " as it was read, which this user cannot wait for, not being allowed to lock " + ck +
                          "/.checkpoint.lock (Permission denied); nothing was simulated."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("did not restore correctly"), std::string::npos) << output;
    EXPECT_EQ(output.find("not as the save"), std::string::npos) << output;
}

// A run killed before its commit leaves the folder of a save's new files, which another
// user (nobody, where root may run as nobody) left a folder of theirs in, a file inside, so
// that it cannot be emptied. The next save moves it aside under a name of its own, says so
// once, and is made; what the other user left is kept there.
TEST(SaveSnapshotLauncher, AFolderAnotherUserLeftInTheFolderOfNewFilesDoesNotBlockTheNextSave)
{
    const Scratch folder("halvane-save-planted");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck", staging = ck + "/.checkpoint.new";
    std::filesystem::create_directory(ck);
    const std::vector<std::string> save = joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet);
    ASSERT_EQ(runLauncher(folder, save, Build).exitCode, 3);
    const std::string asNobody = ::geteuid() == 0 && std::system("command -v setpriv >/dev/null") == 0
                                     ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                     : "";
    std::filesystem::create_directory(staging);
    std::ofstream(staging + "/IoT_Halvane_2400.se.cpu-root") << "a record of a save cut short";
    ASSERT_EQ(::chmod(staging.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(ck.c_str(), 0755), 0);
    ASSERT_EQ(runHostCommand(asNobody + "sh -c 'mkdir " + staging + "/planted && echo theirs > " + staging +
                             "/planted/file'")
                  .exitCode,
              0);
    const HostRun saved = runLauncher(folder, save, Build);
    EXPECT_EQ(saved.exitCode, 3) << saved.output;
    EXPECT_EQ(occurrences(saved.output, savedText(ck) + "\n"), 1u) << saved.output;
    EXPECT_EQ(occurrences(saved.output, "Warning: Checkpoint folder of new files moved aside: " + staging +
                                            " held what this user cannot remove (" + staging +
                                            "/planted: Directory not empty); it is now " + ck + "/.checkpoint.new."),
              1u)
        << saved.output;
    std::vector<std::string> moved;
    for (const auto& entry : std::filesystem::directory_iterator(ck))
        if (entry.path().filename().string().rfind(".checkpoint.new", 0) == 0)
            moved.push_back(entry.path());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_NE(moved[0], staging);
    EXPECT_EQ(contentsOf(moved[0] + "/planted/file"), "theirs\n");
    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet), Build);
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
    EXPECT_EQ(resumed.output.find("Warning"), std::string::npos) << resumed.output;
}

// A client of the debug server saves the engine's record into a folder where none is and
// into one where a file of mode 06666 has its name: each is made as every file of a save,
// 0660 less the umask (002 here).
TEST(SaveSnapshotLauncher, ARecordSavedOverTheDebugServerTakesTheModeOfEveryFileOfASave)
{
    const Scratch folder("halvane-save-quenta-mode");
    const std::string idle = idleEnclaveProgram(folder);
    ASSERT_FALSE(idle.empty());
    const std::string fresh = folder.path() + "/fresh", over = folder.path() + "/over";
    const std::string record = "/SIMULATIONENGINE-root";
    for (const std::string& directory : {fresh, over})
        std::filesystem::create_directory(directory);
    std::ofstream(over + record) << "an older record";
    ASSERT_EQ(::chmod((over + record).c_str(), 06666), 0);
    const mode_t mask = ::umask(002);
    BackgroundLauncher launcher(folder,
                                shellWords(joined({"-a", EnclaveCore + "=" + idle}, Quiet)) + quentaServerWords(),
                                "QUENTA_ALLOW_REMOTE_FILE_ACCESS=1", Build);
    const int port = launcher.port("Quenta");
    ::umask(mask);
    ASSERT_NE(port, 0) << launcher.output();
    const std::string client = R"(
handshake(b"QuentaJson")
me = register("tool.saver")
ids = {i["instName"]: i["instId"] for i in call("instanceRegistry_getList")["result"]}
for directory in sys.argv[2:]:
    answer = call("checkpoint_save", instId=ids["framework.SimulationEngine"], checkpointDir=directory)
    print("save", json.dumps(answer.get("result", answer.get("error"))), flush=True)
call("simulation_requestShutdown", instId=0)
)";
    quenta_test::ChildProcess saver(quenta_test::pythonCommand(
        "quenta_mode_client", std::string(quenta_test::JsonClient) + client,
        std::to_string(port) + " " + fresh + " " + over));
    std::vector<std::string> lines;
    for (std::string line = saver.line(); !line.empty(); line = saver.line())
        lines.push_back(line);
    saver.finish();
    EXPECT_EQ(std::vector<std::string>(lines.end() - std::min<size_t>(lines.size(), 2), lines.end()),
              (std::vector<std::string>{"save null", "save null"}))
        << launcher.output();
    launcher.exitCode();
    for (const std::string& directory : {fresh, over}) {
        struct stat status{};
        ASSERT_EQ(::stat((directory + record).c_str(), &status), 0) << directory;
        EXPECT_EQ(status.st_mode & 07777, 0660u) << directory;
        EXPECT_NE(contentsOf(directory + record), "an older record") << directory;
    }
}

}  // namespace save_snapshot_launcher
