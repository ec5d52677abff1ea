// What the fork gate reads of a thread from the kernel, and the lines it says, by calls
// that take no lock and allocate nothing: they run inside a fork's handlers.

#include "Framework/Base/Threads/ForkGate.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace fab {
namespace fork_notes {

namespace {

// Digits of `value` in `base` at `at`; the end of them.
char* written(char* at, unsigned long value, unsigned base)
{
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    while (count > 0)
        *at++ = digits[--count];
    return at;
}

char* written(char* at, const char* text)
{
    while (*text)
        *at++ = *text++;
    return at;
}

// Up to `size` bytes of the file at `path`, by calls that take no lock.
ssize_t readWhole(const char* path, char* text, size_t size)
{
    const int descriptor = ::open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return -1;
    size_t count = 0;
    while (count < size) {
        const ssize_t got = ::read(descriptor, text + count, size - count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        count += static_cast<size_t>(got);
    }
    ::close(descriptor);
    return static_cast<ssize_t>(count);
}

// The text of the file `name` of /proc/self, or of thread `tid`'s there (`tid` 0 for the
// process), ended by a 0; false where it cannot be read.
bool readOfProc(pid_t tid, const char* name, char* text, size_t size)
{
    char path[64];
    char* at = written(path, "/proc/self/");
    if (tid != 0)
        at = written(written(at, "task/"), static_cast<unsigned long>(tid), 10);
    *written(at, name) = '\0';
    const ssize_t count = readWhole(path, text, size - 1);
    if (count <= 0)
        return false;
    text[count] = '\0';
    return true;
}

// Field `field` (from 1) of a stat file's text; null where it has fewer. The name, the
// second, may hold spaces and parentheses: the fields after it follow its last ')'.
const char* statField(const char* text, unsigned field)
{
    const char* at = std::strrchr(text, ')');
    for (unsigned before = 2; at && before < field; ++before)
        at = std::strchr(at + 1, ' ');
    return at ? at + 1 : nullptr;
}

}  // namespace

// The system call thread `tid` sleeps in, -1 where it runs; -2 where that cannot be read.
long sleepingIn(pid_t tid)
{
    char text[512];
    if (!readOfProc(tid, "/stat", text, sizeof(text)))
        return -2;
    const char* const state = statField(text, 3);
    if (!state || *state != 'S')
        return -1;
    if (!readOfProc(tid, "/syscall", text, sizeof(text)))
        return -2;
    return std::strtol(text, nullptr, 10);
}

uint64_t threadStartTime(pid_t tid)
{
    char text[512];
    if (!readOfProc(tid, "/stat", text, sizeof(text)))
        return 0;
    const char* const started = statField(text, 22);
    return started ? std::strtoull(started, nullptr, 10) : 0;
}

// Once a fork, after seconds: which thread it waits for, and the lock it holds.
void tellWait(const ThreadRecord& thread)
{
    uintptr_t lock = 0;
    forEachNoteOf(thread, [&](uintptr_t note) {
        if ((note & (IsKeptWhole | IsHeld)) == (IsKeptWhole | IsHeld))
            lock = addressOf(note);
    });
    char line[160];
    char* at = written(line, "A fork has waited 2 s for thread ");
    at = written(at, static_cast<unsigned long>(ownerOfRecord(thread)), 10);
    at = written(at, " to let go of the lock at 0x");
    at = written(at, lock, 16);
    at = written(at, " (a ForkSafeMutex held across a wait).\n");
    sayOnStandardError(line, static_cast<size_t>(at - line));
}

void sayOnStandardError(const char* text, size_t size)
{
    const int descriptor = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (descriptor < 0)
        return;
    while (size > 0) {
        const ssize_t written = ::write(descriptor, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        text += written;
        size -= static_cast<size_t>(written);
    }
    ::close(descriptor);
}

}  // namespace fork_notes
}  // namespace fab
