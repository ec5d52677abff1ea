// A save in the real launcher is all or nothing: one that fails (a full file system) or is
// cut short by a signal leaves the folder byte for byte as it was, says so, and -r then
// resumes the previous save; one killed as its records are put in place resumes a whole
// save; a second run naming the folder of a live one is refused; a signal before the run
// simulates saves nothing; a record copied in from another save, or one that no component
// reads, is refused by name; and the flash write-back leaves a link and a device node the
// user named as they were; a save the limit on open files forbids is refused before the
// run.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "DemoRun.h"
#include "FolderWatch.h"
#include "HostRun.h"
#include "SaveLauncherRuns.h"
#include "TickProgram.h"
#include "support/KilledAtStep.h"
#include "support/OtherUserEntries.h"

namespace checkpoint_save_launcher {

using save_launcher::EnclaveCore;
using save_launcher::exitingProgram;
using save_launcher::Fixture;
using save_launcher::HoldFile;
using save_launcher::incomplete;
using save_launcher::joined;
using save_launcher::killedAsItRenamesIn;
using save_launcher::killedOnceTheListIsIn;
using save_launcher::launcherCommand;
using save_launcher::listed;
using save_launcher::Quiet;
using save_launcher::saveInto;
using save_launcher::shellWords;
using save_launcher::snapshot;
using save_launcher::TickingAndExiting;
using save_launcher::unlisted;

// The first save exits with 3; the second, which would have exited with 4, fails as the
// small file system it is written to is full: the folder after the failure is the folder
// before it, and resumes with 3 (a resume of a whole save, on the release build).
TEST(CheckpointSaveLauncher, ASaveThatFailsLeavesThePreviousSaveWholeAndResumable)
{
    const Scratch folder("halvane-save-failed");
    const std::string first = exitingProgram(folder, 3), second = exitingProgram(folder, 4);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    if (::geteuid() != 0 || std::system("unshare -m true 2>/dev/null") != 0)
        GTEST_SKIP() << "a small file system needs root and unshare -m";
    const std::string where = folder.path() + "/small";
    std::filesystem::create_directory(where);
    const std::string at = "cd " + where + " && ";
    // Everything on the small file system runs in one private mount namespace, which takes
    // the mount away as it ends. One page is left free of it.
    const std::string script =
        "mount -t tmpfs -o size=1m tmpfs " + where + " && " + at + "mkdir ck && (" +
        launcherCommand(folder, joined({"-a", EnclaveCore + "=" + first, "-s", where + "/ck"}, Quiet), Fixture) +
        ") > " + folder.path() + "/first.out 2>&1; echo first $? && " + at +
        "head -c 4096 /dev/zero > spare && (cat /dev/zero > fill 2>/dev/null; true) && rm spare && cp -a " + where +
        "/ck " + folder.path() + "/before && (" +
        launcherCommand(folder, joined({"-a", EnclaveCore + "=" + second, "-s", where + "/ck"}, Quiet)) + ") > " +
        folder.path() + "/second.out 2>&1; echo second $? && cp -a " + where + "/ck " + folder.path() +
        "/after && (" + launcherCommand(folder, joined({"-r", where + "/ck"}, Quiet), LauncherBuild::Release) +
        ") > " + folder.path() +
        "/resumed.out 2>&1; echo resumed $?";
    const HostRun run = runHostCommand("unshare -m sh -c " + quoted(script));
    const std::string secondOut = contentsOf(folder.path() + "/second.out");
    ASSERT_NE(run.output.find("first 3\n"), std::string::npos) << run.output << contentsOf(folder.path() + "/first.out");
    EXPECT_NE(run.output.find("second 1\n"), std::string::npos) << run.output << secondOut;
    EXPECT_NE(secondOut.find("No space left on device"), std::string::npos) << secondOut;
    EXPECT_NE(secondOut.find("Error: " + incomplete(where + "/ck")), std::string::npos) << secondOut;
    EXPECT_EQ(snapshot(folder.path() + "/after"), snapshot(folder.path() + "/before"));
    EXPECT_EQ(snapshot(folder.path() + "/before").count("checkpoint"), 1u);
    EXPECT_NE(run.output.find("resumed 3\n"), std::string::npos)
        << run.output << contentsOf(folder.path() + "/resumed.out");
}

// Saved once; then another run ends and saves, and is stopped (SIGSTOP) at its open of the
// first new file of its save, held there until the stop is sent (StoppedAtOpen); SIGINT and
// SIGTERM arrive while it is stopped, so that both land inside the save as it goes on (the
// first asks for the end under way, the second ends the process): the run ends with the
// second signal's status, says that the save did not complete, and the folder is the first
// save, which resumes (on the release build: a resume of a whole save).
TEST(CheckpointSaveLauncher, ASaveCutShortBySignalsLeavesThePreviousSaveToResume)
{
    const Scratch folder("halvane-save-signal");
    const std::string exiting = exitingProgram(folder, 3), other = exitingProgram(folder, 5);
    ASSERT_FALSE(exiting.empty());
    ASSERT_FALSE(other.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const HostRun saved = runLauncher(folder, joined({"-a", EnclaveCore + "=" + exiting, "-s", ck}, Quiet), Fixture);
    ASSERT_EQ(saved.exitCode, 3) << saved.output;
    const auto before = snapshot(ck);

    // The save's new files are hidden until they are renamed in; the hold file is there
    // from the first run.
    StoppedAtOpen stopped(ck, [](const std::string& name) { return name[0] == '.' && name != HoldFile; });
    if (!stopped.available())
        GTEST_SKIP() << HeldOpen::Unavailable;
    BackgroundLauncher launcher(folder, shellWords(joined({"-a", EnclaveCore + "=" + other, "-s", ck}, Quiet)));
    const int pid = stopped.launcher();
    ASSERT_GT(pid, 0) << launcher.output();
    bool staging = false;
    for (const auto& entry : std::filesystem::directory_iterator(ck))
        staging = staging || (entry.path().filename().string()[0] == '.' && entry.path().filename() != HoldFile);
    EXPECT_TRUE(staging) << "stopped inside the save";
    ::kill(pid, SIGINT);
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
    const int status = launcher.exitCode();
    const std::string output = launcher.output();
    std::smatch said;
    ASSERT_TRUE(std::regex_search(output, said,
                                  std::regex("Error: Checkpoint save did not complete: interrupted by signal ([0-9]+); " +
                                             ck + " keeps the checkpoint it held before\n")))
        << output;
    const int signal = std::stoi(said[1].str());
    EXPECT_TRUE(signal == SIGINT || signal == SIGTERM) << signal;
    EXPECT_EQ(occurrences(output, "did not"), 1u) << "the save's fate is said once\n" << output;
    EXPECT_EQ(status, 128 + signal) << output;
    EXPECT_EQ(snapshot(ck), before);

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet), LauncherBuild::Release);
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
}

