#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"

#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/ScopedVariable.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "support/ExitInTime.h"
#include "support/ProcessTableRefusal.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using halvane_test::buildPath;

using namespace ProcessSingleton;

const char* const useRegistryLibrary = "PLINTOR_USE_SINGLETON_REGISTRY";
const char* const registryLibraryPath = "PLINTOR_SINGLETON_REGISTRY";

// A global table and lock of this test alone, removed again afterwards.
class UniqueTable
{
public:
    UniqueTable() : name_("KV_GLB_Test" + std::to_string(getpid()) + "_" + std::to_string(counter_++)) {}
    ~UniqueTable()
    {
        shm_unlink(objectName().c_str());
        shm_unlink((objectName() + "_holder").c_str());
    }

    const std::string& name() const { return name_; }
    std::string objectName() const { return "/" + halvane_test::processTableName(name_, getuid()); }
    // Whether another open file holds the table's lock.
    bool lockHeld() const
    {
        const int descriptor = shm_open((objectName() + "_holder").c_str(), O_RDWR, 0);
        struct flock whole{};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        const bool held = descriptor >= 0 && fcntl(descriptor, F_OFD_GETLK, &whole) == 0 && whole.l_type != F_UNLCK;
        close(descriptor);
        return held;
    }
    bool exists() const
    {
        const int descriptor = shm_open(objectName().c_str(), O_RDONLY, 0);
        if (descriptor >= 0)
            close(descriptor);
        return descriptor >= 0;
    }
    // Writes `table` as the shared-memory object's content, as another process would.
    void write(const GlobalTable& table) const
    {
        const int descriptor = shm_open(objectName().c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(descriptor, 0);
        ASSERT_EQ(ftruncate(descriptor, 16384), 0);
        ASSERT_EQ(pwrite(descriptor, &table, sizeof(table), 0), static_cast<ssize_t>(sizeof(table)));
        close(descriptor);
    }
    // The word at `offset` of the shared-memory object, read through a mapping of its own.
    uint64_t wordAt(size_t offset) const
    {
        uint64_t word = 0;
        const int descriptor = shm_open(objectName().c_str(), O_RDONLY, 0);
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(pread(descriptor, &word, sizeof(word), offset), static_cast<ssize_t>(sizeof(word)));
        close(descriptor);
        return word;
    }

private:
    static inline int counter_ = 0;
    std::string name_;
};

// An object whose construction finds that the process must end, as a reader of a bad
// configuration file does.
struct EndingPayload
{
    uint64_t word;
};

} // namespace

template <>
void ProcessSingleton::Pointer<EndingPayload>::construct()
{
    std::fputs("cannot go on\n", stderr);
    exitAfterReference(3);
}

namespace {

GlobalTable validTable()
{
    GlobalTable table = {};
    table.magic = GlobalTable::Magic;
    table.inverseMagic = ~GlobalTable::Magic;
    table.tableSize = GlobalTable::Size;
    table.pointeeSize = sizeof(ProcessObjectRegistry);
    return table;
}

GlobalTableEntry ownEntry(uint64_t address)
{
    return {uint32_t(Host::getProcessId()), Host::getPidNamespace(), Host::getProcessStartTime(), address};
}

// The table's first word of an entry: the process id and, above it, the PID namespace.
uint64_t processWord(const GlobalTableEntry& entry)
{
    return uint64_t(entry.pidNamespace) << 32 | entry.processId;
}

// The id of a process that has ended and been reaped.
pid_t endedProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

TEST(ProcessTable, ConnectLaysOutAFreshTable)
{
    struct
    {
        const char* name;
        std::optional<GlobalTable> before;
    } const cases[] = {{"no object yet", std::nullopt},
                       {"all zero", GlobalTable{}},
                       {"one magic wrong", [] {
                            GlobalTable table = validTable();
                            table.inverseMagic = 0;
                            table.used = 3;
                            return table;
                        }()}};
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        UniqueTable unique;
        if (scenario.before)
            unique.write(*scenario.before);
        ProcessTable table(unique.name());
        GlobalTable* connected = table.connect();
        EXPECT_EQ(unique.wordAt(0), 0x3D7C91E4A2B5068Fu);
        EXPECT_EQ(unique.wordAt(8), 0xC2836E1B5D4AF970u);
        EXPECT_EQ(unique.wordAt(16), 0x3FF0u);
        EXPECT_EQ(unique.wordAt(24), 0x7FC0u);
        EXPECT_NE(unique.wordAt(32), 0u) << "lock handle of the holder";
        EXPECT_EQ(unique.wordAt(40), 0u) << "process entries";
        EXPECT_EQ(unique.wordAt(16360), 0u) << "mapping handle";

        table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x1000));
        EXPECT_EQ(unique.wordAt(40), 1u);
        EXPECT_EQ(unique.wordAt(48), processWord(ownEntry(0)));
        EXPECT_EQ(unique.wordAt(56), Host::getProcessStartTime());
        EXPECT_EQ(unique.wordAt(64), 0x1000u);
        table.release(connected);
        EXPECT_EQ(unique.wordAt(32), 0u) << "lock handle after release";

        table.clear();
        EXPECT_FALSE(unique.exists()) << "an empty table leaves no name behind";
    }
}

