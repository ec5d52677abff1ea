// A configuration that the sparse storage cannot take ends the process with status 1
// once every message about it is out, both when the storage record is attached on its
// own and when a bus master component attaches it while being built. On its way out
// the process still runs its end-of-program handlers, which need the locks held while
// the file was read, and so withdraws from the process table.
//
// The storage's configuration is read once per process, at its first use: each child is
// started afresh from the test program (the "threadsafe" death-test style), so that it
// reads the file of its own case whatever the cases before it in the process read.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "Framework/Base/Process/ProcessSingleton.h"
#include "Framework/Bus/Slaves/FastRAM.h"
#include "Framework/Bus/Masters/PVBusMaster.h"
#include "Framework/Components/Core/FABParams.h"
#include "support/ExitInTime.h"

namespace {

using halvane_test::exactly;

// Set while the test process starts a death test's child, which runs the case again up to
// its own death test: the test process's id.
const char* const TestProcessVariable = "HALVANE_FASTRAM_EXIT_TEST_PROCESS";

bool inTheTestProcess()
{
    return !std::getenv(TestProcessVariable);
}

pid_t testProcess()
{
    return inTheTestProcess() ? ::getpid() : static_cast<pid_t>(std::atol(std::getenv(TestProcessVariable)));
}

// The id of a death test's child, handed to the test process through a file of the test
// process's own.
class ChildId
{
public:
    ChildId() : path_(::testing::TempDir() + "fastram_exit_" + std::to_string(testProcess()) + ".child") {}

    void announce() const
    {
        std::ofstream(path_) << ::getpid();
    }
    pid_t announced() const
    {
        pid_t pid = -1;
        EXPECT_TRUE(std::ifstream(path_) >> pid) << "the child did not announce itself";
        std::remove(path_.c_str());
        return pid;
    }

private:
    std::string path_;
};

bool listedInProcessTable(pid_t pid)
{
    ProcessSingleton::ProcessTable table;
    ProcessSingleton::GlobalTable* shared = table.connect();
    bool listed = false;
    for (uint64_t index = 0; index < shared->used; ++index)
        listed = listed || shared->entries[index].processId == static_cast<uint64_t>(pid);
    table.release(shared);
    return listed;
}

std::string pathFor(const std::string& name)
{
    return ::testing::TempDir() + "fastram_exit_" + std::to_string(testProcess()) + "_" + name + ".cfg";
}

std::string exitMessage(const std::string& path)
{
    return "Error: FastRAM: exit because of configuration failure in '" + path + "'\n";
}

void attachTheStorage()
{
    // As every user does, the configuration record comes first.
    FastRAM::BusMaster::getFastRAMConfig();
    ProcessSingleton::Pointer<FastRAM::BusMaster> storage;
    storage.reference("FastRAM", sizeof(FastRAM::BusMaster));
}

void buildABusMaster()
{
    pv::BusMasterFactory* factory = PVBusMaster_GetFactory();
    std::unique_ptr<fab::ComponentBase> master(factory->instantiate("sys.cpu0", nullptr, fab::Params()));
    factory->dereference();
}

struct Way
{
    const char* name;
    std::function<void()> attach;
};

const Way ways[] = {{"attached on its own", attachTheStorage}, {"attached by a bus master", buildABusMaster}};

// The child's run: the switch names `path` (nothing when empty), then the storage is attached.
void runChild(const ChildId& child, const std::string& path, const Way& way)
{
    child.announce();
    ::setenv("PLINTOR_USE_SINGLETON_REGISTRY", "false", 1);
    if (path.empty())
        ::unsetenv("PLINTOR_FASTRAM");
    else
        ::setenv("PLINTOR_FASTRAM", path.c_str(), 1);
    way.attach();
}

void expectEndWithMessages(const std::string& path, const Way& way, const std::string& messages)
{
    SCOPED_TRACE(way.name);
    const ChildId child;
    const bool inTheChild = !inTheTestProcess();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!inTheChild)
        ::setenv(TestProcessVariable, std::to_string(::getpid()).c_str(), 1);
    EXPECT_EXIT_IN_TIME(runChild(child, path, way), ::testing::ExitedWithCode(1), exactly(messages));
    if (inTheChild)
        return;  // on its way to its own death test
    ::unsetenv(TestProcessVariable);
    EXPECT_FALSE(listedInProcessTable(child.announced())) << "the child's end-of-program handlers did not run";
}

struct BadFile
{
    const char* name;
    const char* text;
    const char* messages;  // before the one that announces the exit
};

void PrintTo(const BadFile& file, std::ostream* out)
{
    *out << file.name;
}

class RefusedLines : public ::testing::TestWithParam<BadFile>
{
};

INSTANTIATE_TEST_SUITE_P(
    FastRAMExit, RefusedLines,
    ::testing::Values(
        BadFile{"EmptyLine", "# an empty line follows\n\nM ALL\n", "Error: FastRAM: Line 2, Unrecognised code '\n'\n"},
        BadFile{"DeprecatedCode", "A 0 4000000\n",
                "Error: FastRAM: option 'A' was deprecated, please update your configuration file.\n"},
        BadFile{"UnalignedRange", "+ 0 1000\n",
                "Error: FastRAM: Storage - range size must be aligned to slab size\n"},
        BadFile{"EveryFault", "\nA\n+ 0 1000\n+ 0 4000000\n",
                "Error: FastRAM: Line 1, Unrecognised code '\n'\n"
                "Error: FastRAM: option 'A' was deprecated, please update your configuration file.\n"
                "Error: FastRAM: Storage - range size must be aligned to slab size\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(RefusedLines, EndTheProcessOnceTheWholeFileIsRead)
{
    const std::string path = pathFor(GetParam().name);
    std::ofstream(path) << GetParam().text;
    for (const Way& way : ways)
        expectEndWithMessages(path, way, GetParam().messages + exitMessage(path));
    std::remove(path.c_str());
}

TEST(FastRAMExit, AFileThatDoesNotOpenEndsTheProcess)
{
    const std::string path = pathFor("missing");
    std::remove(path.c_str());
    for (const Way& way : ways)
        expectEndWithMessages(path, way, "Error: FastRAM: Could not open '" + path + "'\n");
}

TEST(FastRAMExit, StorageWithoutAConfigurationPathEndsTheProcess)
{
    // A bus master does not attach while the switch is off; any other user may.
    expectEndWithMessages("", ways[0], "Error: FastRAM: Configuration file name should not be empty.\n");
}

}  // namespace
