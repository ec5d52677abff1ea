// 4-byte reads from the host cluster's bus port, the way its cores go (labeller,
// exclusive monitor, firewall, decoders), to the host system control registers and to
// DRAM behind the host's way out, each against the same slave read directly; and the
// time to build and start a host. The DRAM path keeps direct memory: after the first
// access a read is a memory copy, so its ratio stays near the direct read's.

#include <benchmark/benchmark.h>

#include <memory>

#include "Framework/Bus/Routing/PVBusDecoder.h"
#include "Generated/ClockTestSupport.h"
#include "Generated/RegisterBusMaster.h"
#include "Platform/Generated/Host/OrvexHost.h"
#include "Platform/Generated/Host/OrvexHostSystemCtrlRegs.h"
#include "Platform/Generated/Storage/RAMDevice.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

constexpr uint64_t RigDramBase = 0x80000000;
constexpr uint64_t RigDramSize = 0x100000;
constexpr uint64_t WakeupRegister = 0x1A010308;

fab::ComponentFactory* decoderFactory()
{
    return PVBusDecoder_GetFactory();
}

fab::Params ramOfSize()
{
    fab::Params params;
    fab::Params::ParamRef(params, "size") = static_cast<unsigned long long>(RigDramSize);
    return params;
}

fab::ComponentBase* instantiate(fab::ComponentFactory* (*getFactory)(), halvane_test::TestScheduler& scheduler,
                                const char* name)
{
    fab::ComponentFactory* factory = getFactory();
    fab::ComponentBase* built = factory->instantiate(name, scheduler.context(), fab::Params());
    factory->dereference();
    return built;
}

// A host with DRAM behind "ext_pvbus_m", read from the cluster's port.
struct HostRig
{
    HostRig()
        : host(Orvex_Host_GetFactory, scheduler, "bench:host"),
          outside(instantiate(decoderFactory, scheduler, "bench:outside")),
          dram(RAMDevice_GetFactory, scheduler, "bench:dram", ramOfSize())
    {
        host->findPort("ext_pvbus_m") >> outside->findPort("pvbus_s");
        pv::AddressMapControl windows;
        windows >> outside->findPort("pvbus_m_range");
        *windows.mapRange(RigDramBase, RigDramBase + RigDramSize - 1, 0, RigDramSize - 1) >> dram->findPort("pvbus");
        host.start();
        dram.start();
        cluster.reset(new register_test::BusMaster(
            host->childComponent(Component__Orvex_Host::Cluster0).findPort("pvbus_m0")));
    }
    ~HostRig()
    {
        dram.terminate();
        host.terminate();
    }

    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_Host> host;
    // A bare decoder, which takes no lifecycle calls.
    std::unique_ptr<fab::ComponentBase> outside;
    halvane_test::BuiltComponent<Component__RAMDevice> dram;
    std::unique_ptr<register_test::BusMaster> cluster;
};

void readRepeatedly(benchmark::State& state, register_test::BusMaster& master, uint64_t address)
{
    uint64_t value = 0;
    if (master.read(address, value) != pv::Tx_Result::OK) {
        state.SkipWithError("the read does not reach its slave");
        return;
    }
    for (auto _ : state) {
        master.read(address, value);
        benchmark::DoNotOptimize(value);
    }
}

void BM_ClusterReadsHostSysCtrlRegs(benchmark::State& state)
{
    HostRig rig;
    readRepeatedly(state, *rig.cluster, WakeupRegister);
}
BENCHMARK(BM_ClusterReadsHostSysCtrlRegs);

void BM_DirectReadOfHostSysCtrlRegs(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__Orvex_Host_System_CtrlRegs> registers(
        Orvex_Host_System_CtrlRegs_GetFactory, scheduler, "bench:regs");
    registers.start();
    register_test::BusMaster master(registers->findPort("pvbus_s"));
    readRepeatedly(state, master, WakeupRegister & 0xFFFF);
    registers.terminate();
}
BENCHMARK(BM_DirectReadOfHostSysCtrlRegs);

void BM_ClusterReadsDram(benchmark::State& state)
{
    HostRig rig;
    readRepeatedly(state, *rig.cluster, RigDramBase + 0x1040);
}
BENCHMARK(BM_ClusterReadsDram);

void BM_DirectReadOfDram(benchmark::State& state)
{
    halvane_test::TestScheduler scheduler;
    halvane_test::BuiltComponent<Component__RAMDevice> dram(RAMDevice_GetFactory, scheduler, "bench:dram",
                                                            ramOfSize());
    dram.start();
    register_test::BusMaster master(dram->findPort("pvbus"));
    readRepeatedly(state, master, 0x1040);
    dram.terminate();
}
BENCHMARK(BM_DirectReadOfDram);

// Construction with its 41 children, wiring and windows, then configure, init and reset.
void BM_HostStartUp(benchmark::State& state)
{
    for (auto _ : state) {
        halvane_test::TestScheduler scheduler;
        halvane_test::BuiltComponent<Component__Orvex_Host> host(Orvex_Host_GetFactory, scheduler, "bench:host");
        host.start();
        host.terminate();
    }
}
BENCHMARK(BM_HostStartUp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
