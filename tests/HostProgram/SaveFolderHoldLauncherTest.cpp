// A run takes the folders it names as it starts, and keeps the folders, not their names: a
// save folder renamed while its run holds it takes that run's save where it is now, and a
// second run saving under the old name saves into the new folder of that name. What the
// save folder cannot take (a record, the list or the name of a save's new files taken by a
// link or by anything else, a record this user cannot read, a journal no save left)
// refuses the run before it simulates, and -r refuses the links as -s does, their targets
// untouched. A lock that the system refuses refuses the run with its cause. A save that
// waits for a reader of the folder, and a restore that waits for a save, say whom they wait
// for and give up when the run's end is due; a second signal ends the run at once, saying
// the save's fate once. A user who may read a save but not lock it reads it as it is.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BackgroundLauncher.h"
#include "Framework/Components/Checkpoint/CPSaveFolderLock.h"
#include "Framework/Components/Checkpoint/CPSaveJournal.h"
#include "HostRun.h"
#include "PendingSignals.h"
#include "SaveLauncherRuns.h"
#include "TickProgram.h"
#include "support/SyscallFilter.h"

namespace save_folder_hold_launcher {

using save_launcher::EnclaveCore;
using save_launcher::exitingProgram;
using save_launcher::Fixture;
using save_launcher::HoldFile;
using save_launcher::joined;
using save_launcher::launcherCommand;
using save_launcher::Quiet;
using save_launcher::saveInto;
using save_launcher::shellWords;
using save_launcher::snapshot;
using save_launcher::unlisted;

// The tick program with the letters A to J instead of the digits.
std::string letterTicks()
{
    std::string program = TickProgram;
    for (const auto& [digit, letter] :
         {std::pair<std::string, std::string>{"mov r3, #0x30", "mov r3, #0x41"}, {"cmp r3, #0x3A", "cmp r3, #0x4B"}})
        for (size_t at; (at = program.find(digit)) != std::string::npos;)
            program.replace(at, digit.size(), letter);
    return program;
}

// The launcher's words for a run of `program` that writes its enclave UART to uart.txt and
// saves into `directory`.
std::string savingRun(const std::string& program, const std::string& directory)
{
    return shellWords(
        joined({"-a", EnclaveCore + "=" + program, "-C", "se.uart0.out_file=uart.txt", "-s", directory}, Quiet));
}

// The sign that a run of a tick program in `folder` simulates: its UART file holds a whole
// round of the program's characters, the last of which is `last`.
auto printed(const Scratch& folder, char last)
{
    return [&folder, last](const std::string& name) {
        return name == "uart.txt" && contentsOf(folder.path() + "/uart.txt").find(std::string(1, last) + "\n") !=
                                         std::string::npos;
    };
}

// Saved while their folder was renamed under the first: each run's save is found in its
// own folder, as the program it ran (digits or letters) going on when resumed.
TEST(SaveFolderHoldLauncher, AFolderRenamedWhileItsRunHoldsItTakesThatRunsSaveWhereItIsNow)
{
    const Scratch top("halvane-hold-moved"), first("halvane-hold-first"), second("halvane-hold-second");
    const std::string digits = assembledProgram(top, "digits", TickProgram);
    const std::string letters = assembledProgram(top, "letters", letterTicks());
    ASSERT_FALSE(digits.empty());
    ASSERT_FALSE(letters.empty());
    const std::string ck = top.path() + "/ck", kept = top.path() + "/ck_keep";
    std::filesystem::create_directory(ck);

    FolderWatch firstWrites(first.path(), IN_MODIFY);
    BackgroundLauncher a(first, savingRun(digits, ck));
    ASSERT_TRUE(firstWrites.waitFor(printed(first, '9'))) << a.output();
    std::filesystem::rename(ck, kept);
    std::filesystem::create_directory(ck);
    FolderWatch secondWrites(second.path(), IN_MODIFY);
    BackgroundLauncher b(second, savingRun(letters, ck), "", Fixture);
    ASSERT_TRUE(secondWrites.waitFor(printed(second, 'J'))) << b.output();
    for (BackgroundLauncher* run : {&a, &b}) {
        const int pid = run->pid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
    }
    EXPECT_EQ(a.exitCode(), 128 + SIGTERM) << a.output();
    EXPECT_EQ(b.exitCode(), 128 + SIGTERM) << b.output();
    const std::string now = std::filesystem::canonical(kept);
    const std::string saved = " holds this run's checkpoint, whole; the run ends by signal 15\n";
    EXPECT_EQ(occurrences(a.output(), "Warning: Checkpoint folder moved: " + ck +
                                          " no longer names the folder this run holds; the run saves into that "
                                          "folder, now " + now + "\n"),
              1u)
        << a.output();
    EXPECT_EQ(occurrences(a.output(), "Checkpoint saved: " + now + saved), 1u) << a.output();
    EXPECT_EQ(occurrences(b.output(), "Checkpoint saved: " + ck + saved), 1u) << b.output();
    EXPECT_EQ(b.output().find("Checkpoint folder moved"), std::string::npos) << b.output();

    const struct
    {
        std::string folder;
        std::string characters;  // of the program saved there, and of the line ends
    } saves[] = {{kept, "0123456789\n"}, {ck, "ABCDEFGHIJ\n"}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.folder);
        EXPECT_EQ(unlisted(save.folder), std::vector<std::string>{}) << "a whole save and nothing else";
        const HostRun resumed = runLauncher(
            top, joined({"-r", save.folder, "-C", "se.uart0.out_file=resumed.txt", "--simlimit", "0.001"}, Quiet),
            Fixture);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.output;
        const std::string text = contentsOf(top.path() + "/resumed.txt");
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_not_of(save.characters), std::string::npos) << text.substr(0, 200);
    }
}

