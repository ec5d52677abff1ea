// The launcher finds the model library as its usage text says: in lib/ beside its own
// bin/ folder, then beside itself, then through the dynamic loader's own search; without
// one it says which library it could not start. Without the registry library beside it,
// it still gives the model library its descriptors, and a FIFO where the loader would look
// for that library is refused, never opened.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

const std::string TestLauncherTree = buildPath("LAUNCHER").substr(0, buildPath("LAUNCHER").rfind("/bin/"));

// A copy of the launcher at `launcher` within `folder`, and the test platform's model and
// processor-model libraries linked into `libraries` (nothing when empty).
void layOut(const Scratch& folder, const std::string& launcher, const std::string& libraries)
{
    std::string script = "cd " + folder.path() + " && mkdir -p $(dirname " + launcher + ") && cp " +
                         buildPath("LAUNCHER") + " " +
                         launcher;
    if (!libraries.empty())
        script += " && mkdir -p " + libraries + " && ln -s " + TestLauncherTree + "/lib/libhalvane_model.so " +
                  TestLauncherTree + "/lib/libvantorctmodel.so " + libraries;
    ASSERT_EQ(std::system(script.c_str()), 0) << script;
}

HostRun listInstances(const Scratch& folder, const std::string& launcher, const std::string& environment = "")
{
    return runHostCommand("cd " + folder.path() + " && env " + environment + " timeout 60 " + launcher +
                          " --list-instances");
}

TEST(LauncherLoading, FindsTheModelLibraryInLibBesideItsFolderBesideItselfOrThroughTheLoader)
{
    struct Arrangement
    {
        const char* launcher;
        const char* libraries;
        const char* environment;
    };
    const Arrangement arrangements[] = {
        {"bin/halvane", "lib", ""},
        {"./halvane", ".", ""},
        {"bin/halvane", "elsewhere", "LD_LIBRARY_PATH=elsewhere"},
    };
    for (const Arrangement& arrangement : arrangements) {
        const Scratch folder("halvane-loading");
        layOut(folder, arrangement.launcher, arrangement.libraries);
        const HostRun run = listInstances(folder, arrangement.launcher, arrangement.environment);
        EXPECT_EQ(run.exitCode, 0) << arrangement.libraries << "\n" << run.output;
        EXPECT_NE(run.output.find(": IoT_Halvane_2400.cpu1 "), std::string::npos) << arrangement.libraries << "\n"
                                                                                   << run.output;
    }
}

TEST(LauncherLoading, WithoutAModelLibraryItSaysWhichItCouldNotStartAndEndsWithStatus1)
{
    const Scratch folder("halvane-loading");
    layOut(folder, "bin/halvane", "");
    const HostRun run = listInstances(folder, "bin/halvane");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("halvane: the model library libhalvane_model.so cannot be started\n"), std::string::npos)
        << run.output;
}

// Without the registry library the launcher and the model library share the process's
// own: a descriptor the launcher was started with is still written through its name, and
// only the model library says the library is missing.
TEST(LauncherLoading, WithoutTheRegistryLibraryTheLauncherStillGivesItsDescriptors)
{
    const Scratch folder("halvane-loading");
    layOut(folder, "bin/halvane", "lib");
    const HostRun run =
        runHostCommand("cd " + folder.path() + " && timeout 60 bin/halvane -q --list-params -o /dev/fd/3 3> listed.txt");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(contentsOf(folder.path() + "/listed.txt").rfind("# Parameters:\n", 0), 0u) << run.output;
    EXPECT_EQ(occurrences(run.output, "The vantor_singleton_registry dynamic library was not found.\n"), 1u)
        << run.output;
}

// A FIFO that the loader would open first for the registry library, asked for by a name
// without a '/': the launcher says where it is and goes on without the library.
TEST(LauncherLoading, AFifoWhereTheLoaderLooksForTheRegistryLibraryIsRefusedAtOnce)
{
    const struct
    {
        const char* name;
        const char* fifo;  // within the folder the launcher starts in
        const char* environment;
        const char* refused;
    } cases[] = {
        {"a name in a folder of LD_LIBRARY_PATH", "fifos/libname.so",
         "PLINTOR_SINGLETON_REGISTRY=libname.so LD_LIBRARY_PATH=nothing:fifos", "fifos/libname.so"},
        {"a name in the current folder, an empty entry of LD_LIBRARY_PATH", "libname.so",
         "PLINTOR_SINGLETON_REGISTRY=libname.so LD_LIBRARY_PATH=nothing:", "./libname.so"},
        {"the library's own name in a folder of LD_LIBRARY_PATH", "fifos/vantor_singleton_registry.so",
         "LD_LIBRARY_PATH=fifos", "fifos/vantor_singleton_registry.so"},
    };
    for (const auto& scenario : cases) {
        SCOPED_TRACE(scenario.name);
        const Scratch folder("halvane-loading");
        layOut(folder, "bin/halvane", "lib");
        ASSERT_EQ(std::system(("mkdir -p " + folder.path() + "/fifos").c_str()), 0);
        ASSERT_EQ(::mkfifo((folder.path() + "/" + scenario.fifo).c_str(), 0600), 0);
        const HostRun run = listInstances(folder, "bin/halvane", scenario.environment);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(std::string(scenario.refused) + ": not a regular file\n"), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("The vantor_singleton_registry dynamic library was not found.\n"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(": IoT_Halvane_2400.cpu1 "), std::string::npos) << run.output;
    }
}

}  // namespace
