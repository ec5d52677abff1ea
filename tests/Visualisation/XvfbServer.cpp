#include "tests/Visualisation/XvfbServer.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (!running())
        return;
    ::setenv("DISPLAY", display_.name().c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    // The server has no GPU: SDL is kept from probing OpenGL for the window's
    // framebuffer, whose driver leaves allocations behind in libraries it unloads.
    ::setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
}

XvfbServer::~XvfbServer()
{
    if (running())
        ::unsetenv("DISPLAY");
}

// The system's SDL keeps a D-Bus connection of its own to the end of the process.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}