// A save folder whose lock file is a second name of a file of the user's, of the form a hold
// would write (a daemon's pid file, a counter at nought, an empty file), or a lock file of
// one name that a run killed left its pid in: the run saving into it holds the folder
// through that file and leaves its bytes as they were while it runs and after, its save
// whole. A lock file the run makes, or finds empty under its one name as a run's end
// leaves it, names the run while it runs; its end by a signal takes that name out again.
TEST(SaveFolderHoldLauncher, ALockFileNamesItsRunOnlyWhereItHeldNothingAndTheSignalsEndTakesTheNameOut)
{
    const struct
    {
        const char* what;
        bool planted;      // the lock file a second name of the user's file
        bool exists;       // the lock file there before the run
        std::string text;  // of that file
        // A lock file the run does not name itself in is never written, whatever it holds:
        // the other texts take that path and start the release build.
        LauncherBuild build;
    } cases[] = {
        {"a pid file", true, true, "123\n", LauncherBuild::Instrumented},
        {"a counter at nought", true, true, "0\n", LauncherBuild::Release},
        {"an empty file", true, true, "", LauncherBuild::Release},
        {"a killed run's pid", false, true, "123\n", LauncherBuild::Release},
        {"no lock file: the run makes it", false, false, "", LauncherBuild::Instrumented},
        {"an empty lock file of one name", false, true, "", LauncherBuild::Release},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Scratch folder("halvane-hold-pidfile");
        const std::string program = assembledProgram(folder, "digits", TickProgram);
        ASSERT_FALSE(program.empty());
        const std::string ck = folder.path() + "/ck", lock = ck + "/" + HoldFile;
        const std::string lockText = c.planted ? folder.path() + "/daemon.pid" : lock;
        std::filesystem::create_directory(ck);
        if (c.exists)
            std::ofstream(lockText) << c.text;
        if (c.planted) {
            ASSERT_EQ(::link(lockText.c_str(), lock.c_str()), 0);
        }
        const bool named = !c.exists || (!c.planted && c.text.empty());

        FolderWatch writes(folder.path(), IN_MODIFY);
        BackgroundLauncher run(folder, savingRun(program, ck), "", c.build);
        ASSERT_TRUE(writes.waitFor(printed(folder, '9'))) << run.output();
        const int pid = run.pid();
        ASSERT_GT(pid, 0) << run.output();
        EXPECT_EQ(contentsOf(lockText), named ? std::to_string(pid) + "\n" : c.text)
            << "while the run holds the folder";
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(run.exitCode(), 128 + SIGTERM) << run.output();
        EXPECT_EQ(occurrences(run.output(), "Checkpoint saved: " + ck + " holds this run's checkpoint, whole"), 1u)
            << run.output();
        EXPECT_EQ(contentsOf(lockText), c.text) << "after the run";
        struct stat status{};
        ASSERT_EQ(::stat(lockText.c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, c.planted ? 2u : 1u) << "still the folder's lock file";
    }
}

// Every entry under a folder, links not followed: a file's content, a link's target, or
// what it is; the hold file aside.
std::map<std::string, std::string> entriesOf(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().string().substr(folder.size());
        if (entry.path().filename() == HoldFile)
            continue;
        if (entry.is_symlink())
            entries[name] = "(link to " + std::filesystem::read_symlink(entry.path()).string() + ")";
        else if (entry.is_directory())
            entries[name] = "(folder)";
        else
            entries[name] = contentsOf(entry.path());
    }
    return entries;
}

