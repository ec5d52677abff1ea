/*
 * Turns a model name into a component factory backed by the processor-model library. The global
 * functions at the end each pass a fixed name to CreateFactory, which obtains the library handle,
 * checks the release, asks the exported C entry for a core factory and wraps that in a
 * ShimFactory. The wrapper then forwards component creation to the core factory and turns its
 * status codes into exceptions. The calls share one piece of state, the library handle.
 */
#include "Framework/Runtime/CTModelLoader.h"

#include <sstream>
#include <stdexcept>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/OtherBuilds.h"
#include "Framework/Base/Text/StringUtils.h"

namespace zav {

namespace {

// Opened once and never closed: the components it made live to the end of the process.
void* libraryHandle = nullptr;

// Needs the variable both present and read as true by string2bool; a false value leaves the check
// on.
bool versionCheckDisabled()
{
    std::string value;
    return fab::get_env_as_string("PLINTOR_DISABLE_VERSIONCHECK", value, true) && string2bool(value);
}

void checkRelease(void* library)
{
    // The cast is unchecked, so the typedef must match the library's export exactly.
    auto version = reinterpret_cast<getCTModelVersion_t>(fab::DynSym(library, fab::CTModelVersionSymbol));
    if (!version)
        throw std::runtime_error("Couldn't find CTModel version function in DLL.\n");
    uint32_t major = 0, minor = 0, patch = 0;
    version(&major, &minor, &patch);
    const bool disabled = versionCheckDisabled();
    const fab::CTModelRelease& expected = fab::BuiltRelease;
    // All three numbers must be equal: with 3.1.4 expected, 3.1.5 is refused just like 2.1.4.
    // Disabling forgives a mismatch, but a library without the version function has already
    // thrown.
    if ((major == expected.major && minor == expected.minor && patch == expected.patch) || disabled)
        return;
    std::ostringstream text;
    text << "Version mismatch between model and core. Expected: " << expected.major << "." << expected.minor << "."
         << expected.patch << " found: " << major << "." << minor << "." << patch << "\n";
    throw std::runtime_error(text.str());
}

}  // namespace

void* getDll()
{
    if (libraryHandle)
        return libraryHandle;
    std::ostringstream errors;
    // Found in one of three places, the core library is refused where it is of another build:
    // before it runs where its file says so, else as it has loaded.
    libraryHandle = fab::DynOpenRelativeOrSearched(reinterpret_cast<void*>(&getDll), fab::CTModelLibraryName, errors,
                                                   false, fab::refuseOtherBuildOf);
    if (!libraryHandle)
        throw std::runtime_error(errors.str());
    fab::refuseOtherBuildLoaded(fab::CTModelLibraryName, libraryHandle);
    return libraryHandle;
}

fab::ComponentFactory* CreateFactory(const char* name)
{
    void* library = getDll();
    if (!library)
        throw std::runtime_error("Failed to load CTModel core DLL.\n");
    // Runs for every factory, before the library is asked to make one.
    checkRelease(library);
    auto make = reinterpret_cast<makeCpuFactory_t>(fab::DynSym(library, fab::CTModelFactorySymbol));
    if (!make)
        throw std::runtime_error("Couldn't find CTModel core factory function in DLL.\n");
    fab::CTCoreFactory* coreFactory = nullptr;
    std::string error;
    if (make(name, &coreFactory, &error) != 0)
        throw std::runtime_error(error);
    if (!coreFactory)
        throw std::runtime_error("Couldn't instantiate factory from DLL.\n");
    // The hold obtained from the library passes to the wrapper, whose own count starts at 1 for
    // the caller.
    return new ShimFactory(coreFactory);
}

ShimFactory::ShimFactory(fab::CTCoreFactory* coreFactory) : coreFactory(coreFactory)
{
    for (uint32_t index = 0; index < coreFactory->getTargetCount(); ++index) {
        const fab::TargetInfo* target = coreFactory->getTargetInfo(index);
        if (!target)
            continue;
        // A target without a nested targetInfo is published under an empty name.
        publishTarget(*target, target->targetInfo ? target->targetInfo->instanceName : std::string());
    }
}

ShimFactory::~ShimFactory()
{
    // Gives back the hold taken over at construction.
    coreFactory->release();
}

void ShimFactory::dereference()
{
    // No member may be touched after the delete.
    if (--referenceCount == 0)
        delete this;
}

fab::ComponentBase* ShimFactory::instantiate(const std::string& name, fab::SimulationContext* context,
                                             const fab::Params& params)
{
    fab::ComponentBase* component = nullptr;
    std::string error;
    // A non-zero status is reported with the library's text; status 0 with a null component is
    // caught separately below.
    if (coreFactory->instantiate(&component, name, context, params, &error) != 0)
        throw std::runtime_error(error);
    if (!component)
        throw std::runtime_error("Couldn't instantiate CTModel core from DLL.\n");
    return component;
}

}  // namespace zav

fab::ComponentFactory* VANTORPellixA48x4CT_GetFactory()
{
    // This string, not the function's name, selects the model, and each call makes a separate
    // factory.
    return zav::CreateFactory("VANTOR_Pellix-A48x4");
}

fab::ComponentFactory* GIC_287_GetFactory()
{
    return zav::CreateFactory("GIC_287");
}

fab::ComponentFactory* VANTORPellixM2PlusCT_GetFactory()
{
    return zav::CreateFactory("VANTOR_Pellix-M2+");
}

fab::ComponentFactory* VANTORPellixM6CT_GetFactory()
{
    return zav::CreateFactory("VANTOR_Pellix-M6");
}
