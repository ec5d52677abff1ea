// Accesses served by the process-wide sparse storage: the slab lookup, the eligibility
// test, the page-watch bookkeeping and one copy, with no heap allocation.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "Framework/Base/Host/HostMemoryMap.h"
#include "Framework/Bus/Slaves/FastRAM.h"

namespace {

// Setup enters one 64 MiB slab in a storage record and obtains it through a master whose host
// mapping supplies the bytes. The loops then read or write through that record, moving from page
// to page or staying on one watched page. The allocation counters start after the setup, so
// mapping and registration stay out of them.
constexpr uint64_t SLAB = 0x4000000;

class HostMaster : public FastRAM::DMI::Master
{
public:
    HostMaster() : memory_(static_cast<uint8_t*>(fab::mmap::map(SLAB, fab::mmap::ReadWrite)))
    {
        fastRAMEnabled = true;
        std::memset(memory_, 0, SLAB);  // no first-touch page faults inside the loops
    }
    ~HostMaster() override
    {
        // Leaves the list before the memory is unmapped, so the list no longer leads to a master
        // whose pointer is dead.
        leaveList();
        fab::mmap::unmap(memory_, SLAB);
    }
    // Wraps the address into the one mapping: 0x4001000 gives offset 0x1000.
    uint8_t* FastRAM_obtainDMI(uint64_t address, uint64_t) override { return memory_ + (address % SLAB); }

private:
    uint8_t* memory_;
};

struct Setup
{
    Setup()
    {
        // The range has to be added before getSlab asks for it.
        record->addOrRemoveRange(0, SLAB, true);
        record->getSlab(0, &master);
    }
    // Declared before master so that the master is destroyed first and leaves its list while the
    // record still exists.
    std::unique_ptr<FastRAM::BusMaster> record = std::make_unique<FastRAM::BusMaster>();
    HostMaster master;
};

void BM_Read(benchmark::State& state)
{
    Setup setup;
    std::vector<uint8_t> buffer(state.range(0));
    uint64_t address = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        if (setup.record->isEligible(setup.master, address, buffer.size()))
            setup.record->read(address, buffer.size(), buffer.data(), &setup.master, false);
        benchmark::DoNotOptimize(buffer.data());
        // Steps one 4 KiB page and wraps after 16384 pages. A 4096-byte access to the last page,
        // at 0x3FFF000, ends exactly at the slab's end.
        address = (address + 0x1000) % SLAB;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_Write(benchmark::State& state)
{
    Setup setup;
    std::vector<uint8_t> buffer(state.range(0), 0x5A);
    uint64_t address = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        if (setup.record->isEligible(setup.master, address, buffer.size()))
            setup.record->write(address, buffer.size(), buffer.data(), &setup.master, false);
        address = (address + 0x1000) % SLAB;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

// A watched read of a page followed by a store to it: each store revokes one watcher.
void BM_WatchedReadThenStore(benchmark::State& state)
{
    Setup setup;
    // A second master, so that the store comes from a different one than the watched read.
    HostMaster watcher;
    uint64_t word = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        // Repeated on each pass because the store below ends the watch it sets up.
        setup.record->read(0x1000, 8, reinterpret_cast<uint8_t*>(&word), &watcher, true);
        setup.record->write(0x1000, 8, reinterpret_cast<const uint8_t*>(&word), &setup.master, false);
    }
}

}  // namespace

BENCHMARK(BM_Read)->Arg(8)->Arg(4096);
BENCHMARK(BM_Write)->Arg(8)->Arg(4096);
BENCHMARK(BM_WatchedReadThenStore);
