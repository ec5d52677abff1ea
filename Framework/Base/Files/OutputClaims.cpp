#include "Framework/Base/Files/OutputClaims.h"

#include <dirent.h>
#include <fcntl.h>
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

// The holds are shared by separately built libraries: plain members only, lists of
// entries allocated with malloc.
struct HeldFile
{
    HeldFile* next;
    bool identified;
    uint64_t device;
    uint64_t inode;
    char* path;
    // The output that holds the file; for a folder, "FOLDER, the folder of HOLDER".
    char* owner;
    // The streams and claims that hold it.
    unsigned users;
    // Of a folder, the names of its files that its holder keeps; null for all of them.
    HeldNames names;

    bool isOf(const FileIdentity& file) const
    {
        return (identified && file.identified && device == file.device && inode == file.inode) ||
               (!file.path.empty() && file.path == path);
    }
};

namespace {

HeldFile* newEntry(HeldFile* next, const FileIdentity& file, const std::string& owner, HeldNames names = nullptr)
{
    auto* entry = static_cast<HeldFile*>(std::malloc(sizeof(HeldFile)));
    char* path = ::strdup(file.path.c_str());
    char* name = ::strdup(owner.c_str());
    if (!entry || !path || !name) {
        std::free(entry);
        std::free(path);
        std::free(name);
        throw std::bad_alloc();
    }
    *entry = HeldFile{next, file.identified, file.device, file.inode, path, name, 1, names};
    return entry;
}

void freeEntry(HeldFile* entry)
{
    std::free(entry->path);
    std::free(entry->owner);
    std::free(entry);
}

// The regular files the process's outputs hold, the folders no output may write in, and
// the files of those folders that no output may take by any name.
struct HeldFiles
{
    std::mutex mutex;
    HeldFile* holds = nullptr;
    HeldFile* folders = nullptr;
    HeldFile* kept = nullptr;

    ~HeldFiles()
    {
        for (HeldFile* list : {holds, folders, kept})
            while (HeldFile* entry = list) {
                list = entry->next;
                freeEntry(entry);
            }
    }

    // The hold of `file` for `owner`: its own claim when it made one, or a new hold; null,
    // with `refusal` saying why, when a held folder keeps the file or another output holds it.
    HeldFile* hold(const FileIdentity& file, const std::string& owner, std::string& refusal)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const HeldFile* entry = kept; entry; entry = entry->next)
            if (entry->isOf(file)) {
                refusal = std::string("the file is in ") + entry->owner;
                return nullptr;
            }
        for (HeldFile* entry = holds; entry; entry = entry->next)
            if (entry->isOf(file)) {
                if (owner != entry->owner) {
                    refusal = writtenBy(entry->owner);
                    return nullptr;
                }
                ++entry->users;
                // A file claimed by the name it would have is known by its inode once made.
                if (!entry->identified && file.identified) {
                    entry->identified = true;
                    entry->device = file.device;
                    entry->inode = file.inode;
                }
                return entry;
            }
        holds = newEntry(holds, file, owner);
        return holds;
    }

    void release(HeldFile* hold)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (--hold->users > 0)
            return;
        for (HeldFile** entry = &holds; *entry; entry = &(*entry)->next)
            if (*entry == hold) {
                *entry = hold->next;
                freeEntry(hold);
                return;
            }
    }

    void holdFolder(const FileIdentity& folder, const std::string& text, HeldNames names)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        HeldFile** last = &folders;
        while (*last)
            last = &(*last)->next;
        *last = newEntry(nullptr, folder, text, names);
    }

    // The text of the first held folder that `folder` is and that keeps the file `name`
    // of it, or that is the file `file` itself (a subfolder's name); empty for none.
    std::string heldFolder(const FileIdentity& folder, const std::string& name, const FileIdentity& file)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const HeldFile* entry = folders; entry; entry = entry->next)
            if ((entry->isOf(folder) && (!entry->names || entry->names(name))) || entry->isOf(file))
                return entry->owner;
        return "";
    }

    // The first held folder that `folder` is; null for none. The entries stay until the
    // process ends.
    const HeldFile* folderEntry(const FileIdentity& folder)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const HeldFile* entry = folders; entry; entry = entry->next)
            if (entry->isOf(folder))
                return entry;
        return nullptr;
    }

    // The file `file` kept off every output, as a file of the folder that `text` names.
    void keep(const FileIdentity& file, const char* text)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const HeldFile* entry = kept; entry; entry = entry->next)
            if (entry->isOf(file))
                return;
        kept = newEntry(kept, file, text);
    }
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the holds were first used) has no hold left to release.
std::atomic<bool> heldFilesGone{false};

HeldFiles& heldFiles()
{
    static ProcessSingleton::Named<HeldFiles> handle("NamedOutputs", &heldFilesGone);
    return *handle;
}

// The file `file`, found under `name`.
FileIdentity identityOf(const struct stat& file, const std::string& name)
{
    FileIdentity identity{true, uint64_t(file.st_dev), uint64_t(file.st_ino), ""};
    char path[PATH_MAX];
    if (::realpath(name.c_str(), path))
        identity.path = path;
    return identity;
}

// The file `file`, by its device and inode alone: known however it is named.
FileIdentity inodeOf(const struct stat& file)
{
    return FileIdentity{true, uint64_t(file.st_dev), uint64_t(file.st_ino), ""};
}