// Each case damages a copy of a whole save, ck, whose program exits with 3; -s of it is
// refused before the run simulates, and -r refuses it or resumes it; neither changes ck or
// what its links point to. Root reads every file, so the case of another user's record
// runs the launcher as nobody. The cases whose refusal the save's own tests check under
// the sanitizers (CheckpointSaveTest: a record or the list that is a link or a folder, a
// journal that is a link) run the release build's launcher.
TEST(SaveFolderHoldLauncher, WhatTheFolderCannotTakeIsRefusedBeforeTheRunSimulates)
{
    const Scratch folder("halvane-hold-checked");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string saved = folder.path() + "/saved", outside = folder.path() + "/outside";
    ASSERT_EQ(saveInto(folder, program, saved), 3);
    const bool root = ::geteuid() == 0;
    const std::string asNobody =
        root && std::system("command -v setpriv >/dev/null") == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups "
                                                                   : "";
    const std::string record = "ck/IoT_Halvane_2400.se.cpu-root";
    const struct
    {
        const char* name;
        std::string make;          // shell lines run in ck
        std::string saveProblem;   // after "-s: cannot save into ck: "
        std::string restoreProblem;  // after "did not restore: "; empty when -r resumes it
        bool asOtherUser;
        LauncherBuild build;
    } cases[] = {
        {"a record that is a link", "mv IoT_Halvane_2400.se.cpu-root ../outside/record && ln -s ../outside/record "
                                    "IoT_Halvane_2400.se.cpu-root",
         record + " is a link, which a save does not write through", record + " is a link", false,
         LauncherBuild::Release},
        {"the list that is a link", "mv checkpoint ../outside/list && ln -s ../outside/list checkpoint",
         "ck/checkpoint is a link, which a save does not write through", "ck/checkpoint is a link", false,
         LauncherBuild::Release},
        {"a record's name taken by a folder", "rm IoT_Halvane_2400.se.uart0-root && mkdir IoT_Halvane_2400.se.uart0-root",
         "ck/IoT_Halvane_2400.se.uart0-root is not a regular file",
         "ck/IoT_Halvane_2400.se.uart0-root is not a regular file", false, LauncherBuild::Release},
        {"the name of a save's new files taken by a link", "ln -s ../outside .checkpoint.new",
         "ck/.checkpoint.new is a link, which takes the name of the folder of a save's new files", "", false,
         LauncherBuild::Instrumented},
        {"the name of a save's new files taken by a file", "echo mine > .checkpoint.new",
         "ck/.checkpoint.new is not a folder, which takes the name of the folder of a save's new files", "", false,
         LauncherBuild::Instrumented},
        {"a journal that is a link", "ln -s ../outside .checkpoint.journal",
         "the save cut short in ck could not be taken back: ck/.checkpoint.journal is not a folder a save made",
         "the save cut short in ck could not be taken back: ck/.checkpoint.journal is not a folder a save made", false,
         LauncherBuild::Release},
        {"a record of another user",
         "chown -R 65534 . && chown 0 IoT_Halvane_2400.se.cpu-root && chmod 600 IoT_Halvane_2400.se.cpu-root",
         record + " cannot be read (Permission denied), so a save could not keep it as it replaces it",
         record + " cannot be read: Permission denied", true, LauncherBuild::Instrumented},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case: the framework reports the test skipped when it cannot run.
        if (c.asOtherUser && asNobody.empty())
            GTEST_SKIP() << c.name << (root ? ": setpriv is missing to run as nobody" : ": running as nobody needs root");
        std::filesystem::remove_all(folder.path() + "/ck");
        std::filesystem::remove_all(outside);
        std::filesystem::create_directory(outside);
        std::ofstream(outside + "/victim") << "the user's";
        ASSERT_EQ(runHostCommand("cp -a " + saved + " " + folder.path() + "/ck && cd " + folder.path() + "/ck && " +
                                 c.make)
                      .exitCode,
                  0);
        // Where nobody's run makes its own files (the enclave's NVM image).
        if (c.asOtherUser) {
            ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
            std::filesystem::remove(folder.path() + "/nvm_image.bin");
        }
        const auto before = entriesOf(folder.path() + "/ck"), outsideBefore = entriesOf(outside);
        auto run = [&](const std::vector<std::string>& arguments) {
            std::string command = launcherCommand(folder, joined(arguments, Quiet), c.build);
            if (c.asOtherUser)
                command.replace(command.find("&& env") + 3, 0, asNobody);
            return runHostCommand(command);
        };
        const HostRun saving = run({"-a", EnclaveCore + "=" + program, "-s", "ck"});
        EXPECT_EQ(saving.exitCode, 1) << saving.output;
        EXPECT_NE(saving.output.find("-s: cannot save into ck: " + c.saveProblem + "; ck is left as it was.\n"),
                  std::string::npos)
            << saving.output;
        EXPECT_EQ(saving.output.find("software exited"), std::string::npos) << "nothing simulated\n" << saving.output;
        const HostRun restoring = run({"-r", "ck"});
        if (c.restoreProblem.empty()) {
            EXPECT_EQ(restoring.exitCode, 3) << restoring.output;
        } else {
            EXPECT_EQ(restoring.exitCode, 1) << restoring.output;
            EXPECT_NE(restoring.output.find("Reason: the checkpoint in ck did not restore: " + c.restoreProblem +
                                            "; nothing was simulated."),
                      std::string::npos)
                << restoring.output;
        }
        EXPECT_EQ(entriesOf(folder.path() + "/ck"), before);
        EXPECT_EQ(entriesOf(outside), outsideBefore);
    }
}

