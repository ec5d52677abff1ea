/*
 * Hands the host one shared factory object, which describes the plug-in's parameters and creates
 * trace instances. Both exported entries return the same object, built on the first call. The host
 * then looks up interfaces by name and revision through the registry, reads the parameter table
 * and calls Instantiate.
 */
#include "TracePlugin/Plugin/KorrinTracePluginFactory.h"

#include <algorithm>

#include "Framework/Base/Export.h"
#include "Framework/Base/Streams/StandardStreams.h"
#include "TracePlugin/Plugin/KorrinParameters.h"
#include "TracePlugin/Plugin/KorrinTraceLayers.h"

namespace korrin {

KorrinTracePluginFactory::KorrinTracePluginFactory() : registry_("KorrinTracePluginFactory", true)
{
    registry_.RegisterInterface(IFNAME(), IFREVISION(), this);
}

vadedi::CAInterface* KorrinTracePluginFactory::ObtainInterface(const char* name, uint32_t minimumRevision,
                                                               uint32_t* actualRevision)
{
    return registry_.ObtainInterface(name, minimumRevision, actualRevision);
}

uint32_t KorrinTracePluginFactory::GetNumberOfParameters()
{
    return ParameterCount;
}

vadedi::VESKReturn_t KorrinTracePluginFactory::GetParameterInfos(vadedi::VESKParameterInfo_t* parameterInfos)
{
    // The caller's array needs room for ParameterCount entries, the number GetNumberOfParameters
    // reports.
    if (!parameterInfos)
        return vadedi::VESK_STATUS_IllegalArgument;
    std::copy(parameterTable(), parameterTable() + ParameterCount, parameterInfos);
    return vadedi::VESK_STATUS_OK;
}

vadedi::CAInterface* KorrinTracePluginFactory::Instantiate(const char* instanceName, uint32_t numberOfParameters,
                                                           vadedi::VESKParameterValue_t* parameterValues)
{
    // A null array counts as no parameters, whatever number came with it: the layers' loops then
    // do not run and their defaults hold.
    const uint32_t count = parameterValues ? numberOfParameters : 0;
    return static_cast<ZIVO::v1::PluginInstance*>(new KorrinTraceV8(instanceName, count, parameterValues));
}

}  // namespace korrin

namespace {

korrin::KorrinTracePluginFactory& factory()
{
    // This copy's writer made as the model first reaches the plug-in, before it traces.
    static const bool writerMade = (fab::makeStandardWriter(), true);
    static_cast<void>(writerMade);
    // Built after the writer, since function statics are initialised in the order control reaches
    // them, and once even with concurrent first calls.
    static korrin::KorrinTracePluginFactory instance;
    return instance;
}

}  // namespace

extern "C" {

HALVANE_EXPORT vadedi::CAInterface* GetCAInterface()
{
    return &factory();
}

HALVANE_EXPORT vadedi::CAInterface* KorrinTrace_GetCAInterface()
{
    return &factory();
}
}
