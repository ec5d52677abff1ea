#include "Framework/Base/Process/Singleton.h"

#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/ProcessSingletonFiles.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"
#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Host/ResourceLimits.h"
#include "Framework/Base/Threads/ForkSafeMutex.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace fab {

using details::SingletonRegistryEntry;
using details::SingletonRegistryRecord;

std::atomic<SingletonRegistryRecord*> Registry::registry{nullptr};
bool Registry::freeRegistryUponDestruction_ = false;

namespace {

// The record this library allocated. Unless this library frees it, it stays allocated
// for libraries loaded later, which find it through the variable; holding it here keeps
// it referenced after the cache has been cleared.
SingletonRegistryRecord* allocatedRecord = nullptr;

ForkSafeMutex& attachMutex()
{
    static ForkSafeMutex mutex;
    return mutex;
}

// What the variable's text was found to name.
enum class Published
{
    Record,       // a record, or memory of another layout, which is to be ignored
    Invalid,      // not exactly one non-null pointer, or memory that cannot hold a record
    Unchecked     // no pipe to look at the memory through: errno says why
};

// Copies `size` bytes from `address` through a pipe, so that an address that is not
// readable gives Invalid instead of a fault.
Published copyIfReadable(const void* address, void* copy, size_t size)
{
    int ends[2];
    if (pipeAboveStandard(ends, O_CLOEXEC) != 0)
        return Published::Unchecked;
    const auto expected = static_cast<ssize_t>(size);
    const bool copied = ::write(ends[1], address, size) == expected && ::read(ends[0], copy, size) == expected;
    ::close(ends[0]);
    ::close(ends[1]);
    return copied ? Published::Record : Published::Invalid;
}

// Reads the variable's text as the address of a record. `record` is null when the memory
// holds a record of another layout.
Published readPublishedRecord(const std::string& value, SingletonRegistryRecord*& record)
{
    void* address = nullptr;
    int consumed = 0;
    if (std::sscanf(value.c_str(), "%p%n", &address, &consumed) != 1 || static_cast<size_t>(consumed) != value.size() ||
        address == nullptr)
        return Published::Invalid;
    if (reinterpret_cast<uintptr_t>(address) % alignof(SingletonRegistryRecord) != 0)
        return Published::Invalid;
    uint64_t header[SingletonRegistryRecord::Size / sizeof(uint64_t)];
    const Published copied = copyIfReadable(address, header, sizeof(header));
    if (copied != Published::Record)
        return copied;
    const bool sameLayout = header[0] == SingletonRegistryRecord::Size && header[1] == SingletonRegistryRecord::LayoutTag;
    record = sameLayout ? static_cast<SingletonRegistryRecord*>(address) : nullptr;
    return Published::Record;
}

// Ends the process: the variable `name` holds `value`, which is no record's address, or
// could not be checked for the errno `error`.
[[noreturn]] void refusePublished(const std::string& name, const std::string& value, Published found, int error)
{
    if (found == Published::Unchecked && fab::descriptorsRanOut(error))
        ProcessSingleton::Host::endWithError("this program cannot check the record that " + name + " names: " +
                                             fab::descriptorLimitCause(error));
    ProcessSingleton::sayErrorLine("ERROR: Invalid environment var " + name + " value: " + value + "\n");
    std::exit(1);
}

// The variable's text for a record: a pointer as an output stream writes it.
std::string addressText(const SingletonRegistryRecord* record)
{
    std::ostringstream text;
    text << static_cast<const void*>(record);
    return text.str();
}

// No library is attached any more: forget the record, and free it if this library
// asked for that.
void dropRecord(SingletonRegistryRecord* record)
{
    Registry::registry = nullptr;
    if (!Registry::freeRegistryUponDestruction_)
        return;
    // Nobody may attach to freed memory: the record stops looking like one, and the
    // variable no longer names it.
    *static_cast<volatile uint64_t*>(&record->size) = 0;
    *static_cast<volatile uint64_t*>(&record->layoutTag) = 0;
    const std::string name = Registry::getUniqueEnvVar();
    std::string published;
    // Read unlocked, as in Registry::get(): the record being dropped is where the
    // environment mutex is registered.
    if (get_env_as_string(name.c_str(), published, false) && published == addressText(record))
        unset_env(name.c_str());
    if (allocatedRecord == record)
        allocatedRecord = nullptr;
    delete record;
}

// Gives back one user taken by an operation and unlocks the record.
void releaseUserAndUnlock(SingletonRegistryRecord* record)
{
    if (record->users >= 2) {
        --record->users;
        record->lock.unlock();
        return;
    }
    record->lock.unlock();
    if (--record->users == 0)
        dropRecord(record);
}

// Runs `work` on the record under its lock, holding one user for the operation.
template <class Work>
auto withLockedRecord(Work&& work)
{
    struct Operation
    {
        explicit Operation(SingletonRegistryRecord* held) : record(held)
        {
            record->lock.lock();
            ++record->users;
        }
        ~Operation() { releaseUserAndUnlock(record); }
        SingletonRegistryRecord* record;
    } operation(Registry::get());
    return work(*operation.record);
}

// Each library attaches while it is loaded and so holds one user until its
// end-of-program release.
struct AttachAtLoad
{
    AttachAtLoad() { Registry::get(); }
} attachAtLoad;

} // namespace

