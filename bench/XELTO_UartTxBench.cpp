// Characters written by a bus master to UARTDR and sent at once (untimed FIFOs) to a
// serial peer that drops them, without and with an output file, against a plain fputc
// loop to the same file. Lines of 64 characters, as text output has them.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/SerialData_63.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/TestScheduler.h"

namespace {

using namespace IoT_Halvane_2400_NMS;

const std::string OutputPath = "/tmp/XELTO_UartTxBench.out";

// Takes every character, always clear to send.
struct NullPeer
{
    NullPeer()
    {
        port.dataTransmit.addBinding(fab::memberBinding(this, &NullPeer::transmit));
        port.dataReceive.addBinding(fab::memberBinding(this, &NullPeer::receive));
        port.signalsSet.addBinding(fab::memberBinding(this, &NullPeer::set));
        port.signalsGet.addBinding(fab::memberBinding(this, &NullPeer::get));
    }
    void transmit(unsigned short) {}
    unsigned short receive() { return 0x1000; }
    void set(unsigned char) {}
    unsigned char get() { return 0x02; }
    SerialData_63 port;
};

struct Rig
{
    explicit Rig(bool withFile)
    {
        fab::Params params;
        fab::Params::ParamRef(params, "uart_enable") = true;
        if (withFile)
            fab::Params::ParamRef(params, "out_file") = OutputPath;
        fab::ComponentFactory* factory = XELTO_Uart_GetFactory();
        uart.reset(static_cast<Component__XELTO_Uart*>(factory->instantiate("uart0", scheduler.context(), params)));
        factory->dereference();
        uart->findPort("serial_out").connectTo(peer.port, fab::EdgeLabelPtr());
        control >> uart->findPort("$control");
        control.configure(fab::Params());
        control.init();
        control.interconnect();
        control.reset(0);
        pv::BusMasterFactory* masterFactory = PVBusMaster_GetFactory();
        master.reset(masterFactory->instantiate("master", nullptr, fab::Params()));
        masterFactory->dereference();
        master->findPort("pvbus_m") >> uart->findPort("pvbus");
        masterControl >> master->findPort("control");
        generator.reset(masterControl.createTransactionGenerator());
    }
    ~Rig()
    {
        generator.reset();
        control.terminate();
        master.reset();
        uart.reset();
    }

    halvane_test::TestScheduler scheduler;
    NullPeer peer;
    Builtin__ControlProtocol_63 control;
    std::unique_ptr<Component__XELTO_Uart> uart;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

uint32_t characterAt(uint64_t index)
{
    return index % 64 == 63 ? '\n' : 'a' + uint32_t(index % 26);
}

void BM_UartTransmit(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    uint64_t index = 0;
    for (auto _ : state) {
        const uint32_t value = characterAt(index++);
        benchmark::DoNotOptimize(rig.generator->write32(0x000, &value));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) ? "out_file" : "no out_file");
}

void BM_FputcToTheSameFile(benchmark::State& state)
{
    std::FILE* file = std::fopen(OutputPath.c_str(), "wb");
    uint64_t index = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::fputc(int(characterAt(index++)), file));
    std::fclose(file);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_UartTransmit)->Arg(0)->Arg(1);
BENCHMARK(BM_FputcToTheSameFile);
