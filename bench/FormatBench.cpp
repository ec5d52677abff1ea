// One formatted component message at a time, as the message paths produce them: a
// warm printf buffer, a warm message stream (short texts straight from its buffer,
// long ones through its second store), and the one-shot formatter for comparison.
// "allocs" is the number of heap allocations per message once warm.

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"

#include <string>

#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Base/Text/PlStreamBuf.h"

namespace {

const char* const ComponentName = "IoT_Halvane_2400.host.cluster0.timer";

void BM_PrintfHelperWarmMessage(benchmark::State& state)
{
    pl::PlPrintfHelper helper;
    const std::string padding(static_cast<size_t>(state.range(0)), '.');
    unsigned i = 0;
    const auto format_message = [&] {
        helper.clear();
        benchmark::DoNotOptimize(
            helper.printf("%s: counter %u reached 0x%08x%s", ComponentName, i, i * 0x9E37u, padding.c_str()));
        ++i;
    };
    format_message();  // warm: the buffer has grown to the message's size
    AllocationCounter counter(state);
    for (auto _ : state)
        format_message();
}
BENCHMARK(BM_PrintfHelperWarmMessage)->Arg(0)->Arg(1000)->ArgName("padding");

class DiscardingStream : public fab::plostream
{
public:
    DiscardingStream() : fab::plostream(256) {}
    size_t total = 0;

protected:
    void really_sync(const char* text) override { total += text[0] != '\0'; }
};

void BM_StreamWarmMessage(benchmark::State& state)
{
    DiscardingStream stream;
    const std::string padding(static_cast<size_t>(state.range(0)), '.');
    unsigned i = 0;
    const auto write_message = [&] {
        stream << ComponentName << ": counter " << i << " reached 0x" << std::hex << i * 0x9E37u << std::dec
               << padding << std::flush;
        ++i;
    };
    write_message();  // warm: a long message has grown the second store once
    AllocationCounter counter(state);
    for (auto _ : state)
        write_message();
    benchmark::DoNotOptimize(stream.total);
}
BENCHMARK(BM_StreamWarmMessage)->Arg(0)->Arg(1000)->ArgName("padding");

void BM_FmtMessage(benchmark::State& state)
{
    AllocationCounter counter(state);
    unsigned i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pl::fmt("%s: counter %u reached 0x%08x", ComponentName, i, i * 0x9E37u));
        ++i;
    }
}
BENCHMARK(BM_FmtMessage);

}  // namespace
