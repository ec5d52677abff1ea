#pragma once

// A private X server for window tests and benchmarks: started on a free display,
// published in DISPLAY, ended with the object.

#include <sys/types.h>

#include <string>

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return pid_ > 0; }
    // Why it is not running.
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string failure_;
};

// Runs a shell command of the test's own making; its standard output, and its exit
// status in `status` when given.
std::string runCommand(const std::string& command, int* status = nullptr);
// SDL and the libraries it brings keep allocations of their own until the process ends:
// kept loaded, the leak checker can tell them from ours.
void keepSDLLoaded();
// Whether a program is on PATH.
bool haveProgram(const std::string& name);