// The shell command `command` run under a seccomp filter that fails the byte-range lock
// calls on open file descriptions with ENOLCK, as a file system that carries no such lock
// does. Its exit status; -1 when no such filter can be set here.
int statusRefusingLocks(const std::string& command)
{
    const sock_filter refusal[] = {
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fcntl, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The command, the low half of the second argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[1])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLKW, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, F_OFD_SETLK, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
    };
    halvane_test::SyscallFilter filter(refusal);
    // A byte comes through `refused` only when the filter could not be set; the exec closes it.
    int refused[2];
    if (::pipe2(refused, O_CLOEXEC) != 0)
        return -1;
    const char* const shell = command.c_str();
    const pid_t child = ::fork();
    if (child == 0) {
        if (filter.apply())
            ::execl("/bin/sh", "sh", "-c", shell, static_cast<char*>(nullptr));
        const bool told = ::write(refused[1], "n", 1) == 1;
        ::_exit(told ? 126 : 127);
    }
    ::close(refused[1]);
    char byte = 0;
    const bool filtered = child > 0 && ::read(refused[0], &byte, 1) == 0;
    ::close(refused[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !filtered)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Byte-range locks that the system refuses: the hold and the restore each refuse the run,
// saying which lock and why.
TEST(SaveFolderHoldLauncher, ALockTheSystemRefusesRefusesTheRunWithItsCause)
{
    const Scratch folder("halvane-hold-nolock");
    const std::string program = exitingProgram(folder, 3);
    ASSERT_FALSE(program.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, program, ck), 3);
    const auto before = snapshot(ck);
    const std::string output = folder.path() + "/out";
    auto run = [&](const std::vector<std::string>& arguments) {
        return statusRefusingLocks(launcherCommand(folder, joined(arguments, Quiet)) + " > " + output + " 2>&1");
    };
    const int saving = run({"-a", EnclaveCore + "=" + program, "-s", "ck"});
    if (saving == -1)
        GTEST_SKIP() << "no seccomp filter can be set here to refuse the lock calls";
    EXPECT_EQ(saving, 1) << contentsOf(output);
    EXPECT_NE(contentsOf(output).find("-s: cannot hold ck/.checkpoint.lock: No locks available, which keeps a second "
                                      "run from saving into ck at the same time.\n"),
              std::string::npos)
        << contentsOf(output);
    EXPECT_EQ(contentsOf(output).find("software exited"), std::string::npos) << contentsOf(output);
    EXPECT_EQ(run({"-r", "ck"}), 1) << contentsOf(output);
    EXPECT_NE(contentsOf(output).find("Reason: the checkpoint in ck did not restore: cannot lock ck/.checkpoint.lock: "
                                      "No locks available; nothing was simulated."),
              std::string::npos)
        << contentsOf(output);
    EXPECT_EQ(snapshot(ck), before);
}

