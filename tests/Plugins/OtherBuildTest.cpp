// A library of another build in one process is refused with the line that says to load one
// build's libraries, status 1, and neither aborts nor hangs: the launcher given a plug-in of
// a build before versioned record names (which attaches to the process's records as that
// build did) or one that exports another build, and a host of the older records' layout
// given this build's trace plug-in; the launcher given a model library that exports another
// build. Each run is bounded by `timeout`.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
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

TEST(OtherBuilds, TheLauncherRefusesAPluginThatExportsAnotherBuildBeforeItRuns)
{
    const std::string plugin = buildPath("OTHER_BUILD_PLUGIN");
    const BuildsRun run = runBounded(buildPath("BUILDS_LAUNCHER") + " -q --list-params --plugin " + plugin);
    expectRefused(run, plugin + " is a library of build 1000, and this process's libraries are of build 1");
    EXPECT_EQ(run.output.find("ran its code"), std::string::npos) << run.output;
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
