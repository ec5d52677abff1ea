#include "Support/halvane/ModelLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace halvane {

namespace {

const char* const ModelLibraryName = "libhalvane_model.so";

// The folder of the running program, with a trailing "/"; empty when unknown.
std::string programFolder()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return "";
    const std::string program(path, std::size_t(length));
    return program.substr(0, program.rfind('/') + 1);
}

}  // namespace

std::vector<std::string> modelLibraryCandidates()
{
    std::vector<std::string> candidates;
    const std::string folder = programFolder();
    if (!folder.empty()) {
        candidates.push_back(folder + "../lib/" + ModelLibraryName);
        candidates.push_back(folder + ModelLibraryName);
    }
    candidates.push_back(ModelLibraryName);
    return candidates;
}

vadedi::VESKBroker* openModelBroker(const std::string& library, std::string& error)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = dlerror();
        return nullptr;
    }
    return brokerOfModel(handle, error);
}

vadedi::VESKBroker* brokerOfModel(void* handle, std::string& error)
{
    using CreateBroker = vadedi::VESKBroker* (*)();
    auto create = reinterpret_cast<CreateBroker>(dlsym(handle, "CreateVESKBroker"));
    if (!create) {
        error = dlerror();
        return nullptr;
    }
    error.clear();
    return create();
}

vadedi::VESKSimulation* instantiatePlatform(vadedi::VESKBroker* broker)
{
    vadedi::VESKSimulationFactory* factory = nullptr;
    uint32_t count = 0;
    if (broker->GetSimulationFactories(0, 1, &factory, &count) != vadedi::VESK_STATUS_OK || count != 1)
        return nullptr;
    vadedi::VESKParameterValue_t defaults{};
    defaults.parameterID = vadedi::VESK_PARAMETER_LIST_END;
    return factory->Instantiate(&defaults, nullptr, nullptr, nullptr);
}

}  // namespace halvane
