/*
 * Runs checkpoint saves and restores through in-memory stores and compares the resulting streams,
 * using a twin object to show that a restored state reproduces itself.
 */
#include "CheckpointStore.h"

namespace halvane_fuzz {

Streams saved(cp::CheckpointInterface& checkpoint)
{
    MemoryStore store;
    require(checkpoint.saveState(&store), "a save failed");
    return store.streams();
}

void checkRestore(cp::CheckpointInterface& busy, cp::CheckpointInterface& twin, const Streams& input)
{
    // Taken before the restore, since a failure is judged against it.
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

Streams checkpointStreams(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\0');
    // Without a zero byte split is npos, so substr takes the whole text and no "data" stream is
    // made.
    Streams streams{{"root", text.substr(0, split)}};
    if (split != std::string::npos)
        streams["data"] = text.substr(split + 1);
    return streams;
}

}  // namespace halvane_fuzz
