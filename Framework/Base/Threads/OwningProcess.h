#pragma once

// The process a record of the platform belongs to. A child that a host forks (and that
// does not exec) holds a copy of every record the platform made, but none of the threads
// that use them; it finds our locks usable (ForkRenewal.h). So the exit of such a child
// neither tears the platform down nor waits for the parent's threads: each exit handler,
// each process record's handle and each static whose destruction would join or wait for
// a thread does its work only in the process that made it. The child's own stdio is the C
// library's, flushed by its exit as ever.
//
// A process is told by the forks counted since this code was loaded, not by its pid: a
// child forked into a new pid namespace may have the pid its parent has in its own.

#include <cstdint>
#include <cstdlib>

namespace fab {

// How many forks lie between the loading of this code and the process calling it: 0 in the
// process that loaded it, one more in each generation of children. Safe in a signal handler.
uint64_t forksSinceLoad();

// The process that made this object, which is the process that made its holder.
class OwningProcess
{
public:
    OwningProcess() : forks_(forksSinceLoad()) {}
    // False in a child a fork made of that process (or of one of its children).
    bool isThisOne() const { return forksSinceLoad() == forks_; }

private:
    uint64_t forks_;
};

// The exit's release of the platform, which ends the run (its save, its dumps, the plug-ins'
// files) and joins the simulation thread. The model library sets it as it hands out its
// broker. Whatever order the exit handlers and the records' handles of this copy were made
// in, the first of them that the exit runs or destroys runs it before its own work, so
// that the simulation thread finds what it uses; later ones find it done. Only in the
// process that set it: a fork child's exit has no simulation thread to wait for.
void setExitRelease(void (*release)());
void runExitRelease();

// Registers `Handler` with atexit and at_quick_exit, to run at the exit (or quick_exit) of
// the process registering it and of no child a fork makes of it: a child that registers it
// anew runs its own registrations only. False where either refused it.
template <void (*Handler)()>
bool atExitOfThisProcess()
{
    // The registrations of the latest process that made any, which its exit runs first:
    // those it inherited come after them.
    static OwningProcess registeredBy;
    static unsigned registered = 0;
    if (!registeredBy.isThisOne()) {
        registeredBy = OwningProcess();
        registered = 0;
    }
    ++registered;
    // Each registration runs once, by whichever of the two ends the process.
    void (*const run)() = [] {
        if (registeredBy.isThisOne() && registered > 0) {
            --registered;
            runExitRelease();
            Handler();
        }
    };
    return std::atexit(run) == 0 && std::at_quick_exit(run) == 0;
}

}  // namespace fab
