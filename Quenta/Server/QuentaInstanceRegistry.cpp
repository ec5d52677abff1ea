#include "Quenta/Server/QuentaInstanceRegistry.h"

#include "Quenta/Core/QuentaErrorException.h"
#include "Quenta/Server/QuentaChannelRegistry.h"

namespace quenta {
namespace impl {

namespace {

const char* const SimulationEngineName = "framework.SimulationEngine";

// Chunk k holds 2^k times the first chunk's entries, so a few chunks cover any registry.
unsigned chunkOf(uint64_t instId, unsigned firstChunkBits)
{
    const uint64_t chunkNumber = (instId >> firstChunkBits) + 1;
    return 63 - static_cast<unsigned>(__builtin_clzll(chunkNumber));
}

uint64_t chunkStart(unsigned chunk, unsigned firstChunkBits)
{
    return ((uint64_t(1) << chunk) - 1) << firstChunkBits;
}

}  // namespace

QuentaInstanceRegistry::~QuentaInstanceRegistry()
{
    for (std::atomic<InstanceRegistryEntry*>& chunk : chunks_)
        delete[] chunk.load(std::memory_order_relaxed);
}

QuentaInstanceRegistry::InstanceRegistryEntry* QuentaInstanceRegistry::find(uint64_t instId) const
{
    if (instId >= size_.load(std::memory_order_acquire))
        return nullptr;
    const unsigned chunk = chunkOf(instId, FirstChunkBits);
    return chunks_[chunk].load(std::memory_order_acquire) + (instId - chunkStart(chunk, FirstChunkBits));
}

uint64_t QuentaInstanceRegistry::append()
{
    const uint64_t instId = size_.load(std::memory_order_relaxed);
    const unsigned chunk = chunkOf(instId, FirstChunkBits);
    if (chunk >= MaxChunks)
        throw r0main::QuentaErrorExceptionCString(r0main::E_index_out_of_range, "The instance registry is full.");
    if (!chunks_[chunk].load(std::memory_order_relaxed))
        chunks_[chunk].store(new InstanceRegistryEntry[uint64_t(1) << (chunk + FirstChunkBits)],
                             std::memory_order_release);
    size_.store(instId + 1, std::memory_order_release);
    return instId;
}

uint64_t QuentaInstanceRegistry::getChannelId(uint64_t instId) const
{
    const InstanceRegistryEntry* entry = find(instId);
    return entry ? entry->channelId.load(std::memory_order_acquire) : QUENTA_NO_CHANNEL;
}

std::string QuentaInstanceRegistry::getInstName(uint64_t instId) const
{
    const InstanceRegistryEntry* entry = find(instId);
    if (!entry)
        return std::string();
    const std::shared_ptr<const std::string> name = std::atomic_load(&entry->name);
    return name ? *name : std::string();
}

bool QuentaInstanceRegistry::isRegistered(uint64_t instId) const
{
    return getChannelId(instId) != QUENTA_NO_CHANNEL;
}

bool QuentaInstanceRegistry::findName(const std::string& name, uint64_t& instId) const
{
    const auto found = names_.find(name);
    if (found == names_.end())
        return false;
    instId = found->second;
    return true;
}

std::string QuentaInstanceRegistry::chooseName(const std::string& requested, bool uniquify) const
{
    if (!names_.count(requested))
        return requested;
    if (!uniquify)
        throw r0main::QuentaErrorException(r0main::E_instance_already_registered);
    for (unsigned long long n = 1;; ++n) {
        std::string candidate = requested + "_" + std::to_string(n);
        if (!names_.count(candidate))
            return candidate;
    }
}

uint64_t QuentaInstanceRegistry::addNewInstance(const std::string& name, uint64_t channelId,
                                                r0main::QuentaInterface* endpoint, QuentaChannelRegistry& channels)
{
    uint64_t instId = 1;
    if (name != SimulationEngineName) {
        if (freeIds_.empty()) {
            instId = append();
        } else {
            instId = freeIds_.back();
            freeIds_.pop_back();
        }
    }
    InstanceRegistryEntry& stored = entry(instId);
    std::atomic_store(&stored.name, std::make_shared<const std::string>(name));
    stored.endpoint = endpoint;
    channels.takeOrigin(channelId, stored.origin);
    stored.channelId.store(channelId, std::memory_order_release);
    names_[name] = instId;
    return instId;
}

void QuentaInstanceRegistry::release(uint64_t instId)
{
    InstanceRegistryEntry& released = entry(instId);
    const std::shared_ptr<const std::string> name = std::atomic_load(&released.name);
    if (name)
        names_.erase(*name);
    released.channelId.store(QUENTA_NO_CHANNEL, std::memory_order_release);
    std::atomic_store(&released.name, std::shared_ptr<const std::string>());
    released.endpoint = nullptr;
    released.origin.clear();
    if (instId > 1)
        freeIds_.push_back(instId);
}

void QuentaInstanceRegistry::extendTo(uint64_t entries)
{
    while (size() < entries)
        append();
}

std::vector<uint64_t> QuentaInstanceRegistry::registeredIds(uint64_t channelId) const
{
    std::vector<uint64_t> ids;
    for (uint64_t instId = 0; instId < size(); ++instId) {
        const uint64_t channel = getChannelId(instId);
        if (channel != QUENTA_NO_CHANNEL && (channelId == QUENTA_NO_CHANNEL || channel == channelId))
            ids.push_back(instId);
    }
    return ids;
}

}  // namespace impl
}  // namespace quenta