// A process of its own that locks the access byte of a save folder as `type`, until it is
// destroyed: F_RDLCK as a restore of the folder does while it reads, F_WRLCK as a save does
// while it switches the folder.
class FolderLocker
{
public:
    FolderLocker(const std::string& lockFile, short type)
    {
        struct flock range{};
        range.l_type = type;
        range.l_whence = SEEK_SET;
        range.l_start = zav::SaveFolderAccessByte;
        range.l_len = 1;
        const char* const path = lockFile.c_str();
        const int flags = (type == F_RDLCK ? O_RDONLY : O_RDWR) | O_CLOEXEC;
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(path, flags);
            const char held = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) == 1)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        held_ = pid_ > 0 && ::read(ready[0], &held, 1) == 1 && held == 'y';
        ::close(ready[0]);
    }
    ~FolderLocker()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FolderLocker(const FolderLocker&) = delete;
    FolderLocker& operator=(const FolderLocker&) = delete;

    bool held() const { return held_; }
    std::string process() const { return "process " + std::to_string(pid_); }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// The line a run says once as it begins to wait for the process that locks the access to
// `directory`, `doing` it ("read", "saved").
std::string waitingLine(const std::string& directory, const char* doing, const FolderLocker& locker)
{
    return "Warning: Checkpoint folder in use: " + directory + " is being " + doing + " by " + locker.process() +
           "; waiting\n";
}

// Why a wait for that process was given up as the run's end was due.
std::string givenUpText(const std::string& directory, const char* doing, const FolderLocker& locker)
{
    return directory + " was still being " + doing + " by " + locker.process() +
           " when the run's end was due, 2 s after it was asked";
}

// The run's save at its own end (its simulated time's limit) waits to switch the folder
// while a reader shares it, saying once whom it waits for; one SIGTERM then gives the save
// up when the run's end is due, the reader still there: the run ends with status 1, saying
// who held the folder, which keeps the save before, and that resumes. (A save that the
// signal itself starts reaches the switch before the end is due only on a machine quick
// enough: the wait comes first here.)
TEST(SaveFolderHoldLauncher, ASaveThatWaitsForAReaderGivesUpWhenTheEndIsDueAfterOneSignal)
{
    const Scratch folder("halvane-hold-reader-due");
    const std::string tick = assembledProgram(folder, "tick", TickProgram), exiting = exitingProgram(folder, 3);
    ASSERT_FALSE(tick.empty());
    ASSERT_FALSE(exiting.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, exiting, ck), 3);
    const auto before = snapshot(ck);

    const FolderLocker reader(ck + "/" + HoldFile, F_RDLCK);
    ASSERT_TRUE(reader.held());
    BackgroundLauncher launcher(
        folder, shellWords(joined({"-a", EnclaveCore + "=" + tick, "--simlimit", "0.0001", "-s", ck}, Quiet)));
    ASSERT_TRUE(launcher.waitForText(waitingLine(ck, "read", reader))) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int status = launcher.exitCode();
    const std::string output = launcher.output();
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(occurrences(output, waitingLine(ck, "read", reader)), 1u) << output;
    EXPECT_EQ(occurrences(output, "Error: cannot save a checkpoint: " + givenUpText(ck, "read", reader) + "\n"), 1u)
        << output;
    EXPECT_EQ(occurrences(output, "Error: " + save_launcher::incomplete(ck) + "\n"), 1u) << output;
    EXPECT_EQ(snapshot(ck), before);

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet), Fixture);
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
}

