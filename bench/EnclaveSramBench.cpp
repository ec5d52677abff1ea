// 4-byte loads and stores from a bus master in the enclave core's place, through the
// core's labeller, the enclave's decoder and the SRAM's exclusive monitor to its SRAM,
// beside the same master on a bare RAM device. "direct" counts whether the path still
// grants a direct-memory pointer for the access's kind (1) or not (0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Bus/PVBusMaster.h"
#include "Framework/Bus/TransactionGenerator.h"
#include "Framework/Components/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/EnclaveUnderTest.h"
#include "Platform/Generated/RAMDevice.h"

namespace {

constexpr uint64_t SramBase = 0x30000000;
constexpr uint64_t Offset = 0x1040;

struct Master
{
    explicit Master(fab::Port& target)
    {
        pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
        master.reset(factory->instantiate("master", nullptr, fab::Params()));
        factory->dereference();
        master->findPort("pvbus_m") >> target;
        control >> master->findPort("control");
        generator.reset(control.createTransactionGenerator());
    }
    ~Master() { generator.reset(); }

    bool direct(bool read, uint64_t address)
    {
        pv::DirectMemPtrData grant;
        ACE::Payload ace;
        ace.operation = ACE::Default;
        const pv::TransactionAttributes attributes;
        return generator->getDirectMemPtr(read, &attributes, &ace, address, &grant) && grant.pointer;
    }

    pv::TransactionMasterControl control;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

fab::Params quietTerminal()
{
    fab::Params params;
    params.set("secenc_terminal.start_telnet=false");
    params.set("secenc_terminal.quiet=true");
    return params;
}

template <bool Read>
void access(benchmark::State& state, Master& master, uint64_t address)
{
    uint32_t word = 0x5A5A5A5A;
    for (auto _ : state) {
        const bool ok = Read ? master.generator->read32(address, &word) : master.generator->write32(address, &word);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["direct"] = master.direct(Read, address) ? 1 : 0;
}

template <bool Read>
void BM_EnclaveSram(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<IoT_Halvane_2400_NMS::EnclaveUnderTest> enclave(
        IoT_Halvane_2400_NMS::EnclaveUnderTest_GetFactory, scheduler, "se", quietTerminal());
    enclave.start();
    Master master(enclave->port("cpu_labeller", "pvbus_s"));
    access<Read>(state, master, SramBase + Offset);
    enclave.terminate();
}

template <bool Read>
void BM_BareRam(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    fab::Params params;
    params.set("size=131072");
    halvane_test::BuiltComponent<IoT_Halvane_2400_NMS::Component__RAMDevice> ram(
        IoT_Halvane_2400_NMS::RAMDevice_GetFactory, scheduler, "ram", params);
    ram.start();
    Master master(ram->findPort("pvbus"));
    access<Read>(state, master, Offset);
    ram.terminate();
}

BENCHMARK_TEMPLATE(BM_EnclaveSram, true);
BENCHMARK_TEMPLATE(BM_EnclaveSram, false);
BENCHMARK_TEMPLATE(BM_BareRam, true);
BENCHMARK_TEMPLATE(BM_BareRam, false);

}  // namespace
