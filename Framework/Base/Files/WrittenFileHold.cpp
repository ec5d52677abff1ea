#include "Framework/Base/Files/WrittenFileHold.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Framework/Base/Files/OpenFileLock.h"

namespace fab {

namespace {

// The file of a lock as /proc tells it, "MAJOR:MINOR:INODE", the device's numbers in
// hexadecimal.
std::string lockedFileText(const struct stat& file)
{
    char text[64];
    std::snprintf(text, sizeof text, " %02x:%02x:%llu ", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    return text;
}

// Whether the numbered entry `name` of /proc/PID/fd holds `locked` (lockedFileText) by its
// open file's lock, as /proc/PID/fdinfo tells it: the descriptor's file is never looked at
// itself, so that a dead network or FUSE mount another descriptor is on holds nobody.
bool holdsThrough(const std::string& process, const char* name, const std::string& locked)
{
    std::ifstream info(process + "/fdinfo/" + name);
    for (std::string line; std::getline(info, line);)
        if (line.compare(0, 5, "lock:") == 0 && line.find(" OFDLCK ") != std::string::npos &&
            line.find(" WRITE ") != std::string::npos && (line + " ").find(locked) != std::string::npos)
            return true;
    return false;
}

// Whether the process whose /proc folder is `process` holds the file `locked`.
bool holdsFile(const std::string& process, const std::string& locked)
{
    DIR* descriptors = ::opendir((process + "/fdinfo").c_str());
    if (!descriptors)
        return false;
    bool held = false;
    while (const dirent* entry = ::readdir(descriptors))
        if (entry->d_name[0] != '.' && holdsThrough(process, entry->d_name, locked)) {
            held = true;
            break;
        }
    ::closedir(descriptors);
    return held;
}

// Whether `process` (/proc/PID) runs as this user: the search stays among this user's runs,
// whose open files it may read.
bool ownProcess(const std::string& process)
{
    struct stat status{};
    return ::stat(process.c_str(), &status) == 0 && status.st_uid == ::geteuid();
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
    const std::string locked = lockedFileText(file);
    long holder = 0;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        const std::string process = std::string("/proc/") + entry->d_name;
        if (end != entry->d_name && *end == '\0' && pid != own && ownProcess(process) && holdsFile(process, locked)) {
            holder = pid;
            break;
        }
    }
    ::closedir(processes);
    return holder;
}

}  // namespace fab
