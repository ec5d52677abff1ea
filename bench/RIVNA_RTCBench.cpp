// Simulated time per host second with the real-time clock on a 32768 Hz clock, started
// (counting seconds, with its match a wrap away) and not started. A clock that worked
// every cycle of its input would slow the started case by one timer expiry per cycle;
// the ratio of the two should stay near 1.

#include <benchmark/benchmark.h>

#include "Generated/ClockTestSupport.h"
#include "Platform/Generated/Peripherals/RIVNA_RTC.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

constexpr uint64_t SimulatedSecond = 1000000000000ull;  // test scheduler ticks (picoseconds)

void runRtc(benchmark::State& state, bool started)
{
    halvane_test::TestScheduler scheduler;
    halvane_test::ClockFeed clock(32768);
    fab::Params params;
    fab::Params::ParamRef(params, "RTCDR_use_current_time") = "false";
    halvane_test::BuiltComponent<Component__RIVNA_RTC> rtc(RIVNA_RTC_GetFactory, scheduler, "rtc", params);
    clock.feed(rtc->findPort("clock"));
    rtc.start();
    if (started)
        rtc->registerWrite(0x00C, 1);
    uint64_t seconds = 0;
    for (auto _ : state) {
        scheduler.runFor(SimulatedSecond);
        ++seconds;
    }
    if (started && rtc->registerRead(0x000) != uint32_t(seconds))
        state.SkipWithError("the counter did not advance once per second");
    state.counters["simulated_s_per_host_s"] =
        benchmark::Counter(static_cast<double>(seconds), benchmark::Counter::kIsRate);
}

void RtcNotStarted(benchmark::State& state)
{
    runRtc(state, false);
}
void RtcStarted(benchmark::State& state)
{
    runRtc(state, true);
}

}  // namespace

BENCHMARK(RtcNotStarted)->Unit(benchmark::kMicrosecond);
BENCHMARK(RtcStarted)->Unit(benchmark::kMicrosecond);
