#pragma once

// The process a record of the platform belongs to. A child that a host forks (and that
// does not exec) holds a copy of every record the platform made, but none of the threads
// that use them: what a thread of the parent waited on or held at the fork is held for
// ever in the child. So the exit of such a child neither tears the platform down nor
// waits for its threads: each exit handler, and each static whose destruction would wait
// for a thread, does its work only in the process that made it. The child's own stdio is
// the C library's, flushed by its exit as ever.

#include <unistd.h>

#include <cstdlib>

namespace fab {

// The process that made this object, which is the process that made its holder.
class OwningProcess
{
public:
    OwningProcess() : pid_(::getpid()) {}
    // False in a child a fork made of that process (or of one of its children).
    bool isThisOne() const { return ::getpid() == pid_; }

private:
    pid_t pid_;
};

// Registers `Handler` with atexit, to run at the exit of the process registering it and of
// no child a fork makes of it. False where atexit refused it.
template <void (*Handler)()>
bool atExitOfThisProcess()
{
    static OwningProcess registeredBy;
    registeredBy = OwningProcess();
    return std::atexit([] {
               if (registeredBy.isThisOne())
                   Handler();
           }) == 0;
}

}  // namespace fab
