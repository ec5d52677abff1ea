// Characters written by a bus master to UARTDR and sent at once (untimed FIFOs) to a
// serial peer that drops them, without and with an output file, against a plain fputc
// loop to the same file. Lines of 64 characters, as text output has them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "UartBenchRig.h"

namespace {

const std::string OutputPath = "/tmp/XELTO_UartTxBench.out";

fab::Params paramsWith(bool withFile)
{
    fab::Params params;
    fab::Params::ParamRef(params, "uart_enable") = true;
    if (withFile)
        fab::Params::ParamRef(params, "out_file") = OutputPath;
    return params;
}

uint32_t characterAt(uint64_t index)
{
    return index % 64 == 63 ? '\n' : 'a' + uint32_t(index % 26);
}

void BM_UartTransmit(benchmark::State& state)
{
    uart_bench::UartRig rig(paramsWith(state.range(0) != 0));
    uint64_t index = 0;
    for (auto _ : state) {
        const uint32_t value = characterAt(index++);
        benchmark::DoNotOptimize(rig.generator->write32(0x000, &value));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "out_file" : "no out_file");
}

void BM_FputcToTheSameFile(benchmark::State& state)
{
    std::FILE* file = std::fopen(OutputPath.c_str(), "wb");
    uint64_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::fputc(int(characterAt(index++)), file));
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_UartTransmit)->Arg(0)->Arg(1);
BENCHMARK(BM_FputcToTheSameFile);