// A save over the folder's save, killed (SIGKILL) as it is about to rename its first record
// in, a later one, or its list, puts the previous save back on -r; one killed once its list
// is in place is resumed whole, the new save. Either way -r says which it resumes, and its
// own save leaves nothing else in the folder. Each save is of a run that ended with 3 or
// with 4, the one killed of the other. (Every step of the switch is killed in
// CheckpointSaveTest, under the sanitizers; here the first case's resume runs under them,
// the others' on the release build.)
TEST(CheckpointSaveLauncher, ASaveKilledAsItsRecordsArePutInPlaceResumesAWholeSave)
{
    const Scratch folder("halvane-save-killed");
    const std::string programs[2] = {exitingProgram(folder, 3), exitingProgram(folder, 4)};
    ASSERT_FALSE(programs[0].empty());
    ASSERT_FALSE(programs[1].empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const HostRun saved =
        runLauncher(folder, joined({"-a", EnclaveCore + "=" + programs[0], "-s", ck}, Quiet), Fixture);
    ASSERT_EQ(saved.exitCode, 3) << saved.output;
    // Records go in in the order of their names, the list last.
    const std::set<std::string> records = listed(ck);
    ASSERT_GT(records.size(), 5u);
    int held = 3;
    const struct
    {
        const char* name;
        std::string renamed;  // killed as this file is about to be renamed in; "" once the list is in
    } cases[] = {
        {"at the first record", *records.begin()},
        {"at a later record", *std::next(records.begin(), 4)},
        {"at the list", "checkpoint"},
        {"after the list", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = held == 3 ? 4 : 3;
        const std::string words = shellWords(joined({"-a", EnclaveCore + "=" + programs[other - 3], "-s", ck}, Quiet));
        const int killed = c.renamed.empty() ? killedOnceTheListIsIn(folder, ck, words)
                                             : killedAsItRenamesIn(folder, ck, words, c.renamed);
        if (killed == -1)
            GTEST_SKIP() << HeldOpen::Unavailable << "; following the held thread on needs tracing it";
        ASSERT_EQ(killed, 128 + SIGKILL);

        const HostRun resumed = runLauncher(folder, joined({"-r", ck, "-s", ck}, Quiet),
                                            &c == cases ? LauncherBuild::Instrumented : LauncherBuild::Release);
        const bool whole = c.renamed.empty();
        EXPECT_EQ(resumed.exitCode, whole ? other : held) << resumed.output;
        EXPECT_NE(resumed.output.find("Warning: Checkpoint save cut short: " + ck +
                                      (whole ? ": the save cut short there had all of its records in place"
                                             : ": the save before the one cut short there is back in place")),
                  std::string::npos)
            << resumed.output;
        EXPECT_EQ(unlisted(ck), std::vector<std::string>{}) << resumed.output;
        held = resumed.exitCode;
    }
}

// A run saving into ck holds it: a second run naming it is refused before it simulates,
// told which process holds it (on the release build: CheckpointSaveTest refuses a held
// folder under the sanitizers). The holder, ended by SIGTERM once its UART file shows that
// it simulates, saves over the folder's earlier save and says so; its save names the
// record of every component that the earlier one, of a run that ended by itself, names.
TEST(CheckpointSaveLauncher, ASecondRunNamingAHeldFolderIsRefusedAndASignalledSaveIsSaid)
{
    const TickingAndExiting made("halvane-save-held");
    ASSERT_TRUE(made.assembled());
    const Scratch& folder = made.folder;
    const std::string& ck = made.ck;
    const std::vector<std::string> exiting = joined({"-a", EnclaveCore + "=" + made.exiting, "-s", ck}, Quiet);
    const HostRun first = runLauncher(folder, exiting, Fixture);
    ASSERT_EQ(first.exitCode, 3) << first.output;
    const std::set<std::string> records = listed(ck);
    ASSERT_GT(records.size(), 1u);

    FolderWatch written(folder.path(), IN_MODIFY);
    BackgroundLauncher holder(
        folder, shellWords(joined({"-a", EnclaveCore + "=" + made.tick, "-C", "se.uart0.out_file=uart.txt", "-s", ck}, Quiet)));
    ASSERT_TRUE(written.waitFor([](const std::string& name) { return name == "uart.txt"; })) << holder.output();
    const int pid = holder.pid();
    ASSERT_GT(pid, 0) << holder.output();
    EXPECT_EQ(contentsOf(ck + "/" + HoldFile), std::to_string(pid) + "\n")
        << "left empty by the first run's end, so named by the holder too";
    const HostRun second = runLauncher(folder, exiting, LauncherBuild::Release);
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("-s: " + ck + " is held by process " + std::to_string(pid) +
                                 ", a run that saves into it; give each run a folder of its own.\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("Simulation is started"), std::string::npos) << second.output;

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(holder.exitCode(), 128 + SIGTERM) << holder.output();
    EXPECT_EQ(occurrences(holder.output(), "Checkpoint saved: " + ck + " holds this run's checkpoint, whole; the run "
                                           "ends by signal 15\n"),
              1u)
        << holder.output();
    EXPECT_EQ(listed(ck), records);
    EXPECT_EQ(unlisted(ck), std::vector<std::string>{});
}

// A signal that comes before the run simulates (as the run takes the folder's hold, as
// the platform's build ends, as the checkpoint is restored) ends it by that signal with
// nothing simulated or saved, said so, and the folder's save stays byte for byte as it
// was. The first two runs are stopped (SIGSTOP) at the open that is the sign of their
// phase, held there until the stop is sent (StoppedAtOpen), signalled and resumed. The restore, of another folder, waits for that folder as a save's switch holds
// it, here the test's own lock, and is signalled while it waits; as the lock goes with the
// signal, that run may take the signal only once it simulates, and then saves.
TEST(CheckpointSaveLauncher, ASignalBeforeTheRunSimulatesLeavesThePreviousSaveAsItWas)
{
    const Scratch folder("halvane-save-early-signal");
    const std::string tick = assembledProgram(folder, "tick", TickProgram);
    ASSERT_FALSE(tick.empty());
    const std::string ck = folder.path() + "/ck";
    const std::string restored = folder.path() + "/restored";
    for (const std::string& save : {ck, restored}) {
        std::filesystem::create_directory(save);
        const HostRun saved = runLauncher(
            folder, joined({"-a", EnclaveCore + "=" + tick, "--simlimit", "0.001", "-s", save}, Quiet), Fixture);
        ASSERT_EQ(saved.exitCode, 0) << saved.output;
    }
    const auto before = snapshot(ck);
    const auto expectNothingSaved = [&](int exitCode, const std::string& output, int signal) {
        EXPECT_EQ(exitCode, 128 + signal) << output;
        EXPECT_EQ(occurrences(output, "nothing was simulated or saved.\n"), 1u) << output;
        EXPECT_EQ(output.find("Checkpoint saved"), std::string::npos) << output;
        EXPECT_EQ(snapshot(ck), before);
    };
    const struct
    {
        const char* name;
        std::string environment;
        bool watchesFolder;  // else the scratch folder, where the parameter log is written
        std::function<bool(const std::string&)> sign;
        int signal;
    } cases[] = {
        {"at the folder's hold", "", true, [](const std::string& name) { return name == HoldFile; }, SIGINT},
        {"as the platform's build ends", "PLINTOR_LOGPARAMS=1 PLINTOR_LOGPARAMS_FILE=params.txt", false,
         [](const std::string& name) { return name.find("params.txt") != std::string::npos; }, SIGTERM},
    };
    bool stopsAtOpens = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StoppedAtOpen stopped(c.watchesFolder ? ck : folder.path(), c.sign);
        stopsAtOpens = stopped.available();
        if (!stopsAtOpens)
            break;
        BackgroundLauncher launcher(folder, shellWords(joined({"-a", EnclaveCore + "=" + tick, "-s", ck}, Quiet)),
                                    c.environment);
        const int pid = stopped.launcher();
        ASSERT_GT(pid, 0) << launcher.output();
        ::kill(pid, c.signal);
        ::kill(pid, SIGCONT);
        const int exitCode = launcher.exitCode();
        expectNothingSaved(exitCode, launcher.output(), c.signal);
    }
    SCOPED_TRACE("during the restore");
    const std::string lockFile = restored + "/" + HoldFile;
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    struct flock exclusive{};
    exclusive.l_type = F_WRLCK;
    exclusive.l_whence = SEEK_SET;
    exclusive.l_start = zav::SaveFolderAccessByte;
    exclusive.l_len = 1;
    ASSERT_EQ(::fcntl(lock, F_OFD_SETLK, &exclusive), 0);
    BackgroundLauncher launcher(folder, shellWords(joined({"-r", restored, "-s", ck}, Quiet)));
    const bool waits = launcher.waitForText("Warning: Checkpoint folder in use: " + restored +
                                            " is being saved by process " + std::to_string(::getpid()) +
                                            "; waiting\n");
    const int pid = waits ? launcher.pid() : 0;
    if (pid > 0)
        ::kill(pid, SIGTERM);
    ::close(lock);
    ASSERT_TRUE(waits) << launcher.output();
    // The lock goes as the signal is sent: a run that takes the signal only once the restore
    // is over and it simulates ends with a save of that run, which the rule allows too.
    const int exitCode = launcher.exitCode();
    const std::string output = launcher.output();
    if (output.find("Checkpoint saved") == std::string::npos) {
        std::cout << "saw: the signal taken during the restore, nothing saved\n";
        expectNothingSaved(exitCode, output, SIGTERM);
    } else {
        std::cout << "saw: the signal taken once the restored run simulated, its save made\n";
        EXPECT_EQ(exitCode, 128 + SIGTERM) << output;
        const std::string saved =
            "Checkpoint saved: " + ck + " holds this run's checkpoint, whole; the run ends by signal 15\n";
        EXPECT_EQ(occurrences(output, saved), 1u) << output;
        EXPECT_EQ(output.find("nothing was simulated or saved"), std::string::npos) << output;
        EXPECT_EQ(unlisted(ck), std::vector<std::string>{});
    }
    if (!stopsAtOpens)
        GTEST_SKIP() << "the signals at the folder's hold and as the build ends: " << HeldOpen::Unavailable;
}

// Two saves of runs that ended with 3 and with 4; the enclave core's record of the second
// copied into the first save's folder is refused by name, and nothing runs. The same
// record written alone over the debug server's way (no listing) would be read as it is.
TEST(CheckpointSaveLauncher, ARecordOfAnotherSaveIsRefusedByName)
{
    const Scratch folder("halvane-save-mixed");
    const std::string record = "IoT_Halvane_2400.se.cpu-root";
    std::string saves[2];
    for (int status : {3, 4}) {
        const std::string program = exitingProgram(folder, status);
        ASSERT_FALSE(program.empty());
        std::string& ck = saves[status - 3];
        ck = folder.path() + "/ck" + std::to_string(status);
        std::filesystem::create_directory(ck);
        const HostRun run = runLauncher(folder, joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet), Fixture);
        ASSERT_EQ(run.exitCode, status) << run.output;
    }
    ASSERT_NE(contentsOf(saves[0] + "/" + record), contentsOf(saves[1] + "/" + record));
    std::filesystem::copy_file(saves[1] + "/" + record, saves[0] + "/" + record,
                               std::filesystem::copy_options::overwrite_existing);
    const HostRun mixed = runLauncher(folder, joined({"-r", saves[0]}, Quiet));
    EXPECT_EQ(mixed.exitCode, 1) << mixed.output;
    EXPECT_NE(mixed.output.find("Reason: the checkpoint in " + saves[0] + " did not restore: " + saves[0] + "/" +
                                record + " is not as the save that " + saves[0] +
                                "/checkpoint lists wrote it; nothing was simulated."),
              std::string::npos)
        << mixed.output;
    EXPECT_EQ(mixed.output.find("software exited"), std::string::npos) << mixed.output;

    // Without its listing the folder is read record by record, as one saved an instance
    // at a time: the copied core's exit is what the run ends with.
    std::filesystem::remove(saves[0] + "/checkpoint");
    const HostRun unlisted = runLauncher(folder, joined({"-r", saves[0]}, Quiet));
    EXPECT_EQ(unlisted.exitCode, 4) << unlisted.output;
}

// A record that the list names, whole, but that no component of the platform reads (one
// of a component this platform lacks) is refused by name: the run would go on without
// the state it holds.
TEST(CheckpointSaveLauncher, AListedRecordThatNoComponentReadsIsRefusedByName)
{
    const Scratch folder("halvane-save-unread");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    std::filesystem::create_directory(ck);
    const HostRun saved = runLauncher(folder, joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet), Fixture);
    ASSERT_EQ(saved.exitCode, 3) << saved.output;
    // The list's lines between its first and its last, which closes it, are in the order
    // of their names.
    const std::string spare = "IoT_Halvane_2400.gone-root";
    std::istringstream lines(contentsOf(ck + "/checkpoint"));
    std::string header, line, list, closing;
    std::getline(lines, header);
    std::map<std::string, std::string> records;
    while (std::getline(lines, line) && line.find(' ') != std::string::npos)
        records[line.substr(line.rfind(' ') + 1)] = line;
    closing = line;
    const std::string copied = records.at("SIMULATIONENGINE-root");
    records[spare] = copied.substr(0, copied.rfind(' ') + 1) + spare;
    std::filesystem::copy_file(ck + "/SIMULATIONENGINE-root", ck + "/" + spare);
    list = header + "\n";
    for (const auto& record : records)
        list += record.second + "\n";
    std::ofstream(ck + "/checkpoint", std::ios::trunc) << list << closing << "\n";

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet));
    EXPECT_EQ(resumed.exitCode, 1) << resumed.output;
    EXPECT_NE(resumed.output.find("Reason: the checkpoint in " + ck + " did not restore: " + ck + "/" + spare +
                                  " is listed in " + ck + "/checkpoint but no component of this platform read it; "
                                  "nothing was simulated."),
              std::string::npos)
        << resumed.output;
}

