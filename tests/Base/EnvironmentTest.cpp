#include "Framework/Base/Process/KVEnvironmentVariables.h"
#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Base/Process/Singleton.h"

#include "tests/Base/singleton_fixtures/FixtureLibrary.h"
#include "tests/Base/singleton_fixtures/ScopedVariable.h"
#include "tests/Base/singleton_fixtures/SingletonFixture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

using halvane_test::buildPath;

const char* const variable = "HALVANE_ENVIRONMENT_TEST_VARIABLE";

TEST(Environment, GetEnvOfUnsetVariableThrowsNotPresent)
{
    ScopedVariable unset(variable, std::nullopt);
    try {
        fab::get_env(variable);
        FAIL() << "no exception";
    } catch (const fab::EnVarNotPresent& error) {
        EXPECT_STREQ(error.what(), "environment variable not present");
    }
}

TEST(Environment, ReadersAgreeOnUnsetEmptyAndSetVariables)
{
    const std::optional<std::string> values[] = {std::nullopt, std::string(), std::string("some value")};
    for (const auto& value : values) {
        SCOPED_TRACE(value ? "\"" + *value + "\"" : "unset");
        ScopedVariable scoped(variable, value);
        EXPECT_EQ(fab::is_env_present(variable), value.has_value());
        EXPECT_EQ(fab::is_env_present_noexcept(variable), value.has_value());
        if (value)
            EXPECT_EQ(fab::get_env(variable), *value);
        else
            EXPECT_THROW(fab::get_env(variable), fab::EnVarNotPresent);
        for (const bool lock : {true, false}) {
            std::string out = "left as it was";
            EXPECT_EQ(fab::get_env_as_string(variable, out, lock), value.has_value());
            EXPECT_EQ(out, value.value_or("left as it was"));
        }
        std::string early = "left as it was";
        EXPECT_EQ(fab::get_env_as_string_early(variable, early), value.has_value());
        EXPECT_EQ(early, value.value_or("left as it was"));
    }
}

TEST(Environment, SetReplacesAndUnsetRemoves)
{
    ScopedVariable restore(variable, std::nullopt);
    EXPECT_TRUE(fab::set_env_non_empty_value(variable, "first"));
    EXPECT_TRUE(fab::set_env_non_empty_value(variable, "second"));
    EXPECT_EQ(fab::get_env(variable), "second");
    EXPECT_TRUE(fab::set_env_non_empty_value(variable, ""));
    EXPECT_TRUE(fab::is_env_present(variable));
    EXPECT_EQ(fab::get_env(variable), "");
    EXPECT_TRUE(fab::unset_env(variable));
    EXPECT_FALSE(fab::is_env_present(variable));
    EXPECT_TRUE(fab::unset_env(variable));
}

TEST(Environment, NamesTheCLibraryRefusesGiveFalse)
{
    for (const char* name : {"HALVANE_A=B", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fab::set_env_non_empty_value(name, "value"));
        EXPECT_FALSE(fab::unset_env(name));
    }
    EXPECT_EQ(getenv("HALVANE_A"), nullptr);
}

TEST(Environment, EveryLibraryLocksTheSameMutex)
{
    const char* const key = typeid(EnvMutex).name();
    ASSERT_STREQ(key, "8EnvMutex");
    auto* record = fab::Registry::get();
    const int64_t referencesBefore = record->entries.at(key).count;

    FixtureLibrary library = FixtureLibrary::freshCopy(buildPath("SINGLETON_FIXTURE_A"));
    ASSERT_EQ(library.entry<FixtureRegistryRecordFn>("fixtureRegistryRecord")(), record);
    auto* mutex = static_cast<EnvMutex*>(fab::details::SingletonRegistry::find(key, false));
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(library.entry<FixtureFindFn>("fixtureFind")(key, false), mutex);
    EXPECT_EQ(record->entries.at(key).count, referencesBefore + 1);

    // While this executable holds the mutex, the library's write has to wait.
    ScopedVariable restore(variable, std::nullopt);
    const auto setInLibrary = library.entry<FixtureSetEnvFn>("fixtureSetEnv");
    std::atomic<bool> written{false};
    mutex->lock();
    std::thread writer([&] {
        setInLibrary(variable, "from the library");
        written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written);
    mutex->unlock();
    writer.join();
    EXPECT_EQ(fab::get_env(variable), "from the library");
}

// The reads that may come before the mutex exists wait for it once the library has found
// it: a thread making its first process-wide handle beside a writer is one.
TEST(Environment, EarlyReadsWaitForTheMutexOnceItIsFound)
{
    auto* mutex = static_cast<EnvMutex*>(fab::details::SingletonRegistry::find(typeid(EnvMutex).name(), false));
    ASSERT_NE(mutex, nullptr);
    ScopedVariable sharedMemory("PLINTOR_USE_SINGLETON_REGISTRY", std::string("false"));
    const struct
    {
        const char* reader;
        std::function<void()> read;
    } cases[] = {
        {"early read",
         [] {
             std::string out;
             fab::get_env_as_string_early(variable, out);
         }},
        {"process-wide handle", [] { ProcessSingleton::Pointer<FixturePayload> handle; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.reader);
        std::atomic<bool> done{false};
        mutex->lock();
        std::thread reader([&] {
            each.read();
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(done);
        mutex->unlock();
        reader.join();
        EXPECT_TRUE(done);
    }
}

TEST(Environment, ProcessHelpersStandInForTheCLibrary)
{
    EXPECT_EQ(fab::getpid(), ::getpid());
    const auto start = std::chrono::steady_clock::now();
    fab::usleep(2000);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(2000));
}

// A pseudo-terminal; its terminal side is -1 when none could be opened.
struct PseudoTerminal
{
    PseudoTerminal() : controller(posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (controller >= 0 && grantpt(controller) == 0 && unlockpt(controller) == 0)
            terminal = open(ptsname(controller), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal()
    {
        close(terminal);
        close(controller);
    }
    int controller;
    int terminal = -1;
};

TEST(Environment, IsattyOfFilesAndStreams)
{
    const PseudoTerminal pseudoTerminal;
    const int terminal = pseudoTerminal.terminal;
    ASSERT_GE(terminal, 0) << "no pseudo-terminal";
    FILE* onTerminal = fdopen(dup(terminal), "w");
    FILE* onFile = std::tmpfile();
    EXPECT_TRUE(fab::isatty(onTerminal));
    EXPECT_FALSE(fab::isatty(onFile));
    std::fclose(onTerminal);
    std::fclose(onFile);

    struct
    {
        int descriptor;
        std::ostream& stream;
    } const standardStreams[] = {{STDOUT_FILENO, std::cout}, {STDERR_FILENO, std::cerr}};
    for (const auto& standard : standardStreams) {
        SCOPED_TRACE(standard.descriptor);
        const bool wasTerminal = ::isatty(standard.descriptor) == 1;
        EXPECT_EQ(fab::isatty(standard.stream), wasTerminal);
        const int saved = dup(standard.descriptor);
        dup2(terminal, standard.descriptor);
        std::ostringstream text;
        std::ofstream file(::testing::TempDir() + "isatty_probe");
        const bool streamSeesTerminal = fab::isatty(standard.stream);
        const bool othersSeeTerminal = fab::isatty(text) || fab::isatty(file);
        dup2(saved, standard.descriptor);
        close(saved);
        EXPECT_TRUE(streamSeesTerminal);
        EXPECT_FALSE(othersSeeTerminal);
    }
}

} // namespace
