#include "Framework/Base/Process/ProcessSingleton.h"

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"
#include "Framework/Base/Text/StringUtils.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace ProcessSingleton {

template <size_t Capacity>
void ObjectRegistry<Capacity>::fatalError(const char* text)
{
    Host::sayOnStandardError(std::string("FATAL ERROR: PLINTOR - ObjectRegistry \"") + text + "\"\n");
    std::abort();
}
template void ObjectRegistry<680>::fatalError(const char*);

// Holds the outside library's record locked for its lifetime.
class RAIILockedRegistryPtr
{
public:
    explicit RAIILockedRegistryPtr(ProcessObjectRegistry* registry) : registry_(registry)
    {
        pthread_mutex_lock(&registry_->mutex);
    }
    RAIILockedRegistryPtr(RAIILockedRegistryPtr&& other) noexcept : registry_(other.registry_)
    {
        other.registry_ = nullptr;
    }
    ~RAIILockedRegistryPtr()
    {
        if (registry_)
            pthread_mutex_unlock(&registry_->mutex);
    }
    RAIILockedRegistryPtr(const RAIILockedRegistryPtr&) = delete;
    RAIILockedRegistryPtr& operator=(const RAIILockedRegistryPtr&) = delete;
    RAIILockedRegistryPtr& operator=(RAIILockedRegistryPtr&&) = delete;

    ProcessObjectRegistry& operator*() const { return *registry_; }

private:
    ProcessObjectRegistry* registry_;
};

namespace {

const char* const missingSymbolsText =
    "Symbols are missing from the vantor_singleton_registry library\n"
    "Are you using the most updated library? Did you set the correct library path?\n"
    "If yes, please contact Kelvane support.\n"
    "WARNING: Continuing without the shared object registry library.\n";
const char* const notFoundText =
    "The vantor_singleton_registry dynamic library was not found.\n"
    "For improved robustness, either copy the library in the executable folder\n"
    "or set the env. variable PLINTOR_SINGLETON_REGISTRY to the full library path.\n"
    "WARNING: Continuing without the shared object registry library.\n";

// Set once loading the outside library failed: no second attempt from this library.
std::atomic<bool> already_failed{false};
std::atomic<bool> failuresUnsaid{false};

// Whether the process was told that the outside library cannot be used. Every library of
// the process carries this code and tries the outside library for itself; the first to
// fail says so for all of them.
struct RegistryFailureTold
{
    std::atomic<bool> told{false};
};

// This library's way to the process's own object registry (shared-memory mode).
fab::ForkSafeMutex mutex;
ProcessObjectRegistry* registry = nullptr;

// The exit status a construct hook of this thread asked for; -1 while none.
thread_local int requestedExitStatus = -1;

// How deep this thread is in the registry's locked sections.
thread_local int registryHeld = 0;

struct RegistryHeld
{
    RegistryHeld() { ++registryHeld; }
    ~RegistryHeld() { --registryHeld; }
    RegistryHeld(const RegistryHeld&) = delete;
    RegistryHeld& operator=(const RegistryHeld&) = delete;
};

void* mapFreshPages(size_t size)
{
    void* address = fab::mmap::map(size, fab::mmap::ReadWrite);
    if (address == nullptr)
        Host::reportSystemError("mmap", true);
    return address;
}

// The table is made where it is needed, not kept: handles held in statics may drop their
// objects after this library's other statics are gone, and a library closed leaves no
// table behind.
void clearAtExit()
{
    ProcessTable().clear();
}

// Finds this process's registry in the table, or creates and announces one.
ProcessObjectRegistry* attachProcessRegistry()
{
    ProcessTable table;
    GlobalTable* shared = table.connect();
    table.purge(shared);
    ProcessObjectRegistry* own = table.findOwn(shared);
    if (own == nullptr) {
        // Fresh pages read as zero: an empty, unlocked registry.
        own = static_cast<ProcessObjectRegistry*>(mapFreshPages(sizeof(ProcessObjectRegistry)));
        if (!table.addOwn(shared, own))
            table.refuse("all its " + std::to_string(GlobalTable::Capacity) +
                         " entries are of runs still alive; it may be removed once no run of this user is left");
        // Not in a fork child: it has none of the table's, and would wait on its parent's hold.
        static const bool clearRegistered = fab::atExitOfThisProcess<clearAtExit>();
        (void)clearRegistered;
    }
    table.release(shared);
    return own;
}

// This process's object registry, locked. One withdrawn meanwhile is replaced.
ProcessObjectRegistry& lockOpenRegistry()
{
    for (;;) {
        if (registry == nullptr)
            registry = attachProcessRegistry();
        pthread_mutex_lock(&registry->mutex);
        if (!registry->closed)
            return *registry;
        pthread_mutex_unlock(&registry->mutex);
        registry = nullptr;
    }
}

// The registry became empty: take this process out of the table and mark the registry
// closed. Its memory stays mapped, since other libraries may still look at it. Where no
// descriptor is to be had for the table (a host that ends with all its descriptors open),
// the registry stays listed and open, empty, for the next object or the exit's withdrawal.
void withdraw(ProcessObjectRegistry& emptied)
{
    ProcessTable table;
    GlobalTable* shared = table.connect(DescriptorShortage::GiveUp);
    if (shared == nullptr)
        return;
    table.purge(shared);
    table.removeOwn(shared);
    table.release(shared);
    emptied.closed = 1;
}

} // namespace

