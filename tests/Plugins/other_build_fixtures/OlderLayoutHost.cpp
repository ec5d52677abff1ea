// A host whose libraries are of a build before versioned record names: it publishes the
// singleton registry's record of that layout (OlderRecord.h), then loads the library its
// argument names, as such a host loads a plug-in, and prints "loaded" where it comes back.

#include <dlfcn.h>

#include <cstdio>

#include "tests/Plugins/other_build_fixtures/OlderRecord.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    older_build::publishRecord();
    if (::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) == nullptr) {
        std::printf("not loaded: %s\n", ::dlerror());
        return 3;
    }
    std::printf("loaded\n");
    return 0;
}
