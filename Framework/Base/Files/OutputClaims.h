#pragma once

// A regular file is written by one output at a time: a second output naming it (by another
// name, a hard or symbolic link, a descriptor's name too) is refused, naming the output
// that holds it, before the file is opened. An output holds its file from the claim it
// makes before the run starts (OutputClaim, also for a file written only at the end) or
// from the open of its stream (fab::openOutputStream) until it gives it up. The file that
// standard output or error writes is shared by the outputs that write it onward, through
// that descriptor (fab::throughStandardDescriptor), and refused to those that write it
// anywhere, as an image. A folder a run keeps for itself (the save it resumes from or
// saves into) takes no output at all. The holds are one process singleton, so the rule
// holds for every library of the process (the trace plug-in's copy of this code too).

#include <sys/stat.h>

#include <string>
#include <vector>

namespace fab {

// How an output writes its file.
enum class OutputWrites
{
    // From where it stands on, as a stream or a whole content: the file standard output
    // or error writes takes it through that descriptor, beside what the run prints.
    Onward,
    // At any place, as an image is read and written: never the file standard output or
    // error writes, which the run's own lines go on into.
    Anywhere
};

// A claim on the file an output writes, made before it opens the file (or writes it only
// at the end) and held until release(): opening and truncating nothing, it refuses every
// other output's stream or claim on the same file as a stream's hold does, while the
// owner's own stream on the file is let through. A name not yet taken is claimed by the
// name it will have.
class OutputClaim
{
public:
    OutputClaim() = default;
    ~OutputClaim() { release(); }
    OutputClaim(const OutputClaim&) = delete;
    OutputClaim& operator=(const OutputClaim&) = delete;

    // Claims the file `name` names for `owner`, giving up the claim held before. Empty
    // when claimed, or when it is no file one output holds (a FIFO, a device, the standard
    // output's file for an output that writes `Onward`); otherwise why not, naming the
    // output that holds the file ("the file is written by IoT_Halvane_2400.se.uart0 too",
    // "the file is written by standard output too"), the folder it is in ("the file is in
    // ck, the folder of -s ck"), or "Bad file descriptor" for a name of a descriptor the
    // caller did not give (fab::duplicateCallerDescriptor).
    std::string claim(const std::string& name, const std::string& owner,
                      OutputWrites writes = OutputWrites::Onward);
    void release();

private:
    void* hold_ = nullptr;
};

// Which names of a folder its holder keeps to itself.
using HeldNames = bool (*)(const std::string& name);

// Keeps every output off the files of the folder `folder` whose names `held` takes, and
// off every file of its subfolders named in `within`, for the rest of the process: a claim
// or a stream naming such a file, or a subfolder's own name, is refused with "the file is
// in FOLDER, the folder of HOLDER" (`holder` such as "-s ck"). The folder is held open and
// known by its device and inode, however a path reaches it (through a link or a bind mount,
// or after it was moved): a name is matched through the folder that holds it, or that
// folder's own. The files there now are kept by their device and inode too, so that a hard
// link to one, anywhere, is refused as its names are, while the file is still the folder's
// (by a name `held` takes, or in a subfolder of `within`): one the run removed, whose inode
// a new file may take, or one moved out of the folder, is any file again. A folder that
// cannot be found holds nothing.
void holdOutputFolder(const std::string& folder, const std::string& holder, const std::vector<std::string>& within,
                      HeldNames held);

// The files of the held folder open as `folder` that holdOutputFolder keeps, as they are
// now (those made since the hold too), kept by their device and inode while they are the
// folder's; nothing for a folder that is not held.
void keepOutputsOffFolderFiles(int folder);

// The file open as `file`, just made for the held folder open as `folder` (in it or in one
// of its subfolders), kept off every output by its device and inode while it is the
// folder's; nothing for a folder that is not held.
void keepOutputsOffFolderFile(int folder, int file);

// An output stream's hold of the regular file it opens.
struct HeldFile;

// The hold of the file `name` names, for `owner`'s stream, taken before the file is
// opened, as OutputClaim::claim takes it for an output that writes `Onward`. Null for a
// file no output holds alone; null with `refusal` set when the stream is refused.
HeldFile* holdNamedFile(const std::string& name, const std::string& owner, std::string& refusal);

// The hold of the regular file `file`, opened by `name`, for `owner`: its own claim when
// it made one (now known by its device and inode too), or a new hold. Null, with `refusal`
// saying why, when a held folder keeps the file or another output holds it.
HeldFile* holdOpenedFile(const struct stat& file, const std::string& name, const std::string& owner,
                         std::string& refusal);
void releaseHeldFile(HeldFile* hold);

// The text of a refusal for a file that `holder` writes.
std::string writtenBy(const std::string& holder);

}  // namespace fab
