#pragma once

// A new open file description of what one of this process's descriptors has open, made
// through its name under /proc/self/fd (a terminal also through its device's name, where
// /proc does not show this process's descriptors): the new one has flags and an offset of
// its own, so that changing them changes nothing for the others that share the first (the
// shell).

namespace fab {

// `fd`'s file opened anew with the open(2) `flags`, at a number above the standard ones
// (fab::aboveStandard). -1, errno set, where it cannot be: a socket, a pipe whose other end
// is gone, a pty master (opening /dev/ptmx again would make another terminal; ENXIO), a
// file whose name is gone from /proc or a /proc that does not show it, but for a terminal
// whose device's name still names it.
int reopenDescriptor(int fd, int flags);

}  // namespace fab