// A table whose magics are right but whose other words cannot be is refused by name, and
// left as it is: nothing is indexed by a count past its room.
TEST(ProcessTable, ATableWithAWordThatCannotBeIsRefusedByName)
{
    struct
    {
        size_t offset;
        uint64_t value;
        const char* why;
    } const cases[] = {{16, 0x1000, "its layout is not a table's of this size"},
                       {24, 0x100, "it lists records of another size"},
                       {16360, 5, "it holds a mapping handle"},
                       {40, 680, "its count of entries is past its room"},
                       {40, uint64_t(1) << 40, "its count of entries is past its room"}};
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.why);
        UniqueTable unique;
        GlobalTable content = validTable();
        std::memcpy(reinterpret_cast<char*>(&content) + scenario.offset, &scenario.value, sizeof(scenario.value));
        unique.write(content);
        ProcessTable table(unique.name());
        EXPECT_EXIT_IN_TIME(table.connect(), testing::ExitedWithCode(1),
                            halvane_test::exactly(halvane_test::processTableRefusal(
                                "/dev/shm" + unique.objectName(), scenario.why)));
        EXPECT_FALSE(unique.lockHeld()) << "the next process would wait for the lock";
        EXPECT_EQ(unique.wordAt(scenario.offset), scenario.value) << "a table that cannot be is left alone";
    }
}

// A library of a build whose table has no version in its name keeps this process's registry
// there: this build's library, about to list a second registry, ends the process saying so.
TEST(ProcessTable, ARegistryOfThisProcessInAnUnversionedTableEndsTheProcess)
{
    UniqueTable unique;
    const std::string unversioned = "/dev/shm/" + unique.name() + std::to_string(getuid());
    EXPECT_EXIT_IN_TIME(
        {
            GlobalTable content = validTable();
            content.entries[content.used++] = ownEntry(0x1000);
            const int planted = ::open(unversioned.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (planted < 0 || ::pwrite(planted, &content, sizeof(content), 0) != ssize_t(sizeof(content)))
                _exit(2);
            ::close(planted);
            ProcessTable table(unique.name());
            GlobalTable* connected = table.connect();
            table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x2000));
            table.release(connected);
        },
        testing::ExitedWithCode(1),
        halvane_test::exactly("Error: a library of another build keeps this process's records in " + unversioned +
                              ", a table without a version in its name, and this library's table is of version " +
                              std::to_string(GlobalTable::Version) +
                              "; the program ends\nLoad into one process only the model library and plug-ins of "
                              "one build\n"));
    ::unlink(unversioned.c_str());
}

TEST(ProcessTable, AFileThatCannotBeMadeEndsTheProcessWithItsName)
{
    // No folder of that name is in /dev/shm.
    ProcessTable table("KV_GLB_Test/Unnamable");
    const std::string file = "/dev/shm/" + halvane_test::processTableName("KV_GLB_Test/Unnamable", getuid()) + "_holder";
    EXPECT_EXIT_IN_TIME(table.connect(), testing::ExitedWithCode(1),
                        halvane_test::exactly(halvane_test::processTableRefusal(file, "it cannot be made (No such file or directory)")));
}

// An entry of this process's PID namespace as the table holds it.
GlobalTableEntry entryOf(pid_t process, uint64_t startTime, uint64_t address)
{
    return {uint32_t(process), Host::getPidNamespace(), startTime, address};
}

// A child that lists itself in the table `name` as the records list a process, and lives
// until it is ended.
class ListedProcess
{
public:
    ListedProcess(const std::string& name, uint64_t address)
    {
        int listed[2];
        if (pipe2(listed, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            ProcessTable table(name);
            GlobalTable* connected = table.connect();
            table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(address));
            table.release(connected);
            if (::write(listed[1], "L", 1) == 1)
                pause();
            _exit(1);
        }
        close(listed[1]);
        char sign = 0;
        listed_ = pid_ > 0 && read(listed[0], &sign, 1) == 1;
        close(listed[0]);
    }
    ~ListedProcess() { end(); }
    ListedProcess(const ListedProcess&) = delete;
    ListedProcess& operator=(const ListedProcess&) = delete;

