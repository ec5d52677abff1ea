// A host without a copy of the base code: it loads the library named first, then a fork
// fixture, takes the fixture's lock and forks once. It ends 0 where all of it worked.

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (!::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) ) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 3;
    }
    void* const fixture = ::dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!fixture) {
        std::fprintf(stderr, "%s\n", ::dlerror());
        return 4;
    }
    using Entry = void (*)();
    const auto lock = reinterpret_cast<Entry>(::dlsym(fixture, "forkFixtureLock"));
    const auto unlock = reinterpret_cast<Entry>(::dlsym(fixture, "forkFixtureUnlock"));
    if (!lock || !unlock)
        return 5;
    lock();
    unlock();
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 6;
    return 0;
}
