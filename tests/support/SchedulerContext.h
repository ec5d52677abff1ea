#pragma once

// A simulation context from which components find a given scheduler, as they do in the
// system: as the component "scheduler" of the registry behind the global interface.

#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Components/Core/SimulationContext.h"

#include <cstring>

namespace halvane_test {

class SchedulerContext : public fab::SimulationContext
{
public:
    explicit SchedulerContext(vadedi::CAInterface& scheduler) : registry_(scheduler) {}
    vadedi::CAInterface* getGlobalInterface() override { return &registry_; }

private:
    class Registry : public fab::ComponentRegistry
    {
    public:
        explicit Registry(vadedi::CAInterface& scheduler) : scheduler_(scheduler) {}
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision) override
        {
            if (!name || minRevision > 0 ||
                (std::strcmp(name, "fab.ComponentRegistry") != 0 && std::strcmp(name, "vadedi.CAInterface") != 0))
                return nullptr;
            if (actualRevision)
                *actualRevision = 0;
            return this;
        }
        vadedi::CAInterface* lookupComponent(const char* name) const override
        {
            return name && std::strcmp(name, "scheduler") == 0 ? &scheduler_ : nullptr;
        }

    private:
        vadedi::CAInterface& scheduler_;
    };
    Registry registry_;
};

}  // namespace halvane_test
