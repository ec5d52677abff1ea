#include "Framework/Base/Process/ProcessSingletonHost.h"

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/ProcessSingletonFiles.h"
#include "Framework/Base/Process/ProcessSingletonRecords.h"
#include "Framework/Base/Threads/OwningProcess.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ProcessSingleton {

namespace {

// The files behind the names, in the folder where shared-memory objects live. Constant-
// initialised: the records are reached from other libraries' static constructors.
constexpr const char* SharedMemoryFolder = "/dev/shm";

// The table's version is in its files' names: runs of builds of two versions keep to
// their own files, and neither purges, locks or removes the other's.
std::string tableFile(const std::string& name)
{
    return SharedMemoryFolder + ("/" + name) + "_v" + std::to_string(GlobalTable::Version) + "_" +
           Host::getUserId();
}

// The table of the builds whose table names carry no version.
std::string unversionedTableFile(const std::string& name)
{
    return SharedMemoryFolder + ("/" + name) + Host::getUserId();
}

// A file that is never sized or mapped, only record-locked by whoever goes for the table.
std::string holderFile(const std::string& name)
{
    return tableFile(name) + "_holder";
}

size_t roundUpToPages(size_t size)
{
    const size_t page = Host::getPageSize();
    return (size + page - 1) / page * page;
}

// The holder's record lock, and the table mapped under it: its file, open while mapped, is
// what a removal compares the name with.
struct GlobalLock
{
    int holderDescriptor;
    std::string tableFile;
    std::string unversionedTableFile;
    int tableDescriptor = -1;
};

// `length` bytes from `start` of a file (0: to its end and beyond), for a lock of `type`.
struct flock byteRange(short type, off_t start, off_t length)
{
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// The descriptor of this copy's hold of the holder's lock while it holds it, and those of
// the tables this process is listed in (each holding its byte). A fork child closes its
// copies: they share the parent's open files, whose locks would be kept while the child
// lives. A fork in the moment between taking a lock and noting it leaves a child a copy
// that is let go of all the same, since the parent unlocks before it closes.
struct KeptDescriptor
{
    std::atomic<int> descriptor{-1};  // -2 while a thread takes the place

