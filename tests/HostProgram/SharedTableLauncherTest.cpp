// The table that a launcher without the registry library shares with the user's other
// processes in /dev/shm, a folder every local user writes: what another user (or root, or
// the user) put under its names is left as it was, and the run either goes on or ends at
// once with a line that names the file and why; two launchers in two PID namespaces are
// two processes. Each case needs root (other users, namespaces, a tmpfs) and runs in a
// mount namespace with a /dev/shm of its own, which only its own runs meet.

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/HostProgram/HostRun.h"
#include "support/OwnLoopback.h"
#include "support/ProcessTableRefusal.h"

namespace shared_table_launcher {

constexpr uid_t Root = 0;
constexpr uid_t Nobody = 65534;
// Another local user; no account is needed for a uid to own files.
constexpr uid_t OtherUser = 4242;

// The exit status that a child gives when its namespace or user cannot be made.
constexpr int Unavailable = 77;

// The table of this build's version.
std::string tableFile(uid_t user)
{
    return "/dev/shm/" + halvane_test::processTableName("KV_GLB_ObjectRegistry", user);
}

// The table as builds before the version in its name left it, and its lock file.
std::string earlierTableFile(uid_t user)
{
    return "/dev/shm/KV_GLB_ObjectRegistry" + std::to_string(user);
}

std::string earlierHolderFile(uid_t user)
{
    return earlierTableFile(user) + "_holder";
}

std::string holderFile(uid_t user)
{
    return tableFile(user) + "_holder";
}

// A semaphore's file named after the table: no file of the table, left alone whatever it is.
std::string semaphoreFile(uid_t user)
{
    return "/dev/shm/sem.KV_GLB_ObjectRegistry" + std::to_string(user) + "_lk";
}

using halvane_test::processTableRefusal;

// In a child: a mount namespace of its own whose /dev/shm is a fresh tmpfs with `options`.
bool ownSharedMemory(const char* options = "mode=1777")
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("shm", "/dev/shm", "tmpfs", 0, options) == 0;
}

// In a child that is the first process of a PID namespace of its own: a mount namespace of
// its own whose /proc shows that PID namespace.
bool ownProc()
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("proc", "/proc", "proc", 0, nullptr) == 0;
}

// In a child: all of this process's ids `user`, no other group.
bool become(uid_t user)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0;
}

// What one child process told through a pipe, and how it ended.
struct ChildRun
{
    int status = -1;  // the exit status; 128 + the signal for one that a signal ended
    std::string told;
};

// Runs `body` in a child whose descriptors 1 and 2 go to the pipe read here; it exits with
// what `body` returns.
template <class Body>
ChildRun inChild(Body body)
{
    int told[2];
    if (::pipe2(told, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(told[1], STDOUT_FILENO);
        ::dup2(told[1], STDERR_FILENO);
        ::_exit(body());
    }
    ::close(told[1]);
    ChildRun run;
    char part[4096];
    for (ssize_t got; (got = ::read(told[0], part, sizeof part)) > 0;)
        run.told.append(part, size_t(got));
    ::close(told[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child)
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// A launcher without the registry library, as a shell command; one that waits is ended
// after 30 seconds (status 124). The test platform's lists its one instance.
const std::string ListingWithoutRegistry = "timeout 30 env PLINTOR_USE_SINGLETON_REGISTRY=0 " +
                                           halvane_test::buildPath("LAUNCHER") + " --list-instances";

// The platform's own run by the release build's launcher, on a program of the enclave that
// waits, without a terminal that listens.
std::string platformRunWithoutRegistry(const std::string& program)
{
    return "timeout 30 " + platformLauncherCommand(LauncherBuild::Release, "PLINTOR_USE_SINGLETON_REGISTRY=0") +
           " -q -C disable_visualisation=1 -C host.host_terminal_0.start_telnet=0 -C "
           "host.host_terminal_1.start_telnet=0 -C se.secenc_terminal.start_telnet=0 -C "
           "extsys0.extsys_terminal.start_telnet=0 -a se.cpu=" +
           program + " --simlimit 0.001";
}

// A folder of `folder` for the runs of `user`, which may write it.
std::string workFolder(const Scratch& folder, const std::string& name, uid_t user)
{
    const std::string work = folder.path() + "/" + name;
    const bool made = ::chmod(folder.path().c_str(), 0755) == 0 && ::mkdir(work.c_str(), 0700) == 0 &&
                      ::chown(work.c_str(), user, user) == 0;
    return made ? work : "";
}

// In a child: runs the shell command `command` in `folder`.
int runShell(const std::string& command, const std::string& folder)
{
    if (::chdir(folder.c_str()) != 0)
        return Unavailable;
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return Unavailable;
}

// The type, mode, owner, size and content of `path` (a symbolic link's target, a folder's
// names), for telling whether a run changed it.
std::string snapshot(const std::string& path)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0)
        return "missing";
    std::string text = std::to_string(status.st_mode) + " " + std::to_string(status.st_uid) + ":" +
                       std::to_string(status.st_gid) + " " + std::to_string(status.st_size) + " ";
    if (S_ISLNK(status.st_mode)) {
        char target[4096];
        const ssize_t length = ::readlink(path.c_str(), target, sizeof target);
        text.append(target, size_t(std::max<ssize_t>(length, 0)));
    } else if (S_ISDIR(status.st_mode)) {
        if (DIR* folder = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(folder))
                text += std::string(entry->d_name) + "/";
            ::closedir(folder);
        }
    } else if (S_ISREG(status.st_mode)) {
        text += contentsOf(path);
    }
    return text;
}

