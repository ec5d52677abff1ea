// Saving and restoring one object's checkpoint through the file store: a JSON stream of
// `range(0)` register values and a raw stream of `range(1)` bytes. A restore also keeps
// the object's present state in memory first, so that a failure can bring it back.
//
// Then a bus slave's memory of 64 MiB, in the pages of its own storage, saved as a whole
// save over a previous one and restored from it, each beside a bare write and sync
// (`vs_bare_write`) or bare reads of as many bytes in 1 MiB blocks, in the same iteration:
// into one buffer (`vs_bare_read`), and into new memory as a restore must (`vs_bare_read_fresh`).
// What a restore into a new memory cannot go below: that bare read into one buffer and
// new memory for the bytes, asked in large pages as the slave's storage is and written
// once a 4 KiB page (`vs_fresh_touch`, against the two together).

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bus/SlaveTestSupport.h"
#include "Framework/Base/Host/FileIO.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Bus/Slaves/SlaveMemoryCheckpoint.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"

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

constexpr uint64_t MemoryBytes = uint64_t(64) << 20;
constexpr size_t BareBlock = size_t(1) << 20;

// A memory slave with its device's checkpoint, as a run starts with it.
struct Memory
{
    Memory() : checkpoint(nullptr, &bench.control, MemoryBytes, bench.slave) { bench.memory(0, MemoryBytes); }
    // Every page given bytes of its own.
    void fill()
    {
        uint64_t value = 0x9E3779B97F4A7C15ull;
        for (uint64_t address = 0; address < MemoryBytes;) {
            unsigned long limit = 0;
            unsigned char* at = bench.control.getWriteStorage(address, &limit);
            for (; address < limit; address += 8, at += 8) {
                value = value * 6364136223846793005ull + 1442695040888963407ull;
                std::memcpy(at, &value, sizeof value);
            }
        }
    }
    slave_test::Bench bench{MemoryBytes};
    PVBusSlaveMemoryCP checkpoint;
};

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool saveWhole(Memory& memory, const std::string& directory)
{
    zav::CheckpointSave save(directory);
    bool saved;
    {
        zav::ZAVStreamInterface store(save, "dram");
        saved = memory.checkpoint.saveState(&store);
    }
    return save.commit() && saved;
}

// What `dd bs=1M conv=fsync` does with as many bytes as the memory holds.
bool bareWrite(const std::string& path, const std::vector<unsigned char>& block)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (uint64_t done = 0; written && done < MemoryBytes; done += block.size())
        written = fab::writeAll(fd, block.data(), block.size());
    written = written && ::fsync(fd) == 0;
    return fd >= 0 && ::close(fd) == 0 && written;
}

// What `dd bs=1M` does with as many bytes as the memory holds: each block read into the
// same buffer (`into` null), or, as a restore must, each into new memory at `into`.
bool bareRead(const std::string& path, std::vector<unsigned char>& block, unsigned char* into = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    uint64_t total = 0;
    ssize_t got = fd >= 0 ? 1 : -1;
    while (got > 0 && (got = fab::readAll(fd, into ? into + total : block.data(), block.size())) > 0)
        total += uint64_t(got);
    return fd >= 0 && ::close(fd) == 0 && got == 0 && total == MemoryBytes;
}

// New memory for as many bytes as the memory holds, in large pages where the host has
// them, each of its 4 KiB pages written once; false when it cannot be had.
bool freshTouch()
{
    auto* fresh = static_cast<unsigned char*>(fab::mmap::map(MemoryBytes, fab::mmap::ReadWrite));
    if (!fresh)
        return false;
    fab::mmap::advise(fresh, MemoryBytes, fab::mmap::HugePages);
    for (uint64_t at = 0; at < MemoryBytes; at += 4096)
        fresh[at] = 1;
    benchmark::DoNotOptimize(fresh);
    return fab::mmap::unmap(fresh, MemoryBytes);
}