// A save at the run's own end (its simulated time's limit) waits for a reader of the folder
// for as long as it takes, saying once whom it waits for; a first SIGINT asks the end, and
// a second, inside the two seconds the first gives, ends the process at once, the reader
// still there, saying once that the save did not complete and what the folder keeps: the
// save before, which resumes.
TEST(SaveFolderHoldLauncher, ASecondSignalWhileTheSaveWaitsForAReaderEndsTheRunAtOnceSayingItsFate)
{
    const Scratch folder("halvane-hold-reader");
    const std::string tick = assembledProgram(folder, "tick", TickProgram), exiting = exitingProgram(folder, 3);
    ASSERT_FALSE(tick.empty());
    ASSERT_FALSE(exiting.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, exiting, ck), 3);
    const auto before = snapshot(ck);

    const FolderLocker reader(ck + "/" + HoldFile, F_RDLCK);
    ASSERT_TRUE(reader.held());
    BackgroundLauncher launcher(
        folder, shellWords(joined({"-a", EnclaveCore + "=" + tick, "--simlimit", "0.0001", "-s", ck}, Quiet)));
    ASSERT_TRUE(launcher.waitForText(waitingLine(ck, "read", reader))) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_TRUE(launcher.waitForText("Stopping simulation...")) << launcher.output();
    pastTheFirstAsk(std::chrono::steady_clock::now());
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const int status = launcher.exitCode();
    const std::string output = launcher.output();
    EXPECT_EQ(occurrences(output, "Error: Checkpoint save did not complete: interrupted by signal 2; " + ck +
                                      " keeps the checkpoint it held before\n"),
              1u)
        << output;
    // A save that waited long enough says once that it is under way, before its fate.
    const std::size_t underWay = occurrences(output, "Checkpoint save under way");
    EXPECT_LE(underWay, 1u) << output;
    EXPECT_EQ(occurrences(output, "Checkpoint save") - underWay, 1u) << "the save's fate is said once\n" << output;
    EXPECT_EQ(occurrences(output, waitingLine(ck, "read", reader)), 1u) << output;
    EXPECT_EQ(status, 128 + SIGINT) << output;
    EXPECT_EQ(snapshot(ck), before);

    const HostRun resumed = runLauncher(folder, joined({"-r", ck}, Quiet), Fixture);
    EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
}

// A restore waits while a save switches the folder (here a stopped one, the test's lock),
// saying once whom it waits for; the first SIGTERM ends the wait when the run's end is due,
// and the run ends as a restore that failed, saying who held the folder, nothing simulated.
TEST(SaveFolderHoldLauncher, ARestoreThatWaitsForAStoppedSaveEndsAtTheFirstSignal)
{
    const Scratch folder("halvane-hold-saver");
    const std::string exiting = exitingProgram(folder, 3);
    ASSERT_FALSE(exiting.empty());
    const std::string ck = folder.path() + "/ck";
    ASSERT_EQ(saveInto(folder, exiting, ck), 3);
    const auto before = snapshot(ck);

    const FolderLocker saver(ck + "/" + HoldFile, F_WRLCK);
    ASSERT_TRUE(saver.held());
    BackgroundLauncher launcher(folder, shellWords(joined({"-r", ck}, Quiet)));
    ASSERT_TRUE(launcher.waitForText(waitingLine(ck, "saved", saver))) << launcher.output();
    const int pid = launcher.pid();
    ASSERT_GT(pid, 0) << launcher.output();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const int status = launcher.exitCode();
    const std::string output = launcher.output();
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(occurrences(output, waitingLine(ck, "saved", saver)), 1u) << output;
    EXPECT_NE(output.find("Reason: the checkpoint in " + ck + " did not restore: " + givenUpText(ck, "saved", saver) +
                          "; nothing was simulated."),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find("software exited"), std::string::npos) << output;
    EXPECT_EQ(snapshot(ck), before);
}

