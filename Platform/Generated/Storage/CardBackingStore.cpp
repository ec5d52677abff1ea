/*
 * Gives a card direct pointers into its image file by mapping parts of it on demand. The calls run
 * in a fixed order: open_file() checks the file and settles whether it is writable, setupWindows()
 * chooses the window size, accessBlock() then serves blocks through map(), and release() writes
 * back and closes. Stores of one process find each other through a registry keyed by file
 * identity, which open_file() enters and release() leaves. Errors are kept as a state and a text
 * instead of being printed.
 */
#include "Platform/Generated/Storage/CardBackingStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "Framework/Base/Streams/CallerDescriptors.h"

namespace IoT_Halvane_2400_NMS {

namespace {

// The images the stores of this process hold, by device and inode.
struct ImageHolder
{
    // Used only as an identity to find the entry again, never dereferenced; the name is a copy, so
    // it can be handed to another store.
    const BackingStore* store;
    std::string name;
    bool writable;
};
using ImageKey = std::pair<uint64_t, uint64_t>;

// The key is the file's identity and not its path, so two paths that lead to one file, such as
// hard links, meet in the same entry.
std::map<ImageKey, std::vector<ImageHolder>>& imageHolders()
{
    // Stores live on the simulation thread only.
    static std::map<ImageKey, std::vector<ImageHolder>> holders;
    return holders;
}

// Gives the number and not the message: on Linux a mapping refused for lack of memory (ENOMEM)
// reads "failed (12)". It has to be called before another host call changes errno.
std::string errnoText()
{
    return ToString(errno);
}

// Why a file that exists cannot be a card's image; null when it can.
const char* unfitImage(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return "is a directory";
    if (!S_ISREG(status.st_mode))
        return "is not a regular file";
    return status.st_size == 0 ? "is empty" : nullptr;
}

}  // namespace

std::string ToString(int value)
{
    return std::to_string(value);
}

std::string ToHexString(unsigned long value)
{
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Opens nothing yet. The mask depends on pageSize being initialised first, which the member order
// in the class ensures; for 4096-byte pages it is 0xFFFFFFFFFFFFF000 and clears the low 12 bits.
BackingStore::BackingStore(const char* path, std::string holder, bool followLinks)
    : filePath(path),
      followLinks(followLinks),
      holder(std::move(holder)),
      pageSize(uint64_t(sysconf(_SC_PAGESIZE))),
      pageMask(0 - pageSize)
{
    noWindow();
}

// The failure texts are dropped here. A card that wants to report them has to call release()
// itself first; this call then finds no descriptor and returns at once.
BackingStore::~BackingStore()
{
    release();
}

// A later successful map() or unmap() resets the state but leaves the text, so the text means
// something only while errorState() is not 0.
void BackingStore::fail(int state, std::string text)
{
    error = state;
    errorDescription = std::move(text);
}

// The text is already built from filePath when the path is forgotten. From then on path() is null,
// and another open_file() returns 1.
int BackingStore::giveUp(int state, std::string text)
{
    fail(state, std::move(text));
    filePath = nullptr;
    size = 0;
    return state;
}

int BackingStore::open_file()
{
    error = 0;
    openFailure.clear();
    struct stat status;
    if (!filePath || ::stat(filePath, &status) != 0) {
        if (filePath)
            openFailure = std::strerror(errno);
        return giveUp(1, "no image file connected");
    }
    // Checked before opening: a FIFO would block the open, a directory opens read-only,
    // and an empty file has nothing to map.
    if (const char* unfit = unfitImage(status)) {
        openFailure = unfit;
        return giveUp(-1, std::string("'") + filePath + "' " + unfit);
    }
    size = uint64_t(status.st_size);
    // The stat() above follows links, so a link is noticed only here: with O_NOFOLLOW, open()
    // fails with ELOOP when the last path component is a symbolic link.
    const int noFollow = followLinks ? 0 : O_NOFOLLOW;
    descriptor = fab::aboveStandard(::open(filePath, O_RDWR | O_CLOEXEC | noFollow));
    // A file that may be read but not written still serves as a read-only card. ELOOP is left out
    // because a second attempt would meet the same link.
    if (descriptor < 0 && errno != ELOOP) {
        descriptor = fab::aboveStandard(::open(filePath, O_RDONLY | O_CLOEXEC | noFollow));
        openedReadOnly = descriptor >= 0;
    }
    if (descriptor < 0) {
        const int cause = errno;
        openFailure = std::strerror(cause);
        if (cause == ELOOP && !followLinks)
            return giveUp(-1, std::string("'") + filePath +
                                  "' is a symbolic link, which the default image name never follows");
        return giveUp(-1, std::string("Couldn't open '") + filePath + "' (" + ToString(cause) + ")");
    }
    // Both checks below need this identity or the open descriptor, and they must finish before
    // anything is mapped, since they may replace the descriptor.
    device = uint64_t(status.st_dev);
    inode = uint64_t(status.st_ino);
    takeReadOnlyIfHeld();
    if (!takeReadOnlyIfClaimed()) {
        // Saved first, because close() may change errno.
        const int cause = errno;
        ::close(std::exchange(descriptor, -1));
        openFailure = std::strerror(cause);
        return giveUp(-1, std::string("Couldn't open '") + filePath + "' read-only (" + ToString(cause) + ")");
    }
    imageHolders()[{device, inode}].push_back({this, holder, !openedReadOnly});
    registered = true;
    return 0;
}

// Only writable entries count. If A holds the image writable, B reopens it read-only and notes A's
// name. After A releases it, B stays read-only, and a later C finds no writable holder.
void BackingStore::takeReadOnlyIfHeld()
{
    if (openedReadOnly)
        return;
    const auto held = imageHolders().find({device, inode});
    if (held == imageHolders().end())
        return;
    for (const ImageHolder& other : held->second) {
        if (other.writable && reopenReadOnly()) {
            otherHolder = other.name;
            return;
        }
    }
}

// A store that is already read-only makes no claim. An empty answer from claim() means that it was
// granted; otherwise the file is reopened read-only.
bool BackingStore::takeReadOnlyIfClaimed()
{
    // The card writes anywhere in its image: never into a file another output writes.
    return openedReadOnly || imageClaim.claim(filePath, holder, fab::OutputWrites::Anywhere).empty() ||
           reopenReadOnly();
}

// Opens the new descriptor before closing the old one, so a failure leaves the store as it was,
// with errno from open().
bool BackingStore::reopenReadOnly()
{
    const int readOnlyDescriptor = ::open(filePath, O_RDONLY | O_CLOEXEC);
    if (readOnlyDescriptor < 0)
        return false;
    ::close(descriptor);
    descriptor = readOnlyDescriptor;
    openedReadOnly = true;
    return true;
}

void BackingStore::leaveRegistry()
{
    imageClaim.release();
    if (!registered)
        return;
    registered = false;
    auto held = imageHolders().find({device, inode});
    if (held == imageHolders().end())
        return;
    auto& list = held->second;
    list.erase(std::remove_if(list.begin(), list.end(), [this](const ImageHolder& h) { return h.store == this; }),
               list.end());
    if (list.empty())
        imageHolders().erase(held);
}

void BackingStore::setupWindows()
{
    // An image of 5 MiB gets windows of 2 MiB. One of 100 bytes rounds down to 0, and the outer
    // max() raises that to one page.
    window = std::max(pageSize, std::min(size, MaxWindowSize) & pageMask);
    windowMask = 0 - window;
    map(0);
}

bool BackingStore::map(uint64_t offset)
{
    error = 0;
    // With 2 MiB windows, offset 0x345678 gives key 0x200000.
    const uint64_t key = offset & windowMask;
    const auto found = windows.find(key);
    if (found != windows.end()) {
        current = Window{found->second.base, key, found->second.length};
        return true;
    }
    // Leaves at most 15 windows, so there is room for the new one. A window that cannot be
    // unmapped stays in the table and the request fails with the error unmap() set.
    while (windows.size() > MaxWindows - 1) {
        auto victim = windows.begin();
        std::advance(victim, std::size_t(evictions() & (MaxWindows - 1)) % windows.size());
        if (!unmap(victim->first)) {
            noWindow();
            return false;
        }
    }
    // The last window stops at the end of the file: in a 5 MiB image the window at 0x400000 is
    // 0x100000 bytes long.
    const uint64_t length = key + window > size ? size - key : window;
    // A shared writable mapping of a read-only descriptor is refused by the host. In a read-only
    // store a write through a returned pointer would fault, so the card has to check readOnly()
    // first.
    const int protection = openedReadOnly ? PROT_READ : PROT_READ | PROT_WRITE;
    void* base = length == 0 ? MAP_FAILED : ::mmap(nullptr, length, protection, MAP_SHARED, descriptor, off_t(key));
    if (base == MAP_FAILED) {
        fail(-1, "map (off=" + ToHexString(offset) + ") failed (" + errnoText() + ").");
        noWindow();
        return false;
    }
    current = Window{static_cast<uint8_t*>(base), key, length};
    windows[key] = Mapping{current.base, length};
    return true;
}

bool BackingStore::unmap(uint64_t key)
{
    error = 0;
    const auto found = windows.find(key);
    if (found == windows.end())
        return true;
    const Mapping mapping = found->second;
    if (::munmap(mapping.base, mapping.length) != 0) {
        fail(-1, "unmap (" + ToHexString(reinterpret_cast<uintptr_t>(mapping.base)) + ", " +
                     ToHexString(mapping.length) + ") failed (" + errnoText() + ").");
        return false;
    }
    // Otherwise covers() would go on accepting blocks in memory that is no longer mapped. Changes
    // made through the shared mapping are not lost by unmapping it.
    if (current.length != 0 && current.offset == key)
        noWindow();
    windows.erase(found);
    return true;
}

// The pointer holds only until a later call evicts its window, so it must not be kept. For address
// 0x2003FF and length 512 the block is 0x200200, which lies 0x200 into the window at 0x200000.
uint8_t* BackingStore::accessBlock(uint64_t address, uint32_t length)
{
    if (length == 0 || descriptor < 0)
        return nullptr;
    const uint64_t block = address - address % length;
    // The second covers() is needed because the last window may be short: in a 10000-byte image
    // the 512-byte block at 9728 would end at 10240, so the result is null although map()
    // succeeded.
    if (!covers(block, length) && (!map(block) || !covers(block, length)))
        return nullptr;
    return current.base + (block - current.offset);
}

std::vector<uint64_t> BackingStore::windowKeys() const
{
    std::vector<uint64_t> keys;
    for (const auto& entry : windows)
        keys.push_back(entry.first);
    // The hash map has no defined order; sorting makes the result comparable.
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<std::string> BackingStore::release()
{
    std::vector<std::string> failures;
    if (descriptor < 0)
        return failures;
    // A failure does not end the loop, so the remaining windows are still written back and
    // unmapped. Read-only windows have nothing to write.
    for (const auto& entry : windows) {
        const Mapping& mapping = entry.second;
        if (!openedReadOnly && ::msync(mapping.base, mapping.length, MS_SYNC) != 0)
            failures.push_back("msync (off=" + ToHexString(entry.first) + ") failed (" + errnoText() + ").");
        if (::munmap(mapping.base, mapping.length) != 0)
            failures.push_back("unmap (" + ToHexString(reinterpret_cast<uintptr_t>(mapping.base)) + ", " +
                               ToHexString(mapping.length) + ") failed (" + errnoText() + ").");
    }
    windows.clear();
    noWindow();
    error = 0;
    leaveRegistry();
    if (::close(descriptor) != 0) {
        fail(-1, std::string("Could not close file '") + (filePath ? filePath : "") + "'");
        failures.push_back(errorDescription);
    } else {
        filePath = nullptr;
        size = 0;
        openedReadOnly = false;
    }
    descriptor = -1;
    // The state was cleared above, so an earlier msync or munmap failure is put back here even
    // when the close succeeded; the last failure wins.
    if (!failures.empty())
        fail(-1, failures.back());
    return failures;
}

}  // namespace IoT_Halvane_2400_NMS
