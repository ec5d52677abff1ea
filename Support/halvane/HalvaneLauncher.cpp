// halvane: the host program that loads the platform model library and drives it.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string executableDirectory()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    const std::string full(path, static_cast<size_t>(length));
    return full.substr(0, full.rfind('/'));
}

} // namespace

int main()
{
    const std::string library = executableDirectory() + "/../lib/libhalvane_model.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "halvane: cannot load the model library: %s\n", dlerror());
        return 1;
    }
    std::printf("halvane: loaded %s\n", library.c_str());
    if (dlsym(handle, "CreateVESKBroker") == nullptr) {
        std::printf("halvane: the model library has no CreateVESKBroker entry, so there is no platform to run\n");
    }
    // The model library stays loaded until the process ends: its process-wide records
    // are published to every other library of the process.
    return 0;
}
