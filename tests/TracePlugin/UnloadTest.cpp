// The plug-in's library unloaded after its trace went to standard output: the library
// carries its own copy of the standard streams' writer, and its unload leaves the writer
// of the program that stays as it was.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Framework/Base/Streams/StandardStreams.h"
#include "TraceRig.h"
#include "support/ExitInTime.h"
#include "support/TestPaths.h"
#include "support/UnloadRounds.h"
#include "tests/Base/UnreadFifo.h"

// The leak checker's, where the tests run under it: what is allocated from now on in this
// thread is not reported (what the library's load makes and its unload leaves among it).
extern "C" void __lsan_disable() __attribute__((weak));

namespace {

using halvane_test::LibraryKept;
using korrin_test::TestCore;
using korrin_test::TraceRig;
using korrin_test::Values;

// The plug-in factory of the loaded library `library`; null where it has none.
ZIVO::v1::PluginFactory* factoryOf(void* library)
{
    using Entry = vadedi::CAInterface* (*)();
    const auto entry = library ? reinterpret_cast<Entry>(::dlsym(library, "GetCAInterface")) : nullptr;
    return entry ? static_cast<ZIVO::v1::PluginFactory*>(
                       entry()->ObtainInterface(ZIVO::v1::PluginFactory::IFNAME(), 1, nullptr))
                 : nullptr;
}

bool writeOutput(const std::string& text)
{
    return fab::writeStandard(STDOUT_FILENO, fab::StandardText::Output, text.data(), text.size(), false);
}

// The plug-in's library loaded, tracing a core's run into a file, released and unloaded,
// round after round in one process: what its copy of the code made on the way (records it
// found at first use among them) goes with it, so the leak checker finds nothing left,
// after the first round or the last.
TEST(KorrinTraceUnload, RoundsOfLoadRunAndUnloadLeaveNothing)
{
    const std::string path = halvane_test::buildPath("KORRIN_TRACE_LIBRARY");
    halvane_test::expectUnloadRoundsLeaveNothing(12, [&path] {
        TestCore core;
        TraceRig rig(core);
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ZIVO::v1::PluginFactory* factory = factoryOf(library);
        if (!factory || rig.start(Values(), true, *factory) != vadedi::VESK_STATUS_OK)
            return 3;
        core.run(100);
        if (rig.release().find(" clk IT ") == std::string::npos)
            return 4;
        ::dlclose(library);
        return ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) ? LibraryKept : 0;
    });
}

// The plug-in's library, loaded, tracing onto standard output, released and unloaded: a
// line this program's writer starts after it is still held for its end, with a message
// written meanwhile before it.
TEST(KorrinTraceUnload, TheUnloadedLibraryLeavesLinesHeld)
{
    char name[] = "/tmp/halvane-korrin-unload-XXXXXX";
    const int file = ::mkstemp(name);
    ASSERT_GE(file, 0);
    const int reader = ::open(name, O_RDONLY | O_CLOEXEC);
    ::unlink(name);
    TestCore core;
    TraceRig rig(core);
    const auto unloadThenWrite = [&] {
        if (__lsan_disable)
            __lsan_disable();
        if (::dup2(file, STDOUT_FILENO) != STDOUT_FILENO)
            std::exit(2);
        const std::string path = halvane_test::buildPath("KORRIN_TRACE_LIBRARY");
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ZIVO::v1::PluginFactory* factory = factoryOf(library);
        if (!factory || rig.start(Values().text(0, "STDOUT"), false, *factory) != vadedi::VESK_STATUS_OK)
            std::exit(3);
        core.run(1);
        rig.instance->Release();
        rig.instance = nullptr;
        ::dlclose(library);
        if (::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            std::exit(LibraryKept);
        const bool written = writeOutput("uart st") &&
                             fab::writeStandard(STDOUT_FILENO, fab::StandardText::Messages, "report\n", 7, true) &&
                             writeOutput("art\n");
        std::exit(written ? 0 : 4);
    };
    const std::string text = [&] {
        EXPECT_EXIT_IN_TIME(unloadThenWrite(),
                            [](int status) {
                                return WIFEXITED(status) &&
                                       (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == LibraryKept);
                            },
                            "");
        return drain(reader);
    }();
    ::close(file);
    ::close(reader);
    if (text.find("report") == std::string::npos && !text.empty())
        GTEST_SKIP() << "the loader keeps the plug-in's library loaded: nothing is unloaded here";
    const std::string lines = "report\nuart start\n";
    ASSERT_GE(text.size(), lines.size()) << text;
    EXPECT_EQ(text.substr(text.size() - lines.size()), lines) << text;
    EXPECT_NE(text.find(" clk IT "), std::string::npos) << text;
}

}  // namespace
