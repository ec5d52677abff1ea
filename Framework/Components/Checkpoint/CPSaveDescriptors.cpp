#include "Framework/Components/Checkpoint/CPSaveDescriptors.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"
#include "Framework/Base/Threads/MadeAtFirstUse.h"

namespace zav {

namespace {

struct Reserve
{
    fab::ForkSafeMutex lock;
    std::vector<int> held;
};

// Kept at the exit (MadeAtFirstUse.h): a save may begin as the process ends, after the
// statics may have gone.
fab::MadeAtFirstUse<Reserve> madeReserve;

Reserve& reserve()
{
    return madeReserve.get();
}

// One more placeholder, above the standard numbers: a path-only descriptor of the root
// folder, which reads, writes and locks nothing. -1, errno set, when none can be had.
int placeholder(const std::vector<int>& held)
{
    if (held.empty())
        return fab::aboveStandard(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return ::fcntl(held.front(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

// Why `taken` of the save's descriptors were all the process could have, for `reason`.
std::string shortText(const std::string& directory, size_t taken, int reason)
{
    const std::string needs = directory + " cannot take this run's save: a save needs " +
                              std::to_string(SaveDescriptors) + " open files beyond those the run holds";
    rlimit limit{};
    if (reason != EMFILE || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return needs + ", and the system gives no more: " + std::strerror(reason);
    return needs + ", and the limit of " + std::to_string(limit.rlim_cur) + " open files (ulimit -n) leaves it " +
           std::to_string(taken);
}

}  // namespace

std::string reserveSaveDescriptors(const std::string& directory)
{
    Reserve& kept = reserve();
    const std::lock_guard<fab::ForkSafeMutex> lock(kept.lock);
    while (kept.held.size() < size_t(SaveDescriptors)) {
        const int fd = placeholder(kept.held);
        if (fd < 0) {
            const int reason = errno;
            const std::string problem = shortText(directory, kept.held.size(), reason);
            for (const int taken : kept.held)
                ::close(taken);
            kept.held.clear();
            return problem;
        }
        kept.held.push_back(fd);
    }
    return std::string();
}

void releaseSaveDescriptors()
{
    Reserve& kept = reserve();
    const std::lock_guard<fab::ForkSafeMutex> lock(kept.lock);
    for (const int fd : kept.held)
        ::close(fd);
    kept.held.clear();
}

}  // namespace zav
