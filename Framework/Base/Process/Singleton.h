#pragma once

// Objects that exist once per process although every library of the process carries
// its own statics. The first library that needs the registry allocates its record and
// publishes the address in the variable named by Registry::getUniqueEnvVar(); every
// later library attaches to that record.

#include <atomic>
#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "Framework/Base/Threads/ForkSafeMutex.h"

namespace fab {
namespace details {

struct SingletonRegistryEntry
{
    void* object;
    const void* owner;  // getBinaryId() of the library that inserted the entry
    int64_t count;
};

// Read and written by separately built libraries: the layout is a format.
struct SingletonRegistryRecord
{
    // The record's version: its layout and the rules of what it holds (its lock's among them).
    // It is in the name of the variable that publishes the record, so that libraries of two
    // versions never share one; a build that changes either raises it.
    static constexpr unsigned Version = 2;
    static constexpr uint64_t Size = 128;
    static constexpr uint64_t LayoutTag = 0x0000900300000002;

    uint64_t size = Size;
    uint64_t layoutTag = LayoutTag;
    // Attached libraries, plus registered entries, plus operations in progress.
    int64_t users = 1;
    bool released = false;
    std::unordered_map<std::string, SingletonRegistryEntry> entries;
    // A lock a fork waits for: a fork child's exit lets go of its handles and attachment
    // through the map, which it must find whole. Held over changes of memory only.
    ForkSafeMutex lock;
};
static_assert(sizeof(SingletonRegistryRecord) == SingletonRegistryRecord::Size,
              "the singleton registry record is shared between libraries");

// The process-wide table of objects, keyed by text and reference counted.
class SingletonRegistry
{
public:
    // The object under `key`, or null; with `addReference` its count goes up.
    static void* find(const char* key, bool addReference);
    // Registers `object` under `key` with count 1, owned by the calling library,
    // replacing whatever was registered there.
    static void insert(const char* key, void* object);
    // Drops one reference. true only when the count reached 0 and the calling library
    // had inserted the entry.
    static bool deref(const char* key);
    // Removes the variable that publishes the record, so that libraries loaded later
    // make a registry of their own.
    static void hide();
    // Frees the record when its users fall to 0 through this library.
    static void freeRegistryUponDestruction();

    // Registers `candidate` unless the key is already taken; either way returns the
    // registered object with one more reference. Two libraries racing on first use
    // thereby agree on one object.
    static void* insertUnlessPresent(const char* key, void* candidate);
};

// The object registered under `key`, with one more reference, or a new T registered
// there when there is none.
template <class T>
T* findOrConstruct(const char* key)
{
    if (void* found = SingletonRegistry::find(key, true))
        return static_cast<T*>(found);
    T* candidate = new T();
    void* registered = SingletonRegistry::insertUnlessPresent(key, candidate);
    if (registered != candidate)
        delete candidate;
    return static_cast<T*>(registered);
}

} // namespace details

class Registry
{
public:
    // This library's view of the process's record, found or created on first use.
    static details::SingletonRegistryRecord* get();
    // "KV_SINGLETON_REGISTRY_v<version>_" followed by the decimal process id.
    static std::string getUniqueEnvVar();

    static std::atomic<details::SingletonRegistryRecord*> registry;
    static bool freeRegistryUponDestruction_;
};

// Releases this library's attachment to the record at the end of the program.
class ManageRegistry
{
public:
    ManageRegistry() = default;
    ~ManageRegistry();
    ManageRegistry(const ManageRegistry&) = delete;
    ManageRegistry& operator=(const ManageRegistry&) = delete;
};

// An address that differs in every library; tags the entries a library inserted.
const void* getBinaryId();

// The one T of the process, keyed by T's run-time type name. Each library holds one
// handle per type; the object is never deleted, since another library may still use it.
template <class T>
class Singleton
{
public:
    static T& instance() { return *handle().object_; }

    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

private:
    Singleton() : object_(details::findOrConstruct<T>(typeid(T).name())) {}
    ~Singleton() { details::SingletonRegistry::deref(typeid(T).name()); }

    static Singleton& handle()
    {
        static Singleton libraryHandle;
        return libraryHandle;
    }

    T* object_;
};

} // namespace fab
