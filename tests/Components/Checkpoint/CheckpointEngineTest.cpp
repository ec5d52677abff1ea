/*
 * Checks how a simulation engine's scheduler settings go out to a checkpoint file and come back.
 * The fixture wires a scheduler, an engine and a traced component to one checkpoint object, and
 * each save or restore runs through a newly made store over the same scratch folder. Save tests
 * compare the root file byte for byte; restore tests write that file by hand first, then look at
 * the scheduler's quantum and latency, the time it was asked to set, and the messages recorded
 * from the component's trace.
 */
#include "Framework/Components/Checkpoint/CPEngineCheckpoint.h"
#include "Framework/Components/Checkpoint/CPFileStreamStore.h"
#include "Framework/Scheduling/SimulatedTimeBase.h"

#include "Components/CheckpointTestSupport.h"
#include "support/TestScheduler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using halvane_test::EventRecorder;
using halvane_test::read_file;
using halvane_test::ScratchDirectory;
using halvane_test::write_file;
using Scheduler = fab::v1_scheduler::SchedulerInterfaceForComponents;

// Hands out whatever pointer it holds and owns nothing. It starts null, so an engine has no
// scheduler until one is assigned.
struct Engine : zav::SchedulerProvider
{
    Scheduler* getSchedulerInterface() override { return scheduler; }
    Scheduler* scheduler = nullptr;
};

// A scheduler whose reported time a restore may move: it keeps what it was asked to set.
class MovableTimeScheduler : public halvane_test::TestScheduler
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t minRevision, uint32_t* actualRevision) override
    {
        // The null test must come first, since building a std::string from a null pointer is
        // undefined. For this name both revision arguments are ignored and `actualRevision` is
        // left unwritten.
        if (name && std::string(name) == fab::v1_scheduler::SimulatedTimeBase::IFNAME())
            return &timeBase;
        return TestScheduler::ObtainInterface(name, minRevision, actualRevision);
    }

    struct TimeBase : fab::v1_scheduler::SimulatedTimeBase
    {
        vadedi::CAInterface* ObtainInterface(const char*, uint32_t, uint32_t*) override { return nullptr; }
        // Only records the call; the scheduler's clock does not move. That lets a test tell a
        // restore that set time 0, {0}, from one that never set it, {}.
        void setCurrentSimulatedTime(uint64_t ticks) override { set.push_back(ticks); }
        std::vector<uint64_t> set;
    } timeBase;
};

// The engine's stream with the given "zav::Scheduler" member.
std::string engine_file(const std::string& scheduler)
{
    const std::string version = std::to_string(cp::release_version[0]) + ", " +
                                std::to_string(cp::release_version[1]) + ", " +
                                std::to_string(cp::release_version[2]);
    // `scheduler` is pasted in unescaped, so it must be JSON text itself: "[]" ends the file with
    // "zav::Scheduler" : []}.
    return R"({"component" : "zav::SimulationEngine", "version" : [)" + version +
           R"(], "preconditions" : {}, "zav::Scheduler" : )" + scheduler + "}";
}

class CheckpointEngineTest : public ::testing::Test
{
protected:
    // `simulation` and `engine` are declared before `checkpoint`, so both exist when their
    // addresses are passed. The engine still has no scheduler then; it gets one in the body,
    // before a test saves or restores.
    CheckpointEngineTest() : checkpoint(&simulation, &engine)
    {
        engine.scheduler = &scheduler;
        scheduler.setGlobalQuantum(10000);
        scheduler.setMinSyncLatency(1000000);
        events.attach(simulation.trace);
    }

    bool save() { return checkpoint.saveState(&store()); }
    bool restore() { return checkpoint.restoreState(&store()); }
    // The reference is good only until the next call, which builds a new store and then destroys
    // the one before it.
    zav::ZAVStreamInterface& store()
    {
        current_store = std::make_unique<zav::ZAVStreamInterface>(directory.path(), "SIMULATIONENGINE");
        return *current_store;
    }
    // Must use the same name as store(), or the restore tests would write a file that the store
    // does not read.
    std::string root() const { return directory.file("SIMULATIONENGINE-root"); }
    uint64_t quantum() { return scheduler.getGlobalQuantum(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)); }
    uint64_t latency() { return scheduler.getMinSyncLatency(static_cast<fab::v1_scheduler::Tag<unsigned long>*>(nullptr)); }

    MovableTimeScheduler scheduler;
    Engine engine;
    halvane_test::TracedComponent simulation;
    zav::ZAVSimulationEngineCP checkpoint;
    ScratchDirectory directory;
    EventRecorder events;
    // Declared last and so destroyed first, while the folder whose path it was given still exists.
    std::unique_ptr<zav::ZAVStreamInterface> current_store;
};

