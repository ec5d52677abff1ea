/*
 * Moves the engine's scheduler settings and its list of run outputs to and from JSON checkpoint
 * streams. In both checkpoint classes `state()` is the entry point: it opens the stream, and
 * `operation` decides the direction, where anything but OP_RESTORE saves. The scheduler's settings
 * have separate save and restore paths, which must agree on member and field names, while the
 * outputs go both ways through one loop. The scheduler is fetched anew through the provider for
 * each pass, and its absence ends the pass with an exception.
 */
#include "Framework/Components/Checkpoint/CPEngineCheckpoint.h"

#include <cstdint>
#include <utility>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Scheduling/SchedulerInterfaceForComponents.h"
#include "Framework/Scheduling/SimulatedTimeBase.h"

namespace zav {

namespace {

using Ticks = fab::v1_scheduler::Tag<unsigned long>;
constexpr const char* scheduler_member = "zav::Scheduler";
constexpr const char* outputs_member = "zav::RunOutputs";

}  // namespace

ZAVSimulationEngineCP::ZAVSimulationEngineCP(vadedi::CAInterface* simulation, SchedulerProvider* engine_)
    : cp::BaseCheckpoint(simulation), engine(engine_)
{
}

std::string ZAVSimulationEngineCP::get_component_name()
{
    return "zav::SimulationEngine";
}

void ZAVSimulationEngineCP::state()
{
    cp::SerializationInterface* s = open_stream("root");
    if (operation == OP_RESTORE)
        restoreSchedulerState(s);
    else
        saveSchedulerState(s);
}

void ZAVSimulationEngineCP::saveSchedulerState(cp::SerializationInterface* s)
{
    // Fetched before the array is started, so a missing scheduler throws with nothing yet written
    // to the stream.
    fab::v1_scheduler::SchedulerInterfaceForComponents& timing = scheduler();
    uint64_t count = 1;
    s->start_array(scheduler_member, &count);
    s->start_object(nullptr);
    // The null pointer carries no data; its type selects the form of the getter that deals in
    // plain tick counts.
    uint64_t global_quantum = timing.getGlobalQuantum(static_cast<Ticks*>(nullptr));
    uint64_t min_sync_latency = timing.getMinSyncLatency(static_cast<Ticks*>(nullptr));
    uint64_t current_simulated_time = timing.getCurrentSimulatedTime(static_cast<Ticks*>(nullptr));
    s->field("global_quantum", global_quantum);
    s->field("min_sync_latency", min_sync_latency);
    s->field("current_simulated_time", current_simulated_time);
    s->end_object(nullptr);
    s->end_array(scheduler_member);
}

void ZAVSimulationEngineCP::restoreSchedulerState(cp::SerializationInterface* s)
{
    fab::v1_scheduler::SchedulerInterfaceForComponents& timing = scheduler();
    uint64_t count = 0;
    s->start_array(scheduler_member, &count);
    s->start_object(nullptr);
    // Holds each setting in turn, so a value must reach its setter before the next field is read
    // over it.
    uint64_t ticks = 0;
    s->field("global_quantum", ticks);
    timing.setGlobalQuantum(ticks);
    s->field("min_sync_latency", ticks);
    timing.setMinSyncLatency(ticks);
    restoreSimulatedTime(s, timing);
    s->end_object(nullptr);
    s->end_array(scheduler_member);
}

// A resumed run counts on from the saved time, on a scheduler whose time can be moved; a
// record without the time leaves it where it is.
void ZAVSimulationEngineCP::restoreSimulatedTime(cp::SerializationInterface* s,
                                                 fab::v1_scheduler::SchedulerInterfaceForComponents& timing)
{
    uint64_t saved = 0;
    if (!s->has_field("current_simulated_time"))
        return;
    s->field("current_simulated_time", saved);
    using fab::v1_scheduler::SimulatedTimeBase;
    // A scheduler that answers null here keeps its own time, and the value just read is dropped
    // without an error.
    if (auto* base = static_cast<SimulatedTimeBase*>(
            timing.ObtainInterface(SimulatedTimeBase::IFNAME(), SimulatedTimeBase::IFREVISION(), nullptr)))
        base->setCurrentSimulatedTime(saved);
}

fab::v1_scheduler::SchedulerInterfaceForComponents& ZAVSimulationEngineCP::scheduler()
{
    // A null engine and an engine without a scheduler end alike, in the exception below, so
    // callers can use the reference unchecked.
    fab::v1_scheduler::SchedulerInterfaceForComponents* timing = engine ? engine->getSchedulerInterface() : nullptr;
    if (!timing)
        throw fab::JSONValue::SerializationException("The simulation engine has no scheduler");
    return *timing;
}

ZAVRunOutputsCP::ZAVRunOutputsCP() : cp::BaseCheckpoint(nullptr) {}

ZAVRunOutputsCP::ZAVRunOutputsCP(std::vector<fab::SavedRunOutput> outputs_)
    : cp::BaseCheckpoint(nullptr), outputs(std::move(outputs_))
{
}

std::string ZAVRunOutputsCP::get_component_name()
{
    // The same name as the scheduler's checkpoint gives; the two records are told apart by their
    // streams, "root" and "outputs".
    return "zav::SimulationEngine";
}

void ZAVRunOutputsCP::state()
{
    cp::SerializationInterface* s = open_stream(StreamName);
    const bool restoring = operation == OP_RESTORE;
    // A restore starts from an empty list: `count` goes in as 0, and if the array read has 2
    // elements, the resize makes 2 default records for the loop to fill.
    std::vector<fab::SavedRunOutput> described = restoring ? std::vector<fab::SavedRunOutput>() : outputs;
    uint64_t count = described.size();
    s->start_array(outputs_member, &count);
    // On restore the count is that of the array read, which the stream's text holds.
    described.resize(count);
    for (fab::SavedRunOutput& output : described) {
        s->start_object(nullptr);
        s->field("owner", output.owner);
        s->field("file", output.file);
        s->field("length", output.written.length);
        s->field("crc", output.written.crc);
        // What the file is: a record an earlier release wrote names it only as given.
        if (!restoring || s->has_field("path")) {
            // The presence of "path" stands for all three fields; without it they keep the
            // defaults of a fresh record.
            s->field("path", output.path);
            s->field("device", output.device);
            s->field("inode", output.inode);
        }
        s->end_object(nullptr);
    }
    s->end_array(outputs_member);
    // Replaced only after the whole array was read, so an exception on the way leaves the earlier
    // list untouched.
    if (restoring)
        outputs = std::move(described);
}

}  // namespace zav
