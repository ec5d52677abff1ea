// The CPI-per-class handler's ComputeCpi per opcode, on a profile of 200 A32 classes (25
// classes on the top byte, each refined by 7 on the next four bits), against a linear
// first-match scan of the same classes, most specific first. The opcodes are random, a
// quarter of them outside every class. "allocs" is heap allocations per query.

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Plugins/CPIPerClass/CPIParser.h"
#include "Plugins/CPIPerClass/CPIPerClassPlugin.h"
#include "Plugins/CPIPerClass/Warehouse.h"

namespace {

constexpr unsigned TopClasses = 25;
constexpr unsigned Refinements = 7;

struct FlatClass
{
    uint32_t mask;
    uint32_t value;
    double cpi;
};

struct Classes
{
    std::vector<std::string> lines;
    std::vector<FlatClass> flat;  // refinements before the classes they refine
};

Classes makeClasses()
{
    Classes classes;
    auto add = [&classes](const std::string& name, uint32_t mask, uint32_t value, double cpi) {
        classes.lines.push_back("DefineClass " + name + " Mask=" + std::to_string(mask) + " Value=" +
                                std::to_string(value) + " ISet=A32");
        classes.lines.push_back("DefineCpi " + name + " ISet=A32 Cpi=" + std::to_string(cpi));
        classes.flat.push_back(FlatClass{mask, value, cpi});
    };
    for (unsigned top = 0; top < TopClasses; ++top) {
        for (unsigned fine = 0; fine < Refinements; ++fine)
            add("C" + std::to_string(top) + "_" + std::to_string(fine), 0xFFF00000u, top << 24 | fine << 20,
                2.0 + fine);
        add("C" + std::to_string(top), 0xFF000000u, top << 24, 1.5);
    }
    return classes;
}

std::vector<uint32_t> opcodes()
{
    std::mt19937 random(7);
    std::vector<uint32_t> codes(4096);
    for (uint32_t& code : codes)
        code = (random() & 0x00FFFFFFu) | (random() % 32) << 24;
    return codes;
}

void BM_ComputeCpi(benchmark::State& state)
{
    CPIPerClass::Parser parser;
    parser.LoadCPIFromStringContents(makeClasses().lines, nullptr);
    CPIPerClass::Warehouse warehouse;
    if (!warehouse.Build(parser.GetData()))
        state.SkipWithError("the classes do not build");
    const CPIPerClass::HandlerImplementation handler(warehouse.GetCorePerformanceProfile("*"));
    const std::vector<uint32_t> codes = opcodes();
    std::size_t next = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(handler.ComputeCpi(codes[next], fab::CODE_TYPE_A32));
        next = (next + 1) % codes.size();
    }
}
BENCHMARK(BM_ComputeCpi);

void BM_LinearFirstMatch(benchmark::State& state)
{
    const std::vector<FlatClass> flat = makeClasses().flat;
    const std::vector<uint32_t> codes = opcodes();
    std::size_t next = 0;
    AllocationCounter allocations(state);
    for (auto _ : state) {
        const uint32_t code = codes[next];
        double cpi = 1.0;
        for (const FlatClass& c : flat)
            if ((code & c.mask) == c.value) {
                cpi = c.cpi;
                break;
            }
        benchmark::DoNotOptimize(cpi);
        next = (next + 1) % codes.size();
    }
}
BENCHMARK(BM_LinearFirstMatch);

}  // namespace
