#pragma once

// Checkpoint streams held in memory, and the rule every restore keeps: a failed restore
// leaves the object as it was; what a successful one saves restores and saves again to
// itself.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "FuzzChecks.h"

namespace halvane_fuzz {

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
        const bool writing = mode == MODE_WRITE || mode == MODE_APPEND;
        if (!writing && found == streams_.end())
            return -1;
        const bool keep = mode != MODE_WRITE && found != streams_.end();
        open_[next_] = Open{name, writing, 0, keep ? found->second : std::string()};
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
Streams saved(cp::CheckpointInterface& checkpoint);
// Restores `input` into `busy`'s object: a failure must have left it as it was, and what
// a success saves must restore into `twin`'s object, which held the same state as
// `busy`'s, and save again to itself.
void checkRestore(cp::CheckpointInterface& busy, cp::CheckpointInterface& twin, const Streams& input);
// The streams of a checkpoint input: up to the first zero byte "root", after it "data".
Streams checkpointStreams(const uint8_t* data, size_t size);

}  // namespace halvane_fuzz
