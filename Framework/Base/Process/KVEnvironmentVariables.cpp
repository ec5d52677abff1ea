#include "Framework/Base/Process/KVEnvironmentVariables.h"

#include "Framework/Base/Process/OtherBuilds.h"
#include "Framework/Base/Process/Singleton.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

namespace fab {

namespace {

// A function, not a constant: other files' static initialisation may need it first.
const char* environmentMutexKey()
{
    return typeid(EnvMutex).name();
}

// This library's pointer to the process's environment mutex. The mutex is never
// deleted: a library unloaded early leaves it working for the others.
std::atomic<EnvMutex*> knownEnvironmentMutex{nullptr};

EnvMutex& environmentMutex()
{
    if (EnvMutex* known = knownEnvironmentMutex.load())
        return *known;
    // Attaching to the registry may publish it in a variable, which already finds the mutex.
    Registry::get();
    if (EnvMutex* known = knownEnvironmentMutex.load())
        return *known;
    EnvMutex* found = details::findOrConstruct<EnvMutex>(environmentMutexKey());
    knownEnvironmentMutex = found;
    return *found;
}

// Finds the mutex while the library loads and drops the library's reference at the end. A
// library of an older build in the process is refused first: its records are not this one's.
struct EnvironmentMutexReference
{
    EnvironmentMutexReference()
    {
        refuseOlderBuildAtLoad();
        try {
            environmentMutex();
        } catch (const std::runtime_error&) {
            // Retried on first use, where the failure reaches the caller.
        }
    }
    ~EnvironmentMutexReference()
    {
        if (knownEnvironmentMutex.load() != nullptr)
            details::SingletonRegistry::deref(environmentMutexKey());
    }
} environmentMutexReference;

} // namespace

const char* EnVarNotPresent::what() const noexcept
{
    return "environment variable not present";
}

std::string get_env(const char* name)
{
    TxCriticalSection section(environmentMutex(), "KVEnvironmentVariables::get_env");
    const char* value = std::getenv(name);
    if (value == nullptr)
        throw EnVarNotPresent();
    return value;
}

namespace {

bool readInto(const char* name, std::string& out)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return false;
    out = value;
    return true;
}

} // namespace

bool get_env_as_string(const char* name, std::string& out, bool lock)
{
    std::unique_lock<TxMutex> guard;
    if (lock)
        guard = std::unique_lock<TxMutex>(environmentMutex());
    return readInto(name, out);
}

bool get_env_as_string_early(const char* name, std::string& out)
{
    std::unique_lock<TxMutex> guard;
    if (EnvMutex* known = knownEnvironmentMutex.load())
        guard = std::unique_lock<TxMutex>(*known);
    return readInto(name, out);
}

bool is_env_present(const char* name)
{
    TxCriticalSection section(environmentMutex(), "KVEnvironmentVariables::is_env_present");
    return std::getenv(name) != nullptr;
}

bool is_env_present_noexcept(const char* name) noexcept
{
    try {
        return is_env_present(name);
    } catch (...) {
        return false;
    }
}

bool set_env_non_empty_value(const char* name, const char* value)
{
    TxCriticalSection section(environmentMutex(), "KVEnvironmentVariables::set_env_nonempty");
    return ::setenv(name, value, 1) == 0;
}

bool unset_env(const char* name)
{
    TxCriticalSection section(environmentMutex(), "KVEnvironmentVariables::unset_env");
    return ::unsetenv(name) == 0;
}

EnvironmentLock::EnvironmentLock() : section_(environmentMutex(), "KVEnvironmentVariables::EnvironmentLock") {}

pid_t getpid()
{
    return ::getpid();
}

void usleep(unsigned microseconds)
{
    ::usleep(microseconds);
}

bool isatty(FILE* stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

bool isatty(const std::basic_ios<char>& stream)
{
    const std::streambuf* buffer = stream.rdbuf();
    if (buffer == std::cout.rdbuf())
        return ::isatty(STDOUT_FILENO) == 1;
    if (buffer == std::cerr.rdbuf())
        return ::isatty(STDERR_FILENO) == 1;
    return false;
}

} // namespace fab
