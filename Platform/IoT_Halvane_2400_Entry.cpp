// The model library's entry: CreateVESKBroker starts the simulation thread, which builds
// the platform's top module, and hands the host the broker of the "IoT_Halvane_2400"
// simulation. The platform's global system attributes add no rule, so every parameter
// with a name is exposed.

#include <cstdio>
#include <stdexcept>
#include <string>

#include "Framework/Base/Export.h"
#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Components/Core/GlobalAttributes.h"
#include "Framework/Runtime/SCXVESKFactory.h"
#include "Framework/Runtime/zav_sim_thread.h"

namespace IoT_Halvane_2400_NMS {

class IoT_Halvane_2400_GlobalSystemAttributes : public GlobalSystemAttributes
{
public:
    void setupGlobalSystemAttributes() override {}
};

IoT_Halvane_2400_GlobalSystemAttributes theIoT_Halvane_2400_GlobalSystemAttributes;

HALVANE_EXPORT std::string getTopComponentName()
{
    return "IoT_Halvane_2400";
}

}  // namespace IoT_Halvane_2400_NMS

// A simulation thread that fails before the top module exists makes the start throw
// with the reason, so the host gets null and the reason rather than a wait; so does a
// second platform in the process, since SystemC runs once per process.
extern "C" HALVANE_EXPORT vadedi::VESKBroker* CreateVESKBroker()
{
    using namespace IoT_Halvane_2400_NMS;
    try {
        zav_evs_IoT_Halvane_2400_create_sim_thread();
        if (GlobalSystemAttributes* attributes = GlobalSystemAttributes::getGlobalSystemAttributes())
            attributes->setupGlobalSystemAttributes();
        return zav::CreateVESKBroker("IoT_Halvane_2400", zav_evs_IoT_Halvane_2400_sim_thread_resume,
                                     zav_evs_IoT_Halvane_2400_sim_thread_join);
    } catch (const std::runtime_error& failure) {
        fab::writeMessage(STDERR_FILENO, failure.what());
    } catch (...) {
        fab::writeMessage(STDERR_FILENO, "Caught unknown exception\n");
    }
    return nullptr;
}
