#include "Framework/Base/Streams/CallerDescriptors.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// Shared by separately built libraries: plain members of fixed size only.
struct GivenDescriptor
{
    int32_t number;
    int32_t duplicate;  // a copy of the original kept for the comparison, or -1 (see referTo)
    uint32_t flags;     // its status flags but those fcntl can change
    uint32_t watched;   // 1 when the record's epoll set refers to it under `number`
    uint64_t device;
    uint64_t inode;
};

static_assert(sizeof(GivenDescriptor) == 32, "the record is shared by separately built libraries");

enum GivenDescriptorsState : int32_t
{
    NotRecorded,
    BeingRecorded,
    Recorded
};

struct SharedGivenDescriptors
{
    std::atomic<int32_t> state{NotRecorded};
    int32_t watcher = -1;  // the epoll set that refers to the given descriptors it can watch
    uint64_t count = 0;
    // The address of `count` GivenDescriptor, mapped for the rest of the process.
    uint64_t descriptors = 0;
};

static_assert(sizeof(SharedGivenDescriptors) == 24, "the record is shared by separately built libraries");

SharedGivenDescriptors& sharedGivenDescriptors()
{
    static ProcessSingleton::Named<SharedGivenDescriptors> handle("GivenDescriptors");
    return *handle;
}

// 0, 1 and 2.
constexpr int StandardNumbers = 3;

// This library's standard descriptors as it was loaded. Plain data, set before any other
// static of the library is built.
GivenDescriptor standardAtLoad[StandardNumbers];
int standardAtLoadCount;

// The status flags an open file description keeps from its open: fcntl changes the others.
constexpr int ChangeableFlags = O_APPEND | O_ASYNC | O_DIRECT | O_NOATIME | O_NONBLOCK;

// The descriptor `number` as it is now, when it is open for writing.
bool identify(int number, GivenDescriptor& identity)
{
    const int flags = ::fcntl(number, F_GETFL);
    if (flags < 0 || (flags & O_PATH))
        return false;
    const int access = flags & O_ACCMODE;
    struct stat status{};
    if ((access != O_WRONLY && access != O_RDWR) || ::fstat(number, &status) != 0)
        return false;
    identity = {number, -1, uint32_t(flags & ~ChangeableFlags), 0, uint64_t(status.st_dev), uint64_t(status.st_ino)};
    return true;
}

bool sameIdentity(const GivenDescriptor& one, const GivenDescriptor& other)
{
    return one.number == other.number && one.flags == other.flags && one.device == other.device &&
           one.inode == other.inode;
}