// Loads the outside registry library.
class SingletonRegistryClient
{
public:
    SingletonRegistryClient()
    {
        if (already_failed)
            return;
        std::string path = "vantor_singleton_registry.so";
        fab::get_env_as_string_early("PLINTOR_SINGLETON_REGISTRY", path);
        std::ostringstream log;
        void* handle = fab::DynOpenRelativeOrSearched(nullptr, path, log, true);
        if (handle == nullptr) {
            fail(log.str(), notFoundText);
            return;
        }
        void* function = fab::DynSym(handle, "vantor_getSingletonRegistry");
        if (function == nullptr) {
            fail(fab::DynError(), missingSymbolsText);
            return;
        }
        library_ = new Library{reinterpret_cast<RegistryFunction>(function), handle};
    }
    // The library stays loaded: objects in its registry outlive this client.
    ~SingletonRegistryClient() { delete library_; }
    SingletonRegistryClient(const SingletonRegistryClient&) = delete;
    SingletonRegistryClient& operator=(const SingletonRegistryClient&) = delete;

    bool usable() const { return library_ != nullptr; }
    RAIILockedRegistryPtr getRAIILockedRegistryPtr() const { return RAIILockedRegistryPtr(library_->getRegistry()); }

private:
    using RegistryFunction = ProcessObjectRegistry* (*)();
    struct Library
    {
        RegistryFunction getRegistry;
        void* handle;
    };

    static void fail(const std::string& detail, const char* explanation)
    {
        already_failed = true;
        if (!failuresUnsaid && firstToTell())
            Host::sayOnStandardError(detail + "\n" + explanation);
    }

    // Kept in the process's own registry, which every library without the outside one
    // shares; made after already_failed is set, so its handle tries the library no more
    // and holds nothing on the heap. The handle is never destroyed, so the word outlasts
    // the library that said it, and lives in this library's storage, so a library closed
    // leaves nothing behind.
    static bool firstToTell()
    {
        using Handle = Named<RegistryFailureTold>;
        alignas(Handle) static unsigned char storage[sizeof(Handle)];
        static Handle& handle = *new (storage) Handle("RegistryFailureTold");
        return !handle->told.exchange(true);
    }

    Library* library_ = nullptr;
};

bool registryHeldHere()
{
    return registryHeld > 0;
}

void leaveRegistryFailuresUnsaid()
{
    failuresUnsaid = true;
}

PointerBase::PointerBase()
{
    std::string useLibrary;
    if (fab::get_env_as_string_early("PLINTOR_USE_SINGLETON_REGISTRY", useLibrary) && !string2bool(useLibrary))
        return;
    client_ = new SingletonRegistryClient();
    if (!client_->usable()) {
        delete client_;
        client_ = nullptr;
    }
}

PointerBase::~PointerBase()
{
    delete client_;
}

