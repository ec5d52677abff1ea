#include "Framework/Base/Process/OtherBuilds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Framework/Base/Host/LibraryBuild.h"
#include "Framework/Base/Host/LibrarySearch.h"
#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"

extern "C" HALVANE_EXPORT const uint32_t halvane_build = 1;

namespace fab {

namespace {

constexpr const char* OneBuild = "Load into one process only the model library and plug-ins of one build";
// The singleton registry's record as the builds before its versioned name published it: its
// size and layout tag first (Singleton.h), under "KV_SINGLETON_REGISTRY_<pid>".
constexpr uint64_t OlderRecordStart[] = {96, 0x0000900300000001};

// Whether `address` holds such a record here: its start copied through a pipe, which refuses
// an address that is not mapped instead of faulting. Where no pipe is to be had, an address
// published as a record's is taken for one.
bool holdsOlderRecord(const void* address)
{
    int ends[2];
    if (pipeAboveStandard(ends, O_CLOEXEC) != 0)
        return true;
    uint64_t copy[2] = {};
    constexpr auto whole = static_cast<ssize_t>(sizeof copy);
    const bool same = ::write(ends[1], address, sizeof copy) == whole && ::read(ends[0], copy, sizeof copy) == whole &&
                      std::memcmp(copy, OlderRecordStart, sizeof copy) == 0;
    ::close(ends[0]);
    ::close(ends[1]);
    return same;
}

// Whether a library of a build before the records' versions is in this process: it published
// its singleton registry, in this process's memory, under the name without a version.
bool olderBuildInProcess()
{
    std::string value;
    if (!get_env_as_string_early(("KV_SINGLETON_REGISTRY_" + std::to_string(::getpid())).c_str(), value))
        return false;
    void* address = nullptr;
    int consumed = 0;
    return std::sscanf(value.c_str(), "%p%n", &address, &consumed) == 1 &&
           static_cast<size_t>(consumed) == value.size() && address != nullptr &&
           holdsOlderRecord(address);
}

std::string ownBuild()
{
    return "build " + std::to_string(halvane_build);
}

// The file of this copy of the code.
std::string thisLibrary()
{
    Dl_info info{};
    if (::dladdr(&halvane_build, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0')
        return "this program";
    return info.dli_fname;
}

[[noreturn]] void refuse(const std::string& why)
{
    ProcessSingleton::sayErrorLine("Error: " + why + "; the program ends\n" + OneBuild + "\n");
    std::exit(1);
}

} // namespace

void refuseOtherBuildBeforeLoading(const std::string& path)
{
    const std::string file = path.find('/') == std::string::npos ? firstInLibrarySearch(path) : path;
    uint32_t build = 0;
    if (!file.empty() && exportedBuildOf(file, build) && build != halvane_build)
        refuse(file + " is a library of build " + std::to_string(build) + ", and this process's libraries are of " +
               ownBuild());
}

void refuseOtherBuildLoaded(const std::string& path, void* handle)
{
    const auto* build = static_cast<const uint32_t*>(::dlsym(handle, BuildSymbol));
    if (build != nullptr && *build != halvane_build)
        refuse(path + " is a library of build " + std::to_string(*build) + ", and this process's libraries are of " +
               ownBuild());
    if (olderBuildInProcess())
        refuse(path + " is a library of an older build, whose records have no version in their names, and this "
                      "process's libraries are of " +
               ownBuild());
}

void refuseOlderBuildAtLoad()
{
    if (olderBuildInProcess())
        ProcessSingleton::Host::endWithError(thisLibrary() + " is a library of " + ownBuild() +
                                             ", and this process holds libraries of an older build, whose records "
                                             "have no version in their names; the program ends\n" +
                                             OneBuild);
}

} // namespace fab
