#pragma once

// The process's singleton registry as the builds before versioned record names laid it out
// and found it: published in "KV_SINGLETON_REGISTRY_<pid>" (a pointer's text), its lock what
// their TxMutex was, a pointer to a polymorphic holder whose pthread mutex follows its vtable
// pointer. A library of such a build attaches to the record it finds there under that lock,
// or publishes one of its own.

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace older_build {

struct Lock
{
    const void* vtable;
    pthread_mutex_t mutex;
};

struct RegistryRecord
{
    uint64_t size = 96;
    uint64_t layoutTag = 0x0000900300000001;
    int64_t users = 1;
    bool released = false;
    unsigned char entries[56] = {};  // a std::unordered_map<std::string, ...>
    Lock* lock = nullptr;
};
static_assert(sizeof(RegistryRecord) == 96, "the older builds' record");

inline std::string variable()
{
    return "KV_SINGLETON_REGISTRY_" + std::to_string(::getpid());
}

// A record of the older layout, published for the libraries loaded after it. It lives in the
// publisher's data, as long as the process, so that an end by exit finds it there.
inline void publishRecord()
{
    static int vtable[2];
    static Lock lock{vtable, PTHREAD_MUTEX_INITIALIZER};
    static RegistryRecord record;
    record.lock = &lock;
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<void*>(&record));
    ::setenv(variable().c_str(), address, 1);
}

// As such a library loads: the record published already, attached to under its lock as that
// build takes it, or a record of its own.
inline void attachAtLoad()
{
    const char* published = std::getenv(variable().c_str());
    void* address = nullptr;
    if (published == nullptr || std::sscanf(published, "%p", &address) != 1 || address == nullptr) {
        publishRecord();
        return;
    }
    auto* record = static_cast<RegistryRecord*>(address);
    pthread_mutex_lock(&record->lock->mutex);
    ++record->users;
    pthread_mutex_unlock(&record->lock->mutex);
}

}  // namespace older_build
