#pragma once

// A UART built through its factory on the tests' scheduler, started as a generated parent
// starts it, with a bus master on its register window and a serial peer that offers
// nothing and is always clear to send: for the UART's benchmarks.

#include <memory>

#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Core/FABParams.h"
#include "Framework/Scheduling/PortBinding.h"
#include "Framework/Scheduling/TransactionMasterControl.h"
#include "Platform/Generated/Protocols/Builtin__ControlProtocol_63.h"
#include "Platform/Generated/Protocols/SerialData_63.h"
#include "Platform/Generated/Peripherals/XELTO_Uart.h"
#include "support/TestScheduler.h"

namespace uart_bench {

struct IdlePeer
{
    IdlePeer()
    {
        port.dataTransmit.addBinding(fab::memberBinding(this, &IdlePeer::transmit));
        port.dataReceive.addBinding(fab::memberBinding(this, &IdlePeer::receive));
        port.signalsSet.addBinding(fab::memberBinding(this, &IdlePeer::set));
        port.signalsGet.addBinding(fab::memberBinding(this, &IdlePeer::get));
    }
    void transmit(unsigned short) {}
    unsigned short receive() { return 0x1000; }
    void set(unsigned char) {}
    unsigned char get() { return 0x02; }
    IoT_Halvane_2400_NMS::SerialData_63 port;
};

struct UartRig
{
    explicit UartRig(const fab::Params& params)
    {
        fab::ComponentFactory* factory = IoT_Halvane_2400_NMS::XELTO_Uart_GetFactory();
        uart.reset(static_cast<IoT_Halvane_2400_NMS::Component__XELTO_Uart*>(
            factory->instantiate("uart0", scheduler.context(), params)));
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
    ~UartRig()
    {
        generator.reset();
        control.terminate();
        master.reset();
        uart.reset();
    }

    halvane_test::TestScheduler scheduler;
    IdlePeer peer;
    IoT_Halvane_2400_NMS::Builtin__ControlProtocol_63 control;
    std::unique_ptr<IoT_Halvane_2400_NMS::Component__XELTO_Uart> uart;
    pv::TransactionMasterControl masterControl;
    std::unique_ptr<fab::ComponentBase> master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

}  // namespace uart_bench