// Keeps every output off the regular files of the folder open as `folder`, at the full path
// `path`, whose names `names` takes (every one for null), and off every file of the held
// folders in it, as files of the folder of `entry`. Takes `folder`.
void keepFilesOf(int folder, const std::string& path, HeldNames names, const HeldFile& entry)
{
    DIR* listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    while (const struct dirent* found = ::readdir(listing)) {
        const std::string name = found->d_name;
        struct stat file{};
        if (name == "." || name == ".." || ::fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISREG(file.st_mode) && (!names || names(name)))
            heldFiles().keep(inodeOf(file), entry.owner);
        const FileIdentity subfolder{true, uint64_t(file.st_dev), uint64_t(file.st_ino), path + "/" + name};
        if (names && S_ISDIR(file.st_mode) && heldFiles().folderEntry(subfolder)) {
            const int within = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (within >= 0)
                keepFilesOf(within, subfolder.path, nullptr, entry);
        }
    }
    ::closedir(listing);
}

// The folder that holds the file at the full path `path`; nothing for no path.
FileIdentity folderIdentityOf(const std::string& path)
{
    if (path.empty())
        return FileIdentity{};
    const std::string folder = folderOf(path);
    struct stat status{};
    return ::stat(folder.c_str(), &status) == 0 ? identityOf(status, folder) : FileIdentity{false, 0, 0, folder};
}

// The file that `name`, a name not taken yet, would make, by its full path: false where
// it cannot be made anyway (its folder is missing, its links cannot be read).
bool fileToBe(const std::string& name, FileIdentity& identity)
{
    std::string followed;
    char folder[PATH_MAX];
    if (errno != ENOENT || !followedName(name, followed) || !::realpath(folderOf(followed).c_str(), folder))
        return false;
    identity.path = std::string(folder) + "/" + followed.substr(followed.rfind('/') + 1);
    return true;
}

// The hold of the file `name` names for `owner`, which writes it as `writes` says. Null
// for a file no output holds alone: a name that is no regular file (a FIFO, a device, a
// folder), the file standard output or error writes, or one that cannot be opened anyway;
// null with `refusal` set where the output is refused.
HeldFile* holdFile(const std::string& name, const std::string& owner, OutputWrites writes, std::string& refusal)
{
    FileIdentity identity;
    struct stat file{};
    const bool exists = ::stat(name.c_str(), &file) == 0;
    if (exists ? !S_ISREG(file.st_mode) : !fileToBe(name, identity))
        return nullptr;
    if (exists)
        identity = identityOf(file, name);
    const std::string folder = heldFiles().heldFolder(folderIdentityOf(identity.path),
                                                      identity.path.substr(identity.path.rfind('/') + 1), identity);
    if (!folder.empty()) {
        refusal = "the file is in " + folder;
        return nullptr;
    }
    const int standard = exists ? standardDescriptorWriting(file) : -1;
    if (standard >= 0) {
        if (writes == OutputWrites::Anywhere)
            refusal = writtenBy(standardStreamName(standard));
        return nullptr;
    }
    return heldFiles().hold(identity, owner, refusal);
}

}  // namespace

void holdOutputFolder(const std::string& folder, const std::string& holder, const std::vector<std::string>& within,
                      HeldNames held)
{
    struct stat status{};
    if (::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return;
    const FileIdentity identity = identityOf(status, folder);
    const std::string text = folder + ", the folder of " + holder;
    heldFiles().holdFolder(identity, text, held);
    // The subfolders a save makes and removes as it goes, known by name too.
    for (const std::string& name : within) {
        const std::string path = identity.path + "/" + name;
        struct stat subfolder{};
        heldFiles().holdFolder(::stat(path.c_str(), &subfolder) == 0 ? identityOf(subfolder, path)
                                                                     : FileIdentity{false, 0, 0, path},
                               text, nullptr);
    }
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0) {
        keepOutputsOffFolderFiles(opened);
        ::close(opened);
    }
}

void keepOutputsOffFolderFiles(int folder)
{
    struct stat status{};
    const HeldFile* entry = ::fstat(folder, &status) == 0 ? heldFiles().folderEntry(inodeOf(status)) : nullptr;
    const int listed = entry ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0) : -1;
    if (listed >= 0)
        keepFilesOf(listed, entry->path, entry->names, *entry);
}

void keepOutputsOffFolderFile(int folder, int file)
{
    struct stat folderStatus{}, fileStatus{};
    if (::fstat(folder, &folderStatus) != 0 || ::fstat(file, &fileStatus) != 0)
        return;
    if (const HeldFile* entry = heldFiles().folderEntry(inodeOf(folderStatus)))
        heldFiles().keep(inodeOf(fileStatus), entry->owner);
}

HeldFile* holdNamedFile(const std::string& name, const std::string& owner, std::string& refusal)
{
    return holdFile(name, owner, OutputWrites::Onward, refusal);
}

HeldFile* holdOpenedFile(const struct stat& file, const std::string& name, const std::string& owner,
                         std::string& refusal)
{
    return heldFiles().hold(identityOf(file, name), owner, refusal);
}

void releaseHeldFile(HeldFile* hold)
{
    if (hold && !heldFilesGone)
        heldFiles().release(hold);
}

std::string writtenBy(const std::string& holder)
{
    return "the file is written by " + holder + " too";
}

std::string OutputClaim::claim(const std::string& name, const std::string& owner, OutputWrites writes)
{
    release();
    // Refused now, as the write at the end would be: the run does not start for nothing.
    if (isRefusedDescriptorName(name))
        return std::strerror(EBADF);
    std::string refusal;
    hold_ = holdFile(name, owner, writes, refusal);
    return refusal;
}

void OutputClaim::release()
{
    releaseHeldFile(static_cast<HeldFile*>(std::exchange(hold_, nullptr)));
}

}  // namespace fab
