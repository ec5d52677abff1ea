// 4-byte loads and stores from a bus master in the enclave core's place, through the
// core's labeller, the enclave's decoder and the SRAM's exclusive monitor to its SRAM,
// and the same from the external core's place through its labeller, decoder and monitor
// to SRAM0, beside the same master on a bare RAM device; and 4-byte reads of the board's
// DRAM at 0x80000000 through the SoC container's decoder, beside the same reads on the
// board's own "pvbus_s". "direct" counts whether the path still grants a direct-memory
// pointer for the access's kind (1) or not (0).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/EnclaveUnderTest.h"
#include "Platform/Generated/ExternalSystem/OrvexExternalSystem.h"
#include "Platform/Generated/SoC/OrvexSoC.h"
#include "Platform/Generated/Storage/RAMDevice.h"
#include "Platform/Generated/Board/TOLVAR_Board.h"

namespace IoT_Halvane_2400_NMS {

// The external system with its children's ports in reach.
class ExternalSystemUnderBench : public Component__Orvex_External_System
{
public:
    using Component__Orvex_External_System::Component__Orvex_External_System;

    fab::Port& port(const std::string& instance, const std::string& name)
    {
        const Table<GeneratedChild> children = description().children;
        for (std::size_t index = 0; index < children.size(); ++index)
            if (instance == children[index].instance)
                return childPort(index, name);
        throw std::logic_error("the external system has no child " + instance);
    }
};

inline fab::ComponentFactory* ExternalSystemUnderBench_GetFactory()
{
    return new GeneratedFactory<ExternalSystemUnderBench>;
}

}  // namespace IoT_Halvane_2400_NMS

namespace {

constexpr uint64_t SramBase = 0x30000000;
constexpr uint64_t ExternalSramBase = 0x20000000;
constexpr uint64_t DramBase = 0x80000000;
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

template <bool Read>
void BM_ExternalSram(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    fab::Params params;
    params.set("extsys_terminal.start_telnet=false");
    params.set("extsys_terminal.quiet=true");
    halvane_test::BuiltComponent<IoT_Halvane_2400_NMS::ExternalSystemUnderBench> system(
        IoT_Halvane_2400_NMS::ExternalSystemUnderBench_GetFactory, scheduler, "extsys0", params);
    system.start();
    Master master(system->port("cpu_labeller", "pvbus_s"));
    access<Read>(state, master, ExternalSramBase + Offset);
    system.terminate();
}

// The board's DRAM read by a master on the board itself (0) or on the SoC container in
// front of it (1), as the host's expansion bus reaches it.
void BM_BoardDramRead(benchmark::State& state)
{
    using namespace IoT_Halvane_2400_NMS;
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__TOLVAR_Board> board(TOLVAR_Board_GetFactory, scheduler, "board");
    halvane_test::BuiltComponent<Component__Orvex_SoC> soc(Orvex_SoC_GetFactory, scheduler, "soc");
    soc->findPort("pvbus_m") >> board->findPort("pvbus_s");
    board.start();
    soc.start();
    const bool throughSoc = state.range(0) != 0;
    Master master(throughSoc ? soc->findPort("pvbus_s") : board->findPort("pvbus_s"));
    access<true>(state, master, DramBase + Offset);
    state.SetLabel(throughSoc ? "through soc" : "board pvbus_s");
    soc.terminate();
    board.terminate();
}

BENCHMARK_TEMPLATE(BM_EnclaveSram, true);
BENCHMARK_TEMPLATE(BM_EnclaveSram, false);
BENCHMARK_TEMPLATE(BM_BareRam, true);
BENCHMARK_TEMPLATE(BM_BareRam, false);
BENCHMARK_TEMPLATE(BM_ExternalSram, true);
BENCHMARK_TEMPLATE(BM_ExternalSram, false);
BENCHMARK(BM_BoardDramRead)->Arg(0)->Arg(1);

}  // namespace
