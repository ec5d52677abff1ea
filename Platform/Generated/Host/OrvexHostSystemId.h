#pragma once

// Component__Orvex_Host_System_Id: the host's read-only identity and build-configuration
// registers in one 4 KiB window. The configuration words follow the parameters on every
// read; bus writes are taken and ignored, debugger writes refused.

#include <cstdint>

#include "Framework/Debug/ComponentVESKClasses.h"
#include "Platform/Generated/RegisterWindow.h"

namespace IoT_Halvane_2400_NMS {

class Component__Orvex_Host_System_Id
    : public RegisterWindowComponent<Component__Orvex_Host_System_Id, Component__Orvex_Host_System_Id_VESK>
{
public:
    Component__Orvex_Host_System_Id(const char* name, fab::SimulationContext* context, const fab::Params& params);
    static Table<RegisterRow> registerRows();
    static const GeneratedDescription& describe();

    pv::Tx_Result abstract_port__device__read(pv::ReadTransaction tx);
    pv::Tx_Result abstract_port__device__write(pv::WriteTransaction tx);
    // BSYS_CFG[1]: one field per external system, 3 for those built with Zorval, else 2.
    uint32_t get_bsys_cfg1() const;

protected:
    void add_abstractports__() override;

private:
    void onConfigurationRead(RegisterAccess& access);
    void onReservedRead(RegisterAccess& access);

    uint32_t diagnostics = 0;
    uint8_t numHostCpu = 0;
    uint8_t numExtsys = 0;
    bool extsysZorval = false;
    uint8_t ocvmEnable = 0;
    uint8_t numExpansionMasters = 0;
    uint8_t numExpansionSlaves = 0;
    uint8_t variant = 0;
    uint8_t revision = 0;
};
HALVANE_GENERATED_FACTORY(Orvex_Host_System_Id)

using ParameterFilter_pvbusslave_of_PVBusSlave_to_Orvex_Host_System_Id = WindowSlaveFilter;

}  // namespace IoT_Halvane_2400_NMS
