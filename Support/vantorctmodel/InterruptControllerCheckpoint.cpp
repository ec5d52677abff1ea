// The interrupt controller's debug target and checkpoint record: the distributor's enable,
// per shared interrupt its enable, pending, active and input levels and its targets, and
// per CPU interface its enable, its private interrupts' bits and the level it drives on
// "irqcpu". The restore itself drives nothing; afterwards every "irqcpu" is driven at the
// level the restored state asks for, which the cores' records saw too.

#include "Support/vantorctmodel/InterruptController.h"

#include <string>
#include <vector>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Core/SimulationContext.h"
#include "Framework/Debug/VESKBase.h"
#include "Support/vantorctmodel/ModelCheckpoint.h"

namespace vantorct {

namespace {

using SerializationException = fab::JSONValue::SerializationException;
constexpr const char* ModelName = "GIC_287";

}  // namespace

// Staging copy of the controller's state. A restore fills it completely before apply touches the
// live members, so an exception halfway leaves the controller as it was. Levels of "irqcpu" are
// held as bools, to share the flag serialization.
struct InterruptController::Record
{
    bool distributorEnabled = false;
    std::vector<bool> enabled, pending, active, level;
    std::vector<uint8_t> targets;
    std::vector<bool> interfaceEnabled;
    std::vector<Banked> banked;
    std::vector<bool> driven;
};

// Defined here because the header only forward-declares the types held by `target` and
// `checkpoint`, and destroying a unique_ptr needs the complete type.
InterruptController::~InterruptController() = default;

void InterruptController::publishCheckpoint(fab::SimulationContext* context)
{
    target = std::make_unique<fab::VESKBase>(getHierarchicalName(), context ? context->getSimulationEngine() : nullptr);
    // The second callback has to force the update: apply has already set `driven` to the recorded
    // levels, so a normal update would find nothing changed and leave the ports silent.
    checkpoint = registerModelCheckpoint(
        *target, ModelName, [this](cp::SerializationInterface* s) { serializeState(s); },
        [this] { updateOutputs(true); });
    addVESK("", target.get());
    getControlPort().populateVESKMap.addBinding(fab::memberBinding(this, &InterruptController::collectDebugTargets));
}

void InterruptController::serializeState(cp::SerializationInterface* s)
{
    // One function serves both directions, so the names and the order of the calls below define
    // the record's layout. When restoring, the record starts empty and is filled by the same
    // calls.
    const bool saving = s->serializing();
    Record record;
    if (saving) {
        // The trailing empty initializer is `driven`, which needs converting from signal states
        // and is filled by the loop.
        record = Record{distributorEnabled, enabled, pending, active, level, targets, interfaceEnabled, banked, {}};
        for (fab::Signal::State state : driven)
            record.driven.push_back(state == fab::Signal::Set);
    }
    s->field("distributor_enabled", record.distributorEnabled);

    s->start_object("interrupts");
    serializeFlags(s, "enabled", record.enabled, enabled.size());
    serializeFlags(s, "pending", record.pending, pending.size());
    serializeFlags(s, "active", record.active, active.size());
    serializeFlags(s, "level", record.level, level.size());
    uint64_t count = targets.size();
    s->start_array("targets", &count);
    // Checked before the elements are visited, because the ids are positional: a record with 256
    // targets cannot be applied to a controller with 128.
    if (count != targets.size())
        throw SerializationException("interrupts.targets: " + std::to_string(count) + " entries, this controller has " +
                                     std::to_string(targets.size()));
    record.targets.resize(targets.size());
    for (uint8_t& value : record.targets)
        s->field(nullptr, value);
    s->end_array("targets");
    s->end_object("interrupts");

    s->start_object("interfaces");
    serializeFlags(s, "enabled", record.interfaceEnabled, interfaceEnabled.size());
    count = banked.size();
    s->start_array("private", &count);
    if (count != banked.size())
        throw SerializationException("interfaces.private: " + std::to_string(count) + " entries, this controller has " +
                                     std::to_string(banked.size()));
    // Gives the loop its elements to fill on a restore; on a save the size already matches.
    record.banked.resize(banked.size());
    for (Banked& bits : record.banked) {
        s->start_object(nullptr);
        s->field("enabled", bits.enabled);
        s->field("pending", bits.pending);
        s->field("active", bits.active);
        s->field("level", bits.level);
        s->end_object(nullptr);
    }
    s->end_array("private");
    serializeFlags(s, "irqcpu", record.driven, driven.size());
    s->end_object("interfaces");
    // Last step on purpose, after the final call that can reject the record.
    if (!saving)
        apply(record);
}

// Only copies state and signals nothing. Input levels are included, so an interrupt held by its
// wire is pending again without the wire having to change.
void InterruptController::apply(const Record& record)
{
    distributorEnabled = record.distributorEnabled;
    enabled = record.enabled;
    pending = record.pending;
    active = record.active;
    level = record.level;
    targets = record.targets;
    interfaceEnabled = record.interfaceEnabled;
    banked = record.banked;
    for (size_t port = 0; port < driven.size(); ++port)
        driven[port] = record.driven[port] ? fab::Signal::Set : fab::Signal::Clear;
}

}  // namespace vantorct