// A reference to the open file description of `given` for kcmp to compare with later.
// The epoll set refers to what it can watch (pipes, sockets, terminals) without holding
// it open, so that a reader still sees the end when the host closes it; a standard
// descriptor it cannot watch (a regular file, /dev/null) is kept as a copy, which holds
// nothing a reader waits for. Any other is compared by its identity alone.
void referTo(GivenDescriptor& given, int32_t& watcher)
{
    if (watcher < 0)
        watcher = aboveStandard(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event none{};
    if (watcher >= 0 && ::epoll_ctl(watcher, EPOLL_CTL_ADD, given.number, &none) == 0)
        given.watched = 1;
    else if (given.number < StandardNumbers)
        given.duplicate = ::fcntl(given.number, F_DUPFD_CLOEXEC, StandardNumbers);
}

// kcmp's order of the open files `first` and `second` of this process (0 when they are
// the same); -1 with errno where it cannot tell.
long compareOpenFiles(int type, unsigned long first, unsigned long second)
{
    const long process = ::getpid();
    return ::syscall(SYS_kcmp, process, process, type, first, second);
}

// Whether the descriptor `number` is the open file `given` was. Without kcmp (an old
// kernel, one built without it, a filter that refuses it) the file and its flags decide.
bool sameOpenFile(const GivenDescriptor& given, int32_t watcher, int number)
{
    GivenDescriptor now{};
    if (!identify(number, now) || !sameIdentity(now, given))
        return false;
    long order = 0;
    if (given.watched) {
        kcmp_epoll_slot slot{uint32_t(watcher), uint32_t(number), 0};
        order = compareOpenFiles(KCMP_EPOLL_TFD, unsigned(number), reinterpret_cast<uintptr_t>(&slot));
    } else if (given.duplicate >= 0) {
        order = compareOpenFiles(KCMP_FILE, unsigned(number), unsigned(given.duplicate));
    }
    if (order >= 0)
        return order == 0;
    // Where kcmp is missing or refused the identity decides; any other failure (ENOENT: the
    // original was closed since) means another open file.
    return errno == ENOSYS || errno == EPERM || errno == EACCES || errno == EINVAL || errno == EOPNOTSUPP;
}

// Makes those of `candidates` that are still as they were the process's record, each with
// its reference, unless a record is made already.
bool publish(const GivenDescriptor* candidates, size_t count)
{
    SharedGivenDescriptors& shared = sharedGivenDescriptors();
    int32_t state = NotRecorded;
    if (!shared.state.compare_exchange_strong(state, BeingRecorded))
        return false;
    // Mapped as the record itself is: it lasts as long as the process, whichever library
    // made it.
    auto* descriptors =
        count ? static_cast<GivenDescriptor*>(mmap::map(count * sizeof(GivenDescriptor), mmap::ReadWrite)) : nullptr;
    uint64_t kept = 0;
    for (size_t index = 0; descriptors && index < count; ++index) {
        GivenDescriptor now{};
        if (!identify(candidates[index].number, now) || !sameIdentity(now, candidates[index]))
            continue;
        referTo(now, shared.watcher);
        descriptors[kept++] = now;
    }
    shared.count = kept;
    shared.descriptors = reinterpret_cast<uintptr_t>(descriptors);
    shared.state = Recorded;
    return true;
}

// The earliest point that is still the host's: a library's constructors run as it is
// loaded, and this one, of the highest priority, before any other static of the library
// could open a file of its own at a standard number the host left closed.
__attribute__((constructor(101))) void recordStandardDescriptors()
{
    openClosedStandardDescriptors();
    for (int number = 0; number < StandardNumbers; ++number)
        if (identify(number, standardAtLoad[standardAtLoadCount]))
            ++standardAtLoadCount;
}

}  // namespace

void openClosedStandardDescriptors()
{
    for (int number = 0; number < StandardNumbers; ++number) {
        if (::fcntl(number, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // The lowest number free, as those below are open.
        const int opened = ::open("/dev/null", number == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != number) {
            ::dup2(opened, number);
            ::close(opened);
        }
    }
}

std::vector<int> openDescriptors()
{
    std::vector<int> numbers;
    DIR* folder = ::opendir("/proc/self/fd");
    if (!folder)
        return {0, 1, 2};
    const int listing = ::dirfd(folder);
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && number != listing && number >= 0 && number <= INT_MAX)
            numbers.push_back(int(number));
    }
    ::closedir(folder);
    return numbers;
}

bool stateCallerDescriptors(const std::vector<int>& numbers)
{
    std::vector<int> distinct = numbers;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    std::vector<GivenDescriptor> candidates;
    for (const int number : distinct) {
        GivenDescriptor identity{};
        if (identify(number, identity))
            candidates.push_back(identity);
    }
    return publish(candidates.data(), candidates.size());
}

void publishCallerDescriptors()
{
    publish(standardAtLoad, size_t(standardAtLoadCount));
}

int duplicateCallerDescriptor(int number)
{
    publishCallerDescriptors();
    const SharedGivenDescriptors& shared = sharedGivenDescriptors();
    if (shared.state == Recorded) {
        const auto* descriptors = reinterpret_cast<const GivenDescriptor*>(shared.descriptors);
        for (uint64_t index = 0; index < shared.count; ++index)
            if (descriptors[index].number == number && sameOpenFile(descriptors[index], shared.watcher, number))
                return ::fcntl(number, F_DUPFD_CLOEXEC, StandardNumbers);
    }
    errno = EBADF;
    return -1;
}

}  // namespace fab
