#pragma once

// Processor models from the processor-model library: the library is opened once per
// process (next to the model library, next to the executable, then by the loader's own
// search), its release checked against this build's, and each model's factory wrapped
// in a ShimFactory, so that containers build processor models like any component.
// Every failure is a std::runtime_error thrown to the caller.

#include <cstdint>
#include <string>

#include "Framework/Components/Core/FABComponentFactory.h"
#include "Framework/Runtime/CTModelInterface.h"

namespace zav {

class ShimFactory : public fab::BasicComponentFactory
{
public:
    // Takes over the caller's hold on `coreFactory` and publishes its targets under
    // their instance names.
    explicit ShimFactory(fab::CTCoreFactory* coreFactory);
    // Releases the core factory once.
    ~ShimFactory() override;
    ShimFactory(const ShimFactory&) = delete;
    ShimFactory& operator=(const ShimFactory&) = delete;

    // The last hold destroys the factory.
    void dereference() override;
    fab::ComponentBase* instantiate(const std::string& name, fab::SimulationContext* context,
                                    const fab::Params& params) override;

private:
    int32_t referenceCount = 1;
    fab::CTCoreFactory* coreFactory;
};

// The library handle, opened on the first call; a failed open throws with the loader's
// texts and is tried again by the next call.
void* getDll();
// A new factory (one hold, the caller's) of the named model.
fab::ComponentFactory* CreateFactory(const char* name);

}  // namespace zav

fab::ComponentFactory* VANTORPellixA48x4CT_GetFactory();
fab::ComponentFactory* GIC_287_GetFactory();
fab::ComponentFactory* VANTORPellixM2PlusCT_GetFactory();
fab::ComponentFactory* VANTORPellixM6CT_GetFactory();
