#include "Framework/Base/Host/HostServices.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Framework/Base/Host/OwnDescriptors.h"

namespace fab {

namespace {

using MallocedText = std::unique_ptr<char, decltype(&std::free)>;

bool statMode(const std::string& path, mode_t type)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && (status.st_mode & S_IFMT) == type;
}

uint64_t microseconds(const timeval& time)
{
    return static_cast<uint64_t>(time.tv_sec) * 1000000u + static_cast<uint64_t>(time.tv_usec);
}

// The components of an absolute path with "." and ".." resolved in the text; false
// when ".." climbs above the root.
bool resolvedComponents(const std::string& path, std::vector<std::string>& components)
{
    std::vector<std::string> reversed;
    unsigned skip = 0;
    size_t end = path.size();
    while (end > 0) {
        const size_t slash = path.rfind('/', end - 1);
        const std::string component = path.substr(slash + 1, end - slash - 1);
        end = slash;
        if (component.empty() || component == ".")
            continue;
        if (component == "..")
            ++skip;
        else if (skip > 0)
            --skip;
        else
            reversed.push_back(component);
    }
    components.assign(reversed.rbegin(), reversed.rend());
    return skip == 0;
}

bool ensureDirectory(const std::string& path)
{
    // A directory made meanwhile by someone else is as good as one made here.
    return isDirectory(path) || mkdir_wrapper(path) || isDirectory(path);
}

} // namespace

int GetWallTime(uint64_t* out)
{
    if (out == nullptr)
        return EINVAL;
    timeval now;
    if (::gettimeofday(&now, nullptr) != 0)
        return errno;
    *out = microseconds(now);
    return 0;
}

int GetProcessTime(ProcessTime* out)
{
    if (out == nullptr)
        return EINVAL;
    rusage usage;
    if (::getrusage(RUSAGE_SELF, &usage) != 0)
        return errno;
    *out = ProcessTime{microseconds(usage.ru_utime), microseconds(usage.ru_stime)};
    return 0;
}

bool LocalTime(const time_t* time, tm* out)
{
    return time != nullptr && out != nullptr && ::localtime_r(time, out) != nullptr;
}

bool GmTime(const time_t* time, tm* out)
{
    return time != nullptr && out != nullptr && ::gmtime_r(time, out) != nullptr;
}

bool mkdir_wrapper(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0;
}

std::string getCurrentWorkingDirectory()
{
    char buffer[4096];
    if (::getcwd(buffer, sizeof(buffer)) != nullptr)
        return buffer;
    if (errno != ERANGE)
        return std::string();
    MallocedText allocated(::getcwd(nullptr, 0), &std::free);
    return allocated ? allocated.get() : std::string();
}

bool isDirectory(const std::string& path)
{
    return statMode(path, S_IFDIR);
}

bool isFile(const std::string& path)
{
    return statMode(path, S_IFREG);
}

std::string getRealPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    MallocedText resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? resolved.get() : std::string();
}

std::string getFullFilePath(const std::string& path)
{
    struct stat status;
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode))
        return std::string();
    return getRealPath(path);
}

std::string getFullFilePath(const std::string& directory, const std::string& name)
{
    if (directory.empty() || name.empty())
        return std::string();
    return getFullFilePath(directory + "/" + name);
}

bool isPathAbsolute(const std::string& path)
{
    return !path.empty() && path[0] == '/';
}

std::string makeDirectoryAbsolute(const std::string& path)
{
    std::vector<std::string> components;
    if (!isPathAbsolute(path) || !resolvedComponents(path, components))
        return std::string();
    std::string built = "/";
    for (const std::string& component : components) {
        built += component + "/";
        if (!ensureDirectory(built))
            return std::string();
    }
    return getRealPath(built);
}

bool is_file_path_valid(const std::string& path)
{
    // Non-blocking, so that a FIFO without a reader is refused instead of waiting.
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    for (;;) {
        int fd = aboveStandard(::open(path.c_str(), flags));
        if (fd >= 0)
            return ::close(fd) == 0;
        if (errno != ENOENT)
            return false;
        fd = aboveStandard(::open(path.c_str(), flags | O_CREAT | O_EXCL, 0600));
        if (fd >= 0) {
            ::close(fd);
            return ::unlink(path.c_str()) == 0;
        }
        if (errno != EEXIST)
            return false;
        // Someone created it between the two attempts: check that one.
    }
}

unsigned num_host_hardware_threads()
{
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 1u;
}

void set_thread_name(std::thread* thread, const std::string& name)
{
    if (thread != nullptr && !thread->joinable())
        return;  // no thread to name
    const pthread_t target = thread ? thread->native_handle() : ::pthread_self();
    ::pthread_setname_np(target, name.substr(0, 15).c_str());
}

} // namespace fab
