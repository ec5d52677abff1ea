// Saving and restoring one object's checkpoint through the file store: a JSON stream of
// `range(0)` register values and a raw stream of `range(1)` bytes. A restore also keeps
// the object's present state in memory first, so that a failure can bring it back.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"

namespace {

struct Unit
{
    std::vector<uint64_t> registers;
    std::string memory;
};

class UnitCheckpoint : public cp::BaseCheckpoint
{
public:
    explicit UnitCheckpoint(Unit& unit_) : cp::BaseCheckpoint(nullptr), unit(unit_) {}

    void state() override
    {
        cp::SerializationInterface* s = open_stream("root");
        uint64_t count = unit.registers.size();
        s->start_array("registers", &count);
        if (!s->serializing())
            unit.registers.resize(count);
        for (uint64_t& value : unit.registers)
            s->field(nullptr, value);
        s->end_array("registers");
        const bool saving = operation == OP_SAVE;
        const int data = current_stream->openStream("memory", saving ? cp::StreamInterface::MODE_WRITE
                                                                     : cp::StreamInterface::MODE_READ);
        auto* bytes = reinterpret_cast<unsigned char*>(&unit.memory[0]);
        const auto size = static_cast<unsigned>(unit.memory.size());
        const bool moved = saving ? cp::writeBuf(current_stream, data, bytes, size)
                                  : cp::readBuf(current_stream, data, bytes, size);
        current_stream->closeStream(data);
        if (!moved)
            throw fab::JSONValue::SerializationException("memory stream failed");
    }

private:
    Unit& unit;
};

struct Scratch
{
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "checkpoint-bench-XXXXXX").string();
        path = ::mkdtemp(&pattern[0]) ? pattern : std::string(".");
    }
    ~Scratch() { std::filesystem::remove_all(path); }
    std::string path;
};

Unit make_unit(const benchmark::State& state)
{
    Unit unit;
    for (int64_t i = 0; i < state.range(0); ++i)
        unit.registers.push_back(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull);
    unit.memory.assign(static_cast<size_t>(state.range(1)), '\x5a');
    return unit;
}

void BM_CheckpointSave(benchmark::State& state)
{
    Scratch scratch;
    Unit unit = make_unit(state);
    UnitCheckpoint checkpoint(unit);
    for (auto _ : state) {
        zav::ZAVStreamInterface store(scratch.path, "unit");
        if (!checkpoint.saveState(&store))
            state.SkipWithError("save failed");
    }
}

void BM_CheckpointRestore(benchmark::State& state)
{
    Scratch scratch;
    Unit unit = make_unit(state);
    UnitCheckpoint checkpoint(unit);
    zav::ZAVStreamInterface saving(scratch.path, "unit");
    checkpoint.saveState(&saving);
    for (auto _ : state) {
        zav::ZAVStreamInterface store(scratch.path, "unit");
        if (!checkpoint.restoreState(&store))
            state.SkipWithError("restore failed");
    }
}

BENCHMARK(BM_CheckpointSave)->Args({16, 0})->Args({10000, 0})->Args({16, 1 << 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckpointRestore)->Args({16, 0})->Args({10000, 0})->Args({16, 1 << 20})->Unit(benchmark::kMicrosecond);

}  // namespace