void PointerBase::reference(const char* name, size_t typeSize)
{
    const char* failure = nullptr;
    {
        // The registry's own lock is taken only under this one, which a fork waits for.
        const std::lock_guard<fab::ForkSafeMutex> guard(mutex);
        const RegistryHeld held;
        if (client_) {
            const RAIILockedRegistryPtr locked = client_->getRAIILockedRegistryPtr();
            failure = referenceIn(*locked, name, typeSize);
        } else {
            ProcessObjectRegistry& own = lockOpenRegistry();
            failure = referenceIn(own, name, typeSize);
            pthread_mutex_unlock(&own.mutex);
        }
    }
    // The process ends only here, with the locks released that the end-of-program
    // handlers take.
    if (failure)
        ProcessObjectRegistry::fatalError(failure);
    if (requestedExitStatus >= 0)
        std::exit(requestedExitStatus);
}

void PointerBase::exitAfterReference(int status)
{
    requestedExitStatus = status;
}

void PointerBase::dereference(const char* /*name*/, size_t typeSize)
{
    // A fork child leaves the parent's objects as they are: their teardown is the parent's.
    if (object_ == nullptr || !madeBy_.isThisOne())
        return;
    const std::lock_guard<fab::ForkSafeMutex> guard(mutex);
    const RegistryHeld held;
    if (client_) {
        const RAIILockedRegistryPtr locked = client_->getRAIILockedRegistryPtr();
        dereferenceIn(*locked, typeSize);
    } else {
        pthread_mutex_lock(&registry->mutex);
        if (dereferenceIn(*registry, typeSize))
            withdraw(*registry);
        pthread_mutex_unlock(&registry->mutex);
    }
    object_ = nullptr;
}

const char* PointerBase::referenceIn(ProcessObjectRegistry& in, const char* name, size_t typeSize)
{
    if (ObjectRegistryEntry* entry = in.findByName(name)) {
        if (entry->typeSize != typeSize)
            return "type mismatch";
        ++entry->count;
        object_ = reinterpret_cast<void*>(entry->address);
        return nullptr;
    }
    if (in.full())
        return "registry full";
    object_ = mapFreshPages(typeSize);
    construct();
    in.add(name, typeSize, object_);
    return nullptr;
}

bool PointerBase::dereferenceIn(ProcessObjectRegistry& in, size_t typeSize)
{
    ObjectRegistryEntry* entry = in.findByAddress(object_);
    if (entry == nullptr || --entry->count > 0)
        return false;
    in.remove(entry);
    destruct();
    fab::mmap::unmap(object_, typeSize);
    return in.used == 0;
}

namespace {

// What makes a table with valid magics unusable here, or null.
const char* shapeMismatch(const GlobalTable& table, size_t pointeeSize)
{
    if (table.tableSize != GlobalTable::Size)
        return "its layout is not a table's of this size";
    if (table.pointeeSize != pointeeSize)
        return "it lists records of another size";
    if (table.mappingHandle != 0)
        return "it holds a mapping handle";
    if (table.used > GlobalTable::Capacity)
        return "its count of entries is past its room";
    return nullptr;
}

} // namespace

template <class Pointee>
GlobalPointer<Pointee>::GlobalPointer(std::string name) : name_(std::move(name))
{
}

template <class Pointee>
GlobalTable* GlobalPointer<Pointee>::connect(DescriptorShortage shortage)
{
    void* lock = Host::lockGlobalMutex(name_, shortage);
    if (lock == nullptr)
        return nullptr;
    void* mapping = nullptr;
    auto* table = static_cast<GlobalTable*>(Host::mapGlobalMemory(lock, GlobalTable::Size, mapping, shortage));
    if (table == nullptr) {
        Host::unlockGlobalMutex(lock);
        return nullptr;
    }
    if (table->magic != GlobalTable::Magic || table->inverseMagic != ~GlobalTable::Magic) {
        std::memset(table, 0, sizeof(*table));
        table->magic = GlobalTable::Magic;
        table->inverseMagic = ~GlobalTable::Magic;
        table->tableSize = GlobalTable::Size;
        table->pointeeSize = sizeof(Pointee);
    }
    // Left as it is for whoever made it; the process ends, which lets go of it.
    if (const char* mismatch = shapeMismatch(*table, sizeof(Pointee)))
        Host::refuseTable(lock, mismatch);
    table->lockHandle = reinterpret_cast<uintptr_t>(lock);
    table->mappingHandle = reinterpret_cast<uintptr_t>(mapping);
    lock_ = lock;
    return table;
}