void BM_MemorySaveOverAPreviousSave(benchmark::State& state)
{
    Scratch scratch;
    Memory memory;
    memory.fill();
    std::vector<unsigned char> block(BareBlock, 0x5a);
    const std::string bare = scratch.path + "/bare";
    if (!saveWhole(memory, scratch.path) || !bareWrite(bare, block))
        state.SkipWithError("the first save failed");
    double saving = 0, writing = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const bool written = bareWrite(bare, block);
        writing += secondsSince(start);
        start = std::chrono::steady_clock::now();
        const bool saved = saveWhole(memory, scratch.path);
        const double seconds = secondsSince(start);
        saving += seconds;
        state.SetIterationTime(seconds);
        if (!written || !saved)
            state.SkipWithError("a write failed");
    }
    state.counters["bare_write_ms"] = benchmark::Counter(writing * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["vs_bare_write"] = writing > 0 ? saving / writing : 0;
    state.SetBytesProcessed(int64_t(state.iterations() * MemoryBytes));
}

// Into a memory as a run starts with it, as the launcher's restore does: its pages are
// made as the bytes go in (range(0) 0); or, as a debugger's restore may, over a memory
// whose every page holds bytes, which the restored bytes are copied into (range(0) 1).
void BM_MemoryRestore(benchmark::State& state)
{
    Scratch scratch;
    Memory saved;
    saved.fill();
    std::vector<unsigned char> block(BareBlock, 0x5a);
    const std::string bare = scratch.path + "/bare";
    if (!saveWhole(saved, scratch.path) || !bareWrite(bare, block))
        state.SkipWithError("the save failed");
    zav::SaveListing listing;
    std::string problem;
    const zav::RunFolder folder(scratch.path);
    if (!zav::readSaveListing(folder.fd(), scratch.path, listing, problem))
        state.SkipWithError(problem.c_str());
    double restoring = 0, reading = 0, readingFresh = 0, touching = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        bool read = bareRead(bare, block);
        reading += secondsSince(start);
        start = std::chrono::steady_clock::now();
        read = freshTouch() && read;
        touching += secondsSince(start);
        start = std::chrono::steady_clock::now();
        // Mapped, so that it is new to the process, in the host's default pages; a block
        // more, for the read that finds the end.
        void* fresh = fab::mmap::map(MemoryBytes + BareBlock, fab::mmap::ReadWrite);
        read = fresh && bareRead(bare, block, static_cast<unsigned char*>(fresh)) && read;
        if (fresh)
            fab::mmap::unmap(fresh, MemoryBytes + BareBlock);
        readingFresh += secondsSince(start);
        state.PauseTiming();
        auto memory = std::make_unique<Memory>();
        if (state.range(0) != 0)
            memory->fill();
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        zav::ZAVStreamInterface store(scratch.path, "dram", &listing);
        const bool restored = memory->checkpoint.restoreState(&store);
        const double seconds = secondsSince(start);
        restoring += seconds;
        state.SetIterationTime(seconds);
        if (!read || !restored)
            state.SkipWithError("a read failed");
    }
    state.counters["bare_read_ms"] = benchmark::Counter(reading * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["vs_bare_read"] = reading > 0 ? restoring / reading : 0;
    state.counters["bare_read_fresh_ms"] =
        benchmark::Counter(readingFresh * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["vs_bare_read_fresh"] = readingFresh > 0 ? restoring / readingFresh : 0;
    state.counters["fresh_touch_ms"] = benchmark::Counter(touching * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["vs_fresh_touch"] = reading + touching > 0 ? restoring / (reading + touching) : 0;
    state.SetBytesProcessed(int64_t(state.iterations() * MemoryBytes));
}

BENCHMARK(BM_CheckpointSave)->Args({16, 0})->Args({10000, 0})->Args({16, 1 << 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckpointRestore)->Args({16, 0})->Args({10000, 0})->Args({16, 1 << 20})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemorySaveOverAPreviousSave)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryRestore)
    ->ArgName("over_filled")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
