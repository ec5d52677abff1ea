// A host that loads the model library more than once in one process: opened again after
// its broker was released and the library closed, or a copy of it under another name
// while or after the first runs. SystemC runs once per process, so every platform after
// the first is refused at once: a null broker and one line saying why. A host outside the
// build's bin/ folder, which holds the registry library, is told once that it is missing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostRun.h"
#include "support/TestPaths.h"

namespace {

using halvane_test::buildPath;

const std::string OncePerProcess = "The platform runs once per process, and this process has started it already.\n";
const std::string StillRunning = "The simulation thread has been created already.\n";

// Runs the repeated-load host on `libraries` (words of its command line), its standard
// error merged into the output. The bound only ends a host that hangs: a refusal comes at
// once, and the first platform's start is what takes time.
HostRun runRepeatedLoads(const std::string& libraries, const std::string& environment,
                         const std::string& host = buildPath("REPEATED_LOAD_HOST"))
{
    return runHostCommand("env " + environment + " timeout 300 " + host + " " + libraries);
}

// A copy of `file` in `folder` named `name`: for a library, one the loader takes for
// another library.
std::string copyInto(const Scratch& folder, const std::string& file, const std::string& name)
{
    const std::string copy = folder.path() + "/" + name;
    const std::string script = "cp " + file + " " + copy;
    EXPECT_EQ(std::system(script.c_str()), 0) << script;
    return copy;
}

std::string copyUnderAnotherName(const Scratch& folder, const std::string& library)
{
    return copyInto(folder, library, "libhalvane_model_copy.so");
}

TEST(RepeatedLoad, EveryPlatformAfterTheFirstInAProcessIsRefusedAtOnceWithOneLine)
{
    const std::string library = buildPath("HOST_MODEL_DIR") + "/model/" HOST_MODEL_NAME;
    const Scratch folder("halvane-repeated-load");
    const std::string copy = copyUnderAnotherName(folder, library);
    struct
    {
        const char* title;
        std::string libraries;
        // The line that precedes each refused broker, in the order of the refusals.
        std::vector<std::string> refusals;
        // The first platform's broker is released after every refusal (held), or before.
        bool held;
    } const cases[] = {
        {"opened again after release and close, twice", library + " " + library + " " + library,
         {OncePerProcess, OncePerProcess}, false},
        {"a copy after the first was released", library + " " + copy, {OncePerProcess}, false},
        {"a copy while the first runs", "--hold " + library + " " + copy, {OncePerProcess}, true},
        {"the same library again while it runs", "--hold " + library + " " + library, {StillRunning}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const HostRun run = runRepeatedLoads(c.libraries, "PLINTOR_SINGLETON_REGISTRY=" + buildPath("SINGLETON_REGISTRY"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("broker 1 ok\ninstantiate 1 ok\n"), std::string::npos) << run.output;
        std::size_t at = 0;
        for (std::size_t index = 0; index < c.refusals.size(); ++index) {
            const std::string refused = c.refusals[index] + "broker " + std::to_string(index + 2) + " null\n";
            at = run.output.find(refused, at);
            ASSERT_NE(at, std::string::npos) << refused << "\n" << run.output;
        }
        EXPECT_EQ(occurrences(run.output, c.refusals.front()), c.refusals.size()) << run.output;
        EXPECT_EQ(run.output.find("released 1\n") > at, c.held) << run.output;
        // Nothing of the refused platform reached the kernel.
        EXPECT_EQ(run.output.find("Error: ("), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("already registered"), std::string::npos) << run.output;
    }
}

// The platform's own library and its processor-model library each carry the code that
// looks for the registry library, and so does a copy of the platform's library: the host
// hears of the missing library once, and the copy is refused as the test platform's is.
TEST(RepeatedLoad, AHostOutsideBinIsToldOnceThatTheRegistryLibraryIsMissing)
{
    const Scratch folder("halvane-repeated-load");
    const std::string library = buildPath("PLATFORM_MODEL");
    const std::string copy = copyUnderAnotherName(folder, library);
    // The host runs from the scratch folder: the build's test folders hold the registry
    // library beside their executables, where a process looks for it first.
    const std::string host = copyInto(folder, buildPath("REPEATED_LOAD_HOST"), "repeated_load_host");
    const HostRun run = runRepeatedLoads("--hold " + library + " " + copy, "-u PLINTOR_SINGLETON_REGISTRY", host);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("instantiate 1 ok\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(OncePerProcess + "broker 2 null\n"), std::string::npos) << run.output;
    EXPECT_EQ(occurrences(run.output, "The vantor_singleton_registry dynamic library was not found.\n"), 1u)
        << run.output;
    EXPECT_EQ(occurrences(run.output, "WARNING: Continuing without the shared object registry library.\n"), 1u)
        << run.output;
}

}  // namespace
