// A host whose static thread-local room is taken by the libraries it loaded first: the trace
// plug-in, which needs none, still loads; a library that needs some is refused with one line
// that names the cause and the ways out, and a search that found it there says that line
// only, not the places it was not. Each host is a child of its own, its room filled with
// copies of libraries of 64 and then 8 bytes of initial-exec thread-locals.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

#include "Framework/Base/Host/DynLib.h"
#include "support/TestPaths.h"

namespace {
namespace static_room_test {

namespace fs = std::filesystem;

using halvane_test::buildPath;

// More copies than any loader's room holds.
constexpr int MostCopies = 128;

// Copies of `library` loaded one after another until the loader refuses one: the number
// loaded; MostCopies where it never refused.
int fillWith(const std::string& library, const std::string& folder, const std::string& stem)
{
    for (int copy = 0; copy < MostCopies; ++copy) {
        const std::string path = folder + "/" + stem + std::to_string(copy) + ".so";
        fs::copy_file(library, path);
        if (::dlopen(path.c_str(), RTLD_NOW) == nullptr)
            return copy;
    }
    return MostCopies;
}

// In the child: its room filled, then what the plug-in's load and the loads of one more
// library of 64 bytes say, a line each.
std::string childReport(const std::string& folder)
{
    if (fillWith(buildPath("STATIC_ROOM_64"), folder, "wide") == MostCopies ||
        fillWith(buildPath("STATIC_ROOM_8"), folder, "narrow") == MostCopies)
        return "never full\n";
    std::ostringstream report;
    const char* pluginError = ::dlopen(buildPath("BUILDS_TRACE_PLUGIN").c_str(), RTLD_NOW) ? "" : ::dlerror();
    report << "plug-in: " << (*pluginError ? pluginError : "loaded") << "\n";
    const std::string another = folder + "/another.so";
    fs::copy_file(buildPath("STATIC_ROOM_64"), another);
    const bool opened = fab::DynOpen(another, false, [](const std::string&, int) {}) != nullptr;
    report << "open: " << (opened ? "loaded" : fab::DynError()) << "\n";
    std::ostringstream log;
    void* const inFolder = ::dlsym(::dlopen((folder + "/wide0.so").c_str(), RTLD_NOW), "halvane_static_room");
    const bool found = fab::DynOpenRelativeOrSearched(inFolder, "another.so", log, false) != nullptr;
    report << "search: " << (found ? "loaded\n" : log.str());
    return report.str();
}

TEST(StaticRoom, AFullHostLoadsThePluginAndIsToldWhyALibraryNeedingRoomIsNot)
{
    char pattern[] = "/tmp/halvane-static-room-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(120);  // a hang guard only
        ::close(ends[0]);
        const std::string report = childReport(folder);
        (void)!::write(ends[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, size_t(got));
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    fs::remove_all(folder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (report == "never full\n")
        GTEST_SKIP() << "the loader found room for " << MostCopies << " libraries of each size";
    EXPECT_NE(report.find("plug-in: loaded\n"), std::string::npos) << report;
    const std::string line = folder + "/another.so: cannot allocate memory in static TLS block (the libraries "
                             "loaded before it took the process's static thread-local room: load the model library "
                             "before them, or give the loader more room with "
                             "GLIBC_TUNABLES=glibc.rtld.optional_static_tls=<bytes>)\n";
    EXPECT_NE(report.find("open: " + line), std::string::npos) << report;
    EXPECT_NE(report.find("search: " + line), std::string::npos) << report;
    EXPECT_EQ(report.find("No such file"), std::string::npos) << report;
}

}  // namespace static_room_test
}  // namespace
