#include "Framework/Base/Files/WrittenFileHold.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Framework/Base/Files/OpenFileLock.h"

namespace fab {

namespace {

// Whether the numbered entry `name` of /proc/PID/fd is the file `file`, held by its open
// file's lock, as /proc/PID/fdinfo tells it.
bool holdsThrough(const std::string& process, const char* name, const struct stat& file)
{
    struct stat status{};
    const std::string entry = process + "/fd/" + name;
    if (::stat(entry.c_str(), &status) != 0 || status.st_dev != file.st_dev || status.st_ino != file.st_ino)
        return false;
    std::ifstream info(process + "/fdinfo/" + name);
    for (std::string line; std::getline(info, line);)
        if (line.compare(0, 5, "lock:") == 0 && line.find(" OFDLCK ") != std::string::npos &&
            line.find(" WRITE ") != std::string::npos)
            return true;
    return false;
}

// Whether the process whose /proc folder is `process` holds the file `file`.
bool holdsFile(const std::string& process, const struct stat& file)
{
    DIR* descriptors = ::opendir((process + "/fd").c_str());
    if (!descriptors)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors))
        if (entry->d_name[0] != '.' && holdsThrough(process, entry->d_name, file)) {
            held = true;
            break;
        }
    ::closedir(descriptors);
    return held;
}

}  // namespace

bool holdWrittenFile(int descriptor)
{
    const int refused = lockOpenFile(descriptor, F_WRLCK, 0, 0, false);
    errno = refused;
    return refused == 0;
}

long holderOfWrittenFile(const struct stat& file)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return 0;
    const long own = long(::getpid());
    long holder = 0;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        const bool process = end != entry->d_name && *end == '\0';
        if (process && pid != own && holdsFile(std::string("/proc/") + entry->d_name, file)) {
            holder = pid;
            break;
        }
    }
    ::closedir(processes);
    return holder;
}

}  // namespace fab
