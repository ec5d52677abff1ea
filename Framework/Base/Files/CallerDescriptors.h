#pragma once

// The descriptors the program running the platform gave it: those open for writing when
// the model library was loaded, before the platform opened any file of its own. A name
// for a descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) writes through one of these
// only, as the shell writes only through the descriptors it has open: a descriptor the
// platform opened itself (an image, a lock, a socket) is never written through a name.

namespace fab {

// Makes this library's record, taken as it was loaded, the process's, unless another
// library's is already: the first library loaded holds the caller's descriptors. For the
// model library's entry, before it loads any plug-in.
void publishCallerDescriptors();

// A copy (close-on-exec) of the caller's descriptor `number`: one it gave open for
// writing that is still the same open file. -1 with errno EBADF for any other.
int duplicateCallerDescriptor(int number);

}  // namespace fab
