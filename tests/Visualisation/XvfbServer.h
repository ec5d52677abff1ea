#pragma once

// A private X server for window tests and benchmarks that open the window in their own
// process: started on a free display, published in DISPLAY, ended with the object.

#include <string>

#include "tests/support/XvfbDisplay.h"

class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool running() const { return display_.running(); }
    // Why it is not running.
    const std::string& failure() const { return display_.failure(); }

private:
    halvane_test::XvfbDisplay display_{"1280x1024x24"};
};

// Runs a shell command of the test's own making; its standard output, and its exit
// status in `status` when given.
std::string runCommand(const std::string& command, int* status = nullptr);
// SDL and the libraries it brings keep allocations of their own until the process ends:
// kept loaded, the leak checker can tell them from ours.
void keepSDLLoaded();
// Whether a program is on PATH.
bool haveProgram(const std::string& name);