TEST_F(CheckpointEngineTest, SaveWritesTheSchedulerSettingsAndTheTime)
{
    ASSERT_TRUE(save());
    const std::string first = read_file(root());
    EXPECT_EQ(first, "{\n"
                     "    \"component\" : \"zav::SimulationEngine\",\n"
                     "    \"version\" : [1, 0, 0],\n"
                     "    \"preconditions\" : {\n"
                     "    },\n"
                     "    \"zav::Scheduler\" : [{\n"
                     "        \"current_simulated_time\" : 0,\n"
                     "        \"global_quantum\" : 10000,\n"
                     "        \"min_sync_latency\" : 1000000\n"
                     "    }]\n"
                     "}");
    // With nothing changed in between, a second save must replace the file with identical bytes,
    // not add to it.
    ASSERT_TRUE(save());
    EXPECT_EQ(read_file(root()), first);

    scheduler.runFor(500);
    ASSERT_TRUE(save());
    std::string expected = first;
    const std::string before = "\"current_simulated_time\" : 0";
    // Were the time's text not found, find would give npos and replace would throw
    // std::out_of_range, so a changed layout cannot slip through.
    expected.replace(expected.find(before), before.size(), "\"current_simulated_time\" : 500");
    EXPECT_EQ(read_file(root()), expected);
}

// A resumed run counts on from the saved time; a record without it leaves time alone.
TEST_F(CheckpointEngineTest, RestoreSetsQuantumLatencyAndTheSavedTime)
{
    struct Case
    {
        const char* scheduler;
        uint64_t quantum;
        uint64_t latency;
        // Every time the restore passes on, in order; empty when the record has no time.
        std::vector<uint64_t> timeSet;
    };
    const Case cases[] = {
        {R"([{"current_simulated_time" : 777, "global_quantum" : 20, "min_sync_latency" : 30}])", 20, 30, {777}},
        {R"([{"global_quantum" : 40, "min_sync_latency" : 50}])", 40, 50, {}},
        {R"([{"current_simulated_time" : 0, "global_quantum" : 0, "min_sync_latency" : 0}])", 0, 0, {0}},
    };
    // Moves the clock off 0, so the cases run on a scheduler that has already advanced.
    scheduler.runFor(100);
    for (const Case& c : cases) {
        write_file(root(), engine_file(c.scheduler));
        // The cases share one scheduler, so without this the 777 of the first would still be
        // listed in the second.
        scheduler.timeBase.set.clear();
        EXPECT_TRUE(restore()) << c.scheduler << ::testing::PrintToString(events.messages);
        EXPECT_EQ(quantum(), c.quantum) << c.scheduler;
        EXPECT_EQ(latency(), c.latency) << c.scheduler;
        EXPECT_EQ(scheduler.timeBase.set, c.timeSet) << c.scheduler;
    }
}

TEST_F(CheckpointEngineTest, AFailedRestoreReportsWhyAndKeepsBothSettings)
{
    struct Case
    {
        const char* title;
        std::string file;
        std::vector<std::string> messages;
    };
    // Several cases hold a valid quantum of 20 before the fault, and "two elements" has a complete
    // first element. The quantum must still read 10000 afterwards, so a restore may apply neither
    // value until the whole record has been accepted.
    const Case cases[] = {
        {"no scheduler member", R"({"component" : "zav::SimulationEngine", "version" : [1, 0, 0], "preconditions" : {}})",
         {R"(Error: JSON object has no key "zav::Scheduler")"}},
        {"latency missing", engine_file(R"([{"global_quantum" : 20}])"),
         {R"(Error: JSON object has no key "min_sync_latency")"}},
        {"latency negative", engine_file(R"([{"global_quantum" : 20, "min_sync_latency" : -5}])"),
         {"Error: Value -5 is too small for uint64"}},
        {"two elements",
         engine_file(R"([{"global_quantum" : 20, "min_sync_latency" : 30}, {"global_quantum" : 1, "min_sync_latency" : 1}])"),
         {R"(Error: end_array("zav::Scheduler") called before all elements were consumed. 1items consumed but array has 2 elements)"}},
        {"empty array", engine_file("[]"), {"Error: JSON array index out of range (index 0 but array size 0)"}},
        {"another object's stream",
         R"({"component" : "x", "version" : [1, 0, 0], "preconditions" : {}, "zav::Scheduler" : []})",
         {"component is inconsistent: Expected x, found zav::SimulationEngine",
          "Error: Checkpointing preconditions do not hold true"}},
    };
    for (const Case& c : cases) {
        write_file(root(), c.file);
        events.messages.clear();
        EXPECT_FALSE(restore()) << c.title;
        // Compares the whole list, so an extra, missing or reordered message fails too.
        EXPECT_EQ(events.messages, c.messages) << c.title;
        EXPECT_EQ(quantum(), 10000u) << c.title;
        EXPECT_EQ(latency(), 1000000u) << c.title;
    }
}

TEST_F(CheckpointEngineTest, AnEngineWithoutSchedulerCannotBeSaved)
{
    engine.scheduler = nullptr;
    EXPECT_FALSE(save());
    EXPECT_EQ(events.messages, std::vector<std::string>{"Error: The simulation engine has no scheduler"});
    // The refusal must come before anything is left in the folder, not even an empty root file.
    EXPECT_TRUE(directory.entries().empty());
}

}  // namespace
