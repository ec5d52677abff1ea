#pragma once

// The files of the process table in /dev/shm, a folder that every local user may write under
// names anyone can predict: only files of this user's own that this process made or checked
// are used. A name is opened without following a symbolic link and what is there looked at
// before it is opened (a FIFO or device is never opened), and the opened descriptor checked
// before it is sized, mapped, locked or removed, whatever this process's privileges: a
// regular file of the effective user, with no permission for any other user, of the size
// its use gives or empty. Anything else ends the process at once with status 1, one line
// that names the file and why, and one that says how a process goes without the table. A
// descriptor limit reached on the way is told as such (fab::descriptorLimitCause), unless the
// caller gives up there (DescriptorShortage::GiveUp).
//
// An empty table is one this process just made, or one a run left as it ended between
// making and sizing it: files of the table are only made, sized and removed under the
// holder's lock, which this process holds. Its blocks are reserved before it is mapped, so
// that no touch of it faults on a full /dev/shm; where they cannot be (no room, the file-size
// limit), the empty file goes and the process ends as above. Of a run that ended the table
// keeps nothing past the next purge: each listed process holds a lock on a byte of the
// table's file (ProcessSingletonHost.h), which the kernel drops as it ends, and the table's
// file goes with its last entry.

#include <sys/types.h>

#include <string>

namespace ProcessSingleton {

// What a file of the table serves as: its noun in a refusal, and the size it has when this
// process did not just make it.
struct TableFileUse
{
    const char* noun;
    off_t size;
};

struct TableFile
{
    int descriptor;  // open for reading and writing, close-on-exec; -1 where given up
    bool empty;      // to be sized before its use
};

// What the opening of a file of the table does where no descriptor is to be had: ends the
// process saying so, or gives up, for work that may be left to the next run's purge (this
// process's withdrawal from the table as it ends).
enum class DescriptorShortage
{
    Refuse,
    GiveUp,
};

// The file `file`, made with the owner's reading and writing alone whatever the umask, or
// the one there, checked for `use`. One of this user's own that an earlier process left
// without the owner's reading or writing, and closed to others, is given them back.
TableFile openTableFile(const std::string& file, const TableFileUse& use,
                        DescriptorShortage shortage = DescriptorShortage::Refuse);

// Removes `file` where it still is the file open at `descriptor`; any other is left alone.
void removeTableFile(const std::string& file, int descriptor);

// Ends the process: the process-wide records cannot use `file` for the reason `why`.
[[noreturn]] void refuseTableFile(const std::string& file, const std::string& why);

} // namespace ProcessSingleton
