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

#include "Framework/Base/Streams/CallerDescriptors.h"
#include "Framework/Base/Files/DescriptorNames.h"
#include "Framework/Base/Streams/StandardFiles.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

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
    // Of a folder: the names of its files that its holder keeps (null for all of them), the
    // names of its subfolders whose every file it keeps, each between slashes ("/a/b/"),
    // and the folder held open, wherever it is moved, for as long as the process runs.
    HeldNames names;
    char* within;
    int descriptor;
    // Of a file a folder keeps: that folder.
    const HeldFile* folder;

    bool isOf(const FileIdentity& file) const
    {
        return (identified && file.identified && device == file.device && inode == file.inode) ||
               (!file.path.empty() && file.path == path);
    }
};

namespace {

HeldFile* newEntry(HeldFile* next, const FileIdentity& file, const std::string& owner)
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
    *entry = HeldFile{next, file.identified, file.device, file.inode, path, name, 1, nullptr, nullptr, -1, nullptr};
    return entry;
}

void freeEntry(HeldFile* entry)
{
    if (entry->descriptor >= 0)
        ::close(entry->descriptor);
    std::free(entry->path);
    std::free(entry->owner);
    std::free(entry->within);
    std::free(entry);
}

// Whether `name` is among the subfolders' names `within` ("/a/b/"; null for none).
bool isWithin(const char* within, const std::string& name)
{
    return within && !name.empty() && std::strstr(within, ("/" + name + "/").c_str()) != nullptr;
}

