#pragma once

// Counts the heap allocations made while a benchmark loop runs, reported as the counter
// "allocs" per iteration. Benchmarks that use it link AllocationCounter.cpp, which
// replaces the global allocation operators.

#include <benchmark/benchmark.h>

#include <cstddef>

size_t allocationCount();

class AllocationCounter
{
public:
    explicit AllocationCounter(benchmark::State& state) : state_(state), start_(allocationCount()) {}
    ~AllocationCounter()
    {
        state_.counters["allocs"] = benchmark::Counter(static_cast<double>(allocationCount() - start_),
                                                       benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    size_t start_;
};
