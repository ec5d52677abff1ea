// 4-byte reads and writes from a bus master to a 64 KiB RAM through firewall component 1:
// (a) the page inside one region, (b) the same with the monitor on, (c) the page under two
// regions, (d) protection off with the bypass interface. Routed pages are decided once
// and cached with their route, so (a) and (d) should cost what the same access costs on
// a decoder and a mapper without a firewall (BM_DecoderAndMapper of BusAccessBench);
// (b) and (c) call a transaction intermediary on every access, (c) scanning the regions.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "Components/firewall/Firewall.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Bus/Slaves/PVBusSlave.h"
#include "Framework/Bus/Slaves/PVBusSlaveControl.h"
#include "Framework/Bus/Masters/TransactionGenerator.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/TransactionMasterControl.h"

namespace {

constexpr uint64_t RAM_SIZE = 0x10000;
constexpr uint64_t ADDRESS = 0x3040;
constexpr uint32_t STREAM = 7;
constexpr uint32_t FRAME = 0x10000;  // component 1's registers

enum class FirewallSetup
{
    OneRegion,
    Monitored,
    TwoRegions,
    Bypass
};

// Every published parameter at its default but component 1's protection, monitoring and
// region size; the bypass interface on only where it is measured.
fab::Params firewallParams(FirewallSetup setup)
{
    fab::Params params;
    for (const Firewall_ns::FirewallParameter& row : Firewall_ns::firewallParameters()) {
        const vadedi::VESKParameterInfo_t info = Firewall_ns::publishedInfo(row);
        params.set(row.name, row.isList ? std::string(info.defaultString) : std::to_string(info.defaultValue));
    }
    params.set("PE_LVL", std::string("0x0,0x2"));
    params.set("ME_LVL", std::string("0x0,0x2"));
    params.set("MXRS", std::string("0x0C,0x20"));
    params.set("BYPASS_IF_ST", std::string(setup == FirewallSetup::Bypass ? "1" : "0"));
    return params;
}

struct FirewalledRam
{
    explicit FirewalledRam(FirewallSetup setup)
    {
        Firewall_ns::FirewallFactory* factory = Firewall_GetFactory();
        firewall.reset(static_cast<Firewall_ns::Firewall*>(factory->instantiate("firewall", nullptr, firewallParams(setup))));
        factory->dereference();
        pv::BusMasterFactory* masters = PVBusMaster_GetFactory();
        master.reset(masters->instantiate("master", nullptr, fab::Params()));
        masters->dereference();
        ram.reset(PVBusSlave_Create("ram", nullptr, RAM_SIZE, pv::ACCESS_64_BITS));
        master->findPort("pvbus_m") >> firewall->findPort("pvbus_s1");
        firewall->findPort("pvbus_m1") >> ram->getBusPort();
        ramControl >> ram->getSlaveControlPort();
        ramControl.setAccess(0, RAM_SIZE, pv::ACCESSTYPE_READWRITE, pv::ACCESSMODE_MEMORY);
        masterControl >> master->findPort("control");
        generator.reset(masterControl.createTransactionGenerator());
        generator->setMasterID(STREAM << 16);

        if (setup == FirewallSetup::Bypass)
            return;
        programRegion(1, 0x3000, 12, STREAM);
        // Over the same page, for another master: each access is checked against both.
        if (setup == FirewallSetup::TwoRegions)
            programRegion(2, 0x2000, 13, STREAM + 1);
        if (setup == FirewallSetup::Monitored)
            write(0x200, 1u << 31);
        write(0x100, 1u << 31);
    }
    ~FirewalledRam()
    {
        generator.reset();
        master.reset();
        ram.reset();
        firewall.reset();
    }

    void write(uint32_t offset, uint32_t value) { firewall->writeReg(FRAME + offset, true, value); }
    void programRegion(uint32_t region, uint32_t base, uint32_t sizeCode, uint32_t stream)
    {
        write(0x10C, region);
        write(0x128, sizeCode);
        write(0x120, base);
        write(0x140, stream);
        write(0x144, 0xFFF);
        write(0x114, 0x2);
        write(0x110, 1);
    }

    std::unique_ptr<Firewall_ns::Firewall> firewall;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::BusSlave> ram;
    pv::BusSlaveControl ramControl;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

template <bool Read>
void BM_Firewall(benchmark::State& state, FirewallSetup setup)
{
    FirewalledRam platform(setup);
    uint32_t word = 0;
    for (auto _ : state) {
        const bool ok = Read ? platform.generator->read32(ADDRESS, &word) : platform.generator->write32(ADDRESS, &word);
        if (!ok) {
            state.SkipWithError("the access was refused");
            break;
        }
        benchmark::DoNotOptimize(word);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ReadOneRegion(benchmark::State& state)
{
    BM_Firewall<true>(state, FirewallSetup::OneRegion);
}
void BM_WriteOneRegion(benchmark::State& state)
{
    BM_Firewall<false>(state, FirewallSetup::OneRegion);
}
void BM_ReadMonitored(benchmark::State& state)
{
    BM_Firewall<true>(state, FirewallSetup::Monitored);
}
void BM_WriteMonitored(benchmark::State& state)
{
    BM_Firewall<false>(state, FirewallSetup::Monitored);
}
void BM_ReadTwoRegions(benchmark::State& state)
{
    BM_Firewall<true>(state, FirewallSetup::TwoRegions);
}
void BM_WriteTwoRegions(benchmark::State& state)
{
    BM_Firewall<false>(state, FirewallSetup::TwoRegions);
}
void BM_ReadBypass(benchmark::State& state)
{
    BM_Firewall<true>(state, FirewallSetup::Bypass);
}
void BM_WriteBypass(benchmark::State& state)
{
    BM_Firewall<false>(state, FirewallSetup::Bypass);
}

}  // namespace

BENCHMARK(BM_ReadOneRegion);
BENCHMARK(BM_WriteOneRegion);
BENCHMARK(BM_ReadMonitored);
BENCHMARK(BM_WriteMonitored);
BENCHMARK(BM_ReadTwoRegions);
BENCHMARK(BM_WriteTwoRegions);
BENCHMARK(BM_ReadBypass);
BENCHMARK(BM_WriteBypass);