// A list cut short at a line's end (a copy or a transfer cut short) is told in one line as
// the list's damage, never as records missing from it.
TEST(CheckpointSaveLauncher, AListCutShortIsToldAsTheListsDamage)
{
    const Scratch folder("halvane-save-cutlist");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, program, ck), 3);
    const std::string list = contentsOf(ck + "/checkpoint");
    // Cut at the start of its last line: every record line whole.
    const size_t cut = list.rfind('\n', list.size() - 2) + 1;
    std::filesystem::resize_file(ck + "/checkpoint", cut);

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet));
    EXPECT_EQ(resumed.exitCode, 1) << resumed.output;
    EXPECT_NE(resumed.output.find("Reason: the checkpoint in " + ck + " did not restore: " + ck +
                                  "/checkpoint is cut short, so the records it lists cannot be checked; nothing was "
                                  "simulated."),
              std::string::npos)
        << resumed.output;
    EXPECT_EQ(resumed.output.find("Warning"), std::string::npos) << resumed.output;
}

// A member of the folder's group, who may write in it, tries to put a FIFO under a
// record's name and a hard link to a file of theirs under another's in the save's own
// folder the moment the run makes it (the run's thread stopped there): that folder is
// closed to them from its making, and the save is whole and resumes. The traced save and
// the resume run the release build's launcher: CheckpointSaveTest tries the same under the
// sanitizers.
TEST(CheckpointSaveLauncher, TheSavesOwnFolderIsClosedToAnotherUserFromItsMaking)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's files need root";
    constexpr uid_t other = 64233;
    constexpr gid_t group = 64231;
    const std::string record = "IoT_Halvane_2400.se.cpu-root";
    const Scratch folder("halvane-save-staging");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string ck = folder.path() + "/ck", victim = folder.path() + "/victim",
                      staging = ck + "/.checkpoint.new", output = folder.path() + "/out";
    std::filesystem::create_directory(ck);
    ASSERT_EQ(::chown(ck.c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(ck.c_str(), 02770), 0);
    std::ofstream(victim) << "the user's";
    ASSERT_EQ(::chown(victim.c_str(), other, other), 0);

    int planted = -1;
    const int status = halvane_test::tracedTreeNameChanges(
        "umask 002 && " +
            launcherCommand(folder, joined({"-a", EnclaveCore + "=" + program, "-s", ck}, Quiet), Fixture) + " > " +
            output + " 2>&1",
        [&] {
            struct stat made{};
            if (planted == -1 && ::lstat(staging.c_str(), &made) == 0)
                planted = halvane_test::putAsOtherUser(other, group, staging + "/SIMULATIONENGINE-root",
                                                       staging + "/" + record, victim);
        });
    if (status == -1)
        GTEST_SKIP() << "the test cannot trace the launcher here";
    ASSERT_NE(planted, 4) << "the other user could not be taken";
    EXPECT_EQ(planted, 0) << "the other user put a FIFO (1) or a link (2) in the folder as it was made";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << contentsOf(output);
    EXPECT_EQ(contentsOf(victim), "the user's");
    EXPECT_EQ(std::filesystem::hard_link_count(ck + "/" + record), 1u);
    EXPECT_EQ(unlisted(ck), std::vector<std::string>{});
    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet), LauncherBuild::Release);
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
}

