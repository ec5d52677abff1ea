#include "Framework/Base/Process/OtherBuilds.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Framework/Base/Host/DynLib.h"
#include "Framework/Base/Host/LibraryBuild.h"
#include "Framework/Base/Host/OwnDescriptors.h"
#include "Framework/Base/Process/ErrorLines.h"
#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingletonHost.h"

// This build: raised with any record that the libraries of one process share (a version in
// a record's name, a layout, a rule).
#define HALVANE_THIS_BUILD 1
HALVANE_BUILD_NOTE(HALVANE_THIS_BUILD);

namespace fab {

namespace {

constexpr uint32_t ThisBuild = HALVANE_THIS_BUILD;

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
    return "build " + std::to_string(ThisBuild);
}

// The file of this copy of the code. A library loaded through a descriptor (DynLib.h) is
// known to the loader by the descriptor's name, which names the file while it is loaded.
std::string thisLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&thisLibrary), &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0')
        return "this program";
    return DynFileName(info.dli_fname);
}

std::string otherBuildRefusal(const std::string& path, uint32_t build)
{
    return path + " is a library of build " + std::to_string(build) + ", and this process's libraries are of " +
           ownBuild();
}

[[noreturn]] void refuse(const std::string& why)
{
    ProcessSingleton::sayErrorLine("Error: " + why + "; the program ends\n" + OneBuild + "\n");
    std::exit(1);
}

} // namespace

void refuseOtherBuildOf(const std::string& file, int descriptor)
{
    uint32_t build = 0;
    if (buildNoteOfFile(descriptor, build) && build != ThisBuild)
        refuse(otherBuildRefusal(file, build));
}

void* openLibraryOfThisBuild(const std::string& path, bool baseNamespace)
{
    void* const handle = DynOpen(path, baseNamespace, refuseOtherBuildOf);
    if (handle != nullptr)
        refuseOtherBuildLoaded(path, handle);
    return handle;
}

void refuseOtherBuildLoaded(const std::string& path, void* handle)
{
    uint32_t build = 0;
    if (buildNoteOfLoaded(handle, build) && build != ThisBuild)
        refuse(otherBuildRefusal(path, build));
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
