#pragma once

// Writes to an output whose reader sets the pace: a pipe, a FIFO, a socket or a terminal.
// Until the run is asked to end (fab::askEndOfRun) such a write waits for its reader as
// long as it takes, as a write to a pipe should: a slow reader slows the run. Once it is
// asked, the write waits only until fab::endOfRunDeadline(), one deadline for every output,
// and then the output is given up: it writes nothing more, even where room comes later, so
// that its reader gets no text with a hole in it, and it counts what its reader did not
// take, which its owner tells once (fab::untakenText). The waits are polls of a short
// period that look at the ask, so that a write waiting when the ask comes gives up too:
// none waits in the kernel. Job control is the kernel's: a background write under `stty
// tostop` stops the process at the write, and from the end's ask on, which ignores SIGTTOU,
// goes through; where a host's handler would take the SIGTTOU instead, the write waits a
// period at a time, as for a reader, and gives up by the same deadline.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace fab {

// How often a wait for a reader looks at the ask.
constexpr std::chrono::milliseconds ReaderPollPeriod{20};

// Whether writes to `fd` wait for a reader: a pipe, a FIFO, a socket or a terminal.
bool waitsOnReader(int fd);

// A descriptor of its own (close-on-exec, above the standard ones) for writing to what `fd`
// writes to: for a pipe, FIFO or terminal, a new open file description that does not block
// (fab::reopenDescriptor), so that no other holder of `fd`'s description (the shell) sees
// its flags change; for anything else, and where none can be opened (a socket, a pty
// master, a /proc that does not show the process's descriptors), a duplicate of `fd`
// (`shared` set), which writeToReader writes without waiting in the kernel all the same.
// -1, errno set, when neither can be had.
int ownWritingDescriptor(int fd, bool& shared);

// How writes reach a descriptor's reader, looked up once for the file it writes: plain
// writes where no reader sets the pace (a regular file, /dev/null); sends that do not wait
// to a socket; a poll before each write of at most `step` to a pipe, FIFO or terminal.
// `shared`: the description is another holder's too, who may switch it to blocking.
struct WriteWay
{
    enum Kind
    {
        Plain,
        Sent,
        Polled
    } kind;
    size_t step;
    bool terminal;
    bool shared;
};
WriteWay writeWayOf(int fd, bool shared);

// Writes `size` bytes to `fd`, whose way is `way`, as said above: a socket by sends that
// do not wait, each of what it takes whole; a pipe, FIFO or terminal by a poll before each
// write, whatever the description's flags; a plain file by plain writes. Only POLLOUT is
// room: POLLHUP or POLLERR without it is the reader gone. The count written: short of
// `size` where the wait was given up (past the end's deadline; `error` 0) or where a write
// failed (`error` its errno; EPIPE: the reader of a pipe went away; EIO: a terminal's, a
// pty master's whose slave side ended).
size_t writeToReader(int fd, const WriteWay& way, const void* bytes, size_t size, int& error);

// One output's text on its way to its reader: whether it was given up at the end's
// deadline, what its reader did not take, and the first failure, after which nothing more
// is written. Plain members of fixed size, so that the standard streams' record, which
// separately built libraries share, holds one.
class ReaderText
{
public:
    // `size` bytes to `fd` (writeToReader), or, once the text is given up, counted as not
    // taken. Where this write gives it up, the text ends at the end of its last line if the
    // rest of that line goes at once, and the rest counts as not taken unless `keepRest`
    // (its writer sends it elsewhere). False where a write failed (error() set); `sent`,
    // where given, gets the count written.
    bool write(int fd, const WriteWay& way, const void* bytes, size_t size, size_t* sent = nullptr,
               bool keepRest = false);
    bool givenUp() const { return givenUp_; }
    uint64_t untaken() const { return untaken_; }
    // The first failure's errno; 0 while nothing failed.
    int error() const { return error_; }

private:
    // What of `rest` still went, ending the last line.
    size_t giveUp(int fd, const WriteWay& way, const char* rest, size_t size);

    uint64_t untaken_ = 0;
    int error_ = 0;
    bool givenUp_ = false;
    // Whether the last byte written ended no line.
    bool midLine_ = false;
};

}  // namespace fab
