// The UART's byte time with its FIFOs on, the software reading UARTDR after each: without
// an input file (the serial line, which has nothing), with a regular file of 64-character
// lines, and with a FIFO no writer has open (each byte time looks for input that is not
// there), against a plain fgetc loop over the same file, the stdio read the input file was
// once taken with.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "UartBenchRig.h"

namespace {

const std::string FilePath = "/tmp/XELTO_UartRxBench.in";
const std::string FifoPath = "/tmp/XELTO_UartRxBench.fifo";
// Byte times a run takes: the file holds more, so that it never ends within one.
constexpr int64_t ByteTimes = 1 << 20;

enum Input
{
    NoFile,
    RegularFile,
    FifoWithoutWriter,
};

// A file of 64-character lines, longer than a run reads.
void writeInputFile()
{
    std::FILE* file = std::fopen(FilePath.c_str(), "wb");
    for (int64_t index = 0; index < ByteTimes + 4096; ++index)
        std::fputc(index % 64 == 63 ? '\n' : 'a' + int(index % 26), file);
    std::fclose(file);
}

fab::Params paramsFor(Input input)
{
    fab::Params params;
    fab::Params::ParamRef(params, "uart_enable") = true;
    fab::Params::ParamRef(params, "untimed_fifos") = false;
    if (input == RegularFile)
        fab::Params::ParamRef(params, "in_file") = FilePath;
    if (input == FifoWithoutWriter)
        fab::Params::ParamRef(params, "in_file") = FifoPath;
    return params;
}

const char* const InputLabels[] = {"no in_file", "in_file a file", "in_file a FIFO without a writer"};

void BM_UartReceive(benchmark::State& state)
{
    const Input input = Input(state.range(0));
    writeInputFile();
    ::unlink(FifoPath.c_str());
    ::mkfifo(FifoPath.c_str(), 0600);
    uart_bench::UartRig rig(paramsFor(input));
    const uint32_t fifosOn = 0x70;
    rig.generator->write32(0x02C, &fifosOn);
    uint32_t value = 0;
    uint64_t received = 0;
    for (auto _ : state) {
        rig.uart->handleByteClockSignal();
        rig.generator->read32(0x000, &value);
        received += value != 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["received"] = double(received);
    state.SetLabel(InputLabels[input]);
    ::unlink(FifoPath.c_str());
}

void BM_FgetcFromTheSameFile(benchmark::State& state)
{
    writeInputFile();
    std::FILE* file = std::fopen(FilePath.c_str(), "rb");
    for (auto _ : state)
        benchmark::DoNotOptimize(std::fgetc(file));
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_UartReceive)->Arg(NoFile)->Arg(RegularFile)->Arg(FifoWithoutWriter)->Iterations(ByteTimes);
BENCHMARK(BM_FgetcFromTheSameFile)->Iterations(ByteTimes);
