#include "Framework/Base/Files/OutputClaims.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Files/FileIO.h"
#include "Framework/Base/Process/ProcessSingleton.h"

namespace fab {

namespace {

// A regular file that an output holds or claimed, as it was known then: by its device and
// inode where it existed, and by its name once every link is followed (the name a file
// not made yet will have).
struct FileIdentity
{
    bool identified = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path;
};

}  // namespace

// The holds are shared by separately built libraries: plain members only, a list of
// entries allocated with malloc.
struct HeldFile
{
    HeldFile* next;
    bool identified;
    uint64_t device;
    uint64_t inode;
    char* path;
    char* owner;
    // The streams and claims that hold it.
    unsigned users;

    bool isOf(const FileIdentity& file) const
    {
        return (identified && file.identified && device == file.device && inode == file.inode) ||
               (!file.path.empty() && file.path == path);
    }
};

namespace {

// The regular files the process's outputs hold.
struct HeldFiles
{
    std::mutex mutex;
    HeldFile* holds = nullptr;

    ~HeldFiles()
    {
        while (holds) {
            holds->users = 1;
            release(holds);
        }
    }

    // The hold of `file` for `owner`: its own claim when it made one, or a new hold; null,
    // with `holder` the output that holds the file, when another output does.
    HeldFile* hold(const FileIdentity& file, const std::string& owner, std::string& holder)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (HeldFile* entry = holds; entry; entry = entry->next)
            if (entry->isOf(file)) {
                if (owner == entry->owner) {
                    ++entry->users;
                    return entry;
                }
                holder = entry->owner;
                return nullptr;
            }
        auto* entry = static_cast<HeldFile*>(std::malloc(sizeof(HeldFile)));
        char* path = ::strdup(file.path.c_str());
        char* name = ::strdup(owner.c_str());
        if (!entry || !path || !name) {
            std::free(entry);
            std::free(path);
            std::free(name);
            throw std::bad_alloc();
        }
        *entry = HeldFile{holds, file.identified, file.device, file.inode, path, name, 1};
        holds = entry;
        return entry;
    }

    void release(HeldFile* hold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--hold->users > 0)
            return;
        for (HeldFile** entry = &holds; *entry; entry = &(*entry)->next)
            if (*entry == hold) {
                *entry = hold->next;
                std::free(hold->path);
                std::free(hold->owner);
                std::free(hold);
                return;
            }
    }
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the holds were first used) has no hold left to release.
std::atomic<bool> heldFilesGone{false};

struct HeldFilesHandle : ProcessSingleton::Pointer<HeldFiles>
{
    HeldFilesHandle() { reference("NamedOutputs", sizeof(HeldFiles)); }
    ~HeldFilesHandle() { heldFilesGone = true; }
};

HeldFiles& heldFiles()
{
    static HeldFilesHandle handle;
    return *handle.get();
}

// The regular file `file`, opened or found under `name`.
FileIdentity identityOf(const struct stat& file, const std::string& name)
{
    FileIdentity identity{true, uint64_t(file.st_dev), uint64_t(file.st_ino), ""};
    char path[PATH_MAX];
    if (::realpath(name.c_str(), path))
        identity.path = path;
    return identity;
}

// The file `name` names for a claim; false where no output holds it alone: a name that
// is no regular file (a FIFO, a device, a folder), the standard output or error, or one
// that cannot be opened anyway (its folder is missing, its links cannot be read).
bool claimableFile(const std::string& name, FileIdentity& identity)
{
    struct stat file{};
    if (::stat(name.c_str(), &file) == 0) {
        if (!S_ISREG(file.st_mode) || isStandardStream(file))
            return false;
        identity = identityOf(file, name);
        return true;
    }
    std::string followed;
    char folder[PATH_MAX];
    if (errno != ENOENT || !followedName(name, followed) || !::realpath(folderOf(followed).c_str(), folder))
        return false;
    identity.path = std::string(folder) + "/" + followed.substr(followed.rfind('/') + 1);
    return true;
}

// The claim of OutputClaim::claim, `hold` its entry (none for a file no output holds).
std::string claimFile(const std::string& name, const std::string& owner, HeldFile*& hold)
{
    // Refused now, as the write at the end would be: the run does not start for nothing.
    if (isRefusedDescriptorName(name))
        return std::strerror(EBADF);
    FileIdentity identity;
    std::string holder;
    if (!claimableFile(name, identity))
        return "";
    hold = heldFiles().hold(identity, owner, holder);
    return hold ? "" : writtenBy(holder);
}

}  // namespace

bool isStandardStream(const struct stat& file)
{
    for (const int descriptor : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard{};
        if (::fstat(descriptor, &standard) == 0 && standard.st_dev == file.st_dev && standard.st_ino == file.st_ino)
            return true;
    }
    return false;
}

HeldFile* holdOpenedFile(const struct stat& file, const std::string& name, const std::string& owner,
                         std::string& holder)
{
    return heldFiles().hold(identityOf(file, name), owner, holder);
}

void releaseHeldFile(HeldFile* hold)
{
    if (!heldFilesGone)
        heldFiles().release(hold);
}

std::string writtenBy(const std::string& holder)
{
    return "the file is written by " + holder + " too";
}

std::string claimOutputFile(const std::string& name, const std::string& owner)
{
    HeldFile* hold = nullptr;
    return claimFile(name, owner, hold);
}

std::string OutputClaim::claim(const std::string& name, const std::string& owner)
{
    release();
    HeldFile* hold = nullptr;
    const std::string refusal = claimFile(name, owner, hold);
    hold_ = hold;
    return refusal;
}

void OutputClaim::release()
{
    if (hold_)
        releaseHeldFile(static_cast<HeldFile*>(std::exchange(hold_, nullptr)));
}

}  // namespace fab
