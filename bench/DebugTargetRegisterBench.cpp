// Debugger register reads and writes on a component's debug target, as a debugger's
// register view issues them: a bank of 32-bit registers over variables, a bit field of a
// register served by id, and a 256-bit register in its two slices; a write also tells a
// registered callback to refresh. "allocs" is the number of heap allocations per call.

#include <benchmark/benchmark.h>

#include "bench/AllocationCounter.h"

#include <string>
#include <vector>

#include "Framework/Debug/VESKBase.h"

namespace {

// The benchmarks hand prebuilt record lists to the debug target, whose base class finds the
// register behind each record. Bank registers carry a pointer to their variable, while CTRL, its
// field and WIDE have none and are served through the RegisterRead and RegisterWrite overrides.
// Records are filled before the loop and reused, so building them is not timed.
constexpr uint32_t BankSize = 32;
// This id and ControlId lie outside 0 to 31, which the bank registers use, so the overrides can
// tell registers apart by id.
constexpr uint32_t WideId = 100;
constexpr uint32_t ControlId = 200;

// Registers over variables, one compound register with a field, and a wide register,
// the last two served by id.
class BenchTarget : public fab::VESKBase
{
public:
    BenchTarget() : fab::VESKBase("bench", nullptr)
    {
        for (uint32_t i = 0; i < BankSize; ++i)
            add(("R" + std::to_string(i)).c_str(), i, 32, &bank[i]);
        add("CTRL", ControlId, 32, nullptr);
        AddRegisterField("MODE", ControlId, 4, vadedi::VESK_REGTYPE_HEX, "", 6, false, nullptr, 0, nullptr);
        add("WIDE", WideId, 256, nullptr);
    }

    // Any id other than WideId yields control. For WideId the caller's buffer must hold four
    // 64-bit words, since the whole register is copied and not one slice.
    int RegisterRead(unsigned id, uint64_t* value, bool) override
    {
        if (id == WideId)
            std::copy(wide, wide + 4, value);
        else
            value[0] = control;
        return 0;
    }
    // Replaces the whole register, so a write of a field or of one slice must arrive here already
    // merged with the bits it leaves unchanged.
    int RegisterWrite(unsigned id, const uint64_t* value, bool) override
    {
        if (id == WideId)
            std::copy(value, value + 4, wide);
        else
            control = value[0];
        return 0;
    }

    // Records name a register by its position in the order of adding, not by its id: R0 to R31
    // take 0 to 31, CTRL 32, MODE 33 and WIDE 34. Adding a register earlier in the constructor
    // shifts these numbers.
    static constexpr uint32_t Field = BankSize + 1;
    static constexpr uint32_t Wide = BankSize + 2;

private:
    // A null variable marks a register that is served by id through the overrides.
    void add(const char* name, uint32_t id, uint32_t bits, uint32_t* variable)
    {
        RegInfo info{};
        info.name = name;
        info.groups = "Core";
        info.regId = id;
        info.bitsWide = bits;
        info.description = "";
        info.parentRegId = -1;
        info.dwarfIndex = -1;
        AddRegister(info, {variable, {}, {}, {}, {}, {}, {}});
    }

    uint32_t bank[BankSize] = {};
    // This is 0xF << 6, so the four-bit MODE field at bit 6 starts out as 0xF.
    uint64_t control = 0x3C0;
    uint64_t wide[4] = {1, 2, 3, 4};
};

// Counts refreshes.
class RefreshCallback : public vadedi::VESKCallbackObj
{
public:
    // Apart from refresh, the overrides do nothing and return null or zero where a result is
    // needed.
    vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override { ++refreshes; }
    uint64_t refreshes = 0;
};

std::vector<vadedi::VESKReg_t> records(std::initializer_list<std::pair<uint32_t, uint16_t>> registers)
{
    std::vector<vadedi::VESKReg_t> list;
    for (const auto& reg : registers) {
        vadedi::VESKReg_t record{};
        record.regNumber = reg.first;
        // Selects a 128-bit slice: for WIDE, 0 covers wide[0] and wide[1], and 1 covers wide[2]
        // and wide[3].
        record.offset128 = reg.second;
        list.push_back(record);
    }
    return list;
}

void BM_ReadRegisterBank(benchmark::State& state)
{
    BenchTarget target;
    std::vector<vadedi::VESKReg_t> bank;
    for (uint32_t i = 0; i < BankSize; ++i)
        bank.push_back(records({{i, 0}})[0]);
    uint32_t done = 0;
    AllocationCounter counter(state);
    for (auto _ : state) {
        // The count must not exceed the number of records in the list.
        target.VESKRegRead(BankSize, bank.data(), &done, 0);
        benchmark::DoNotOptimize(bank.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * BankSize);
}
BENCHMARK(BM_ReadRegisterBank);

void BM_ReadFieldAndWideSlices(benchmark::State& state)
{
    BenchTarget target;
    std::vector<vadedi::VESKReg_t> list = records({{BenchTarget::Field, 0}, {BenchTarget::Wide, 0}, {BenchTarget::Wide, 1}});
    uint32_t done = 0;
    AllocationCounter counter(state);
    for (auto _ : state) {
        target.VESKRegRead(3, list.data(), &done, 0);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);
}
BENCHMARK(BM_ReadFieldAndWideSlices);

void BM_WriteFieldAndWideSliceWithRefresh(benchmark::State& state)
{
    BenchTarget target;
    RefreshCallback callback;
    // Zeroed so that refresh, set on the next line, is the one callback enabled.
    char enable[vadedi::VESK_CB_COUNT] = {};
    enable[vadedi::VESK_CB_Refresh] = 1;
    target.VESKXfaceAddCallback(&callback, enable);
    std::vector<vadedi::VESKReg_t> list = records({{BenchTarget::Field, 0}, {BenchTarget::Wide, 1}});
    // Writes 5 to MODE, which sits in CTRL as 5 << 6 = 0x140.
    list[0].bytes[0] = 0x5;
    // Byte 3 of the second slice is byte 16 + 3 = 19 of the 256-bit register.
    list[1].bytes[3] = 0x7;
    uint32_t done = 0;
    AllocationCounter counter(state);
    for (auto _ : state)
        target.VESKRegWrite(2, list.data(), &done, 0);
    benchmark::DoNotOptimize(callback.refreshes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_WriteFieldAndWideSliceWithRefresh);

}  // namespace