// What a case puts at a name, and as whom.
enum class Planted
{
    OpenFile,        // a file open to everyone, of a table's size
    LockedOpenFile,  // the same, with a record lock held on it
    SemaphoreBytes,  // 32 bytes open to everyone
    EmptyOwnFile,    // an empty file, closed to others
    LockedEmptyOwnFile,  // the same, with a record lock held on it
    ClosedFile,      // a file closed to others, of a table's size
    OpenToGroup,     // an empty file that its group may read
    ShortFile,       // a file closed to others of 100 bytes
    Fifo,
    Folder,
    LinkToOpenFile,       // a symbolic link to a file open to everyone beside it
    CountPastRoom,        // a table closed to others whose count of entries is 2^40
    DeadRunsElsewhere,    // a full table closed to others, of runs of another PID namespace that ended
    LiveRunWithoutLock,   // a table closed to others listing process 1, which holds no byte of it
};

// The file a symbolic link of a case names.
const char* const LinkTarget = "/dev/shm/elsewhere";

std::string bytes(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = char(i % 251);
    return text;
}

void putWord(std::string& text, size_t offset, uint64_t word)
{
    for (size_t byte = 0; byte < 8; ++byte)
        text[offset + byte] = char(word >> (8 * byte));
}

// A table's 16 KiB: its magics and sizes, `used` entries counted, and `entries` entries of
// processes 1, 2, ... of the PID namespace `pidNamespace`.
std::string tableBytes(uint64_t used, uint32_t entries, uint32_t pidNamespace)
{
    std::string text(16384, '\0');
    putWord(text, 0, 0x3D7C91E4A2B5068F);
    putWord(text, 8, ~uint64_t(0x3D7C91E4A2B5068F));
    putWord(text, 16, 0x3FF0);
    putWord(text, 24, 0x7FC0);
    putWord(text, 40, used);
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const size_t at = 48 + 24 * size_t(entry);
        putWord(text, at, uint64_t(pidNamespace) << 32 | (entry + 1));
        putWord(text, at + 8, 1000 + entry);
        putWord(text, at + 16, 0x7f0000000000 + 0x10000 * uint64_t(entry));
    }
    return text;
}

// The table's full count of entries.
constexpr uint32_t TableRoom = 679;

