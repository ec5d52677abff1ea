#include "Framework/Base/Files/DescriptorNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Text/StringUtils.h"

namespace fab {

namespace {

// As the kernel's own limit on links followed in one path.
constexpr int MaxLinks = 40;

enum class AtName
{
    End,   // no link there, or nothing at all
    Link,  // a link, standing for the name given back
    Error  // a link that cannot be read (errno set)
};

AtName readLinkAt(const std::string& path, std::string& linked)
{
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return AtName::End;
    std::vector<char> text(size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1);
    const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
    if (length < 0)
        return AtName::Error;
    if (size_t(length) >= text.size()) {
        errno = ENAMETOOLONG;
        return AtName::Error;
    }
    linked.assign(text.data(), size_t(length));
    if (linked[0] != '/')
        linked = folderOf(path) + "/" + linked;
    return AtName::Link;
}

// Whether `folder`, its links resolved, is this process's descriptor folder: /proc/<pid>/fd
// (also reached as /dev/fd or /proc/self/fd) or one of its threads' (/proc/thread-self/fd).
bool isOwnDescriptorFolder(const std::string& folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(folder.c_str(), resolved))
        return false;
    const std::string own = "/proc/" + std::to_string(::getpid());
    const std::string path = resolved;
    if (path == own + "/fd")
        return true;
    const std::string tasks = own + "/task/";
    if (path.compare(0, tasks.size(), tasks) != 0 || path.size() < tasks.size() + 4 ||
        path.compare(path.size() - 3, 3, "/fd") != 0)
        return false;
    const std::string thread = path.substr(tasks.size(), path.size() - tasks.size() - 3);
    return thread.find_first_not_of("0123456789") == std::string::npos;
}

// The descriptor of this process that the entry `path` of its descriptor folder names,
// open or not; -1 for any other name.
int descriptorNamedBy(const std::string& path)
{
    const size_t slash = path.rfind('/');
    const std::string number = slash == std::string::npos ? path : path.substr(slash + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return isOwnDescriptorFolder(folderOf(path)) ? std::stoi(number) : -1;
}

}  // namespace

bool followedName(const std::string& path, std::string& followed, int* descriptor)
{
    std::string at = path;
    for (int links = 0; links <= MaxLinks; ++links) {
        if (descriptor && (*descriptor = descriptorNamedBy(at)) >= 0) {
            followed = at;
            return true;
        }
        std::string linked;
        const AtName found = readLinkAt(at, linked);
        if (found == AtName::Error)
            return false;
        if (found == AtName::End) {
            followed = at;
            return true;
        }
        at = linked;
    }
    errno = ELOOP;
    return false;
}

int descriptorNamed(const std::string& path)
{
    std::string followed;
    int descriptor = -1;
    return followedName(path, followed, &descriptor) ? descriptor : -1;
}

bool isRefusedDescriptorName(const std::string& path)
{
    const int number = descriptorNamed(path);
    if (number < 0)
        return false;
    const int copy = duplicateCallerDescriptor(number);
    if (copy < 0)
        return true;
    ::close(copy);
    return false;
}

}  // namespace fab
