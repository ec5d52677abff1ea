#pragma once

// The table of every instance of the system by instance id: its unique name, the channel
// its messages go to, the endpoint of that channel and where it came from. The router and
// the name lookup read entries without the registry lock while a registration may add
// one: entries live in chunks that never move, and an entry's channel id and name are
// read and written atomically, so a reader sees the old or the new entry, never freed
// memory.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quenta/QuentaConnectionInterface.h"

namespace quenta {
namespace impl {

class QuentaChannelRegistry;

constexpr uint64_t QUENTA_NO_CHANNEL = ~uint64_t(0);

class QuentaInstanceRegistry
{
public:
    struct InstanceRegistryEntry
    {
        std::atomic<uint64_t> channelId{QUENTA_NO_CHANNEL};
        // Read through std::atomic_load; null or empty when the entry is free.
        std::shared_ptr<const std::string> name;
        // Under the registry lock.
        r0main::QuentaInterface* endpoint = nullptr;
        std::string origin;
    };

    QuentaInstanceRegistry() = default;
    QuentaInstanceRegistry(const QuentaInstanceRegistry&) = delete;
    QuentaInstanceRegistry& operator=(const QuentaInstanceRegistry&) = delete;
    ~QuentaInstanceRegistry();

    // Without the lock, from any thread.
    uint64_t getChannelId(uint64_t instId) const;
    // Empty when `instId` is beyond the registry or free.
    std::string getInstName(uint64_t instId) const;

    // The rest under the lock.
    std::mutex& mutex() { return mutex_; }
    uint64_t size() const { return size_.load(std::memory_order_relaxed); }
    bool isRegistered(uint64_t instId) const;
    InstanceRegistryEntry& entry(uint64_t instId) { return *find(instId); }
    // False when no registered instance has the name.
    bool findName(const std::string& name, uint64_t& instId) const;
    // The name to register: `requested`, or with `uniquify` the first free one of
    // requested_1, requested_2 and so on; E_instance_already_registered when taken otherwise.
    std::string chooseName(const std::string& requested, bool uniquify) const;
    // Stores a registered entry, taking over the channel's origin, without looking at the name.
    uint64_t addNewInstance(const std::string& name, uint64_t channelId, r0main::QuentaInterface* endpoint,
                            QuentaChannelRegistry& channels);
    // Frees a registered entry; ids above 1 are reused, the latest first.
    void release(uint64_t instId);
    void extendTo(uint64_t entries);
    // The registered ids in ascending order, those on `channelId` only unless it is QUENTA_NO_CHANNEL.
    std::vector<uint64_t> registeredIds(uint64_t channelId = QUENTA_NO_CHANNEL) const;

private:
    static constexpr unsigned FirstChunkBits = 6;
    static constexpr unsigned MaxChunks = 40;

    // Null beyond the registry.
    InstanceRegistryEntry* find(uint64_t instId) const;
    uint64_t append();

    std::atomic<InstanceRegistryEntry*> chunks_[MaxChunks] = {};
    std::atomic<uint64_t> size_{0};
    std::vector<uint64_t> freeIds_;
    std::map<std::string, uint64_t> names_;
    std::mutex mutex_;
};

}  // namespace impl
}  // namespace quenta
