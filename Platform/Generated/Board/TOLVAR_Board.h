#pragma once

// Component__TOLVAR_Board: the prototyping board around the chip. Software reaches its
// memories and devices through "pvbus_s" and one address decoder; three memories sit
// behind bus mappers whose routing the board decides, so that only the usable part of
// each window (xnvm_size, cvm_size, the SE flash size) reaches the device and the rest
// aborts. The board's clock tree, interrupts and reset are its ports to the platform.
//
// Children are placed as their subsystems exist; the host bridge and the virtio network
// device come with theirs, each with its rows.

#include <cstdint>

#include "Framework/Bus/Routing/RemapRequest.h"
#include "Framework/Debug/ComponentVESKClasses.h"
#include "Framework/Scheduling/Signal.h"
#include "Platform/Generated/GeneratedComponentFactory.h"
#include "Platform/Generated/Protocols/ClockSignal_63.h"
#include "Platform/Generated/Protocols/KeyboardStatus_63.h"
#include "Platform/Generated/Protocols/PVBusMapperControl_63.h"
#include "Platform/Generated/Protocols/PVBus_63.h"
#include "Platform/Generated/Protocols/Signal_63.h"
#include "Platform/Generated/Protocols/StateSignal_63.h"
#include "Platform/Generated/WiringRows.h"

namespace IoT_Halvane_2400_NMS {

class Component__TOLVAR_Board : public WiredComponent<Component__TOLVAR_Board, Component__TOLVAR_Board_VESK>
{
public:
    // The output a bus mapper sends an access to that lies beyond the usable size.
    static constexpr unsigned AbortOutput = 0xFFFFFFFF;

    Component__TOLVAR_Board(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static const GeneratedDescription& describe();

    void init() override;

    unsigned abstract_port__xnvm_size_control__remap(pv::RemapRequest& request);
    unsigned abstract_port__cvm_size_control__remap(pv::RemapRequest& request);
    unsigned abstract_port__se_flash_size_control__remap(pv::RemapRequest& request);
    void abstract_port__mmc_presence_out__setValue(fab::Signal::State state);
    void abstract_port__mmc_2_presence_out__setValue(fab::Signal::State state);

    // KiB of the SE flash that software may use, as init decided.
    uint32_t effectiveSeFlashSize() const { return effective_se_flash_size; }

    ClockSignal_63 master_clock;
    ClockSignal_63 S32KCLK;
    ClockSignal_63 REFCLK;
    ClockSignal_63 C0INCLK_OUT;
    ClockSignal_63 clk50Hz;
    Signal_63 watchdog_reset_out;
    Signal_63 reset_in;
    PVBus_63 pvbus_s;
    KeyboardStatus_63 keyboard;
    Signal_63 smsc_91c111_intr;
    Signal_63 mci_intr;
    Signal_63 virtio_net_intr;
    Signal_63 mci_2_intr;

protected:
    void add_abstractports__() override;
    void wire_connectionmap__() override;

private:
    static Table<WiringRow> wiringRows();
    void fixClockRef(fab::Params& divider) const;
    void reportPresence(const char* slot, fab::Signal::State state);

    int32_t diagnostics = 0;
    int32_t ref_clk_frequency = 50000000;
    int32_t xnvm_size = 8;
    int32_t cvm_size = 32;
    int32_t se_flash_size = 64;
    uint32_t effective_se_flash_size = 64;

    PVBusMapperControl_63 xnvm_size_control;
    PVBusMapperControl_63 cvm_size_control;
    PVBusMapperControl_63 se_flash_size_control;
    StateSignal_63 mmc_presence_out;
    StateSignal_63 mmc_2_presence_out;
};
HALVANE_GENERATED_FACTORY(TOLVAR_Board)

}  // namespace IoT_Halvane_2400_NMS
