#include "tests/Visualisation/XvfbServer.h"

#include <dlfcn.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kStartTimeoutMs = 10000;

} // namespace

void keepSDLLoaded()
{
    static void* const library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    (void)library;
}

bool haveProgram(const std::string& name)
{
    int status = 0;
    runCommand("command -v " + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

std::string runCommand(const std::string& command, int* status)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, read);
    const int result = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

XvfbServer::XvfbServer()
{
    if (!haveProgram("Xvfb")) {
        failure_ = "Xvfb is not installed (Debian package xvfb)";
        return;
    }
    int displayPipe[2];
    if (::pipe(displayPipe) != 0) {
        failure_ = "no pipe for Xvfb's display number";
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Ends with the test, however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::close(displayPipe[0]);
        const std::string fd = std::to_string(displayPipe[1]);
        if (FILE* quiet = std::freopen("/dev/null", "w", stderr))
            (void)quiet;
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(displayPipe[1]);
    if (child < 0) {
        ::close(displayPipe[0]);
        failure_ = "could not start Xvfb";
        return;
    }
    std::string number;
    pollfd waiting{displayPipe[0], POLLIN, 0};
    char c = 0;
    while (::poll(&waiting, 1, kStartTimeoutMs) > 0 && ::read(displayPipe[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(displayPipe[0]);
    if (number.empty()) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        failure_ = "Xvfb did not report a display";
        return;
    }
    pid_ = child;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // The server has no GPU: SDL is kept from probing OpenGL for the window's
    // framebuffer, whose driver leaves allocations behind in libraries it unloads.
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

XvfbServer::~XvfbServer()
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::unsetenv("DISPLAY");
}

// The system's SDL keeps a D-Bus connection of its own to the end of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
