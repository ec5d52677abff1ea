#include "Framework/Base/Process/ProcessSingletonHost.h"

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Process/ErrorLines.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace ProcessSingleton {

namespace {

std::string globalName(const std::string& name)
{
    return "/" + name + Host::getUserId();
}

std::string semaphoreName(const std::string& name)
{
    return globalName(name) + "_lk";
}

// A shared-memory object that is never sized or mapped, only record-locked by
// whoever goes for the semaphore.
std::string holderName(const std::string& name)
{
    return globalName(name) + "_holder";
}

// The owner's reading and writing, what every object of the records is made with.
constexpr mode_t OwnerReadWrite = S_IRUSR | S_IWUSR;

// The files behind the names: on Linux a shared-memory object "/name" and a named
// semaphore "/name" are /dev/shm/name and /dev/shm/sem.name. Constant-initialised: the
// records are reached from other libraries' static constructors.
constexpr const char* SharedMemoryFolder = "/dev/shm";

std::string objectFile(const std::string& object)
{
    return SharedMemoryFolder + object;
}

std::string semaphoreFile(const std::string& semaphore)
{
    return SharedMemoryFolder + ("/sem." + semaphore.substr(1));
}

// Prints "Error: <text>" and ends the process with status 1.
[[noreturn]] void endWithError(const std::string& text)
{
    Host::sayOnStandardError("Error: " + text + "\n");
    // As Host::reportSystemError: no end-of-program handler reaches for the table.
    std::_Exit(1);
}

[[noreturn]] void refuseUnusable(const std::string& file, const std::string& why)
{
    endWithError("the process-wide records of this program cannot use " + file + ": " + why);
}

// An object an earlier process of this user made under a umask that took its owner's
// reading or writing: they are given back, the group's and others' bits kept. One of
// another user, or not a file, is refused.
void restoreOwnersAccess(const std::string& file)
{
    struct stat status;
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return;
        Host::reportSystemError("lstat", true);
    }
    if (!S_ISREG(status.st_mode))
        refuseUnusable(file, "it is not a file");
    if (status.st_uid != ::geteuid())
        refuseUnusable(file, "it belongs to user " + std::to_string(status.st_uid));
    // Two processes restoring one object give it the same mode; neither removes it, so
    // both go on with the one object.
    if (::chmod(file.c_str(), (status.st_mode & 07777) | OwnerReadWrite) != 0 && errno != ENOENT)
        Host::reportSystemError("chmod", true);
}

// The object behind `file`, opened with `open(flags)`, which returns `failed` with errno
// set when it cannot: made by this process (`flags` O_CREAT | O_EXCL) and then given its
// mode (`own`), or the one there. One the owner may not open is given back the owner's
// access once, and refused when it still cannot be opened.
template <class Handle, class Open, class Own>
Handle openOwnersObject(const std::string& file, Handle failed, const char* step, Open open, Own own)
{
    for (bool restored = false;;) {
        const Handle made = open(O_CREAT | O_EXCL);
        if (made != failed) {
            own(made);
            return made;
        }
        if (errno != EEXIST)
            Host::reportSystemError(step, true);
        const Handle found = open(0);
        if (found != failed)
            return found;
        if (errno == EACCES && restored)
            refuseUnusable(file, std::strerror(errno));
        if (errno == EACCES) {
            restoreOwnersAccess(file);
            restored = true;
        } else if (errno != ENOENT) {
            Host::reportSystemError(step, true);
        }
        // Removed meanwhile: made anew.
    }
}

// The shared-memory object `object`, open for reading and writing; the umask does not
// take the owner's access off one this process makes.
int openSharedObject(const std::string& object)
{
    return openOwnersObject(
        objectFile(object), -1, "shm_open",
        [&](int flags) { return ::shm_open(object.c_str(), flags | O_RDWR | O_CLOEXEC, OwnerReadWrite); },
        [](int descriptor) {
            if (::fchmod(descriptor, OwnerReadWrite) != 0)
                Host::reportSystemError("fchmod", true);
        });
}

size_t roundUpToPages(size_t size)
{
    const size_t page = Host::getPageSize();
    return (size + page - 1) / page * page;
}

struct GlobalLock
{
    sem_t* semaphore;
    int holderDescriptor;
};

// Takes the holder object's record lock, waiting while another holder lives. The
// kernel drops such a lock when its process ends, so the process that holds it may
// take a semaphore that stays taken for a process that is gone.
int holdHolderLock(const std::string& name)
{
    const int descriptor = openSharedObject(holderName(name));
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (::fcntl(descriptor, F_OFD_SETLKW, &whole) != 0)
        if (errno != EINTR)
            Host::reportSystemError("fcntl", true);
    return descriptor;
}

sem_t* openSemaphore(const std::string& name)
{
    const std::string semaphore = semaphoreName(name);
    const std::string file = semaphoreFile(semaphore);
    return openOwnersObject(
        file, SEM_FAILED, "sem_open",
        [&](int flags) { return ::sem_open(semaphore.c_str(), flags, OwnerReadWrite, 1); },
        [&](sem_t*) {
            if (::chmod(file.c_str(), OwnerReadWrite) != 0 && errno != ENOENT)
                Host::reportSystemError("chmod", true);
        });
}

// false when the semaphore stayed taken for one second.
bool takeWithinOneSecond(sem_t* semaphore)
{
    timespec deadline;
    if (::clock_gettime(CLOCK_REALTIME, &deadline) != 0)
        Host::reportSystemError("clock_gettime", true);
    deadline.tv_sec += 1;
    while (::sem_timedwait(semaphore, &deadline) != 0) {
        if (errno == ETIMEDOUT)
            return false;
        if (errno != EINTR)
            Host::reportSystemError("sem_timedwait", true);
    }
    return true;
}

// The process file system is missing (a sandbox without one) or does not list this process
// (another PID namespace's): without it no process can tell its own entries from those of
// one that ended.
[[noreturn]] void reportProcNeeded(const std::string& path)
{
    const int error = errno;
    endWithError("this program needs the process file system of its own PID namespace mounted at /proc: " + path +
                 " cannot be read (" + std::strerror(error) + ")");
}

void postAndClose(sem_t* semaphore)
{
    if (::sem_post(semaphore) != 0)
        Host::reportSystemError("sem_post", true);
    if (::sem_close(semaphore) != 0)
        Host::reportSystemError("sem_close", true);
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

bool Host::isProcessDead(unsigned long pid)
{
    struct stat status;
    return ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0 && errno == ENOENT;
}

uint64_t Host::getProcessStartTime()
{
    const std::string path = "/proc/" + std::to_string(getProcessId()) + "/stat";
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

void* Host::mapGlobalMemory(const std::string& name, size_t size, void*& handle)
{
    const std::string object = globalName(name);
    const int descriptor = openSharedObject(object);
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        reportSystemError("fstat", true);
    const size_t mappedSize = roundUpToPages(size);
    const auto failAndRemove = [&](const char* step) {
        const int error = errno;
        ::shm_unlink(object.c_str());
        errno = error;
        reportSystemError(step, true);
    };
    if (static_cast<size_t>(status.st_size) != mappedSize && ::ftruncate(descriptor, mappedSize) != 0)
        failAndRemove("ftruncate");
    void* address = ::mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (address == MAP_FAILED)
        failAndRemove("mmap");
    handle = nullptr;
    ::close(descriptor);
    return address;
}

void Host::unmapGlobalMemory(const std::string& name, void* address, size_t size, bool removeName)
{
    if (::munmap(address, roundUpToPages(size)) != 0)
        reportSystemError("munmap", true);
    if (removeName && ::shm_unlink(globalName(name).c_str()) != 0 && errno != ENOENT)
        reportSystemError("shm_unlink", true);
}

void* Host::lockGlobalMutex(const std::string& name)
{
    const int holder = holdHolderLock(name);
    for (;;) {
        sem_t* semaphore = openSemaphore(name);
        if (takeWithinOneSecond(semaphore))
            return new GlobalLock{semaphore, holder};
        // Only the holder of the record lock goes for the semaphore, and every earlier
        // holder has ended: start again with a fresh semaphore.
        postAndClose(semaphore);
        ::sem_unlink(semaphoreName(name).c_str());
    }
}

void Host::unlockGlobalMutex(void* handle)
{
    auto* lock = static_cast<GlobalLock*>(handle);
    postAndClose(lock->semaphore);
    ::close(lock->holderDescriptor);
    delete lock;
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

} // namespace ProcessSingleton
