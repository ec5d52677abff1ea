#pragma once

// The records behind process singletons. Separately built libraries (and the optional
// outside registry library) read and write them byte for byte, so the layouts are
// formats.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ProcessSingleton {

struct ObjectRegistryEntry
{
    static constexpr size_t NameSize = 24;  // up to 23 characters, NUL-padded

    char name[NameSize];
    uint64_t typeSize;  // the size the object was created with
    uint64_t count;     // references
    uint64_t address;   // the object, in page-mapped memory of the process
};
static_assert(sizeof(ObjectRegistryEntry) == 48, "object registry entries are shared between libraries");

// One process's named objects. All-zero memory is an empty, unlocked registry.
template <size_t Capacity>
struct ObjectRegistry
{
    union
    {
        pthread_mutex_t mutex;
        unsigned char mutexBytes[48];
    };
    uint8_t closed;  // set when the registry became empty and was withdrawn
    uint8_t padding[7];
    uint64_t used;
    ObjectRegistryEntry entries[Capacity];

    // Names are compared over the whole 24 bytes, so a name longer than 23
    // characters, stored cut, never matches again.
    ObjectRegistryEntry* findByName(const char* name)
    {
        for (uint64_t i = 0; i < used; ++i)
            // Names are stored cut to the field; a longer name matches its cut form.
            if (std::strncmp(entries[i].name, name, ObjectRegistryEntry::NameSize - 1) == 0)
                return &entries[i];
        return nullptr;
    }

    ObjectRegistryEntry* findByAddress(const void* object)
    {
        for (uint64_t i = 0; i < used; ++i)
            if (entries[i].address == reinterpret_cast<uintptr_t>(object))
                return &entries[i];
        return nullptr;
    }

    bool full() const { return used == Capacity; }

    void add(const char* name, uint64_t typeSize, const void* object)
    {
        ObjectRegistryEntry& entry = entries[used++];
        std::memset(entry.name, 0, sizeof(entry.name));
        std::strncpy(entry.name, name, sizeof(entry.name) - 1);
        entry.typeSize = typeSize;
        entry.count = 1;
        entry.address = reinterpret_cast<uintptr_t>(object);
    }

    // Moves the last entry into the removed one's place.
    void remove(ObjectRegistryEntry* entry)
    {
        *entry = entries[--used];
    }

    // Prints "FATAL ERROR: PLINTOR - ObjectRegistry "<text>"" and aborts.
    [[noreturn]] static void fatalError(const char* text);
};

using ProcessObjectRegistry = ObjectRegistry<680>;
static_assert(sizeof(ProcessObjectRegistry) == 0x7FC0, "the object registry is shared between libraries");
static_assert(offsetof(ProcessObjectRegistry, closed) == 48 && offsetof(ProcessObjectRegistry, used) == 56 &&
                  offsetof(ProcessObjectRegistry, entries) == 64,
              "the object registry is shared between libraries");
static_assert(sizeof(pthread_mutex_t) <= 48, "the registry's mutex must fit its 48 bytes");

// A process as the table names it: processes of two PID namespaces may have one id and start
// time. In the machine's first namespace the namespace reads 0, so that the first two fields
// read as the one 64-bit process id that other builds of the table's readers take them for.
struct GlobalTableEntry
{
    uint32_t processId;     // in its PID namespace
    uint32_t pidNamespace;  // the inode of /proc/<pid>/ns/pid, or 0 for the machine's first
    uint64_t startTime;     // clock ticks since boot, field 22 of /proc/<pid>/stat
    uint64_t address;       // that process's object registry, in that process
};
static_assert(sizeof(GlobalTableEntry) == 24 && offsetof(GlobalTableEntry, startTime) == 8,
              "the global table is shared between processes");

// The shared-memory table that maps the processes of one user to their object registries.
// An entry stays only while its process holds its byte of the table's file locked
// (ProcessSingletonHost.h); the count of entries is checked against the room before use.
struct GlobalTable
{
    // The table's protocol: this layout and the rule for a live entry. It is in the names of
    // the table's files, so a build that changes either raises it, and runs of two builds
    // never meet in one table.
    static constexpr unsigned Version = 2;
    static constexpr uint64_t Magic = 0x3D7C91E4A2B5068F;
    static constexpr uint64_t Size = 0x3FF0;
    static constexpr size_t Capacity = 679;

    uint64_t magic;
    uint64_t inverseMagic;  // ~Magic
    uint64_t tableSize;
    uint64_t pointeeSize;
    uint64_t lockHandle;  // the holder's lock handle, 0 when unlocked
    uint64_t used;
    GlobalTableEntry entries[Capacity];
    uint64_t reserved[2];
    uint64_t mappingHandle;  // the holder's mapping handle; 0 on this platform
};
static_assert(sizeof(GlobalTable) == GlobalTable::Size && offsetof(GlobalTable, entries) == 48 &&
                  offsetof(GlobalTable, mappingHandle) == 16360,
              "the global table is shared between processes");

} // namespace ProcessSingleton