// In a child already in its namespace: `planted` at `path`, as the process's user.
bool plant(Planted planted, const std::string& path)
{
    const auto file = [&](const std::string& at, mode_t mode, const std::string& content) {
        const int fd = ::open(at.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, mode);
        const bool written = fd >= 0 && ::fchmod(fd, mode) == 0 &&
                             ::write(fd, content.data(), content.size()) == ssize_t(content.size());
        return ::close(fd) == 0 && written;
    };
    switch (planted) {
    case Planted::OpenFile:
    case Planted::LockedOpenFile:
        return file(path, 0666, bytes(16384));
    case Planted::SemaphoreBytes:
        return file(path, 0666, bytes(32));
    case Planted::EmptyOwnFile:
    case Planted::LockedEmptyOwnFile:
        return file(path, 0600, "");
    case Planted::ClosedFile:
        return file(path, 0600, bytes(16384));
    case Planted::OpenToGroup:
        return file(path, 0640, "");
    case Planted::ShortFile:
        return file(path, 0600, bytes(100));
    case Planted::Fifo:
        return ::mkfifo(path.c_str(), 0600) == 0;
    case Planted::Folder:
        return ::mkdir(path.c_str(), 0777) == 0 && ::chmod(path.c_str(), 0777) == 0;
    case Planted::LinkToOpenFile:
        return file(LinkTarget, 0666, bytes(16384)) && ::symlink(LinkTarget, path.c_str()) == 0;
    case Planted::CountPastRoom:
        return file(path, 0600, tableBytes(uint64_t(1) << 40, 0, 0));
    case Planted::DeadRunsElsewhere:
        return file(path, 0600, tableBytes(TableRoom, TableRoom, 12345));
    case Planted::LiveRunWithoutLock:
        return file(path, 0600, tableBytes(1, 1, 0));
    }
    return false;
}

// In a child: a process of `user` that holds a record lock on all of `path` until it is
// killed; its id once it holds it, else -1.
pid_t holdLockAs(uid_t user, const std::string& path)
{
    int held[2];
    if (::pipe2(held, O_CLOEXEC) != 0)
        return -1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const int fd = become(user) ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
        if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0 && ::write(held[1], "L", 1) == 1)
            ::pause();
        ::_exit(1);
    }
    ::close(held[1]);
    char sign = 0;
    const bool holding = ::read(held[0], &sign, 1) == 1;
    ::close(held[0]);
    return holding ? holder : -1;
}

struct PlantCase
{
    const char* name;
    uid_t victim;   // the user who runs the launcher
    uid_t planter;  // the user who plants
    std::string (*object)(uid_t victim);
    Planted planted;
    const char* why;  // what the refusal says; null where the run goes on
    bool goes = false;  // the object is gone after the run, else as it was
};

// A planted case as a child reports it: "planted", or why it could not be; then the run's
// status and output, and each planted path that the run changed.
struct PlantRun
{
    bool planted = false;
    int status = -1;
    std::string output;
    std::vector<std::string> changed;
    std::vector<std::string> gone;
};

