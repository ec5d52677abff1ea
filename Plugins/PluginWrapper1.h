#pragma once

// Lets a plug-in whose instance offers only revision 0 of "PluginInstance0" take part in
// the registration phases as if it offered revision 1, with the phase defaults.

#include <cstring>

#include "Plugins/ZIVOPlugin.h"

namespace ZIVO {
namespace v1 {

class PluginWrapper1 : public PluginInstance
{
public:
    // `wrapped` is not owned.
    explicit PluginWrapper1(v0::PluginInstance* wrapped) : wrapped_(wrapped) {}

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        if (!name || std::strcmp(name, IFNAME()) != 0)
            return wrapped_->ObtainInterface(name, revision, actualRevision);
        if (revision > IFREVISION())
            return nullptr;
        if (actualRevision)
            *actualRevision = IFREVISION();
        return this;
    }
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulation) override
    {
        return wrapped_->RegisterSimulation(simulation);
    }
    void Release() override { wrapped_->Release(); }
    const char* GetName() const override { return wrapped_->GetName(); }

private:
    v0::PluginInstance* wrapped_;
};

}  // namespace v1
}  // namespace ZIVO