    void close()
    {
        const int kept = descriptor.exchange(-1);
        if (kept >= 0)
            ::close(kept);
    }
};
KeptDescriptor heldHolder;
KeptDescriptor lives[32];

void closeInForkChild()
{
    heldHolder.close();
    for (KeptDescriptor& life : lives)
        life.close();
}

// As the code loads; a copy unloaded takes its handler with it.
const bool forkChildCloses = ::pthread_atfork(nullptr, nullptr, closeInForkChild) == 0;

// Takes the holder file's record lock, waiting while another holder lives. The lock belongs
// to the open file, so two threads of one process exclude each other as two processes do.
// -1 where `shortage` gives up for want of a descriptor.
int holdHolderLock(const std::string& name, DescriptorShortage shortage)
{
    static_cast<void>(forkChildCloses);
    const int descriptor = openTableFile(holderFile(name), {"lock file", 0}, shortage).descriptor;
    if (descriptor < 0)
        return -1;
    struct flock whole = byteRange(F_WRLCK, 0, 0);
    while (::fcntl(descriptor, F_OFD_SETLKW, &whole) != 0)
        if (errno != EINTR)
            Host::reportSystemError("fcntl", true);
    heldHolder.descriptor = descriptor;
    return descriptor;
}

bool sameFile(int one, int other)
{
    struct stat first{};
    struct stat second{};
    return ::fstat(one, &first) == 0 && ::fstat(other, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The place of the descriptor that keeps this process listed in the table open at
// `table`, else a free place, taken; null where every place is taken.
KeptDescriptor* lifeOf(int table, bool orFree)
{
    for (KeptDescriptor& life : lives) {
        const int descriptor = life.descriptor.load();
        if (descriptor >= 0 && sameFile(descriptor, table))
            return &life;
    }
    for (KeptDescriptor& life : lives) {
        int none = -1;
        if (orFree && life.descriptor.compare_exchange_strong(none, -2))
            return &life;
    }
    return nullptr;
}

// The process file system is missing (a sandbox without one) or does not show this process
// (one mounted for a PID namespace this process is not in): without it no process can tell
// its own entries from those of one that ended. A file that cannot be opened for want of a
// descriptor is told as that.
[[noreturn]] void reportProcNeeded(const std::string& path)
{
    const int error = errno;
    if (fab::descriptorsRanOut(error))
        Host::endWithError("this program cannot read " + path + ": " + fab::descriptorLimitCause(error));
    Host::endWithError("this program needs the process file system mounted at /proc: " + path + " cannot be read (" +
                       std::strerror(error) + ")");
}

// The inode of the machine's first PID namespace, fixed by the kernel.
constexpr ino_t InitialPidNamespace = 0xEFFFFFFC;

// Whether the table of another build at `file` lists this process: a library of that build
// in this process keeps the process's registry there. Read without that build's lock: a
// purge by another run meanwhile may hide this process's entry, never make one up. A file
// that is not a table of this user's own lists nobody.
bool listsThisProcess(const std::string& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const auto table = std::make_unique<GlobalTable>();
    struct stat status{};
    const bool read = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
                      ::pread(descriptor, table.get(), sizeof(GlobalTable), 0) == ssize_t(sizeof(GlobalTable));
    ::close(descriptor);
    if (!read || table->magic != GlobalTable::Magic || table->inverseMagic != ~GlobalTable::Magic ||
        table->used > GlobalTable::Capacity)
        return false;
    const uint64_t processId = Host::getProcessId();
    const uint32_t pidNamespace = Host::getPidNamespace();
    const uint64_t startTime = Host::getProcessStartTime();
    for (uint64_t index = 0; index < table->used; ++index) {
        const GlobalTableEntry& entry = table->entries[index];
        if (entry.processId == processId && entry.pidNamespace == pidNamespace && entry.startTime == startTime)
            return true;
    }
    return false;
}

// Ends the process where a library of a build with an unversioned table keeps the process's
// registry: this library would make a second one beside it.
void refuseUnversionedRegistry(const std::string& file)
{
    if (!listsThisProcess(file))
        return;
    Host::endWithError("a library of another build keeps this process's records in " + file +
                       ", a table without a version in its name, and this library's table is of version " +
                       std::to_string(GlobalTable::Version) +
                       "; the program ends\n"
                       "Load into one process only the model library and plug-ins of one build");
}

// Why the table's blocks could not be reserved, for posix_fallocate's `error`.
std::string reserveFailure(int error, off_t size)
{
    if (error == ENOSPC || error == EDQUOT)
        return SharedMemoryFolder + std::string(" has no room for it");
    if (const std::string cause = fab::fileSizeLimitCause(uint64_t(size)); error == EFBIG && !cause.empty())
        return cause;
    return std::string("it cannot be sized (") + std::strerror(error) + ")";
}

// The table's blocks, reserved: a size alone promises pages that a full /dev/shm does not
// have, and a touch of the mapping would fault. One an earlier process sized is reserved
// too. Where an empty table cannot be sized, it goes before the process ends, so that the
// next run makes it anew.
void reserveTable(const std::string& file, const TableFile& table, off_t size)
{
    std::string why = table.empty ? fab::fileSizeLimitCause(uint64_t(size)) : std::string();
    if (why.empty()) {
        const int reserved = ::posix_fallocate(table.descriptor, 0, size);
        if (reserved == 0)
            return;
        why = reserveFailure(reserved, size);
    }
    if (table.empty)
        removeTableFile(file, table.descriptor);
    refuseTableFile(file, why);
}

} // namespace

unsigned long Host::getProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

size_t Host::getPageSize()
{
    return fab::mmap::getPageSize();
}

std::string Host::getUserId()
{
    return std::to_string(::getuid());
}

uint32_t Host::getPidNamespace()
{
    struct stat status;
    if (::stat("/proc/self/ns/pid", &status) != 0)
        reportProcNeeded("/proc/self/ns/pid");
    // A namespace's inode number is 32 bits wide.
    return status.st_ino == InitialPidNamespace ? 0 : static_cast<uint32_t>(status.st_ino);
}

namespace {

// This process's own, through any /proc that shows it.
uint64_t readProcessStartTime()
{
    const std::string path = "/proc/self/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        reportProcNeeded(path);
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    if (length == 0)
        Host::reportSystemError("fread", false);
    text[length] = '\0';

    int pid = 0;
    int commandStart = 0;
    if (std::sscanf(text, "%d (%n", &pid, &commandStart) != 1 || commandStart == 0)
        Host::reportSystemError(path + ": sscanf field 1", false);
    // The command name may itself hold parentheses: it ends at the last one.
    const char* commandEnd = std::strrchr(text + commandStart, ')');
    if (commandEnd == nullptr)
        Host::reportSystemError(path + ": parsing comm field", false);
    unsigned long long startTime = 0;
    if (std::sscanf(commandEnd, ") %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTime) != 1)
        Host::reportSystemError(path + ": sscanf fields 3-22", false);
    return startTime;
}

// The start time read, and the process it is of, as one more than its forks since load (a
// fork child reads its own, whatever its pid: one in a new pid namespace may have its
// parent's): a process finds its own entry as it ends without a descriptor for /proc,
// which it may not have then. 0 before any read.
std::atomic<uint64_t> startTimeReadIn{0};
std::atomic<uint64_t> startTimeRead{0};

} // namespace

uint64_t Host::getProcessStartTime()
{
    const uint64_t self = fab::forksSinceLoad() + 1;
    if (startTimeReadIn.load(std::memory_order_acquire) != self) {
        startTimeRead.store(readProcessStartTime(), std::memory_order_relaxed);
        startTimeReadIn.store(self, std::memory_order_release);
    }
    return startTimeRead.load(std::memory_order_relaxed);
}

void* Host::lockGlobalMutex(const std::string& name, DescriptorShortage shortage)
{
    const int holder = holdHolderLock(name, shortage);
    if (holder < 0)
        return nullptr;
    return new GlobalLock{holder, tableFile(name), unversionedTableFile(name)};
}

void Host::unlockGlobalMutex(void* handle)
{
    auto* lock = static_cast<GlobalLock*>(handle);
    // Unlocked before it is closed: a fork child's copy of the descriptor keeps no lock.
    struct flock whole = byteRange(F_UNLCK, 0, 0);
    if (::fcntl(lock->holderDescriptor, F_OFD_SETLK, &whole) != 0)
        reportSystemError("fcntl", true);
    heldHolder.descriptor = -1;
    ::close(lock->holderDescriptor);
    delete lock;
}

void* Host::mapGlobalMemory(void* lock, size_t size, void*& handle, DescriptorShortage shortage)
{
    auto& held = *static_cast<GlobalLock*>(lock);
    const size_t mappedSize = roundUpToPages(size);
    handle = nullptr;
    const TableFile table = openTableFile(held.tableFile, {"table", static_cast<off_t>(mappedSize)}, shortage);
    if (table.descriptor < 0)
        return nullptr;
    reserveTable(held.tableFile, table, static_cast<off_t>(mappedSize));
    void* address = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, table.descriptor, 0);
    if (address == MAP_FAILED) {
        const int error = errno;
        if (table.empty)
            removeTableFile(held.tableFile, table.descriptor);
        errno = error;
        reportSystemError("mmap", true);
    }
    held.tableDescriptor = table.descriptor;
    return address;
}

void Host::unmapGlobalMemory(void* address, size_t size, void* lock, bool removeName)
{
    auto& held = *static_cast<GlobalLock*>(lock);
    if (::munmap(address, roundUpToPages(size)) != 0)
        reportSystemError("munmap", true);
    if (removeName)
        removeTableFile(held.tableFile, held.tableDescriptor);
    ::close(held.tableDescriptor);
    held.tableDescriptor = -1;
}

void Host::holdLife(void* lock, uint64_t key)
{
    const auto& held = *static_cast<GlobalLock*>(lock);
    // This process is about to be listed with a registry of its own.
    refuseUnversionedRegistry(held.unversionedTableFile);
    const int table = held.tableDescriptor;
    KeptDescriptor* life = lifeOf(table, true);
    if (!life) {
        // Every place this process keeps for its tables is taken.
        errno = EMFILE;
        reportSystemError("open", true);
    }
    // An open file of its own, of the file mapped, not of its name: the mapping's is closed
    // as the table is let go of, and this process's own lock shows to a purge through it.
    const int descriptor =
        fab::aboveStandard(::open(("/proc/self/fd/" + std::to_string(table)).c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor < 0 && fab::descriptorsRanOut(errno))
        refuseTableFile(held.tableFile, fab::descriptorLimitCause(errno));
    if (descriptor < 0)
        reportSystemError("open", true);
    struct flock byte = byteRange(F_RDLCK, static_cast<off_t>(key), 1);
    if (::fcntl(descriptor, F_OFD_SETLK, &byte) != 0)
        reportSystemError("fcntl", true);
    const int earlier = life->descriptor.exchange(descriptor);
    if (earlier >= 0)
        ::close(earlier);
}

void Host::dropLife(void* lock)
{
    if (KeptDescriptor* life = lifeOf(static_cast<GlobalLock*>(lock)->tableDescriptor, false))
        life->close();
}

bool Host::lifeHeld(void* lock, uint64_t key)
{
    struct flock byte = byteRange(F_WRLCK, static_cast<off_t>(key), 1);
    if (::fcntl(static_cast<GlobalLock*>(lock)->tableDescriptor, F_OFD_GETLK, &byte) != 0)
        return true;
    return byte.l_type != F_UNLCK;
}

void Host::refuseTable(void* lock, const std::string& why)
{
    refuseTableFile(static_cast<GlobalLock*>(lock)->tableFile, why);
}

void Host::sayOnStandardError(const std::string& text)
{
    sayErrorLine(text);
}

void Host::reportSystemError(const std::string& what, bool withErrno)
{
    const int error = errno;
    std::string text = "FATAL ERROR: call to " + what + "() failed";
    if (withErrno)
        text += " [" + std::to_string(error) + " - " + std::strerror(error) + "]";
    sayOnStandardError(text + "\n");
    // End-of-program handlers are skipped: they would reach for the same table and
    // lock that just failed, possibly still held by this process.
    std::_Exit(1);
}

void Host::endWithError(const std::string& text)
{
    sayOnStandardError("Error: " + text + "\n");
    // As reportSystemError: no end-of-program handler reaches for the table.
    std::_Exit(1);
}

} // namespace ProcessSingleton
