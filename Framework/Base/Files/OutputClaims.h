#pragma once

// A regular file is written by one output at a time: a second output naming it (by another
// name, a hard or symbolic link, a descriptor's name too) is refused, naming the output
// that holds it, before the file is truncated. An output holds its file from the claim it
// makes before the run starts (OutputClaim, also for a file written only at the end) or
// from the open of its stream (fab::openOutputStream) until it gives it up. The standard
// output and error are shared by any outputs. The holds are one process singleton, so the
// rule holds for every library of the process (the trace plug-in's copy of this code too).

#include <sys/stat.h>

#include <string>

namespace fab {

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
    // output); otherwise why not, naming the output that holds the file ("the file is
    // written by IoT_Halvane_2400.se.uart0 too"), or "Bad file descriptor" for a name of a
    // descriptor the caller did not give (fab::duplicateCallerDescriptor).
    std::string claim(const std::string& name, const std::string& owner);
    void release();

private:
    void* hold_ = nullptr;
};

// OutputClaim::claim for the rest of the process.
std::string claimOutputFile(const std::string& name, const std::string& owner);

// An output stream's hold of the regular file it opened.
struct HeldFile;

// Whether `file` is the process's standard output or error, which outputs share.
bool isStandardStream(const struct stat& file);

// The hold of the regular file `file`, opened by `name`, for `owner`: its own claim when
// it made one, or a new hold. Null, with `holder` the output that holds the file, when
// another output does.
HeldFile* holdOpenedFile(const struct stat& file, const std::string& name, const std::string& owner,
                         std::string& holder);
void releaseHeldFile(HeldFile* hold);

// The text of a refusal for a file that `holder` writes.
std::string writtenBy(const std::string& holder);

}  // namespace fab
