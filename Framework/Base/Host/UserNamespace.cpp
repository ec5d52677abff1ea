#include "Framework/Base/Host/UserNamespace.h"

#include <cstdio>

namespace fab {

namespace {

// Whether the map of this user namespace at `mapFile` maps the id `id` (every id where
// the system has no user namespaces).
bool mapped(const char* mapFile, unsigned long id)
{
    FILE* map = std::fopen(mapFile, "re");
    if (map == nullptr)
        return true;
    bool found = false;
    unsigned long inside = 0;
    unsigned long outside = 0;
    unsigned long count = 0;
    while (!found && std::fscanf(map, "%lu %lu %lu", &inside, &outside, &count) == 3)
        found = id >= inside && id - inside < count;
    std::fclose(map);
    return found;
}

// The id the kernel shows, in the file `setting`, for one a namespace does not map.
unsigned long overflowId(const char* setting)
{
    unsigned long id = 65534;
    if (FILE* file = std::fopen(setting, "re")) {
        if (std::fscanf(file, "%lu", &id) != 1)
            id = 65534;
        std::fclose(file);
    }
    return id;
}

bool outside(unsigned long id, const char* setting, const char* mapFile)
{
    return id == overflowId(setting) && !mapped(mapFile, id);
}

} // namespace

bool ownerOutsideUserNamespace(uid_t owner)
{
    return outside(owner, "/proc/sys/kernel/overflowuid", "/proc/self/uid_map");
}

bool groupOutsideUserNamespace(gid_t group)
{
    return outside(group, "/proc/sys/kernel/overflowgid", "/proc/self/gid_map");
}

} // namespace fab