SingletonRegistryRecord* Registry::get()
{
    if (SingletonRegistryRecord* cached = registry.load())
        return cached;
    static ManageRegistry manage_registry;
    std::unique_lock<ForkSafeMutex> guard(attachMutex());
    if (SingletonRegistryRecord* cached = registry.load())
        return cached;

    // The environment mutex lives in this registry, so the variable is read unlocked.
    const std::string name = getUniqueEnvVar();
    std::string value;
    if (get_env_as_string(name.c_str(), value, false)) {
        SingletonRegistryRecord* published = nullptr;
        const Published found = readPublishedRecord(value, published);
        if (found != Published::Record) {
            const int error = errno;
            guard.unlock();
            refusePublished(name, value, found, error);
        }
        if (published) {
            published->lock.lock();
            ++published->users;
            published->lock.unlock();
            registry = published;
            return published;
        }
    }

    auto* created = new SingletonRegistryRecord();
    allocatedRecord = created;
    registry = created;
    guard.unlock();
    // Publishing takes the environment mutex, which is found through the record cached above.
    set_env_non_empty_value(name.c_str(), addressText(created).c_str());
    return created;
}

std::string Registry::getUniqueEnvVar()
{
    return "KV_SINGLETON_REGISTRY_v" + std::to_string(SingletonRegistryRecord::Version) + "_" +
           std::to_string(::getpid());
}

ManageRegistry::~ManageRegistry()
{
    SingletonRegistryRecord* record = Registry::registry;
    if (record == nullptr)
        return;
    record->lock.lock();
    if (record->released) {
        record->lock.unlock();
        return;
    }
    record->released = true;
    releaseUserAndUnlock(record);
}

const void* getBinaryId()
{
    static const char unique_to_each_binary = 0;
    return &unique_to_each_binary;
}

namespace details {

void* SingletonRegistry::find(const char* key, bool addReference)
{
    return withLockedRecord([&](SingletonRegistryRecord& record) -> void* {
        const auto entry = record.entries.find(key);
        if (entry == record.entries.end())
            return nullptr;
        if (addReference)
            ++entry->second.count;
        return entry->second.object;
    });
}

void SingletonRegistry::insert(const char* key, void* object)
{
    withLockedRecord([&](SingletonRegistryRecord& record) {
        const bool added = record.entries.insert_or_assign(key, SingletonRegistryEntry{object, getBinaryId(), 1}).second;
        // The entry keeps one user; a replaced entry hands its user on.
        if (added)
            ++record.users;
    });
}

void* SingletonRegistry::insertUnlessPresent(const char* key, void* candidate)
{
    return withLockedRecord([&](SingletonRegistryRecord& record) {
        const auto placed = record.entries.try_emplace(key, SingletonRegistryEntry{candidate, getBinaryId(), 1});
        if (placed.second)
            ++record.users;
        else
            ++placed.first->second.count;
        return placed.first->second.object;
    });
}

bool SingletonRegistry::deref(const char* key)
{
    return withLockedRecord([&](SingletonRegistryRecord& record) {
        const auto entry = record.entries.find(key);
        if (entry == record.entries.end() || --entry->second.count > 0)
            return false;
        const bool insertedHere = entry->second.owner == getBinaryId();
        record.entries.erase(entry);
        --record.users;  // the entry's own user; the operation's is still held
        return insertedHere;
    });
}

void SingletonRegistry::hide()
{
    Registry::get();
    unset_env(Registry::getUniqueEnvVar().c_str());
}

void SingletonRegistry::freeRegistryUponDestruction()
{
    Registry::freeRegistryUponDestruction_ = true;
}

} // namespace details

} // namespace fab