    bool listed() const { return listed_; }
    pid_t pid() const { return pid_; }
    // SIGKILL: nothing of the process takes it out of the table.
    void end()
    {
        if (pid_ > 0 && kill(pid_, SIGKILL) == 0)
            waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool listed_ = false;
};

std::vector<uint64_t> listedAddresses(const GlobalTable& table)
{
    std::vector<uint64_t> addresses;
    for (uint64_t index = 0; index < table.used; ++index)
        addresses.push_back(table.entries[index].address);
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

// A listed process keeps its entry while it lives, and it goes once the process ended,
// however it ended and in whatever PID namespace it ran; so does an entry with this
// process's id and start time that no process of it made, one of another namespace and
// one that no process can have made.
TEST(ProcessTable, PurgeDropsTheEntryOfEveryProcessThatEnded)
{
    UniqueTable unique;
    ListedProcess living(unique.name(), 0x3000);
    ListedProcess killed(unique.name(), 0x5000);
    ASSERT_TRUE(living.listed() && killed.listed());
    killed.end();

    ProcessTable table(unique.name());
    GlobalTable* connected = table.connect();
    GlobalTableEntry elsewhere = entryOf(living.pid(), 9, 0x6000);
    elsewhere.pidNamespace = Host::getPidNamespace() + 1;
    GlobalTableEntry impossible = entryOf(living.pid(), 9, 0x7000);
    impossible.processId |= 1u << 22;
    for (const GlobalTableEntry& entry : {ownEntry(0x1000), entryOf(endedProcess(), 7, 0x2000), elsewhere, impossible})
        connected->entries[connected->used++] = entry;
    ASSERT_EQ(connected->used, 6u);
    table.purge(connected);
    EXPECT_EQ(listedAddresses(*connected), (std::vector<uint64_t>{0x3000}));
    EXPECT_EQ(table.findOwn(connected), nullptr) << "an entry no process made taken for this process";
    table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x4000));
    table.release(connected);

    connected = table.connect();
    table.purge(connected);
    EXPECT_EQ(listedAddresses(*connected), (std::vector<uint64_t>{0x3000, 0x4000}));
    EXPECT_EQ(table.findOwn(connected), reinterpret_cast<ProcessObjectRegistry*>(0x4000));
    table.release(connected);
    living.end();

    connected = table.connect();
    table.purge(connected);
    EXPECT_EQ(listedAddresses(*connected), (std::vector<uint64_t>{0x4000}));
    table.removeOwn(connected);
    table.release(connected);
    EXPECT_FALSE(unique.exists()) << "the table stays with no run listed";
}

// The table's name stays while another live process is listed, and goes with the last.
TEST(ProcessTable, NameStaysWhileOtherProcessesAreListed)
{
    UniqueTable unique;
    ListedProcess other(unique.name(), 0x3000);
    ASSERT_TRUE(other.listed());
    ProcessTable table(unique.name());
    GlobalTable* connected = table.connect();
    table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x4000));
    table.release(connected);

    table.clear();
    ASSERT_TRUE(unique.exists()) << "the other process must still find its registry";
    EXPECT_EQ(unique.wordAt(40), 1u);
    EXPECT_EQ(unique.wordAt(48), processWord(entryOf(other.pid(), 0, 0)));

    other.end();
    table.clear();
    EXPECT_FALSE(unique.exists());
}

// The kernel lets go of a lock as its holder ends, however it ends.
TEST(ProcessTableLock, LockOfAnEndedHolderIsFreeAsItEnds)
{
    UniqueTable unique;
    const pid_t holder = fork();
    if (holder == 0) {
        Host::lockGlobalMutex(unique.name());
        _exit(0);
    }
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_FALSE(unique.lockHeld());
    Host::unlockGlobalMutex(Host::lockGlobalMutex(unique.name()));
}

TEST(ProcessTableLock, LiveHolderKeepsTheLockPastOneSecond)
{
    UniqueTable unique;
    int messages[2];
    ASSERT_EQ(pipe(messages), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        void* lock = Host::lockGlobalMutex(unique.name());
        const char locked = 'L';
        const char releasing = 'R';
        (void)!::write(messages[1], &locked, 1);
        usleep(1500 * 1000);
        (void)!::write(messages[1], &releasing, 1);
        Host::unlockGlobalMutex(lock);
        _exit(0);
    }
    char message = 0;
    ASSERT_EQ(read(messages[0], &message, 1), 1);
    ASSERT_EQ(message, 'L');
    void* lock = Host::lockGlobalMutex(unique.name());
    fcntl(messages[0], F_SETFL, O_NONBLOCK);
    EXPECT_EQ(read(messages[0], &message, 1), 1) << "the lock was taken from its live holder";
    EXPECT_EQ(message, 'R');
    Host::unlockGlobalMutex(lock);
    waitpid(holder, nullptr, 0);
    close(messages[0]);
    close(messages[1]);
}