PlantRun runOnPlanted(const PlantCase& scenario, const std::string& work)
{
    const std::string object = scenario.object(scenario.victim);
    PlantRun result;
    const ChildRun reported = inChild([&] {
        if (!ownSharedMemory())
            return Unavailable;
        const ChildRun planting = inChild([&] { return become(scenario.planter) && plant(scenario.planted, object) ? 0 : 1; });
        if (planting.status != 0)
            return Unavailable;
        const bool locked =
            scenario.planted == Planted::LockedOpenFile || scenario.planted == Planted::LockedEmptyOwnFile;
        const pid_t holder = locked ? holdLockAs(scenario.planter, object) : pid_t(0);
        if (holder < 0)
            return Unavailable;
        std::vector<std::string> paths = {object};
        if (scenario.planted == Planted::LinkToOpenFile)
            paths.push_back(LinkTarget);
        std::vector<std::string> before;
        for (const std::string& path : paths)
            before.push_back(snapshot(path));
        const ChildRun run = inChild([&] {
            return become(scenario.victim)
                       ? runShell(ListingWithoutRegistry, work)
                       : Unavailable;
        });
        if (holder > 0)
            ::kill(holder, SIGKILL);
        std::string report = "status " + std::to_string(run.status) + "\n";
        for (size_t i = 0; i < paths.size(); ++i)
            if (snapshot(paths[i]) != before[i])
                report += (snapshot(paths[i]) == "missing" ? "gone " : "changed ") + paths[i] + "\n";
        report += "output\n" + run.told;
        return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    });
    if (reported.status != 0)
        return result;
    result.planted = true;
    std::size_t at = 0;
    for (std::size_t end; (end = reported.told.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = reported.told.substr(at, end - at);
        if (line.rfind("status ", 0) == 0)
            result.status = std::stoi(line.substr(7));
        else if (line.rfind("changed ", 0) == 0)
            result.changed.push_back(line.substr(8));
        else if (line.rfind("gone ", 0) == 0)
            result.gone.push_back(line.substr(5));
        else if (line == "output")
            break;
    }
    result.output = reported.told.substr(std::min(reported.told.size(), at + 7));
    return result;
}

// Why cases of this file cannot run here, or empty.
std::string unavailable()
{
    if (::geteuid() != 0)
        return "other users' files and namespaces of their own need root";
    if (inChild([] { return ownSharedMemory() ? 0 : Unavailable; }).status != 0)
        return "no mount namespace with a /dev/shm of its own can be made here";
    return {};
}

TEST(SharedTableLauncher, WhatIsPlantedAtTheTablesNamesStaysAsItWasAndARefusalSaysWhy)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const PlantCase cases[] = {
        {"another user's table open to all", Nobody, OtherUser, tableFile, Planted::OpenFile,
         "it belongs to user 4242"},
        {"another user's lock file open to all, locked", Nobody, OtherUser, holderFile, Planted::LockedOpenFile,
         "it belongs to user 4242"},
        {"another user's semaphore file open to all", Nobody, OtherUser, semaphoreFile, Planted::SemaphoreBytes,
         nullptr},
        {"an empty semaphore file of the user's own", Nobody, Nobody, semaphoreFile, Planted::EmptyOwnFile, nullptr},
        {"a FIFO of the user's own at the table's name", Nobody, Nobody, tableFile, Planted::Fifo, "it is a FIFO"},
        {"another user's folder at the table's name", Nobody, OtherUser, tableFile, Planted::Folder,
         "it is a directory"},
        {"another user's symbolic link to an open file at the table's name", Nobody, OtherUser, tableFile,
         Planted::LinkToOpenFile, "it is a symbolic link"},
        {"a lock file of the user's own that its group may read", Nobody, Nobody, holderFile, Planted::OpenToGroup,
         "it is open to other users"},
        {"a table of the user's own of 100 bytes", Nobody, Nobody, tableFile, Planted::ShortFile,
         "its size is not a table's"},
        {"root and a user's table closed to others", Root, OtherUser, tableFile, Planted::ClosedFile,
         "it belongs to user 4242"},
        {"root and a user's FIFO at the table's name", Root, OtherUser, tableFile, Planted::Fifo, "it is a FIFO"},
        {"a table of the user's own whose count is past its room", Nobody, Nobody, tableFile, Planted::CountPastRoom,
         "its count of entries is past its room"},
        {"a full table of the user's own, of runs of another namespace that ended", Nobody, Nobody, tableFile,
         Planted::DeadRunsElsewhere, nullptr, true},
        {"an empty table of the user's own, as a run that ended before sizing it left it", Nobody, Nobody, tableFile,
         Planted::EmptyOwnFile, nullptr, true},
        {"an earlier build's table, listing a live run that holds no byte of it", Nobody, Nobody, earlierTableFile,
         Planted::LiveRunWithoutLock, nullptr},
        {"an earlier build's lock file, held by its run", Nobody, Nobody, earlierHolderFile,
         Planted::LockedEmptyOwnFile, nullptr},
    };
    const Scratch folder("halvane-shared-table");
    for (const PlantCase& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const std::string work = workFolder(folder, std::to_string(&scenario - cases), scenario.victim);
        ASSERT_FALSE(work.empty());
        const PlantRun run = runOnPlanted(scenario, work);
        ASSERT_TRUE(run.planted) << "the case could not be set up";
        EXPECT_TRUE(run.changed.empty()) << "changed: " << run.changed.front() << "\n" << run.output;
        EXPECT_EQ(run.gone, scenario.goes ? std::vector<std::string>{scenario.object(scenario.victim)}
                                          : std::vector<std::string>{})
            << run.output;
        if (scenario.why) {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_EQ(run.output, processTableRefusal(scenario.object(scenario.victim), scenario.why));
        } else {
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find("# Instance"), std::string::npos) << run.output;
        }
    }
}

