#pragma once

// Writing a file so that its old content is replaced only once the new one is whole. The
// name is followed through symbolic links to the file it names (a link is never replaced
// by a file of its own); a default name the program chose itself may ask for a link there
// to be replaced instead, so that a link planted under it redirects nothing. A regular
// file, or a name not yet taken, is written as a new file beside it, with the old file's
// mode (`mode`, less the umask, for a new one), and renamed over it once complete; a
// failure before that leaves the old file as it was and removes the new one. Anything
// else (a character device, a FIFO) is written in place when the writer allows it, and
// refused otherwise; a folder is always refused. Nothing a reader holds waits past the
// run's end: a FIFO's open waits for its reader until the run is asked to end, and the
// content goes to a reader through openStream().
//
// A file the user named (openNamed()) is replaced so only where the rename changes nothing
// but its content; everywhere else it is written as the shell's `>` writes it. A new file
// never gets the set-user-ID, set-group-ID or sticky bit of the file it replaces.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace fab {

// What a symbolic link at the name stands for.
enum class LinkAtName
{
    Follow,  // the file it names takes the content
    Replace  // the link itself is replaced by the new file
};

// The mode of the new file that takes an old one's place.
enum class ReplacedMode
{
    Kept,  // the old file's permission bits
    Given  // the mode given for a new file (less the umask), as where there was none
};

class FileReplacement
{
public:
    FileReplacement() = default;
    // Not yet committed: discarded.
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens `path` for its new content. False, with errno set, when it cannot be written:
    // EISDIR for a folder, EINVAL for a name that is neither a regular file nor missing
    // when `inPlaceAllowed` is false.
    bool open(const std::string& path, mode_t mode, bool inPlaceAllowed, LinkAtName link = LinkAtName::Follow,
              ReplacedMode replaced = ReplacedMode::Kept);
    // Opens the file the user named `path` for its new content, deciding from what the
    // open found there. A name for a descriptor (descriptorNamed()) is written through it,
    // where it stands, truncating nothing, when it is one the caller gave open for writing
    // (fab::duplicateCallerDescriptor), and refused with EBADF otherwise, as the shell
    // writes only through the descriptors it has open. The file that standard output or
    // error writes, named by its path, is written through that descriptor where it stands
    // (fab::throughStandardDescriptor). A regular file of one link, this user's own, in a
    // folder this user may write, is replaced as open() does, keeping its mode and group.
    // A FIFO is opened once a reader has it, saying that it waits until then
    // (fab::openFifoForWriting: EPIPE once the run is asked to end). Any other file is
    // written in place, a regular one truncated first, as `>` opens it. False, with errno
    // set, when `>` would fail too (EACCES for a file this process may not write), or
    // EISDIR for a folder.
    bool openNamed(const std::string& path, mode_t mode);
    // Where the new content goes until commit(); -1 when not open.
    int descriptor() const { return fd_; }
    // The file that takes the content: `path`, its links followed unless replaced.
    const std::string& target() const { return target_; }
    // The new file beside the target; empty when written in place.
    const std::string& temporary() const { return temporary_; }

    // A stream of its own onto the new content, as the outputs' streams write
    // (fab::openDescriptorStream): to a pipe, FIFO or terminal as its reader takes the
    // bytes, no longer than the run's end allows, what it did not take told at its close;
    // `name` is the file as the user named it. The replacement keeps its own descriptor,
    // which complete() syncs and closes after the stream's close. Null, errno set, when it
    // cannot be made.
    FILE* openStream(const std::string& name) const;
    // `content` as the whole new content, through openStream(). False, errno set, when it
    // could not be written; the new file is then discarded.
    bool write(const std::string& name, const std::string& content);

    // The content is whole: synchronised and closed. False, with errno set, when that
    // failed; the new file is then discarded.
    bool complete();
    // Puts the completed content in place (renames the new file over the target). False,
    // with errno set, when that failed; the new file is then discarded.
    bool install();
    // complete() and install().
    bool commit();
    // Gives the new content up: closed and removed; in place, only closed.
    void discard();

    // An entry of the process's list of new files not yet put in place.
    struct Listed
    {
        Listed* previous;
        Listed* next;
        const char* temporary;
        const char* target;
        bool replaces;    // the target held a file
        bool installing;  // being renamed over the target
    };

private:
    // A new file beside the target, with the permission bits of `old` when there is one
    // and they are `replaced` Kept, else `mode` less the umask. Listed until it is put in
    // place or removed; refused (ECANCELED) once the process ends by a signal.
    bool openBeside(mode_t mode, const struct stat* old, ReplacedMode replaced = ReplacedMode::Kept);
    // Joins the new file to the list, and leaves it again; false, with errno ECANCELED,
    // once the end by a signal took the list (and removed the file). Once the process
    // ends at once (fab::runEndsNow), leaving waits for that end to take the list.
    bool list(bool replaces);
    bool unlist();
    // The listed file is about to be renamed into place; false, with errno ECANCELED, once
    // the end by a signal took the list.
    bool markInstalling();
    // False, errno ECANCELED, once an end by a signal has removed the listed files.
    bool stillListed() const;
    // The new file in the group of `old`; false when this user may not give it that group.
    bool keepGroup(const struct stat& old);
    // openNamed() where opening the target failed with errno: a new file for a name not
    // yet taken, a wait for a FIFO's reader; false, errno kept, for anything else.
    bool openUnopened(mode_t mode);
    // The target written where it stands, truncated, as `>` opens it, but never waiting in
    // the open: a FIFO without a reader is waited for as below.
    bool openInPlace();
    // Where opening the target failed with errno ENXIO on a FIFO (no reader yet): a wait
    // for one, saying so, until the run is asked to end (fab::openFifoForWriting). False,
    // errno kept, for any other failure.
    bool waitForFifoReader();

    int fd_ = -1;
    std::string target_;
    std::string temporary_;
    bool completed_ = false;
    Listed listed_{};
    bool isListed_ = false;
};

// A file that the end by a signal left as it was: its new content not put in place.
struct AbandonedFile
{
    std::string target;
    bool replaces;  // it held a file, which it keeps; else there is none
};

// As the process ends by a signal, from any thread: every new file not yet put in place
// is removed, so that nothing is left beside the files it was to replace, and none is made
// from then on. The files that were to be replaced, in no set order. A library with a copy
// of this code of its own keeps a list of its own: the model library writes them all.
std::vector<AbandonedFile> abandonReplacements();

// `contents` as the whole new content of `path`, written as FileReplacement does (devices
// in place). False, with errno set, when it could not be written.
bool replaceFile(const std::string& path, const std::string& contents, mode_t mode,
                 LinkAtName link = LinkAtName::Follow);

}  // namespace fab
