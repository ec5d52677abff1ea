// Checkpoint restores. The input's first byte picks the checkpoint (even: the memory of a
// bus slave, odd: an exclusive monitor); the rest up to the next zero byte is the stream
// "root", what follows it the raw stream "data". The restore goes into an object that
// already holds state. A failed restore must leave that state as it was: saving it
// gives the same streams as before. A successful one must save streams that restore and
// save again to themselves.

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Framework/Bus/GlobalExclusiveMonitorImpl.h"
#include "Framework/Bus/PVBusSlave.h"
#include "Framework/Bus/PVBusSlaveControl.h"
#include "Framework/Bus/SlaveMemoryCheckpoint.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

namespace {

using Streams = std::map<std::string, std::string>;

// Named streams in memory.
class MemoryStore : public cp::StreamInterface
{
public:
    MemoryStore() = default;
    explicit MemoryStore(Streams streams) : streams_(std::move(streams)) {}

    const Streams& streams() const { return streams_; }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t, uint32_t* actual) override
    {
        if (std::strcmp(name, IFNAME()) != 0 && std::strcmp(name, vadedi::CAInterface::IFNAME()) != 0)
            return nullptr;
        if (actual)
            *actual = 0;
        return this;
    }
    int openStream(const char* name, StreamMode mode) override
    {
        const auto found = streams_.find(name);
        if (mode == MODE_READ && found == streams_.end())
            return -1;
        const bool keep = mode != MODE_WRITE && found != streams_.end();
        open_[next_] = Open{name, mode != MODE_READ, 0, keep ? found->second : std::string()};
        return next_++;
    }
    int closeStream(int handle) override
    {
        const auto it = open_.find(handle);
        if (it == open_.end())
            return -1;
        if (it->second.writing)
            streams_[it->second.name] = it->second.content;
        open_.erase(it);
        return 0;
    }
    int readBuf(int handle, void* buffer, unsigned n) override
    {
        const auto it = open_.find(handle);
        if (it == open_.end())
            return -1;
        Open& stream = it->second;
        const size_t count = std::min<size_t>(n, stream.content.size() - stream.position);
        std::memcpy(buffer, stream.content.data() + stream.position, count);
        stream.position += count;
        return int(count);
    }
    int writeBuf(int handle, const void* buffer, unsigned n) override
    {
        const auto it = open_.find(handle);
        if (it == open_.end())
            return -1;
        it->second.content.append(static_cast<const char*>(buffer), n);
        return int(n);
    }

private:
    struct Open
    {
        std::string name;
        bool writing;
        size_t position;  // of a read
        std::string content;
    };
    Streams streams_;
    std::map<int, Open> open_;
    int next_ = 0;
};

// A component that offers nothing: its checkpoints have no trace and an empty name.
struct NoInterfaces : vadedi::CAInterface
{
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
};

// Saves `checkpoint`'s object; a save of a sound object never fails.
Streams saved(cp::BaseCheckpoint& checkpoint)
{
    MemoryStore store;
    require(checkpoint.saveState(&store), "a save failed");
    return store.streams();
}

// Restores `input` into `busy`'s object: a failure must have left it as it was, and what
// a success saves must restore into `twin`'s object, which held the same state as
// `busy`'s, and save again to itself.
void checkRestore(cp::BaseCheckpoint& busy, cp::BaseCheckpoint& twin, const Streams& input)
{
    const Streams original = saved(busy);
    MemoryStore store(input);
    if (!busy.restoreState(&store)) {
        require(saved(busy) == original, "a failed restore changed the state");
        return;
    }
    const Streams restored = saved(busy);
    MemoryStore again(restored);
    require(twin.restoreState(&again), "the saved state of a restore cannot be restored");
    require(saved(twin) == restored, "a restored state saves differently");
}

struct Slave
{
    Slave() : slave(new pv::BusSlave("slave", nullptr, 0, pv::ACCESS_64_BITS))
    {
        control >> slave->getSlaveControlPort();
        control.setAccess(0, ~0ul, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
    }
    ~Slave() { delete slave; }
    void fill(uint64_t address, uint8_t byte, size_t length)
    {
        unsigned long limit = 0;
        std::memset(control.getWriteStorage(address, &limit), byte, length);
    }

    pv::BusSlaveControl control;
    pv::BusSlave* slave;
    NoInterfaces component;
    PVBusSlaveMemoryCP checkpoint{&component, &control, 0};
};

struct BusySlave : Slave
{
    BusySlave()
    {
        fill(0x1000, 0x11, 64);
        fill(0x7FF0, 0x22, 16);
    }
};

void checkSlaveMemory(const Streams& input)
{
    BusySlave busy;
    BusySlave twin;
    checkRestore(busy.checkpoint, twin.checkpoint, input);
}

struct Monitor
{
    pv::ExclusiveMonitor::Impl engine{nullptr, pv::ExclusiveMonitor::Config()};
    NoInterfaces component;
    pv::ExclusiveMonitorCheckpointInterface checkpoint{&component, &engine};
};

struct BusyMonitor : Monitor
{
    BusyMonitor()
    {
        engine.loadExclusive(3, pv::PAS_NON_SECURE, 0x1040, pv::ACCESS_32_BITS, 0, 0);
        engine.loadExclusive(4, pv::PAS_REALM, 0x80000, pv::ACCESS_64_BITS, 0, 0);
    }
};

void checkExclusiveMonitor(const Streams& input)
{
    BusyMonitor busy;
    BusyMonitor twin;
    checkRestore(busy.checkpoint, twin.checkpoint, input);
}

}  // namespace

void checkCheckpointRestore(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t split = rest.find('\0');
    Streams input{{"root", rest.substr(0, split)}};
    if (split != std::string::npos)
        input["data"] = rest.substr(split + 1);
    if (data[0] % 2 == 0)
        checkSlaveMemory(input);
    else
        checkExclusiveMonitor(input);
}

}  // namespace halvane_fuzz
