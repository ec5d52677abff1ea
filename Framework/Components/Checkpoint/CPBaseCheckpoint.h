#pragma once

// The checkpoint interface a component offers as "CheckpointInterface0", and the base of
// every checkpoint object. A derived class implements state(): it opens its JSON
// streams with open_stream() (and raw streams directly on current_stream) and describes
// its owner's state through the serialiser it gets back, the same calls serving save and
// restore.
//
// Every JSON stream holds one object: "component" (get_component_name()), "version"
// (the release version) and "preconditions", then the owner's members. A restore checks
// that header before any state is read.
//
// A checkpoint object has five trace sources, registered with the component's trace
// when it has one: CHECKPOINT_SAVE_START, CHECKPOINT_SAVE_END, CHECKPOINT_RESTORE_START
// and CHECKPOINT_RESTORE_END around every operation, whatever its result, and
// CHECKPOINT_MESSAGE with the field "message" for every message.
//
// Failures never escape saveState() and restoreState() as exceptions of the standard
// library: they give a false result and the message "Error: <text>". A failed save
// writes no JSON stream, so no file of it looks complete; a failed restore puts the
// object back into the state it had before the restore. The object offers
// CheckpointFailureInterface, which tells why its last operation failed.
//
// A restore only sets state; it drives nothing. Whoever restores then calls
// driveRestoredOutputs() (a run once every record is back, a debugger after its own
// restore), so that every line, clock and timer an owner drives follows its restored
// registers, as writes of those values would have set them, and its receivers agree.
// That step is an interface of its own, asked of the checkpoint object: a checkpoint
// built against CheckpointInterface alone simply has no outputs to drive.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "Framework/Base/Json/JSONValue.h"
#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Components/Trace/FABEventSource.h"
#include "Framework/Components/Checkpoint/SerializationInterface.h"
#include "Framework/Debug/CAInterface.h"

namespace cp {

// The release of the system, written into every JSON stream's header and expected in it
// on restore (major, minor, patch).
constexpr uint32_t release_version[3] = {1, 0, 0};

class CheckpointInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "CheckpointInterface0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    ~CheckpointInterface() override {}
    // True when the whole state went into, or came from, the streams of `s`.
    virtual bool saveState(StreamInterface* s) = 0;
    virtual bool restoreState(StreamInterface* s) = 0;
};

// Offered by a checkpoint whose owner drives outputs: after a successful restore, the owner
// drives them from its restored state.
class RestoredOutputsInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "RestoredOutputsInterface0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    ~RestoredOutputsInterface() override {}
    virtual void driveRestoredOutputs() = 0;
};

// Drives the outputs of `checkpoint`'s owner after its successful restore, when it offers
// RestoredOutputsInterface; nothing otherwise.
void driveRestoredOutputs(vadedi::CAInterface* checkpoint);

// Offered by a checkpoint that can say why its last save or restore failed.
class CheckpointFailureInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "CheckpointFailureInterface0"; }
    static constexpr uint32_t IFREVISION() { return 0; }

    ~CheckpointFailureInterface() override {}
    // The messages of the last operation that failed, in order, joined by "; ", without
    // their "Error: " marks and line ends; empty after one that succeeded. Valid until the
    // next operation.
    virtual const char* failureReason() = 0;
};

// Why the last save or restore of `checkpoint` failed, as it says; empty when it says
// nothing or offers no CheckpointFailureInterface.
std::string failureReason(vadedi::CAInterface* checkpoint);

class BaseCheckpoint : public CheckpointInterface, public SerializationInterface::Callback
{
public:
    enum Operation
    {
        OP_SAVE = 0,
        OP_RESTORE = 1
    };

    // `component_interface` answers the interface queries made on this object; not owned.
    explicit BaseCheckpoint(vadedi::CAInterface* component_interface);
    ~BaseCheckpoint() override;
    BaseCheckpoint(const BaseCheckpoint&) = delete;
    BaseCheckpoint& operator=(const BaseCheckpoint&) = delete;

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override;
    bool saveState(StreamInterface* s) override;
    bool restoreState(StreamInterface* s) override;
    // The owner's drive of its outputs from its state: with one, this object offers
    // RestoredOutputsInterface, which runs it.
    void set_output_driver(std::function<void()> driver) { restored_outputs.drive = std::move(driver); }
    // One operation's body; `operation` tells the direction.
    virtual void state() = 0;
    // Inside the "preconditions" object of each JSON stream: saves what a later restore
    // requires; on restore the same calls compare. The default requires nothing.
    virtual void preconditions(const char* stream_name, SerializationInterface* s);
    // The target name of the component's debug target; empty when it has none.
    virtual std::string get_component_name();
    // True when state() restoring changes nothing unless it completes, so that a restore
    // keeps no copy of the present state to bring back; false unless a class says so.
    virtual bool restores_all_or_nothing() const { return false; }
    // Fires CHECKPOINT_MESSAGE with `text`; serialisers report through it too.
    void report_message(const char* text) override;

protected:
    // For state() only: the serialiser of JSON stream `name`, past its header, owned by
    // this object until the operation ends. Throws SerializationException when the
    // stream cannot be read, its header does not match, or it is already open.
    SerializationInterface* open_stream(const char* name);

    void fire_message(const char* text);

    // The operation in progress (the last one between operations).
    Operation operation = OP_SAVE;
    // The store of the operation in progress; null between operations.
    StreamInterface* current_stream = nullptr;

private:
    struct Snapshot;
    class Session;
    using JSONStreams = std::map<std::string, fab::JSONValue>;

    // The trace sources, in the order they are registered.
    enum Event
    {
        SAVE_START,
        SAVE_END,
        RESTORE_START,
        RESTORE_END,
        MESSAGE,
        EVENT_COUNT
    };

    // One save or restore: `body` between its two trace events, its messages kept as the
    // reason should it fail.
    bool run_operation(Event start, bool (BaseCheckpoint::*body)(StreamInterface*), Event end, StreamInterface* s);
    // Runs state(), turning its exceptions into a message; true when it completed.
    bool run_state();
    // False, with a message, without a store or while an operation runs.
    bool can_run_on(StreamInterface* s);
    bool save_to(StreamInterface* s);
    bool restore_from(StreamInterface* s);
    bool take_snapshot(Snapshot& snapshot);
    // Moves the JSON streams of a completed save into `streams`.
    void collect_streams(JSONStreams& streams);
    bool write_streams();
    // The header of stream `name`, the same calls on save and check.
    void serialize_header(SerializationInterface& s, const char* name);
    // The parsed content of a JSON stream being restored.
    fab::JSONValue stored_stream(const char* name);

    vadedi::CAInterface* component_interface;
    std::map<std::string, std::unique_ptr<SerializationInterface>> open_streams;
    // JSON streams restored from memory instead of from current_stream; null otherwise.
    const JSONStreams* restore_source = nullptr;
    fab::EventSourceBase events[EVENT_COUNT];
    struct RestoredOutputs final : RestoredOutputsInterface
    {
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override;
        void driveRestoredOutputs() override { drive(); }
        std::function<void()> drive;
    } restored_outputs;
    struct Failure final : CheckpointFailureInterface
    {
        vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override;
        const char* failureReason() override { return reason.c_str(); }
        // The messages of the operation in progress, then those of the last that failed.
        std::string reason;
    } failure;
};

}  // namespace cp
