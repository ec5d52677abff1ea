#include "Framework/Base/Files/CallerDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// Shared by separately built libraries: plain members of fixed size only.
struct GivenDescriptor
{
    int64_t number;
    uint64_t device;
    uint64_t inode;
};

static_assert(sizeof(GivenDescriptor) == 24, "the record is shared by separately built libraries");

// Past Capacity descriptors, the rest count as not given.
struct GivenDescriptors
{
    static constexpr size_t Capacity = 256;
    uint64_t count;
    GivenDescriptor descriptors[Capacity];
};

enum GivenDescriptorsState : int
{
    NotRecorded,
    BeingRecorded,
    Recorded
};

struct SharedGivenDescriptors
{
    std::atomic<int> state;
    GivenDescriptors given;
};

struct SharedGivenDescriptorsHandle : ProcessSingleton::Pointer<SharedGivenDescriptors>
{
    SharedGivenDescriptorsHandle() { reference("CallerDescriptors", sizeof(SharedGivenDescriptors)); }
};

SharedGivenDescriptors& sharedGivenDescriptors()
{
    static SharedGivenDescriptorsHandle handle;
    return *handle.get();
}

// This library's record, taken as it was loaded. Plain data, set before any other static
// of the library is built.
GivenDescriptors givenAtLoad;

// The descriptor `number` is open for writing; `status` is its file.
bool openForWriting(int number, struct stat& status)
{
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0 || (flags & O_PATH))
        return false;
    const int access = flags & O_ACCMODE;
    return (access == O_WRONLY || access == O_RDWR) && ::fstat(number, &status) == 0;
}

// The earliest point that is still the caller's: a library's constructors run as it is
// loaded, when only the host has opened files (the launcher none but those it was started
// with; another host its own, as it initialises the library), and this one, of the
// highest priority, before any other static of the library could open one of its own.
__attribute__((constructor(101))) void recordGivenDescriptors()
{
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return;
    const int listing = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        struct stat status{};
        if (end == entry->d_name || *end != '\0' || number == listing || number > INT_MAX ||
            !openForWriting(int(number), status))
            continue;
        if (givenAtLoad.count == GivenDescriptors::Capacity)
            break;
        givenAtLoad.descriptors[givenAtLoad.count++] = {number, uint64_t(status.st_dev), uint64_t(status.st_ino)};
    }
    ::closedir(folder);
}

}  // namespace

void publishCallerDescriptors()
{
    SharedGivenDescriptors& shared = sharedGivenDescriptors();
    int state = NotRecorded;
    if (!shared.state.compare_exchange_strong(state, BeingRecorded))
        return;
    shared.given = givenAtLoad;
    shared.state = Recorded;
}

int duplicateCallerDescriptor(int number)
{
    publishCallerDescriptors();
    const SharedGivenDescriptors& shared = sharedGivenDescriptors();
    struct stat now{};
    if (shared.state == Recorded && openForWriting(number, now)) {
        const GivenDescriptors& given = shared.given;
        for (uint64_t index = 0; index < given.count; ++index) {
            const GivenDescriptor& descriptor = given.descriptors[index];
            if (descriptor.number == number && descriptor.device == uint64_t(now.st_dev) &&
                descriptor.inode == uint64_t(now.st_ino))
                return ::fcntl(number, F_DUPFD_CLOEXEC, 0);
        }
    }
    errno = EBADF;
    return -1;
}

}  // namespace fab