// As nobody in a user namespace of its own, where it is root: the machine's root's objects
// under root's names show the overflow user as their owner, which the refusal does not
// take for a user of that number.
TEST(SharedTableLauncher, AnOwnerThatTheUserNamespaceDoesNotMapIsSaidToBeOutsideIt)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const Scratch folder("halvane-shared-table");
    const std::string work = workFolder(folder, "work", Nobody);
    ASSERT_FALSE(work.empty());
    const ChildRun run = inChild([&] {
        if (!ownSharedMemory() || !plant(Planted::EmptyOwnFile, holderFile(Root)))
            return Unavailable;
        const ChildRun inside = inChild([&] {
            // Dumpable again once its ids changed, so that its /proc/self files are its own.
            if (!become(Nobody) || ::prctl(PR_SET_DUMPABLE, 1) != 0 || ::unshare(CLONE_NEWUSER) != 0)
                return Unavailable;
            const auto put = [](const char* file, const std::string& text) {
                const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
                const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size());
                return ::close(fd) == 0 && written;
            };
            if (!put("/proc/self/setgroups", "deny") || !put("/proc/self/uid_map", "0 65534 1") ||
                !put("/proc/self/gid_map", "0 65534 1"))
                return Unavailable;
            return runShell(ListingWithoutRegistry, work);
        });
        const std::string report = std::to_string(inside.status) + "\n" + inside.told;
        return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : Unavailable;
    });
    if (run.status == 0 && run.told.rfind(std::to_string(Unavailable) + "\n", 0) == 0)
        GTEST_SKIP() << "no user namespace can be made here for nobody";
    ASSERT_EQ(run.status, 0) << run.told;
    EXPECT_EQ(run.told, "1\n" + processTableRefusal(holderFile(Root), "it belongs to a user outside this user namespace"));
}

// Two launchers started at once, each the first process of a PID namespace of its own
// (under `timeout`, each launcher has the same id in its namespace), sharing one /dev/shm.
TEST(SharedTableLauncher, LaunchersInTwoPidNamespacesAtOnceEachRunTheirPlatform)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const Scratch folder("halvane-shared-table");
    const std::string idle = idleEnclaveProgram(folder);
    ASSERT_FALSE(idle.empty());
    const std::string command = platformRunWithoutRegistry(idle);
    const std::string works[] = {workFolder(folder, "side0", Root), workFolder(folder, "side1", Root)};
    ASSERT_FALSE(works[0].empty() || works[1].empty());
    constexpr int Pairs = 20;
    const ChildRun run = inChild([&] {
        if (!ownSharedMemory())
            return Unavailable;
        std::string report;
        for (int pair = 0; pair < Pairs; ++pair) {
            int gate[2];
            if (::pipe2(gate, O_CLOEXEC) != 0)
                return Unavailable;
            std::vector<std::string> outputs(2);
            std::vector<pid_t> sides;
            for (int side = 0; side < 2; ++side) {
                const std::string output = folder.path() + "/run" + std::to_string(side);
                sides.push_back(::fork());
                if (sides.back() != 0)
                    continue;
                // The side's child is its namespace's first process, with /proc of its own.
                if (::unshare(CLONE_NEWPID) != 0)
                    ::_exit(Unavailable);
                const ChildRun inNamespace = inChild([&] {
                    char go = 0;
                    if (!ownProc() || ::read(gate[0], &go, 1) != 1)
                        return Unavailable;
                    return runShell(command, works[side]);
                });
                const std::string text = std::to_string(inNamespace.status) + "\n" + inNamespace.told;
                FILE* file = std::fopen(output.c_str(), "w");
                const bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
                ::_exit(file && std::fclose(file) == 0 && written ? 0 : Unavailable);
            }
            ::close(gate[0]);
            const bool opened = ::write(gate[1], "gg", 2) == 2;
            ::close(gate[1]);
            for (int side = 0; side < 2; ++side) {
                int status = 0;
                ::waitpid(sides[side], &status, 0);
                if (!opened || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                    return Unavailable;
                report += "pair " + std::to_string(pair) + " side " + std::to_string(side) + ": " +
                          contentsOf(folder.path() + "/run" + std::to_string(side)) + "\n";
            }
        }
        return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    });
    if (run.status == Unavailable)
        GTEST_SKIP() << "no PID namespace with /proc of its own can be made here";
    ASSERT_EQ(run.status, 0) << run.told;
    EXPECT_EQ(occurrences(run.told, ": 0\n"), size_t(2 * Pairs)) << run.told;
}

