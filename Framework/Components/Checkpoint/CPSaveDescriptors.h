#pragma once

// The descriptors a whole save (-s) opens at once beyond those its run holds: the folder,
// its lock file, the folder of the new files, a record's files, the list and the journal.
// They are taken as the run is about to start, after the platform has opened what it
// keeps, and held until the run ends, which gives them back for the save's own files: a
// limit on open files (ulimit -n) that leaves a save too few refuses the run before it
// simulates, as a folder that cannot take the save does, not after the run.
//
// What the run opens later takes descriptors beside these, never these. A thread that
// opens one while the save goes on (a client a server accepts then) can still take one of
// those given back; that save fails as a full disk fails it, the folder kept as it was.

#include <string>

namespace zav {

// The descriptors a save needs beyond its run's.
constexpr int SaveDescriptors = 5;

// Takes and holds SaveDescriptors descriptors for the save into `directory`. Empty when
// held (or held already); otherwise why not, a sentence on `directory`.
std::string reserveSaveDescriptors(const std::string& directory);

// Closes the descriptors held, if any, for the save's own files.
void releaseSaveDescriptors();

}  // namespace zav
