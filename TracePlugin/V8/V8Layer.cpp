// The V8 layer's instance operations: its core binding, and the system register and
// field-by-field sources it binds on top of the Omnel ones.

#include "TracePlugin/V8/PerComponentV8.h"

namespace korrin {

std::unique_ptr<PerComponent> KorrinTraceV8::newCoreBinding(ZIVO::v1::ComponentTraceInterface* trace,
                                                            const std::string& label, const Output& output)
{
    return std::unique_ptr<PerComponent>(new PerComponentV8(this, trace, label, output));
}

bool KorrinTraceV8::bindComponent(PerComponent& binding)
{
    if (!KorrinTraceOmnel::bindComponent(binding))
        return false;
    auto& core = static_cast<PerComponentV8&>(binding);
    if (settings.traceCp15 && core.profile == ArchProfile::A64 && !core.bindSystemRegisterWrites())
        return false;
    if (!genericSourceList.empty())
        core.bindGenericSources(genericSourceList);
    return true;
}

}  // namespace korrin