// In a child already in its namespace: fills /dev/shm, as another program of a container does.
bool fillSharedMemory()
{
    const int fd = ::open("/dev/shm/filler", O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    const std::string block(4096, '\0');
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = fd >= 0 && errno == ENOSPC;
    return ::close(fd) == 0 && full;
}

bool exists(const std::string& path)
{
    struct stat status{};
    return ::lstat(path.c_str(), &status) == 0;
}

// A /dev/shm with no room for the table's 16 KiB: each run ends with the refusal, and leaves
// no table behind that would end the next one otherwise.
TEST(SharedTableLauncher, ADevShmWithoutRoomForTheTableIsARefusalThatLeavesNoTable)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const struct
    {
        const char* name;
        const char* options;
        bool filled;
    } cases[] = {{"a tmpfs of 4 KiB", "mode=1777,size=4k", false}, {"a filled tmpfs", "mode=1777,size=64k", true}};
    const Scratch folder("halvane-shared-table");
    const std::string work = workFolder(folder, "work", Nobody);
    ASSERT_FALSE(work.empty());
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const ChildRun run = inChild([&] {
            if (!ownSharedMemory(scenario.options) || (scenario.filled && !fillSharedMemory()))
                return Unavailable;
            std::string report;
            for (int attempt = 0; attempt < 2; ++attempt) {
                const ChildRun listing =
                    inChild([&] { return become(Nobody) ? runShell(ListingWithoutRegistry, work) : Unavailable; });
                report += "status " + std::to_string(listing.status) + (exists(tableFile(Nobody)) ? " table left\n" : "\n") +
                          listing.told;
            }
            return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
        });
        ASSERT_EQ(run.status, 0) << run.told;
        const std::string refused = "status 1\n" + processTableRefusal(tableFile(Nobody), "/dev/shm has no room for it");
        EXPECT_EQ(run.told, refused + refused);
    }
}

// A limit of the process too low for the table's file or for the descriptors of the records:
// the run ends at once with a refusal that names the limit and the way past it, never by a
// signal, and leaves nothing that stops the next run, without the limit.
TEST(SharedTableLauncher, ALimitTooLowForTheTableIsARefusalAndTheNextRunGoesOn)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const struct
    {
        const char* name;
        int resource;
        rlim_t limit;
        std::string said;
    } cases[] = {
        {"a file-size limit of 8 KiB", RLIMIT_FSIZE, 8192,
         processTableRefusal(tableFile(Root), "it needs 16384 bytes and this process's file-size limit (ulimit -f) is "
                                              "8192, and a limit of 16384 bytes or none lets it be made")},
        {"five descriptors", RLIMIT_NOFILE, 5,
         ": this process has all the 5 descriptors its limit allows open (ulimit -n), and a higher limit lets it run"},
    };
    const Scratch folder("halvane-shared-table");
    const std::string work = workFolder(folder, "work", Root);
    ASSERT_FALSE(work.empty());
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const ChildRun run = inChild([&] {
            if (!ownSharedMemory())
                return Unavailable;
            const ChildRun limited = inChild([&] {
                // The run starts with the standard descriptors alone, whatever this test was given.
                const struct rlimit limit = {scenario.limit, scenario.limit};
                return ::close_range(STDERR_FILENO + 1, ~0U, 0) == 0 && ::setrlimit(scenario.resource, &limit) == 0
                           ? runShell(ListingWithoutRegistry, work)
                           : Unavailable;
            });
            const ChildRun next = inChild([&] { return runShell(ListingWithoutRegistry, work); });
            const bool listed = next.told.find("# Instance") != std::string::npos;
            const std::string report = "next " + std::to_string(next.status) + (listed ? " listed\n" : "\n") +
                                       "status " + std::to_string(limited.status) + "\n" + limited.told;
            return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
        });
        ASSERT_EQ(run.status, 0) << run.told;
        EXPECT_EQ(run.told.rfind("next 0 listed\nstatus 1\n", 0), 0u) << run.told;
        EXPECT_NE(run.told.find(scenario.said), std::string::npos) << run.told;
        EXPECT_EQ(run.told.find("needs the process file system"), std::string::npos) << run.told;
    }
}

