// Register-window accesses on the crypto accelerator's register core, as the component
// issues them: the decoder's dispatch on the offset to a default accessor, across every
// register of the window, and the text form of a register that the component builds for
// the register trace on every access.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Components/Vaultrix520/gen_Vaultrix520_core.h"

namespace {

std::vector<uint32_t> offsets(Vaultrix520_core const& core)
{
    std::vector<uint32_t> result;
    for (auto const& entry : core.register_map)
        result.push_back(static_cast<uint32_t>(entry.first));
    return result;
}

void BM_DecoderReadEveryRegister(benchmark::State& state)
{
    Vaultrix520_core core;
    auto const all = offsets(core);
    for (auto _ : state)
        for (uint32_t offset : all)
            benchmark::DoNotOptimize(core.read_reg_pvbus_s(offset));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_DecoderReadEveryRegister);

void BM_DecoderWriteEveryRegister(benchmark::State& state)
{
    Vaultrix520_core core;
    auto const all = offsets(core);
    uint32_t value = 0;
    for (auto _ : state)
        for (uint32_t offset : all)
            core.write_reg_pvbus_s(offset, ++value);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}
BENCHMARK(BM_DecoderWriteEveryRegister);

// The longest text of a register (28 fields) and a one-field register.
void BM_PrintString(benchmark::State& state)
{
    Vaultrix520_core core;
    auto const& reg = *core.register_map.at(static_cast<uint64_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(reg.printString());
}
BENCHMARK(BM_PrintString)->Arg(0x0A28)->Arg(0x1F2C);

}  // namespace
