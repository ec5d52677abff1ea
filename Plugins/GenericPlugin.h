#pragma once

// What the built-in plug-ins that serve processor models have in common: the static
// factory of a plug-in class, the instance base that takes the simulation's component
// registry, and the base that hands the plug-in's factory to the processor models
// through the registration point of its interface type.

#include <cstdarg>
#include <string>
#include <vector>

#include "Framework/Base/Streams/StandardMessages.h"
#include "Framework/Base/Text/PlPrintfHelper.h"
#include "Framework/Components/Core/ComponentRegistry.h"
#include "Framework/Debug/CAInterfaceRegistry.h"
#include "Framework/Debug/VESKRecords.h"
#include "Framework/Runtime/CTModelInterface.h"
#include "Plugins/FactoryPluginInterface.h"
#include "Plugins/ZIVOPlugin.h"

namespace fab {

// The one factory of the plug-in class `T`, a static object of the library: `T` gives
// `Prefix`, `getParameters(table)` and a constructor from the Instantiate arguments.
template <class T>
class GenericPluginFactory : public ZIVO::v1::PluginFactory
{
public:
    GenericPluginFactory() : interfaces(T::Prefix, false)
    {
        interfaces.RegisterInterface(IFNAME(), IFREVISION(), static_cast<ZIVO::v1::PluginFactory*>(this));
        interfaces.RegisterInterface(vadedi::CAInterface::IFNAME(), vadedi::CAInterface::IFREVISION(), this);
        T::getParameters(parameterInfos);
    }

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actualRevision) override
    {
        return interfaces.ObtainInterface(name, revision, actualRevision);
    }
    uint32_t GetNumberOfParameters() override { return static_cast<uint32_t>(parameterInfos.size()); }
    vadedi::VESKReturn_t GetParameterInfos(vadedi::VESKParameterInfo_t* infos) override
    {
        if (!infos)
            return vadedi::VESK_STATUS_IllegalArgument;
        std::copy(parameterInfos.begin(), parameterInfos.end(), infos);
        return vadedi::VESK_STATUS_OK;
    }
    // Owned by the caller, who ends it with Release; null for a missing name or values.
    vadedi::CAInterface* Instantiate(const char* name, uint32_t count, vadedi::VESKParameterValue_t* values) override
    {
        if (!name || (count && !values))
            return nullptr;
        return static_cast<ZIVO::v1::PluginInstance*>(new T(name, count, values));
    }
    // The factory is static: nothing to release.
    void Release() override {}
    const char* GetPrefix() override { return T::Prefix; }

private:
    std::vector<vadedi::VESKParameterInfo_t> parameterInfos;
    vadedi::CAInterfaceRegistry interfaces;
};

// An instance that takes the registry `Registry` from the simulation it is registered
// with, and reports as "<name>: text" on standard output and "<name>: ERROR - text" on
// standard error.
template <class Registry>
class GenericPlugin : public ZIVO::v1::PluginInstance
{
public:
    explicit GenericPlugin(std::string name) : name(std::move(name)), interfaces(this->name, false)
    {
        interfaces.RegisterInterface(IFNAME(), IFREVISION(), static_cast<ZIVO::v1::PluginInstance*>(this));
        interfaces.RegisterInterface(vadedi::CAInterface::IFNAME(), vadedi::CAInterface::IFREVISION(), this);
    }

    vadedi::CAInterface* ObtainInterface(const char* ifName, uint32_t revision, uint32_t* actualRevision) override
    {
        return interfaces.ObtainInterface(ifName, revision, actualRevision);
    }
    vadedi::VESKReturn_t RegisterSimulation(vadedi::CAInterface* simulationInterface) override
    {
        if (!simulationInterface) {
            error("NULL CAInterface simulation pointer registered");
            return vadedi::VESK_STATUS_IllegalArgument;
        }
        simulation = simulationInterface;
        componentRegistry =
            static_cast<Registry*>(simulation->ObtainInterface(Registry::IFNAME(), Registry::IFREVISION(), nullptr));
        if (!componentRegistry) {
            error("Required simulation interface is not available");
            return vadedi::VESK_STATUS_IllegalArgument;
        }
        return simulationRegistered() ? vadedi::VESK_STATUS_OK : vadedi::VESK_STATUS_GeneralError;
    }
    void Release() override { delete this; }
    const char* GetName() const override { return name.c_str(); }

    // Runs once the registry is known; false makes the registration fail.
    virtual bool simulationRegistered() = 0;

protected:
    void info(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        report(STDOUT_FILENO, ": ", format, arguments);
        va_end(arguments);
    }
    // Always false, for the registration steps to return.
    bool error(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list arguments;
        va_start(arguments, format);
        report(STDERR_FILENO, ": ERROR - ", format, arguments);
        va_end(arguments);
        return false;
    }

    vadedi::CAInterface* simulation = nullptr;
    Registry* componentRegistry = nullptr;

private:
    void report(int standard, const char* separator, const char* format, va_list arguments) const
    {
        pl::PlPrintfHelper text;
        text.printf("%s%s", name.c_str(), separator);
        text.vprintf(format, arguments);
        text.printf("\n");
        fab::writeMessage(standard, text.c_str());
    }

    std::string name;
    vadedi::CAInterfaceRegistry interfaces;
};

// A plug-in that offers processor models objects of the interface type `I`: once the
// simulation is registered, the processor model that published a registration point
// for `I` receives this instance as the factory. The class that derives from it
// implements create().
template <class I>
class FactoryPlugin : public GenericPlugin<ComponentRegistry>, public FactoryPluginInterface<I>::Factory
{
public:
    using GenericPlugin<ComponentRegistry>::GenericPlugin;

    // A plug-in without parameters keeps this empty table.
    static void getParameters(std::vector<vadedi::VESKParameterInfo_t>& /*table*/) {}

    // No registration point means no processor model takes `I`: nothing to register.
    bool simulationRegistered() override
    {
        const char* interfaceName = I::IFNAME();
        vadedi::CAInterface* component = componentRegistry->lookupComponent(interfaceName);
        if (!component)
            return true;
        auto* point = static_cast<FactoryPluginInterface<I>*>(
            component->ObtainInterface(interfaceName, FactoryPluginInterface<I>::IFREVISION(), nullptr));
        if (!point)
            return error("Simulation %s is not compatible", interfaceName);
        if (!point->registerFactory(this, BuiltRelease.major, BuiltRelease.minor, BuiltRelease.patch))
            return error("Failed to register factory through %s", interfaceName);
        return true;
    }
};

}  // namespace fab