// The flash image written at the end goes where a link points, the link staying a link,
// and into a device node in place, the node staying that node.
TEST(CheckpointSaveLauncher, TheFlashWriteBackLeavesALinkAndADeviceNodeAsTheyWere)
{
    const Scratch folder("halvane-flash-names");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string image = folder.path() + "/image.gz", link = folder.path() + "/link";
    std::filesystem::create_symlink("image.gz", link);
    std::vector<std::string> names = {link};
    const std::string node = folder.path() + "/null";
    const bool nodes = ::geteuid() == 0 && ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (nodes)
        names.push_back(node);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const HostRun run = runLauncher(
            folder, joined({"-a", EnclaveCore + "=" + program, "-C", "board.flashloader0.fnameWrite=" + name}, Quiet));
        EXPECT_EQ(run.exitCode, 3) << run.output;
        EXPECT_NE(run.output.find("FlashLoader: Saved"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(std::filesystem::read_symlink(link), "image.gz");
    const std::string written = contentsOf(image);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\x1f\x8b") << "a gzip stream";
    if (nodes) {
        struct stat status{};
        ASSERT_EQ(::lstat(node.c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        EXPECT_EQ(status.st_rdev, makedev(1, 3));
    }
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path().filename().string()[0] == '.')
            entries.push_back(entry.path().filename());
    EXPECT_TRUE(entries.empty()) << entries.front();
    if (!nodes)
        GTEST_SKIP() << "a device node: mknod needs root";
}

namespace checkpoint_save_launcher {

// The user's own files beside a save, named as a save's new files once were.
const std::map<std::string, std::string> UsersFiles = {{".checkpoint.backup", "mine"},
                                                      {".IoT_Halvane_2400.se.cpu-root.before", "mine too"}};

// A save into "ck" of the folder a, given by that relative path, is killed as its new list
// is about to be put in place, its new records already there; -r of a's ck by its absolute
// path from the folder b, which holds a save "ck" of its own, puts a's previous save back in
// a's ck and leaves b's as it was.
// The user's files in a's ck stay through the saves, the kill and the settling.
TEST(CheckpointSaveLauncher, ASaveCutShortIsSettledInItsOwnFolderFromAnywhere)
{
    const Scratch a("halvane-journal-a"), b("halvane-journal-b");
    const std::string programs[2] = {exitingProgram(a, 3), exitingProgram(a, 4)};
    ASSERT_FALSE(programs[0].empty());
    ASSERT_FALSE(programs[1].empty());
    const std::string ck = a.path() + "/ck", other = b.path() + "/ck";
    std::filesystem::create_directory(ck);
    std::filesystem::create_directory(other);
    for (const auto& [name, text] : UsersFiles)
        std::ofstream(ck + "/" + name) << text;
    ASSERT_EQ(runLauncher(a, joined({"-a", EnclaveCore + "=" + programs[0], "-s", "ck"}, Quiet), Fixture).exitCode, 3);
    ASSERT_EQ(runLauncher(b, joined({"-a", EnclaveCore + "=" + programs[1], "-s", "ck"}, Quiet), Fixture).exitCode, 4);
    const auto others = snapshot(other);

    const std::string previousList = contentsOf(ck + "/checkpoint");
    const int killed = killedAsItRenamesIn(
        a, ck, shellWords(joined({"-a", EnclaveCore + "=" + programs[1], "-s", "ck"}, Quiet)), "checkpoint");
    if (killed == -1)
        GTEST_SKIP() << HeldOpen::Unavailable << "; following the held thread on needs tracing it";
    ASSERT_EQ(killed, 128 + SIGKILL);
    ASSERT_TRUE(std::filesystem::exists(ck + "/.checkpoint.journal/index")) << "killed inside the switch";
    ASSERT_EQ(contentsOf(ck + "/checkpoint"), previousList) << "killed inside the switch";
    EXPECT_EQ(contentsOf(ck + "/.checkpoint.journal/index").find('/'), std::string::npos)
        << "the journal names files by plain names";

    const HostRun resumed = runLauncher(b, joined({"-r", ck}, Quiet));
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
    EXPECT_NE(resumed.output.find("Warning: Checkpoint save cut short: " + ck +
                                  ": the save before the one cut short there is back in place"),
              std::string::npos)
        << resumed.output;
    EXPECT_EQ(snapshot(other), others);
    std::vector<std::string> kept;
    for (const auto& [name, text] : UsersFiles) {
        EXPECT_EQ(contentsOf(ck + "/" + name), text) << name;
        kept.push_back(name);
    }
    std::vector<std::string> left = unlisted(ck);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept) << "the save, the user's files and nothing else";
}

// A journal that is not one a save leaves is refused by -r, naming it, before anything
// runs; nothing in the folder or outside it changes, and a FIFO is not waited on. The first
// case runs under the sanitizers; CheckpointSaveTest refuses each of the others there, so
// their runs start the release build's launcher.
TEST(CheckpointSaveLauncher, AJournalNoSaveLeftIsRefusedNamingIt)
{
    const Scratch folder("halvane-journal-damaged");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string outside = folder.path() + "/outside", saved = folder.path() + "/saved";
    std::filesystem::create_directory(outside);
    std::ofstream(outside + "/victim") << "the user's";
    ASSERT_EQ(saveInto(folder, program, saved), 3);
    const std::string header = "halvane checkpoint journal 2\n";
    const struct
    {
        const char* name;
        std::string make;  // shell lines run in the journal's folder ck
        std::string problem;  // after ck's path
    } cases[] = {
        {"a link to a folder", "ln -s " + outside + " .checkpoint.journal",
         "/.checkpoint.journal is not a folder a save made"},
        {"an index naming paths outside",
         "mkdir .checkpoint.journal && printf '" + header + "none " + outside + "/victim\\n' > .checkpoint.journal/index",
         "/.checkpoint.journal/index is damaged"},
        {"a FIFO among the kept files",
         "mkdir .checkpoint.journal && printf '" + header + "kept 0 5 0a0b0c0d checkpoint\\n' > "
         ".checkpoint.journal/index && printf 'halvane checkpoint 1\\n' > .checkpoint.journal/listing.new && "
         "mkfifo .checkpoint.journal/kept.0",
         "/.checkpoint.journal/kept.0 is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ck = folder.path() + "/" + std::to_string(&c - cases);
        ASSERT_EQ(runHostCommand("cp -a " + saved + " " + ck + " && cd " + ck + " && " + c.make).exitCode, 0);
        const auto before = snapshot(ck), outsideBefore = snapshot(outside);
        const HostRun run = runLauncher(folder, joined({"-r", ck}, Quiet),
                                        &c == cases ? LauncherBuild::Instrumented : LauncherBuild::Release);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("Reason: the checkpoint in " + ck + " did not restore: the save cut short in " + ck +
                                  " could not be taken back: " + ck + c.problem + "; nothing was simulated."),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(snapshot(ck), before);
        EXPECT_EQ(snapshot(outside), outsideBefore);
    }
}

// A folder whose lock cannot be held, or that the user cannot write, is refused before
// the run simulates, saying why. Root opens every file, so the cases of another user's
// lock and of a folder the user cannot write run the launcher as nobody.
TEST(CheckpointSaveLauncher, AFolderThatCannotBeHeldOrWrittenIsRefusedAtTheStart)
{
    const Scratch folder("halvane-save-refused");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    std::string asUser;
    const bool root = ::geteuid() == 0;
    if (root && std::system("command -v setpriv >/dev/null") == 0)
        asUser = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const struct
    {
        const char* name;
        std::string make;  // shell lines run in the folder
        bool asOtherUser;
        std::string problem;  // after "-s: "
    } cases[] = {
        {"a lock that is a folder", "mkdir ck && mkdir ck/.checkpoint.lock", false,
         "cannot hold CK/.checkpoint.lock: Is a directory, which keeps a second run from saving into CK at the same "
         "time"},
        {"a lock that is a link", "mkdir ck && ln -s elsewhere ck/.checkpoint.lock", false,
         "cannot hold CK/.checkpoint.lock: it is a link, which keeps a second run from saving into CK at the same time"},
        {"a lock of another owner",
         "mkdir ck && touch ck/.checkpoint.lock && chmod 644 ck/.checkpoint.lock && chown 65534 ck", true,
         "cannot hold CK/.checkpoint.lock: Permission denied, which keeps a second run from saving into CK at the "
         "same time"},
        {"a folder the user cannot write", "mkdir ck && chown 65534 ck && chmod 555 ck", true,
         "cannot save into CK: Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asOtherUser && (!root || asUser.empty())) {
            if (!root)
                continue;
            GTEST_SKIP() << c.name << ": root writes every file, and setpriv is missing to run as nobody";
        }
        std::filesystem::remove_all(folder.path() + "/ck");
        ASSERT_EQ(runHostCommand("cd " + folder.path() + " && " + c.make).exitCode, 0);
        if (c.asOtherUser) {
            ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
        }
        std::string command = launcherCommand(folder, joined({"-a", EnclaveCore + "=" + program, "-s", "ck"}, Quiet));
        if (c.asOtherUser)
            command.replace(command.find("&& env") + 3, 0, asUser);
        const HostRun run = runHostCommand(command);
        std::string problem = c.problem;
        for (size_t at; (at = problem.find("CK")) != std::string::npos;)
            problem.replace(at, 2, "ck");
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("-s: " + problem + ".\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Simulation is started"), std::string::npos) << run.output;
    }
}

}  // namespace checkpoint_save_launcher

// A save that the limit on open files leaves too few descriptors is refused as the run is
// about to start: no guest runs and the folder stays as it was. At the lowest limit that
// leaves the save what it needs, found from what the refusal at 16 says the save got, the
// run saves whole. The release build runs: the sanitizers' runtime opens descriptors of its
// own (a pipe for a check of a type) that such a limit takes away.
TEST(CheckpointSaveLauncher, ASaveTheOpenFilesLimitForbidsIsRefusedBeforeTheRun)
{
    const Scratch folder("halvane-save-nofile");
    const std::string ck = folder.path() + "/ck";
    auto runAt = [&](int limit) {
        std::filesystem::remove_all(ck);
        std::filesystem::create_directory(ck);
        return runHostCommand("cd " + folder.path() + " && ulimit -n " + std::to_string(limit) + " && " +
                              platformLauncherCommand(LauncherBuild::Release) +
                              shellWords(joined(demoArguments(), {"-s", "ck"})));
    };
    const std::regex refusal("Error: Simulation is stopping\\. Reason: ck cannot take this run's save: a save needs "
                             "([0-9]+) open files beyond those the run holds, and the limit of ([0-9]+) open files "
                             "\\(ulimit -n\\) leaves it ([0-9]+); nothing was simulated or saved\\.\n");
    const std::string guest = "Hello from host core 0";
    const HostRun first = runAt(16);
    std::smatch said;
    ASSERT_TRUE(std::regex_search(first.output, said, refusal)) << first.output;
    const int needs = std::stoi(said[1]), left = std::stoi(said[3]);
    ASSERT_LT(left, needs) << first.output;
    const int enough = 16 + needs - left;
    const struct
    {
        int limit;
        bool saves;
    } cases[] = {{16, false}, {enough - 1, false}, {enough, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("ulimit -n " + std::to_string(c.limit));
        const HostRun run = runAt(c.limit);
        if (c.saves) {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_NE(run.output.find(guest), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("Info: Checkpoint saved: ck holds this run's checkpoint, whole\n"),
                      std::string::npos)
                << run.output;
            EXPECT_FALSE(listed(ck).empty()) << run.output;
            EXPECT_EQ(unlisted(ck), std::vector<std::string>{}) << run.output;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << run.output;
        ASSERT_TRUE(std::regex_search(run.output, said, refusal)) << run.output;
        EXPECT_EQ(said[2], std::to_string(c.limit));
        EXPECT_EQ(std::stoi(said[3]), needs - (enough - c.limit)) << run.output;
        EXPECT_EQ(run.output.find(guest), std::string::npos) << run.output;
        EXPECT_EQ(snapshot(ck), (std::map<std::string, std::string>{})) << run.output;
    }
}

}  // namespace checkpoint_save_launcher
