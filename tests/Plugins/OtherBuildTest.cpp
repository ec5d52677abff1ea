// A library of another build in one process is refused with the line that says to load one
// build's libraries, status 1, and neither aborts nor hangs: the launcher given a plug-in of
// a build before versioned record names (which attaches to the process's records as that
// build did) or one whose build note says another build (as linked, and with its section
// headers gone, which the loader does without), and a host of the older records' layout
// given this build's trace plug-in; the launcher given a model library whose note says
// another build. Each run is bounded by `timeout`.

#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

const char* const OneBuildLine = "\nLoad into one process only the model library and plug-ins of one build\n";

struct BuildsRun
{
    int status = -1;  // 124 where `timeout` ended it, 128 and more where a signal did
    std::string output;
};

// The shell command with its standard error in the output, ended after 30 s (a launcher run
// under the sanitizers on a loaded machine takes seconds).
BuildsRun runBounded(const std::string& command)
{
    BuildsRun run;
    FILE* pipe = ::popen(("timeout -k 5 30 " + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        run.output.append(buffer, got);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

void expectRefused(const BuildsRun& run, const std::string& refusal)
{
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Error: " + refusal + "; the program ends" + OneBuildLine), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Assertion"), std::string::npos) << run.output;
}

TEST(OtherBuilds, TheLauncherRefusesAPluginOfAnOlderBuildAsItLoads)
{
    const std::string plugin = buildPath("OLDER_BUILD_PLUGIN");
    const std::string refusal = plugin +
                                " is a library of an older build, whose records have no version in their names, "
                                "and this process's libraries are of build 1";
    for (const std::string& way : {"--plugin " + plugin, "env KV_PLUGINS=" + plugin}) {
        SCOPED_TRACE(way);
        const bool named = way.rfind("--plugin", 0) == 0;
        const std::string launcher = buildPath("BUILDS_LAUNCHER") + " -q --list-params";
        expectRefused(runBounded(named ? launcher + " " + way : way + " " + launcher), refusal);
    }
}

// The copy of `library` at `copy`, its section headers gone from its ELF header.
bool copyWithoutSectionHeaders(const std::string& library, const std::string& copy)
{
    std::error_code failed;
    std::filesystem::copy_file(library, copy, failed);
    const int descriptor = ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
    if (failed || descriptor < 0)
        return false;
    ElfW(Ehdr) header{};
    bool changed = ::pread(descriptor, &header, sizeof header, 0) == ssize_t(sizeof header);
    header.e_shoff = 0;
    header.e_shnum = 0;
    header.e_shstrndx = 0;
    changed = changed && ::pwrite(descriptor, &header, sizeof header, 0) == ssize_t(sizeof header);
    ::close(descriptor);
    return changed;
}

TEST(OtherBuilds, TheLauncherRefusesAPluginThatExportsAnotherBuildBeforeItRuns)
{
    char folder[] = "/tmp/other-build-plugin-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string stripped = std::string(folder) + "/libstripped.so";
    ASSERT_TRUE(copyWithoutSectionHeaders(buildPath("OTHER_BUILD_PLUGIN"), stripped));
    for (const std::string& plugin : {buildPath("OTHER_BUILD_PLUGIN"), stripped}) {
        SCOPED_TRACE(plugin);
        const BuildsRun run = runBounded(buildPath("BUILDS_LAUNCHER") + " -q --list-params --plugin " + plugin);
        expectRefused(run, plugin + " is a library of build 1000, and this process's libraries are of build 1");
        EXPECT_EQ(run.output.find("ran its code"), std::string::npos) << run.output;
    }
    std::filesystem::remove_all(folder);
}

TEST(OtherBuilds, TheLauncherRefusesAModelLibraryThatExportsAnotherBuildBeforeItRuns)
{
    // The launcher takes the model library from lib/ beside its own bin/ folder.
    char layout[] = "/tmp/other-build-model-XXXXXX";
    ASSERT_NE(::mkdtemp(layout), nullptr);
    const std::string folder = layout;
    const std::string library = folder + "/bin/../lib/libhalvane_model.so";
    const BuildsRun run = runBounded("mkdir " + folder + "/bin " + folder + "/lib && cp " +
                                     buildPath("BUILDS_LAUNCHER") + " " + folder + "/bin/ && cp " +
                                     buildPath("OTHER_BUILD_PLUGIN") + " " + folder + "/lib/libhalvane_model.so && " +
                                     folder + "/bin/halvane -q --list-params");
    runBounded("rm -rf " + folder);
    expectRefused(run, library + " is a library of build 1000, and this process's libraries are of build 1");
    EXPECT_EQ(run.output.find("ran its code"), std::string::npos) << run.output;
}

TEST(OtherBuilds, AHostOfTheOlderRecordsRefusesThisBuildsPluginAsItLoads)
{
    const std::string plugin = buildPath("BUILDS_TRACE_PLUGIN");
    const BuildsRun run = runBounded(buildPath("OLDER_LAYOUT_HOST") + " " + plugin);
    expectRefused(run, plugin +
                           " is a library of build 1, and this process holds libraries of an older build, whose "
                           "records have no version in their names");
    EXPECT_EQ(run.output.find("loaded"), std::string::npos) << run.output;
}

}  // namespace