// The user whose processes meet the table's objects in the cases below: nobody where this
// test runs as root, whom no mode keeps out; else this test's user.
struct ObjectsUser
{
    uid_t uid;
    gid_t gid;
};

ObjectsUser objectsUser()
{
    return getuid() == 0 ? ObjectsUser{65534, 65534} : ObjectsUser{getuid(), getgid()};
}

// The files of a unique table's two objects for `user`, removed again afterwards.
struct ObjectFiles
{
    ObjectFiles(const UniqueTable& unique, uid_t user)
        : table("/dev/shm/" + halvane_test::processTableName(unique.name(), user)), holder(table + "_holder")
    {
    }
    ~ObjectFiles()
    {
        for (const std::string* file : all())
            ::unlink(file->c_str());
    }
    std::vector<const std::string*> all() const { return {&table, &holder}; }

    const std::string table;
    const std::string holder;
};

// The permission bits of `file`, or -1 when it is missing.
int modeOf(const std::string& file)
{
    struct stat status{};
    return ::stat(file.c_str(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// In a child: becomes `user` under `mask`, lists itself in the table `name` and ends with
// status 0 there. A failure of the table's objects ends it as the records end a process.
[[noreturn]] void listAs(const ObjectsUser& user, mode_t mask, const std::string& name)
{
    if (getuid() != user.uid &&
        (setgroups(0, nullptr) != 0 || setresgid(user.gid, user.gid, user.gid) != 0 ||
         setresuid(user.uid, user.uid, user.uid) != 0)) {
        std::perror("becoming the objects' user");
        _exit(2);
    }
    umask(mask);
    ProcessTable table(name);
    GlobalTable* connected = table.connect();
    table.addOwn(connected, reinterpret_cast<ProcessObjectRegistry*>(0x1000));
    table.release(connected);
    _exit(0);
}

// The exit status of a child that ran listAs, or -1 when it did not exit.
int listedAs(const ObjectsUser& user, mode_t mask, const std::string& name, int gate = -1)
{
    const pid_t child = fork();
    if (child == 0) {
        char go;
        if (gate >= 0 && read(gate, &go, 1) != 1)
            _exit(3);
        listAs(user, mask, name);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process under a umask that takes the owner's bits makes the objects its owner's to read
// and write all the same, so that the next process, whatever its umask, opens them.
TEST(ProcessTableObjects, EveryUmaskLeavesTheObjectsTheOwnersToReadAndWrite)
{
    const ObjectsUser user = objectsUser();
    UniqueTable unique;
    const ObjectFiles files(unique, user.uid);
    for (const mode_t mask : {0277, 0377, 0677, 0022}) {
        SCOPED_TRACE("umask 0" + std::to_string(mask >> 6) + std::to_string((mask >> 3) & 7) + std::to_string(mask & 7));
        ASSERT_EQ(listedAs(user, mask, unique.name()), 0);
        for (const std::string* file : files.all())
            EXPECT_EQ(modeOf(*file), 0600) << *file;
    }
}

// An object an earlier process left without its owner's reading or writing serves again,
// given that access back; processes that meet it at once all go on with that one object.
TEST(ProcessTableObjects, AnObjectLeftWithoutTheOwnersAccessIsGivenItBack)
{
    const ObjectsUser user = objectsUser();
    const std::pair<const char*, const std::string ObjectFiles::*> objects[] = {
        {"table", &ObjectFiles::table}, {"holder", &ObjectFiles::holder}};
    for (const auto& [which, object] : objects) {
        for (const mode_t left : {0400, 0200, 0000}) {
            SCOPED_TRACE(std::string(which) + " left " + std::to_string(left >> 6) + "00");
            UniqueTable unique;
            const ObjectFiles files(unique, user.uid);
            ASSERT_EQ(listedAs(user, 022, unique.name()), 0);
            const std::string& file = files.*object;
            struct stat before{};
            ASSERT_EQ(::stat(file.c_str(), &before), 0);
            ASSERT_EQ(::chmod(file.c_str(), left), 0);

            int gate[2];
            ASSERT_EQ(pipe(gate), 0);
            std::vector<pid_t> racing;
            for (int n = 0; n < 4; ++n) {
                const pid_t child = fork();
                if (child == 0) {
                    close(gate[1]);
                    char go;
                    if (read(gate[0], &go, 1) != 1)
                        _exit(3);
                    listAs(user, 022, unique.name());
                }
                racing.push_back(child);
            }
            close(gate[0]);
            ASSERT_EQ(write(gate[1], "gogo", 4), 4);
            close(gate[1]);
            for (const pid_t child : racing) {
                int status = 0;
                ASSERT_EQ(waitpid(child, &status, 0), child);
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            }
            struct stat after{};
            ASSERT_EQ(::stat(file.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
            EXPECT_EQ(after.st_ino, before.st_ino) << "the object was replaced, not given back its access";
        }
    }
}

// An object under this user's name that another user made is neither used nor given back:
// the process ends with a line that names its file and its owner, and the way out.
TEST(ProcessTableObjects, AnObjectOfAnotherUserIsRefusedNamingItsFileAndOwner)
{
    if (getuid() != 0)
        GTEST_SKIP() << "an object of another user under this user's name needs root to make";
    const ObjectsUser user = objectsUser();
    UniqueTable unique;
    const ObjectFiles files(unique, user.uid);
    const int planted = ::open(files.holder.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    ASSERT_GE(planted, 0);
    close(planted);
    EXPECT_EXIT_IN_TIME(listAs(user, 022, unique.name()), testing::ExitedWithCode(1),
                        halvane_test::exactly(halvane_test::processTableRefusal(files.holder, "it belongs to user 0")));
}

TEST(ProcessHost, ProcessStartTime)
{
    // The start time is read after the last parenthesis, whatever the command name holds.
    const uint64_t startTime = Host::getProcessStartTime();
    EXPECT_GT(startTime, 0u);
    char name[16] = {};
    prctl(PR_GET_NAME, name);
    prctl(PR_SET_NAME, "a) 1 2 (b) c");
    EXPECT_EQ(Host::getProcessStartTime(), startTime);
    prctl(PR_SET_NAME, name);
    EXPECT_EQ(Host::getUserId(), std::to_string(getuid()));
}

// The registry in the stand-in library, or null when that library is not loaded.
ProcessObjectRegistry* standInRegistry()
{
    void* library = dlopen(buildPath("VANTOR_SINGLETON_REGISTRY").c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return nullptr;
    auto function = reinterpret_cast<ProcessObjectRegistry* (*)()>(dlsym(library, "vantor_getSingletonRegistry"));
    dlclose(library);
    return function ? function() : nullptr;
}

// This process's own registry as the default global table lists it, or null.
ProcessObjectRegistry* announcedRegistry()
{
    ProcessTable table;
    GlobalTable* connected = table.connect();
    ProcessObjectRegistry* registry = table.findOwn(connected);
    table.release(connected);
    return registry;
}

// Whether `process`, a child of this one, ends within `milliseconds`.
bool endsWithin(pid_t process, int milliseconds)
{
    const int descriptor = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    pollfd ended{descriptor, POLLIN, 0};
    const bool done = descriptor >= 0 && poll(&ended, 1, milliseconds) == 1;
    close(descriptor);
    return done;
}

// A child forked while this process holds the table ends at once: its exit leaves the
// table to the process that listed itself there, and its copy of the held lock goes
// with the parent's letting go, so that a third process connects.
TEST(ProcessTable, AChildForkedInsideAHoldEndsAtOnceAndTheNextProcessConnects)
{
    if (getuid() != 0)
        GTEST_SKIP() << "a /dev/shm of its own, in a mount namespace, needs root";
    IN_A_FRESH_PROCESS({
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount("shm", "/dev/shm", "tmpfs", 0, "mode=1777"), 0);
        const ScopedVariable use(useRegistryLibrary, "false");
        Pointer<FixturePayload> payload;
        payload.reference("ForkedInsideAHold", sizeof(FixturePayload));
        ASSERT_NE(announcedRegistry(), nullptr) << "this process is not listed";

        ProcessTable table;
        GlobalTable* connected = table.connect();
        const pid_t child = fork();
        if (child == 0)
            std::exit(0);
        const bool childEnded = endsWithin(child, 1000);
        table.release(connected);
        const pid_t third = fork();
        if (third == 0) {
            ProcessTable next;
            next.release(next.connect());
            _exit(0);
        }
        EXPECT_TRUE(childEnded) << "the child waits on its exit";
        EXPECT_TRUE(endsWithin(third, 1000)) << "the table is held after its holder let go";
        for (const pid_t process : {child, third}) {
            kill(process, SIGKILL);
            waitpid(process, nullptr, 0);
        }
    });
}

enum class Mode
{
    SharedMemory,
    RegistryLibrary
};

// The environment that selects a mode for the handles made in its scope.
struct ModeSwitch
{
    explicit ModeSwitch(Mode mode)
        : use(useRegistryLibrary, mode == Mode::SharedMemory ? std::optional<std::string>("false") : std::nullopt),
          path(registryLibraryPath, buildPath("VANTOR_SINGLETON_REGISTRY"))
    {
    }
    ScopedVariable use;
    ScopedVariable path;
};

const char* modeName(Mode mode)
{
    return mode == Mode::SharedMemory ? "SharedMemory" : "RegistryLibrary";
}

void PrintTo(Mode mode, std::ostream* out)
{
    *out << modeName(mode);
}

ProcessObjectRegistry* registryOf(Mode mode)
{
    return mode == Mode::SharedMemory ? announcedRegistry() : standInRegistry();
}

class ProcessSingletonModes : public ::testing::TestWithParam<Mode>
{
};

INSTANTIATE_TEST_SUITE_P(, ProcessSingletonModes, ::testing::Values(Mode::SharedMemory, Mode::RegistryLibrary),
                         [](const auto& info) { return std::string(modeName(info.param)); });

// The cases that look into the registry of their mode run in a process of their own: a
// case before them in this process may have found no outside library, which this copy of
// the code then tries no more.
TEST_P(ProcessSingletonModes, HandlesShareOneCountedObject)
{
    ModeSwitch mode(GetParam());
    IN_A_FRESH_PROCESS({
        ::testing::internal::CaptureStderr();
        auto first = std::make_unique<Pointer<FixturePayload>>();
        auto second = std::make_unique<Pointer<FixturePayload>>();
        first->reference("TestPayload", sizeof(FixturePayload));
        second->reference("TestPayload", sizeof(FixturePayload));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ASSERT_NE(first->get(), nullptr);
        EXPECT_EQ(first->get(), second->get());
        EXPECT_EQ(first->get()->words[6], 0u);

        ProcessObjectRegistry* registry = registryOf(GetParam());
        ASSERT_NE(registry, nullptr);
        ObjectRegistryEntry* entry = registry->findByName("TestPayload");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->typeSize, sizeof(FixturePayload));
        EXPECT_EQ(entry->count, 2u);
        EXPECT_EQ(entry->address, reinterpret_cast<uintptr_t>(first->get()));
        EXPECT_EQ(entry->name[23], '\0');

        first.reset();
        EXPECT_EQ(entry->count, 1u);
        second.reset();
        EXPECT_EQ(registry->findByName("TestPayload"), nullptr);
    });
}

TEST_P(ProcessSingletonModes, NameLongerThanTheFieldStillNamesOneObject)
{
    ModeSwitch mode(GetParam());
    IN_A_FRESH_PROCESS({
        ::testing::internal::CaptureStderr();
        const char* name = "AVeryLongProcessSingletonName";
        Pointer<FixturePayload> first;
        Pointer<FixturePayload> second;
        first.reference(name, sizeof(FixturePayload));
        second.reference(name, sizeof(FixturePayload));
        ::testing::internal::GetCapturedStderr();
        ASSERT_NE(first.get(), nullptr);
        EXPECT_EQ(first.get(), second.get());
        ObjectRegistryEntry* entry = registryOf(GetParam())->findByName(name);
        ASSERT_NE(entry, nullptr);
        EXPECT_STREQ(entry->name, "AVeryLongProcessSinglet");
        EXPECT_EQ(entry->count, 2u);
    });
}

TEST_P(ProcessSingletonModes, LibrariesOfOneProcessShareObjects)
{
    ModeSwitch mode(GetParam());
    IN_A_FRESH_PROCESS({
        Pointer<FixturePayload> here;
        here.reference("LibraryPayload", sizeof(FixturePayload));
        here->words[0] = 77;
        std::vector<std::pair<FixtureClosePayloadFn, void*>> opened;
        for (const std::string& path : {buildPath("SINGLETON_FIXTURE_A"), buildPath("SINGLETON_FIXTURE_B")}) {
            SCOPED_TRACE(path);
            FixtureLibrary library(path);
            void* handle = library.entry<FixtureOpenPayloadFn>("fixtureOpenPayload")("LibraryPayload");
            EXPECT_EQ(library.entry<FixturePayloadObjectFn>("fixturePayloadObject")(handle), here.get());
            opened.emplace_back(library.entry<FixtureClosePayloadFn>("fixtureClosePayload"), handle);
        }
        EXPECT_EQ(registryOf(GetParam())->findByName("LibraryPayload")->count, 3u);
        for (const auto& [close, handle] : opened)
            close(handle);
        EXPECT_EQ(here->words[0], 77u);
    });
}

TEST_P(ProcessSingletonModes, NameRegisteredWithAnotherSizeAborts)
{
    ModeSwitch mode(GetParam());
    Pointer<FixturePayload> payload;
    payload.reference("SizedPayload", sizeof(FixturePayload));
    EXPECT_EXIT_IN_TIME(
        {
            struct Wider
            {
                char bytes[64];
            };
            Pointer<Wider> other;
            other.reference("SizedPayload", sizeof(Wider));
        },
        testing::KilledBySignal(SIGABRT),
        "FATAL ERROR: PLINTOR - ObjectRegistry \"type mismatch\"");
}

TEST_P(ProcessSingletonModes, AConstructHookEndsTheProcessOnceTheLocksAreReleased)
{
    ModeSwitch mode(GetParam());
    EXPECT_EXIT_IN_TIME(
        {
            // Held like a library's handle: its end-of-program release takes the locks
            // that the hook below runs under.
            static Pointer<FixturePayload> heldToTheEnd;
            heldToTheEnd.reference("HeldToTheEnd", sizeof(FixturePayload));
            Pointer<EndingPayload> ending;
            ending.reference("EndingPayload", sizeof(EndingPayload));
        },
        testing::ExitedWithCode(3), "^cannot go on\n$");
}

TEST_P(ProcessSingletonModes, EntryBeyondTheLastAborts)
{
    // The dying process starts afresh, so that it knows its own registry.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ModeSwitch mode(GetParam());
    EXPECT_EXIT_IN_TIME(
        {
            std::vector<std::unique_ptr<Pointer<char>>> handles;
            const auto referenceNext = [&] {
                handles.push_back(std::make_unique<Pointer<char>>());
                handles.back()->reference(("Entry" + std::to_string(handles.size())).c_str(), 1);
            };
            referenceNext();
            ProcessObjectRegistry* registry = registryOf(GetParam());
            while (registry->used < 680)
                referenceNext();
            fprintf(stderr, "all %lu in use\n", static_cast<unsigned long>(registry->used));
            referenceNext();
        },
        testing::KilledBySignal(SIGABRT),
        "all 680 in use\nFATAL ERROR: PLINTOR - ObjectRegistry \"registry full\"");
}

TEST(ProcessSingleton, SharedMemoryModeListsThisProcessInTheTable)
{
    ModeSwitch mode(Mode::SharedMemory);
    Pointer<FixturePayload> payload;
    payload.reference("ListedPayload", sizeof(FixturePayload));

    const int descriptor =
        shm_open(("/" + halvane_test::processTableName("KV_GLB_ObjectRegistry", getuid())).c_str(), O_RDONLY, 0);
    EXPECT_GE(descriptor, 0) << "the table's name while this process is listed";
    close(descriptor);
    ProcessTable table;
    GlobalTable* connected = table.connect();
    const auto wordAt = [&](size_t offset) {
        uint64_t word;
        std::memcpy(&word, reinterpret_cast<const char*>(connected) + offset, sizeof(word));
        return word;
    };
    EXPECT_EQ(wordAt(0), 0x3D7C91E4A2B5068Fu);
    EXPECT_EQ(wordAt(8), 0xC2836E1B5D4AF970u);
    EXPECT_EQ(wordAt(16), 0x3FF0u);
    EXPECT_EQ(wordAt(24), 0x7FC0u);
    uint64_t registryAddress = 0;
    for (uint64_t index = 0; index < wordAt(40); ++index) {
        const size_t entry = 48 + 24 * index;
        if (wordAt(entry) == Host::getProcessId()) {
            EXPECT_EQ(wordAt(entry + 8), Host::getProcessStartTime());
            registryAddress = wordAt(entry + 16);
        }
    }
    table.release(connected);

    ASSERT_NE(registryAddress, 0u) << "this process is not listed";
    const auto* registry = reinterpret_cast<const unsigned char*>(registryAddress);
    uint64_t used;
    std::memcpy(&used, registry + 56, sizeof(used));
    bool found = false;
    for (uint64_t index = 0; index < used; ++index) {
        const unsigned char* entry = registry + 64 + 48 * index;
        if (std::strcmp(reinterpret_cast<const char*>(entry), "ListedPayload") != 0)
            continue;
        found = true;
        uint64_t fields[3];
        std::memcpy(fields, entry + 24, sizeof(fields));
        EXPECT_EQ(fields[0], sizeof(FixturePayload));
        EXPECT_EQ(fields[1], 1u);
        EXPECT_EQ(fields[2], reinterpret_cast<uintptr_t>(payload.get()));
    }
    EXPECT_TRUE(found);
}

TEST(ProcessSingleton, WithdrawnRegistryIsReplacedOnTheNextReference)
{
    ModeSwitch mode(Mode::SharedMemory);
    auto payload = std::make_unique<Pointer<FixturePayload>>();
    payload->reference("WithdrawnPayload", sizeof(FixturePayload));
    ProcessObjectRegistry* registry = announcedRegistry();
    ASSERT_NE(registry, nullptr);
    if (registry->used != 1)
        GTEST_SKIP() << "other objects keep this process's registry open";
    payload.reset();
    EXPECT_EQ(registry->closed, 1);
    EXPECT_EQ(registry->used, 0u);
    EXPECT_EQ(announcedRegistry(), nullptr) << "this process is still listed";

    Pointer<FixturePayload> again;
    again.reference("WithdrawnPayload", sizeof(FixturePayload));
    ProcessObjectRegistry* replacement = announcedRegistry();
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement, registry);
    EXPECT_EQ(replacement->closed, 0);
    EXPECT_EQ(replacement->findByName("WithdrawnPayload")->address, reinterpret_cast<uintptr_t>(again.get()));
}

// Each library of a process carries this code and tries the outside library for itself:
// the test program's own copy and two libraries loaded after it, each opening twice, tell
// the process once. A fresh process each, since a case before may have told it already.
TEST(SingletonRegistryClient, LoadFailureIsReportedOncePerProcess)
{
    struct
    {
        const char* path;
        const char* message;
    } const cases[] = {
        {"/nonexistent/vantor_singleton_registry.so",
         "The vantor_singleton_registry dynamic library was not found.\n"
         "For improved robustness, either copy the library in the executable folder\n"
         "or set the env. variable PLINTOR_SINGLETON_REGISTRY to the full library path.\n"
         "WARNING: Continuing without the shared object registry library.\n"},
        {buildPath("SINGLETON_FIXTURE_B").c_str(),
         "Symbols are missing from the vantor_singleton_registry library\n"
         "Are you using the most updated library? Did you set the correct library path?\n"
         "If yes, please contact Kelvane support.\n"
         "WARNING: Continuing without the shared object registry library.\n"},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.path);
        ScopedVariable use(useRegistryLibrary, std::nullopt);
        ScopedVariable path(registryLibraryPath, std::string(scenario.path));
        IN_A_FRESH_PROCESS({
            ::testing::internal::CaptureStderr();
            Pointer<FixturePayload> here;
            here.reference("FallbackPayload", sizeof(FixturePayload));
            std::vector<std::pair<FixtureClosePayloadFn, void*>> opened;
            for (int copy = 0; copy < 2; ++copy) {
                FixtureLibrary library = FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A"));
                const auto open = library.entry<FixtureOpenPayloadFn>("fixtureOpenPayload");
                const auto object = library.entry<FixturePayloadObjectFn>("fixturePayloadObject");
                // Both of this copy's handles fell back to the process's own registry.
                for (int handle = 0; handle < 2; ++handle) {
                    opened.emplace_back(library.entry<FixtureClosePayloadFn>("fixtureClosePayload"), open("FallbackPayload"));
                    EXPECT_EQ(object(opened.back().second), here.get());
                }
            }
            const std::string printed = ::testing::internal::GetCapturedStderr();
            const size_t at = printed.find(scenario.message);
            EXPECT_NE(at, std::string::npos) << printed;
            EXPECT_EQ(printed.find(scenario.message, at + 1), std::string::npos) << "printed twice:\n" << printed;
            EXPECT_EQ(printed.find("WARNING"), printed.rfind("WARNING")) << printed;
            ProcessObjectRegistry* registry = announcedRegistry();
            ASSERT_NE(registry, nullptr);
            EXPECT_EQ(registry->findByName("FallbackPayload")->count, 5u);
            for (const auto& [close, handle] : opened)
                close(handle);
        });
    }
}

TEST(SingletonRegistryClient, SwitchedOffLoadsNothingAndSaysNothing)
{
    for (const char* off : {"false", "0", "OFF", "No", "maybe"}) {
        SCOPED_TRACE(off);
        ScopedVariable use(useRegistryLibrary, std::string(off));
        ScopedVariable path(registryLibraryPath, std::string("/nonexistent/vantor_singleton_registry.so"));
        FixtureLibrary library = FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A"));
        ::testing::internal::CaptureStderr();
        void* handle = library.entry<FixtureOpenPayloadFn>("fixtureOpenPayload")("QuietPayload");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        ProcessObjectRegistry* registry = announcedRegistry();
        ASSERT_NE(registry, nullptr);
        EXPECT_NE(registry->findByName("QuietPayload"), nullptr);
        library.entry<FixtureClosePayloadFn>("fixtureClosePayload")(handle);
    }
}

TEST(SingletonRegistryClient, SwitchedOnUsesTheRegistryLibrary)
{
    for (const std::optional<std::string>& on : {std::optional<std::string>(), std::optional<std::string>("yes"),
                                                 std::optional<std::string>("TRUE"), std::optional<std::string>("1")}) {
        SCOPED_TRACE(on.value_or("unset"));
        ScopedVariable use(useRegistryLibrary, on);
        ScopedVariable path(registryLibraryPath, buildPath("VANTOR_SINGLETON_REGISTRY"));
        Pointer<FixturePayload> payload;
        payload.reference("LibraryHeldPayload", sizeof(FixturePayload));
        ProcessObjectRegistry* registry = standInRegistry();
        ASSERT_NE(registry, nullptr);
        ObjectRegistryEntry* entry = registry->findByName("LibraryHeldPayload");
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->address, reinterpret_cast<uintptr_t>(payload.get()));
    }
}

} // namespace
