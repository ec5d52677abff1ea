#pragma once

// The owner a user namespace shows for a file. A namespace that does not map the file's
// owner (or group) shows it as the overflow id instead (65534 unless the system says
// otherwise), which names no user of that number and which no call can give a file.

#include <sys/types.h>

namespace fab {

// Whether `owner`, as a file's owner seen here, stands for a user this user namespace does
// not map. Never where the system has no user namespaces.
bool ownerOutsideUserNamespace(uid_t owner);
// The same for a file's group.
bool groupOutsideUserNamespace(gid_t group);

} // namespace fab