template <class Pointee>
void GlobalPointer<Pointee>::release(GlobalTable* table)
{
    // Other live processes still find their registries under the name while they are listed.
    const bool nobodyLeft = table->used == 0;
    // The handle this process keeps, not the table's copy, which other processes write.
    void* lock = lock_;
    lock_ = nullptr;
    table->mappingHandle = 0;
    table->lockHandle = 0;
    Host::unmapGlobalMemory(table, GlobalTable::Size, lock, nobodyLeft);
    Host::unlockGlobalMutex(lock);
}

namespace {

// This process as the table names it; its address is left 0.
GlobalTableEntry ownProcess()
{
    return {static_cast<uint32_t>(Host::getProcessId()), Host::getPidNamespace(), Host::getProcessStartTime(), 0};
}

// The byte of the table's file that the process of `entry` locks while it is listed: one of
// its own for each process of each PID namespace. False for an entry no process can have made.
bool lifeKey(const GlobalTableEntry& entry, uint64_t& key)
{
    // No system gives a process an id of 2^22 or more.
    constexpr unsigned ProcessIdBits = 22;
    if (entry.processId >> ProcessIdBits != 0)
        return false;
    key = uint64_t(entry.pidNamespace) << ProcessIdBits | entry.processId;
    return true;
}

// The table's count of entries, read once: a process of the user's that writes the table
// without its lock may change the word at any moment, so each use takes this one reading,
// checked against the room.
uint64_t usedEntries(const GlobalTable* table)
{
    const uint64_t used = *static_cast<const volatile uint64_t*>(&table->used);
    return used <= GlobalTable::Capacity ? used : GlobalTable::Capacity;
}

} // namespace

template <class Pointee>
void GlobalPointer<Pointee>::purge(GlobalTable* table)
{
    uint64_t used = usedEntries(table);
    uint64_t index = 0;
    while (index < used) {
        uint64_t key = 0;
        if (!lifeKey(table->entries[index], key) || !Host::lifeHeld(lock_, key))
            table->entries[index] = table->entries[--used];
        else
            ++index;
    }
    table->used = used;
}

namespace {

GlobalTableEntry* findOwnEntry(GlobalTable* table)
{
    const GlobalTableEntry own = ownProcess();
    const uint64_t used = usedEntries(table);
    for (uint64_t index = 0; index < used; ++index) {
        const GlobalTableEntry& entry = table->entries[index];
        if (entry.processId == own.processId && entry.pidNamespace == own.pidNamespace &&
            entry.startTime == own.startTime)
            return &table->entries[index];
    }
    return nullptr;
}

} // namespace

template <class Pointee>
Pointee* GlobalPointer<Pointee>::findOwn(GlobalTable* table) const
{
    const GlobalTableEntry* entry = findOwnEntry(table);
    return entry ? reinterpret_cast<Pointee*>(entry->address) : nullptr;
}

template <class Pointee>
bool GlobalPointer<Pointee>::addOwn(GlobalTable* table, Pointee* pointee)
{
    const uint64_t used = usedEntries(table);
    if (used == GlobalTable::Capacity)
        return false;
    GlobalTableEntry entry = ownProcess();
    entry.address = reinterpret_cast<uintptr_t>(pointee);
    uint64_t key = 0;
    if (lifeKey(entry, key))
        Host::holdLife(lock_, key);
    table->entries[used] = entry;
    table->used = used + 1;
    return true;
}

template <class Pointee>
void GlobalPointer<Pointee>::removeOwn(GlobalTable* table)
{
    if (GlobalTableEntry* entry = findOwnEntry(table)) {
        const uint64_t used = usedEntries(table);
        const uint64_t last = used == 0 ? 0 : used - 1;
        *entry = table->entries[last];
        table->used = last;
        Host::dropLife(lock_);
    }
}

template <class Pointee>
void GlobalPointer<Pointee>::clear()
{
    GlobalTable* table = connect(DescriptorShortage::GiveUp);
    if (table == nullptr)
        return;
    purge(table);
    removeOwn(table);
    release(table);
}

template <class Pointee>
void GlobalPointer<Pointee>::refuse(const std::string& why)
{
    Host::refuseTable(lock_, why);
}

template class GlobalPointer<ProcessObjectRegistry>;

} // namespace ProcessSingleton
