#pragma once

// Thin wrappers over the host's clocks, file system and threads. Failures come back
// as values (an errno code, false or an empty string); nothing here throws on an
// operating-system failure.

#include <cstdint>
#include <ctime>
#include <string>
#include <thread>

namespace fab {

struct ProcessTime
{
    uint64_t user;    // microseconds
    uint64_t system;  // microseconds
};

// 0 and microseconds since the epoch; else an errno code with `out` unchanged.
int GetWallTime(uint64_t* out);
// 0 and the CPU time of the whole process; else an errno code.
int GetProcessTime(ProcessTime* out);
// Re-entrant local and UTC conversions; false on failure.
bool LocalTime(const time_t* time, tm* out);
bool GmTime(const time_t* time, tm* out);

// Whether a path is a directory or a regular file is judged by stat, following links.
bool mkdir_wrapper(const std::string& path);  // mode 0700
std::string getCurrentWorkingDirectory();
bool isDirectory(const std::string& path);
bool isFile(const std::string& path);
// The canonical absolute path, empty when it cannot be resolved.
std::string getRealPath(const std::string& path);
// The canonical path of an existing non-directory, else empty.
std::string getFullFilePath(const std::string& path);
std::string getFullFilePath(const std::string& directory, const std::string& name);
bool isPathAbsolute(const std::string& path);
// Creates the missing directories of an absolute path ("." and ".." are resolved in
// the text, mode 0700) and returns the final directory's canonical path, or empty.
std::string makeDirectoryAbsolute(const std::string& path);
// Whether a file at the path can be opened for writing. An existing file is left as
// it was, and a file created for the check is removed again.
bool is_file_path_valid(const std::string& path);

// The number of online processors, at least 1.
unsigned num_host_hardware_threads();
// Names `thread`, or the calling thread when null, with the first 15 characters of
// `name` (the host's limit). A std::thread that holds no thread is left alone.
void set_thread_name(std::thread* thread, const std::string& name);

} // namespace fab