// Calls `each` on the status of every regular file of the folder open as `folder` whose
// name `names` takes (every one for null), and of every regular file of its subfolders
// named in `within`, until `each` returns true: 1 then, 0 when none did, -1 when the
// folder cannot be listed. Listed through a description of its own, so that `folder` is
// left as it was.
template <class Each>
int anyFolderFile(int folder, HeldNames names, const char* within, Each each)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return -1;
    }
    int found = 0;
    while (found != 1) {
        const struct dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        const bool named = !names || names(name), subfolder = isWithin(within, name);
        struct stat file{};
        if (name == "." || name == ".." || !(named || subfolder) ||
            ::fstatat(listed, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (named && S_ISREG(file.st_mode)) {
            found = each(file) ? 1 : 0;
        } else if (subfolder && S_ISDIR(file.st_mode)) {
            const int inner = ::openat(listed, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner >= 0) {
                found = anyFolderFile(inner, nullptr, nullptr, each) == 1 ? 1 : 0;
                ::close(inner);
            }
        }
    }
    ::closedir(listing);
    return found;
}

// Whether the file known as `kept` is still one of its folder's that the folder's holder
// keeps: a file the run removed, whose inode a new file may take, or one moved out of the
// folder, is no longer. A folder that cannot be listed keeps every file it kept.
bool stillKept(const HeldFile& folder, uint64_t device, uint64_t inode)
{
    return anyFolderFile(folder.descriptor, folder.names, folder.within, [&](const struct stat& file) {
               return uint64_t(file.st_dev) == device && uint64_t(file.st_ino) == inode;
           }) != 0;
}

// A file kept off the outputs, as a hold found it, to be looked for in its folder with the
// list's lock let go: the listing may wait for the disk. Folders' entries stay until the
// process ends.
struct KeptLook
{
    const HeldFile* folder;
    uint64_t device;
    uint64_t inode;
    bool gone;
};

// The regular files the process's outputs hold, the folders no output may write in, and
// the files of those folders that no output may take by any name.
struct HeldFiles
{
    ForkSafeMutex mutex;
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
        std::vector<KeptLook> looks = keptLooks(file);
        for (KeptLook& look : looks)
            look.gone = !stillKept(*look.folder, look.device, look.inode);
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (HeldFile** entry = &kept; *entry;) {
            if (!(*entry)->isOf(file)) {
                entry = &(*entry)->next;
            } else if (!lookedGone(**entry, looks)) {
                // Still in its folder, or kept since it was looked for.
                refusal = std::string("the file is in ") + (*entry)->owner;
                return nullptr;
            } else {
                // Gone from its folder: the inode is any file's now.
                HeldFile* gone = *entry;
                *entry = gone->next;
                freeEntry(gone);
            }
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
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        if (--hold->users > 0)
            return;
        for (HeldFile** entry = &holds; *entry; entry = &(*entry)->next)
            if (*entry == hold) {
                *entry = hold->next;
                freeEntry(hold);
                return;
            }
    }

    // The folder open as `descriptor` held, which the entry takes.
    void holdFolder(const FileIdentity& folder, const std::string& text, HeldNames names, const std::string& within,
                    int descriptor)
    {
        HeldFile* entry = newEntry(nullptr, folder, text);
        entry->names = names;
        entry->within = ::strdup(within.c_str());
        entry->descriptor = descriptor;
        if (!entry->within) {
            freeEntry(entry);
            throw std::bad_alloc();
        }
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        HeldFile** last = &folders;
        while (*last)
            last = &(*last)->next;
        *last = entry;
    }

    // The text of the first held folder that `folder` is and that keeps the entry `name` of
    // it: a file's name its holder keeps, or one of its subfolders' names; empty for none.
    std::string heldFolder(const FileIdentity& folder, const std::string& name)
    {
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (const HeldFile* entry = folders; entry; entry = entry->next)
            if (entry->isOf(folder) && (!entry->names || entry->names(name) || isWithin(entry->within, name)))
                return entry->owner;
        return "";
    }

    // The text of the first held folder that `folder` is and whose subfolder `name` is one
    // whose every file its holder keeps; empty for none.
    std::string heldSubfolder(const FileIdentity& folder, const std::string& name)
    {
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (const HeldFile* entry = folders; entry; entry = entry->next)
            if (entry->isOf(folder) && isWithin(entry->within, name))
                return entry->owner;
        return "";
    }

    // The first held folder that `folder` is; null for none. The entries stay until the
    // process ends.
    const HeldFile* folderEntry(const FileIdentity& folder)
    {
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (const HeldFile* entry = folders; entry; entry = entry->next)
            if (entry->isOf(folder))
                return entry;
        return nullptr;
    }

    // What `kept` holds of `file`, to be looked for in the folders.
    std::vector<KeptLook> keptLooks(const FileIdentity& file)
    {
        std::vector<KeptLook> looks;
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (const HeldFile* entry = kept; entry; entry = entry->next)
            if (entry->isOf(file))
                looks.push_back({entry->folder, entry->device, entry->inode, false});
        return looks;
    }

    // Whether `entry` is as a look found it, gone from its folder.
    static bool lookedGone(const HeldFile& entry, const std::vector<KeptLook>& looks)
    {
        for (const KeptLook& look : looks)
            if (look.gone && look.folder == entry.folder && look.device == entry.device && look.inode == entry.inode)
                return true;
        return false;
    }

    // The file `file` kept off every output, as a file of the held folder `folder`.
    void keep(const FileIdentity& file, const HeldFile& folder)
    {
        const std::lock_guard<ForkSafeMutex> lock(mutex);
        for (HeldFile* entry = kept; entry; entry = entry->next)
            if (entry->isOf(file)) {
                entry->folder = &folder;
                return;
            }
        kept = newEntry(kept, file, folder.owner);
        kept->folder = &folder;
    }
};

// Set as the handle goes at the process's exit: an output that outlives it (a static one,
// made before the holds were first used) has no hold left to release.
std::atomic<bool> heldFilesGone{false};

// The name carries the record's version, raised with its layout or its lock's rules (its
// lock became one that a fork waits for), so that a library of another build keeps its own.
HeldFiles& heldFiles()
{
    static ProcessSingleton::Named<HeldFiles> handle("NamedOutputs_v2", &heldFilesGone);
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

// Keeps every output off the files of the held folder `entry` that its holder keeps, as
// they are in the folder open as `folder` now.
void keepFilesOf(int folder, const HeldFile& entry)
{
    anyFolderFile(folder, entry.names, entry.within, [&](const struct stat& file) {
        heldFiles().keep(inodeOf(file), entry);
        return false;
    });
}

// The text of the held folder that keeps the file at the full path `path`: by a name of the
// folder's, a subfolder's name, or as a file in such a subfolder; empty for none. The
// folders are known by their device and inode, however the path reaches them (a bind mount
// of the folder, the folder moved while held).
std::string folderHolding(const std::string& path)
{
    if (path.empty())
        return "";
    const std::string parent = folderOf(path);
    struct stat status{};
    if (::stat(parent.c_str(), &status) != 0)
        return "";
    const std::string held = heldFiles().heldFolder(inodeOf(status), path.substr(path.rfind('/') + 1));
    if (!held.empty() || parent == "/")
        return held;
    return ::stat(folderOf(parent).c_str(), &status) == 0
               ? heldFiles().heldSubfolder(inodeOf(status), parent.substr(parent.rfind('/') + 1))
               : "";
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
    const std::string folder = folderHolding(identity.path);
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
    // A folder this user may not list is still known by what it is.
    int opened = aboveStandard(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened < 0)
        opened = aboveStandard(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status{};
    if (opened < 0 || ::fstat(opened, &status) != 0) {
        if (opened >= 0)
            ::close(opened);
        return;
    }
    std::string subfolders = "/";
    for (const std::string& name : within)
        subfolders += name + "/";
    heldFiles().holdFolder(inodeOf(status), folder + ", the folder of " + holder, held, subfolders, opened);
    keepOutputsOffFolderFiles(opened);
}

void keepOutputsOffFolderFiles(int folder)
{
    struct stat status{};
    if (const HeldFile* entry = ::fstat(folder, &status) == 0 ? heldFiles().folderEntry(inodeOf(status)) : nullptr)
        keepFilesOf(folder, *entry);
}

void keepOutputsOffFolderFile(int folder, int file)
{
    struct stat folderStatus{}, fileStatus{};
    if (::fstat(folder, &folderStatus) != 0 || ::fstat(file, &fileStatus) != 0)
        return;
    if (const HeldFile* entry = heldFiles().folderEntry(inodeOf(folderStatus)))
        heldFiles().keep(inodeOf(fileStatus), *entry);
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