// A whole save of a run that exits with 3 in `folder`/ck, whose files are then made readable
// by every user (`chmod a+r ck/*`, which leaves the hidden lock file as the save made it), in
// a folder every user may work in; with `journal`, a switch of saves shows there.
void shareSave(const Scratch& folder, bool journal)
{
    const std::string program = exitingProgram(folder, 3), ck = folder.path() + "/ck";
    ASSERT_FALSE(program.empty());
    std::filesystem::remove_all(ck);
    ASSERT_EQ(saveInto(folder, program, ck), 3);
    if (journal)
        std::filesystem::create_directory(ck + "/" + zav::SaveJournalName);
    ASSERT_EQ(runHostCommand("chmod a+r " + ck + "/* && chmod 0777 " + folder.path()).exitCode, 0);
    struct stat lock{};
    ASSERT_EQ(::stat((ck + "/" + HoldFile).c_str(), &lock), 0);
    ASSERT_EQ(lock.st_mode & S_IROTH, 0u) << "the lock file is not for other users to read";
    // Where another user's run makes its own files (the enclave's NVM image).
    std::filesystem::remove(folder.path() + "/nvm_image.bin");
}

// The cases of a save read by a user who may read its files but not lock it: resumed as it
// is, or refused where a journal shows a switch of saves, the folder left as it was.
// `resume(journal)` runs -r of the save as that user, naming it as it reaches it; `why`
// says why a journal there cannot be waited for or taken back.
void expectReadWithoutTheLock(const Scratch& folder, const std::function<HostRun()>& resume, const std::string& named,
                              const std::string& why)
{
    for (const bool journal : {false, true}) {
        SCOPED_TRACE(journal ? "a journal there" : "no journal");
        shareSave(folder, journal);
        const auto before = snapshot(folder.path() + "/ck");
        const HostRun resumed = resume();
        if (!journal) {
            EXPECT_EQ(resumed.exitCode, 3) << resumed.output;
        } else {
            EXPECT_EQ(resumed.exitCode, 1) << resumed.output;
            EXPECT_NE(resumed.output.find("Reason: the checkpoint in " + named + " did not restore: " + named + "/" +
                                          zav::SaveJournalName + why + "; nothing was simulated."),
                      std::string::npos)
                << resumed.output;
        }
        EXPECT_EQ(snapshot(folder.path() + "/ck"), before);
    }
}

// A shared save made readable with `chmod a+r ck/*` resumed by another user (nobody), who may
// read its files but not its lock file.
TEST(SaveFolderHoldLauncher, ASaveMadeReadableToAllIsResumedByAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    if (std::system("command -v setpriv >/dev/null") != 0)
        GTEST_SKIP() << "setpriv is missing to run as nobody";
    const Scratch folder("halvane-hold-shared");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    expectReadWithoutTheLock(
        folder,
        [&] {
            std::string command = launcherCommand(folder, joined({"-r", "ck"}, Quiet));
            command.replace(command.find("&& env") + 3, 0, "setpriv --reuid=65534 --regid=65534 --clear-groups ");
            return runHostCommand(command);
        },
        "ck",
        " shows a switch of saves under way in ck, or cut short there, which this user can neither wait for nor "
        "take back, not being allowed to lock ck/.checkpoint.lock (Permission denied)");
}

// A save resumed through a read-only mount of its folder (a bind mount in a mount namespace
// of the run's own), where its lock file opens only for reading.
TEST(SaveFolderHoldLauncher, ASaveOnAReadOnlyMountIsResumed)
{
    const Scratch folder("halvane-hold-readonly");
    const std::string mount = "mkdir -p ro && mount --bind ck ro && mount -o remount,bind,ro ro";
    if (runHostCommand("cd " + folder.path() + " && mkdir ck && unshare -m sh -c " + quoted(mount + " && ! touch ro/x"))
            .exitCode != 0)
        GTEST_SKIP() << "no read-only bind mount can be made here (unshare -m and mount need the privilege)";
    expectReadWithoutTheLock(
        folder,
        [&] {
            return runHostCommand("cd " + folder.path() + " && unshare -m sh -c " +
                                  quoted(mount + " && " + launcherCommand(folder, joined({"-r", "ro"}, Quiet))));
        },
        "ro",
        " holds a save cut short, which this user cannot take back, not being allowed to write ro/.checkpoint.lock "
        "(Read-only file system)");
}

}  // namespace save_folder_hold_launcher
