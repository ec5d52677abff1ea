#pragma once

// Every read and write of the process environment by these libraries and programs goes
// through these functions, since the C library's setenv() may move the table that a
// concurrent getenv() reads. They serialise on one environment mutex that all libraries
// of the process share through the singleton registry, so that a plug-in carrying its
// own copy of this code never races with the model library. Unlocked are only the reads
// of a library that has not yet found the mutex (while it loads) and the singleton
// registry's reads of its own variable, which run while the registry holding the mutex
// is attached or dropped. The mutex is a leaf: nothing that holds it makes a
// process-wide handle or writes a message, both of which read the environment.

#include <sys/types.h>

#include <cstdio>
#include <exception>
#include <ios>
#include <string>

#include "Framework/Base/Threads/TxMutex.h"

// The environment mutex as it is registered process-wide; its run-time type name,
// "8EnvMutex", is the registry key every library looks it up by.
class EnvMutex : public TxMutex
{
};

namespace fab {

class EnVarNotPresent : public std::exception
{
public:
    const char* what() const noexcept override;
};

// The variable's value; throws EnVarNotPresent when it is not set.
std::string get_env(const char* name);
// true and `out` set when the variable is set (possibly to an empty value); false and
// `out` unchanged otherwise. With `lock` false no mutex is taken: only for the singleton
// registry's reads of its own variable.
bool get_env_as_string(const char* name, std::string& out, bool lock);
// As get_env_as_string, for callers that may run before this library has found the
// environment mutex: under the mutex once it has been found, which it is as the library
// loads; unlocked before. Never throws for want of the mutex.
bool get_env_as_string_early(const char* name, std::string& out);
bool is_env_present(const char* name);
// As is_env_present; a failure to create the environment mutex gives false.
bool is_env_present_noexcept(const char* name) noexcept;
// Sets or replaces the variable; false when the C library refuses (e.g. a name with "=").
bool set_env_non_empty_value(const char* name, const char* value);
bool unset_env(const char* name);

// Holds the environment mutex for a scope around a call that reads the environment
// itself, such as posix_spawnp() handed `environ`.
class EnvironmentLock
{
public:
    EnvironmentLock();

private:
    TxCriticalSection section_;
};

pid_t getpid();
void usleep(unsigned microseconds);
// Whether the stream's file descriptor is a terminal.
bool isatty(FILE* stream);
// true for a stream writing into std::cout's or std::cerr's buffer while standard
// output, or standard error respectively, is a terminal; false for any other stream.
bool isatty(const std::basic_ios<char>& stream);

} // namespace fab
