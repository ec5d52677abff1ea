#pragma once

// The checkpoint object of the simulation engine: its one JSON stream "root" holds the
// scheduler's timing settings, in counts of the simulated time resolution:
//
//   "zav::Scheduler" : [{"current_simulated_time" : ..., "global_quantum" : ...,
//                        "min_sync_latency" : ...}]
//
// A restore sets the global quantum and the minimum synchronisation latency, then the
// simulated time, where the scheduler lets it be moved.

#include <string>
#include <vector>

#include "Framework/Base/Files/RunOutputs.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"

namespace fab {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace fab

namespace zav {

// What the engine checkpoint needs of the simulation engine, which implements it: the
// scheduler whose settings it saves and restores, asked for at every operation.
class SchedulerProvider
{
public:
    // Null while the engine has no scheduler.
    virtual fab::v1_scheduler::SchedulerInterfaceForComponents* getSchedulerInterface() = 0;

protected:
    ~SchedulerProvider() = default;
};

class ZAVSimulationEngineCP : public cp::BaseCheckpoint
{
public:
    // `simulation` is the engine's simulation interface, which answers the interface
    // queries made on this object; neither pointer is owned.
    ZAVSimulationEngineCP(vadedi::CAInterface* simulation, SchedulerProvider* engine);

    std::string get_component_name() override;
    void state() override;

    void saveSchedulerState(cp::SerializationInterface* s);
    void restoreSchedulerState(cp::SerializationInterface* s);

private:
    fab::v1_scheduler::SchedulerInterfaceForComponents& scheduler();
    void restoreSimulatedTime(cp::SerializationInterface* s, fab::v1_scheduler::SchedulerInterfaceForComponents& timing);

    SchedulerProvider* engine;
};

// The engine's record of the run's file outputs in a save of the whole platform, its JSON
// stream "outputs": for each regular file an output writes, how far the save found it
// written once it was flushed, and what file it is, in the order of the outputs:
//
//   "zav::RunOutputs" : [{"owner" : ..., "file" : ..., "length" : ..., "crc" : ...,
//                         "path" : ..., "device" : ..., "inode" : ...}, ...]
//
// A restore takes the whole list or nothing.
class ZAVRunOutputsCP : public cp::BaseCheckpoint
{
public:
    static constexpr const char* StreamName = "outputs";

    ZAVRunOutputsCP();
    explicit ZAVRunOutputsCP(std::vector<fab::SavedRunOutput> outputs);

    std::string get_component_name() override;
    void state() override;
    bool restores_all_or_nothing() const override { return true; }

    // To be saved, or as restored.
    std::vector<fab::SavedRunOutput> outputs;
};

}  // namespace zav
