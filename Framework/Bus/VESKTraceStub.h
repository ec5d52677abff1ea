#pragma once

// The minimal debug target of a component that offers only trace sources: no registers
// and no memory, just a component trace for its sources, a target name and the system's
// release version. The component registers its "vadedi.VESK2" interface as its own
// debug target (the empty sub-instance name); the stub removes that entry again when it
// is destroyed.

#include <string>

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/FABComponent.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/VESKBase.h"
#include "Framework/Debug/VESKRecords.h"

namespace pl {

class VESKTraceStub : public fab::VESKBase
{
public:
    // `targetName` is the component's class name, `instanceName` its hierarchical name;
    // the debug target is given the context's simulation engine (none without a context).
    VESKTraceStub(fab::SimulationContext* context, const std::string& targetName, const std::string& instanceName,
                  fab::Component* component)
        : fab::VESKBase(instanceName, context ? context->getSimulationEngine() : nullptr), component_(component)
    {
        vadedi::AssignString(features.targetName, targetName.c_str(), sizeof features.targetName);
        vadedi::AssignString(features.targetVersion, releaseVersion().c_str(), sizeof features.targetVersion);
    }
    ~VESKTraceStub() override
    {
        if (component_)
            component_->removeVESK("");
    }

    static std::string releaseVersion()
    {
        return std::to_string(cp::release_version[0]) + "." + std::to_string(cp::release_version[1]) + "." +
               std::to_string(cp::release_version[2]);
    }

private:
    fab::Component* component_;
};

}  // namespace pl
