#pragma once

// The descriptors the program running the platform gave it. A name for a descriptor
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N) writes through one of these only, as the shell
// writes only through the descriptors it has open, and only while the number still stands
// for the same open file description: neither another file put at its number nor the same
// file opened anew there. A descriptor the platform opened itself (an image, a lock, a
// socket), or one the host keeps for itself (its logs, its sockets), is never written
// through a name.
//
// A host states the descriptors it gives before it loads the model library; the launcher
// states those it was started with. For a host that states none, the model library gives
// its standard descriptors 0, 1 and 2 as they were when it was loaded. The record is one
// per process, shared by every library loaded later with a copy of this code (the trace
// plug-in).

#include <vector>

#include "Framework/Base/Host/OwnDescriptors.h"

namespace fab {

// Each of the standard descriptors 0, 1 and 2 that is closed opened on /dev/null (0 for
// reading, 1 and 2 for writing), as a careful daemon does before it opens anything: a file
// the platform opens (a socket, a lock, a folder) never takes a standard number, which
// every line for that stream would be written into. Done as each library or program that
// holds this record loads, before its other statics run; the run then goes on as with
// the stream sent to /dev/null.
void openClosedStandardDescriptors();

// The descriptors open in the process now; 0, 1 and 2 where the system lists none.
std::vector<int> openDescriptors();

// For a host, before it loads the model library: those of `numbers` open for writing are
// the descriptors the process gives, however many. false, stating nothing, when the
// process's record is made already (a model library was loaded first, or the host stated
// before).
bool stateCallerDescriptors(const std::vector<int>& numbers);

// Makes this library's standard descriptors, as they were when it was loaded, the
// process's record unless one is made already: for the model library's entry, before it
// loads any plug-in.
void publishCallerDescriptors();

// A copy (close-on-exec) of the caller's descriptor `number`: one it gave open for
// writing that is still the same open file. -1 with errno EBADF for any other.
int duplicateCallerDescriptor(int number);

}  // namespace fab
