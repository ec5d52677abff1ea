#pragma once

// A file the user names as input, read on the simulation thread without ever waiting for
// it: a regular file, a FIFO, a pipe (/dev/stdin) or a terminal gives what it holds now,
// and nothing until more comes. The end of a regular file, a pipe or a terminal (its
// Ctrl-D) is the end of the input; a FIFO has none, since it may get a writer again. A
// terminal never stops the run by job control: in its background the run reads nothing,
// and reads on once it is in the foreground.

#include <cstddef>
#include <functional>
#include <string>

namespace fab {

// Told once, where a FIFO has no writer as it is opened: "waiting for a writer on FIFO
// 'NAME'"; the input's owner says it in its own words.
using WriterWait = std::function<void(const std::string& text)>;

class NonBlockingInput
{
public:
    NonBlockingInput() = default;
    ~NonBlockingInput() { close(); }
    NonBlockingInput(const NonBlockingInput&) = delete;
    NonBlockingInput& operator=(const NonBlockingInput&) = delete;

    // Opens `name` (on a descriptor of ours, above the standard ones, close-on-exec); false
    // with errno set where it cannot be. What it holds already may be read at once.
    bool open(const std::string& name, const WriterWait& waiting);
    void close();
    bool isOpen() const { return descriptor_ >= 0; }
    // Whether the input has ended: nothing more will come.
    bool ended() const { return ended_; }

    // Appends to `into` up to `limit` bytes the input holds now; how many came. None while
    // nothing is there yet, or once it ended; a read error ends it.
    std::size_t readInto(std::string& into, std::size_t limit);

private:
    // One read of the descriptor; -1 with errno set when it failed.
    long readSome(char* into, std::size_t limit);

    int descriptor_ = -1;
    // What the open's look for a writer read, given before anything more.
    std::string held_;
    bool reopenable_ = false;  // a FIFO: its writer's end is no end of the input
    bool terminal_ = false;    // read with SIGTTIN blocked on the reading thread
    bool ended_ = false;
};

}  // namespace fab