// A run that is the first process of a PID namespace of its own, killed by SIGKILL with
// nothing of it left to take its entry out: the next run, in the machine's namespace, drops
// the entry, and the table goes with that run.
TEST(SharedTableLauncher, ARunKilledInAPidNamespaceOfItsOwnLeavesNothingOnceTheNextEnds)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    HALVANE_OWN_LOOPBACK_NETWORK();
    const Scratch folder("halvane-shared-table");
    const std::string work = workFolder(folder, "work", Root);
    ASSERT_FALSE(work.empty());
    // A run that waits for a debugger, having said where it listens.
    const std::string waiting = "exec timeout 30 env PLINTOR_USE_SINGLETON_REGISTRY=0 " +
                                halvane_test::buildPath("LAUNCHER") + " -S -p";
    const ChildRun run = inChild([&] {
        int told[2];
        int named[2];
        if (!ownSharedMemory() || ::pipe2(told, O_CLOEXEC) != 0 || ::pipe2(named, O_CLOEXEC) != 0)
            return Unavailable;
        const pid_t side = ::fork();
        if (side == 0) {
            if (::unshare(CLONE_NEWPID) != 0)
                ::_exit(Unavailable);
            const pid_t first = ::fork();
            if (first == 0) {
                if (!ownProc())
                    ::_exit(Unavailable);
                ::dup2(told[1], STDOUT_FILENO);
                ::dup2(told[1], STDERR_FILENO);
                ::_exit(runShell(waiting, work));
            }
            const bool said = ::write(named[1], &first, sizeof first) == ssize_t(sizeof first);
            int status = 0;
            ::waitpid(first, &status, 0);
            ::_exit(said ? 0 : Unavailable);
        }
        ::close(told[1]);
        ::close(named[1]);
        pid_t first = -1;
        const bool started = ::read(named[0], &first, sizeof first) == ssize_t(sizeof first);
        std::string said;
        char part[256];
        for (ssize_t got; said.find('\n') == std::string::npos && (got = ::read(told[0], part, sizeof part)) > 0;)
            said.append(part, size_t(got));
        // The count of entries of the table while the run waits.
        uint64_t listed = 0;
        const int table = ::open(tableFile(Root).c_str(), O_RDONLY | O_CLOEXEC);
        const bool read = table >= 0 && ::pread(table, &listed, sizeof listed, 40) == ssize_t(sizeof listed);
        ::close(table);
        if (started)
            ::kill(first, SIGKILL);
        int status = 0;
        ::waitpid(side, &status, 0);
        if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return Unavailable;
        const ChildRun next = inChild([&] { return runShell(ListingWithoutRegistry, work); });
        const std::string report = "listed " + (read ? std::to_string(listed) : "unread") + "\nnext " +
                                   std::to_string(next.status) + (exists(tableFile(Root)) ? " table left\n" : "\n") +
                                   "said " + said;
        return ::write(STDOUT_FILENO, report.data(), report.size()) == ssize_t(report.size()) ? 0 : 1;
    });
    if (run.status == Unavailable)
        GTEST_SKIP() << "no PID namespace with /proc of its own can be made here";
    ASSERT_EQ(run.status, 0) << run.told;
    EXPECT_EQ(run.told.substr(0, run.told.find("said ")), "listed 1\nnext 0\n") << run.told;
}

// A registry library path that names a FIFO is refused at once with the warning of a path
// that names no library; the run goes on without the library.
TEST(SharedTableLauncher, ARegistryPathNamingAFifoIsRefusedAtOnce)
{
    if (const std::string reason = unavailable(); !reason.empty())
        GTEST_SKIP() << reason;
    const Scratch folder("halvane-shared-table");
    const std::string fifo = folder.path() + "/registry.so";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string command = "timeout 30 env PLINTOR_SINGLETON_REGISTRY=" + fifo + " " +
                                halvane_test::buildPath("LAUNCHER") + " --list-instances";
    const ChildRun run = inChild([&] { return ownSharedMemory() ? runShell(command, folder.path()) : Unavailable; });
    EXPECT_EQ(run.status, 0) << run.told;
    EXPECT_NE(run.told.find(fifo + ": not a regular file\n"), std::string::npos) << run.told;
    EXPECT_NE(run.told.find("The vantor_singleton_registry dynamic library was not found.\n"), std::string::npos)
        << run.told;
    EXPECT_NE(run.told.find("# Instance"), std::string::npos) << run.told;
}

}  // namespace shared_table_launcher
