#pragma once

// The SD card's image file, served in place: byte N of the file is byte N of the card.
// The file is mapped in shared windows of at most 2 MiB, at most 16 at once, keyed by
// their file offset; a seventeenth evicts one at random (from the store's own generator,
// seeded 0, so every run evicts the same windows). What a card writes into a window is a
// write to the file. The store reports nothing itself: it keeps the last error as a
// state and a text for the card to print.
//
// Two stores of one process that open the same file (device and inode) cannot both hold
// it writable: the later one opens it read-only and names the holder in sharedWith().
// Nor can a card and another kind of output (a UART's file, a dump, the file standard
// output writes, a file in the folder of a save): a store holding the image writable
// claims it as the run's outputs do, and one whose claim is refused opens it read-only,
// saying why in refusedClaim().

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Framework/Base/Files/ComponentOutputFile.h"

namespace IoT_Halvane_2400_NMS {

class BackingStore
{
public:
    struct Mapping
    {
        uint8_t* base;
        uint64_t length;
    };

    static constexpr uint64_t MaxWindowSize = 0x200000;
    static constexpr std::size_t MaxWindows = 16;

    // `path` is borrowed and must outlive the store; `holder` names the store's card.
    // Without `followLinks` a symbolic link at `path` is refused, not opened.
    BackingStore(const char* path, std::string holder, bool followLinks = true);
    ~BackingStore();
    BackingStore(const BackingStore&) = delete;
    BackingStore& operator=(const BackingStore&) = delete;

    // 0 on success; 1 no image file; -1 a host call failed (see errorText()).
    int open_file();
    // After a successful open: the window geometry, then map(0).
    void setupWindows();
    // Makes the window holding `offset` current, mapping it if needed.
    bool map(uint64_t offset);
    // Unmaps the window at file offset `key` and forgets it.
    bool unmap(uint64_t key);
    // The `length` bytes at `address` rounded down to a multiple of `length`, inside one
    // window; null when they cannot be mapped.
    uint8_t* accessBlock(uint64_t address, uint32_t length);
    // Writes every window back to the file, unmaps it and closes the file; the failures,
    // one text each. Nothing is left to do for the destructor afterwards.
    std::vector<std::string> release();

    const char* path() const { return filePath; }
    uint64_t fileSize() const { return size; }
    bool readOnly() const { return openedReadOnly; }
    int errorState() const { return error; }
    // Why open_file() found no file or could not open it (the host's error text, or what
    // makes the file unfit for an image: a directory, not a regular file, empty); empty
    // after a successful open_file().
    const std::string& openFailureReason() const { return openFailure; }
    const std::string& errorText() const { return errorDescription; }
    // The card that holds the file writable, when this store had to take it read-only.
    const std::string& sharedWith() const { return otherHolder; }
    // Why the run's other outputs keep the file ("the file is written by
    // IoT_Halvane_2400.se.uart0 too"), when this store had to take it read-only for them.
    const std::string& refusedClaim() const { return imageClaim.refusal(); }
    uint64_t windowSize() const { return window; }
    std::size_t mappedWindows() const { return windows.size(); }
    bool isMapped(uint64_t key) const { return windows.count(key) != 0; }
    std::vector<uint64_t> windowKeys() const;

private:
    struct Window
    {
        uint8_t* base;
        uint64_t offset;
        uint64_t length;
    };

    void fail(int state, std::string text);
    // open_file() without a file: fails with `state` and `text`, forgets the path.
    int giveUp(int state, std::string text);
    void noWindow() { current = Window{reinterpret_cast<uint8_t*>(~uintptr_t(0)), 0, 0}; }
    bool covers(uint64_t block, uint32_t length) const
    {
        return current.length != 0 && block >= current.offset && current.offset + current.length >= block + length;
    }
    void takeReadOnlyIfHeld();
    // False, with errno set, when the file that another output writes cannot be opened
    // read-only instead.
    bool takeReadOnlyIfClaimed();
    bool reopenReadOnly();
    void leaveRegistry();

    const char* filePath;
    bool followLinks;
    std::string holder;
    uint64_t size = 0;
    int descriptor = -1;
    bool openedReadOnly = false;
    int error = 0;
    std::string openFailure;
    std::string errorDescription;
    std::string otherHolder;
    uint64_t pageSize;
    uint64_t pageMask;
    uint64_t window = 0;
    uint64_t windowMask = 0;
    Window current{};
    std::unordered_map<uint64_t, Mapping> windows;
    std::mt19937 evictions{0};
    uint64_t device = 0;
    uint64_t inode = 0;
    bool registered = false;
    fab::ComponentOutputFile imageClaim;
};

// An int in decimal, and a value as "0x" with lower-case digits and no leading zeros.
std::string ToString(int value);
std::string ToHexString(unsigned long value);

}  // namespace IoT_Halvane_2400_NMS
