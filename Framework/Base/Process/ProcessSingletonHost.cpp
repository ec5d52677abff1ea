#include "Framework/Base/Process/ProcessSingletonHost.h"

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/ProcessSingletonFiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace ProcessSingleton {

namespace {

// The files behind the names, in the folder where shared-memory objects live. Constant-
// initialised: the records are reached from other libraries' static constructors.
constexpr const char* SharedMemoryFolder = "/dev/shm/";

std::string tableFile(const std::string& name)
{
    return SharedMemoryFolder + name + Host::getUserId();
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
    int tableDescriptor = -1;
};

// Takes the holder file's record lock, waiting while another holder lives. The lock belongs
// to the open file, so two threads of one process exclude each other as two processes do.
int holdHolderLock(const std::string& name)
{
    const int descriptor = openTableFile(holderFile(name), {"lock file", 0}).descriptor;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(descriptor, F_OFD_SETLKW, &whole) != 0)
        if (errno != EINTR)
            Host::reportSystemError("fcntl", true);
    return descriptor;
}

// The process file system is missing (a sandbox without one) or does not show this process
// (one mounted for a PID namespace this process is not in): without it no process can tell
// its own entries from those of one that ended.
[[noreturn]] void reportProcNeeded(const std::string& path)
{
    const int error = errno;
    Host::endWithError("this program needs the process file system mounted at /proc: " + path + " cannot be read (" +
                       std::strerror(error) + ")");
}

// The inode of the machine's first PID namespace, fixed by the kernel.
constexpr ino_t InitialPidNamespace = 0xEFFFFFFC;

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

bool Host::isProcessDead(unsigned long pid)
{
    // An id no process can have; kill() would take it for a process group.
    if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<pid_t>::max()))
        return true;
    // kill() takes the id in this process's own PID namespace, whatever /proc shows.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

uint32_t Host::getPidNamespace()
{
    struct stat status;
    if (::stat("/proc/self/ns/pid", &status) != 0)
        reportProcNeeded("/proc/self/ns/pid");
    // A namespace's inode number is 32 bits wide.
    return status.st_ino == InitialPidNamespace ? 0 : static_cast<uint32_t>(status.st_ino);
}

uint64_t Host::getProcessStartTime()
{
    // This process's own, through any /proc that shows it.
    const std::string path = "/proc/self/stat";
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        reportProcNeeded(path);
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof(text) - 1, file);
    std::fclose(file);
    if (length == 0)
        reportSystemError("fread", false);
    text[length] = '\0';

    int pid = 0;
    int commandStart = 0;
    if (std::sscanf(text, "%d (%n", &pid, &commandStart) != 1 || commandStart == 0)
        reportSystemError(path + ": sscanf field 1", false);
    // The command name may itself hold parentheses: it ends at the last one.
    const char* commandEnd = std::strrchr(text + commandStart, ')');
    if (commandEnd == nullptr)
        reportSystemError(path + ": parsing comm field", false);
    unsigned long long startTime = 0;
    if (std::sscanf(commandEnd, ") %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu",
                    &startTime) != 1)
        reportSystemError(path + ": sscanf fields 3-22", false);
    return startTime;
}

void* Host::lockGlobalMutex(const std::string& name)
{
    return new GlobalLock{holdHolderLock(name), tableFile(name)};
}

void Host::unlockGlobalMutex(void* handle)
{
    auto* lock = static_cast<GlobalLock*>(handle);
    ::close(lock->holderDescriptor);
    delete lock;
}

void* Host::mapGlobalMemory(void* lock, size_t size, void*& handle)
{
    auto& held = *static_cast<GlobalLock*>(lock);
    const size_t mappedSize = roundUpToPages(size);
    const TableFile table = openTableFile(held.tableFile, {"table", static_cast<off_t>(mappedSize)});
    const auto failAndRemove = [&](const char* step) {
        const int error = errno;
        if (table.made)
            removeTableFile(held.tableFile, table.descriptor);
        errno = error;
        reportSystemError(step, true);
    };
    if (table.made && ::ftruncate(table.descriptor, static_cast<off_t>(mappedSize)) != 0)
        failAndRemove("ftruncate");
    void* address = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, table.descriptor, 0);
    if (address == MAP_FAILED)
        failAndRemove("mmap");
    held.tableDescriptor = table.descriptor;
    handle = nullptr;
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
