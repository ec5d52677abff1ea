#pragma once
// The platform's top SystemC module, for SystemC programs that build the platform
// themselves through its exported constructor. Headers stay free of SystemC: include
// <systemc> and <tlm> before this file.
#include "Framework/Base/Export.h"
#include "Framework/Engine/ZavModuleBase.h"

namespace IoT_Halvane_2400_NMS {

// The platform as a SystemC module; a SystemC program of the host's own may build it.
class HALVANE_EXPORT zav_evs_IoT_Halvane_2400 : public sc_core::sc_module, public zav::zav_evs_base
{
public:
    explicit zav_evs_IoT_Halvane_2400(sc_core::sc_module_name name);
    ~zav_evs_IoT_Halvane_2400() override;
    const char* kind() const override { return "zav_evs_IoT_Halvane_2400"; }

protected:
    void before_end_of_elaboration() override { zav::zav_evs_base::before_end_of_elaboration(); }
    void end_of_elaboration() override { zav::zav_evs_base::end_of_elaboration(); }
    void start_of_simulation() override { zav::zav_evs_base::start_of_simulation(); }
    void end_of_simulation() override { zav::zav_evs_base::end_of_simulation(); }
};

}  // namespace IoT_Halvane_2400_NMS
