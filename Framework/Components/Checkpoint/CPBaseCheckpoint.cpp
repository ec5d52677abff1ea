#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <utility>
#include <vector>

#include "Framework/Base/Json/JSONReader.h"
#include "Framework/Base/Json/JSONWriter.h"
#include "Framework/Components/Checkpoint/CPJSONSerialization.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Debug/VESK.h"

namespace cp {

namespace {

using fab::JSONValue;
using SerializationException = JSONValue::SerializationException;

// The longest text of a message, its terminating zero included.
constexpr uint16_t message_max_size = 1024;

// Whether `name` at `revision` asks for the interface `offered`; its revision, when it does,
// goes to `actual_revision`.
bool names(const char* name, uint32_t revision, uint32_t* actual_revision, const char* offered, uint32_t offered_revision)
{
    if (!name || std::strcmp(name, offered) != 0 || revision > offered_revision)
        return false;
    if (actual_revision)
        *actual_revision = offered_revision;
    return true;
}

// Named byte streams in memory: where an object's state is kept while a restore runs.
// A stream's bytes are kept in blocks, so that a large one (a memory's) grows without
// being moved.
class MemoryStreamStore : public StreamInterface
{
public:
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override
    {
        return names(name, revision, actual_revision, IFNAME(), IFREVISION()) ? this : nullptr;
    }

    int openStream(const char* name, StreamMode mode) override
    {
        if (!name)
            return -1;
        const bool writing = mode == MODE_WRITE || mode == MODE_APPEND;
        auto stream = streams.find(name);
        if (stream == streams.end()) {
            if (!writing)
                return -1;
            stream = streams.emplace(name, Blocks()).first;
        }
        if (mode == MODE_WRITE)
            stream->second.clear();
        open.emplace(next_handle, Open{&stream->second, 0, 0, writing});
        return next_handle++;
    }

    int closeStream(int handle) override { return open.erase(handle) ? 0 : -1; }

    int readBuf(int handle, void* buffer, unsigned n) override
    {
        auto it = open.find(handle);
        if (it == open.end() || it->second.writing || n > max_transfer_per_call)
            return -1;
        Open& stream = it->second;
        size_t done = 0;
        for (; done < n && stream.block < stream.data->size(); stream.offset = 0, ++stream.block) {
            const std::string& block = (*stream.data)[stream.block];
            const size_t count = std::min<size_t>(n - done, block.size() - stream.offset);
            std::memcpy(static_cast<char*>(buffer) + done, block.data() + stream.offset, count);
            done += count;
            stream.offset += count;
            if (stream.offset < block.size())
                break;
        }
        return static_cast<int>(done);
    }

    int writeBuf(int handle, const void* buffer, unsigned n) override
    {
        auto it = open.find(handle);
        if (it == open.end() || !it->second.writing || n > max_transfer_per_call)
            return -1;
        Blocks& blocks = *it->second.data;
        if (n != 0 && (blocks.empty() || blocks.back().size() + n > block_size)) {
            blocks.emplace_back();
            blocks.back().reserve(std::max<size_t>(n, block_size));
        }
        if (n != 0)
            blocks.back().append(static_cast<const char*>(buffer), n);
        return static_cast<int>(n);
    }

private:
    static constexpr size_t block_size = size_t(1) << 20;
    using Blocks = std::vector<std::string>;
    struct Open
    {
        Blocks* data;
        size_t block;   // of the next byte read
        size_t offset;  // of that byte in its block
        bool writing;
    };

    std::map<std::string, Blocks> streams;
    std::map<int, Open> open;
    int next_handle = 0;
};

// What the JSON text of a stream could not carry, or empty: a number without a finite
// value (the writer would put out text that no reader accepts) or a member name that
// would need escaping (names are written as they are).
std::string unwritable(const JSONValue& value, const std::string& path)
{
    switch (value.get_type()) {
    case JSONValue::type_floating:
        if (!std::isfinite(value.get_double())) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", value.get_double());
            return "member " + path + " holds " + number + ", which has no JSON form";
        }
        return std::string();
    case JSONValue::type_object:
        for (auto member = value.obj_begin(); member != value.obj_end(); ++member) {
            const std::string& name = member->first;
            const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
                return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
            });
            const std::string member_path = path.empty() ? name : path + "." + name;
            if (!plain)
                return "member name \"" + member_path + "\" holds characters that cannot be written";
            std::string problem = unwritable(member->second, member_path);
            if (!problem.empty())
                return problem;
        }
        return std::string();
    case JSONValue::type_array:
        for (size_t i = 0; i < value.arr_size(); ++i) {
            std::string problem = unwritable(value.get_vector()[i], path + "[" + std::to_string(i) + "]");
            if (!problem.empty())
                return problem;
        }
        return std::string();
    default:
        return std::string();
    }
}

const JSONValue& saved_value(const SerializationInterface& s)
{
    // Every serialiser a save opens is a save serialiser.
    return static_cast<const JSONSerialization<cp::OP_SAVE>&>(s).get_value();
}

}  // namespace

// An object's state as a save wrote it, kept in memory.
struct BaseCheckpoint::Snapshot
{
    MemoryStreamStore raw;
    JSONStreams json;
};

// One run of state(): the direction and store are set for it, and the object is idle
// again afterwards, however the run ends.
class BaseCheckpoint::Session
{
public:
    Session(BaseCheckpoint& checkpoint_, Operation operation, StreamInterface* store,
            const JSONStreams* source = nullptr)
        : checkpoint(checkpoint_)
    {
        checkpoint.operation = operation;
        checkpoint.current_stream = store;
        checkpoint.restore_source = source;
    }
    ~Session()
    {
        checkpoint.open_streams.clear();
        checkpoint.current_stream = nullptr;
        checkpoint.restore_source = nullptr;
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

private:
    BaseCheckpoint& checkpoint;
};

BaseCheckpoint::BaseCheckpoint(vadedi::CAInterface* component_interface_)
    : component_interface(component_interface_),
      events{{"CHECKPOINT_SAVE_START", "Checkpoint save about to start"},
             {"CHECKPOINT_SAVE_END", "Checkpoint save completed"},
             {"CHECKPOINT_RESTORE_START", "Checkpoint restore about to start"},
             {"CHECKPOINT_RESTORE_END", "Checkpoint restore completed"},
             {"CHECKPOINT_MESSAGE", "Report error messages from the checkpointing process"}}
{
    events[MESSAGE].AddField("message", "Message contents.", ZIVO::v1::EventFieldType::FT_STRING, 0,
                             message_max_size);
    auto* trace = component_interface ? static_cast<fab::ComponentTrace*>(component_interface->ObtainInterface(
                                            fab::ComponentTrace::FAB_IFNAME(), fab::ComponentTrace::FAB_IFREVISION(),
                                            nullptr))
                                      : nullptr;
    if (trace)
        for (fab::EventSourceBase& source : events)
            trace->RegisterTraceSource(&source);
}

BaseCheckpoint::~BaseCheckpoint() = default;

std::string failureReason(vadedi::CAInterface* checkpoint)
{
    auto* failure = static_cast<CheckpointFailureInterface*>(checkpoint->ObtainInterface(
        CheckpointFailureInterface::IFNAME(), CheckpointFailureInterface::IFREVISION(), nullptr));
    const char* reason = failure ? failure->failureReason() : nullptr;
    return reason ? reason : "";
}

void driveRestoredOutputs(vadedi::CAInterface* checkpoint)
{
    auto* outputs = static_cast<RestoredOutputsInterface*>(checkpoint->ObtainInterface(
        RestoredOutputsInterface::IFNAME(), RestoredOutputsInterface::IFREVISION(), nullptr));
    if (outputs)
        outputs->driveRestoredOutputs();
}

vadedi::CAInterface* BaseCheckpoint::RestoredOutputs::ObtainInterface(const char* name, uint32_t revision,
                                                                      uint32_t* actual_revision)
{
    return names(name, revision, actual_revision, IFNAME(), IFREVISION()) ? this : nullptr;
}

vadedi::CAInterface* BaseCheckpoint::Failure::ObtainInterface(const char* name, uint32_t revision,
                                                              uint32_t* actual_revision)
{
    return names(name, revision, actual_revision, IFNAME(), IFREVISION()) ? this : nullptr;
}

vadedi::CAInterface* BaseCheckpoint::ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision)
{
    if (restored_outputs.drive && names(name, revision, actual_revision, RestoredOutputsInterface::IFNAME(),
                                        RestoredOutputsInterface::IFREVISION()))
        return &restored_outputs;
    if (names(name, revision, actual_revision, CheckpointFailureInterface::IFNAME(),
              CheckpointFailureInterface::IFREVISION()))
        return &failure;
    return component_interface ? component_interface->ObtainInterface(name, revision, actual_revision) : nullptr;
}

bool BaseCheckpoint::saveState(StreamInterface* s)
{
    return run_operation(SAVE_START, &BaseCheckpoint::save_to, SAVE_END, s);
}

bool BaseCheckpoint::restoreState(StreamInterface* s)
{
    return run_operation(RESTORE_START, &BaseCheckpoint::restore_from, RESTORE_END, s);
}

bool BaseCheckpoint::run_operation(Event start, bool (BaseCheckpoint::*body)(StreamInterface*), Event end,
                                   StreamInterface* s)
{
    failure.reason.clear();
    events[start].fireEvent();
    const bool done = (this->*body)(s);
    events[end].fireEvent();
    if (done)
        failure.reason.clear();
    return done;
}

void BaseCheckpoint::preconditions(const char*, SerializationInterface*)
{
}

std::string BaseCheckpoint::get_component_name()
{
    if (!component_interface)
        return std::string();
    auto* target = static_cast<vadedi::VESK*>(
        component_interface->ObtainInterface(vadedi::VESK::IFNAME(), vadedi::VESK::IFREVISION(), nullptr));
    if (!target)
        return std::string();
    vadedi::VESKTargetInfo_t info;
    if (target->VESKGetTargetInfo(&info) != vadedi::VESK_STATUS_OK)
        return std::string();
    return std::string(info.targetName, strnlen(info.targetName, sizeof info.targetName));
}

void BaseCheckpoint::report_message(const char* text)
{
    fire_message(text ? text : "");
}

// Every message is also a part of the reason, should the operation fail.
void BaseCheckpoint::fire_message(const char* text)
{
    static const std::string error_mark = "Error: ";
    std::string said = text;
    if (said.compare(0, error_mark.size(), error_mark) == 0)
        said.erase(0, error_mark.size());
    while (!said.empty() && said.back() == '\n')
        said.pop_back();
    failure.reason += (failure.reason.empty() ? "" : "; ") + said;
    events[MESSAGE].fireEvent(text);
}

bool BaseCheckpoint::run_state()
{
    try {
        state();
        return true;
    } catch (const std::exception& e) {
        report_message((std::string("Error: ") + e.what()).c_str());
        return false;
    }
}

bool BaseCheckpoint::can_run_on(StreamInterface* s)
{
    if (!s)
        report_message("Error: No stream store given");
    else if (current_stream)
        report_message("Error: Another checkpoint operation of this object is in progress");
    return s && !current_stream;
}

bool BaseCheckpoint::save_to(StreamInterface* s)
{
    if (!can_run_on(s))
        return false;
    Session session(*this, OP_SAVE, s);
    return run_state() && write_streams();
}

bool BaseCheckpoint::restore_from(StreamInterface* s)
{
    if (!can_run_on(s))
        return false;
    if (restores_all_or_nothing()) {
        Session session(*this, OP_RESTORE, s);
        return run_state();
    }
    // The restore applies values as it reads them; should it fail part-way, the state
    // kept here is restored again, so the object is never left half restored.
    Snapshot before;
    if (!take_snapshot(before)) {
        report_message("Error: The present state could not be kept, so nothing was restored");
        return false;
    }
    {
        Session session(*this, OP_RESTORE, s);
        if (run_state())
            return true;
    }
    Session rollback(*this, OP_RESTORE, &before.raw, &before.json);
    if (!run_state())
        report_message("Error: The state from before the failed restore could not be brought back");
    return false;
}

bool BaseCheckpoint::take_snapshot(Snapshot& snapshot)
{
    Session session(*this, OP_SAVE, &snapshot.raw);
    if (!run_state())
        return false;
    collect_streams(snapshot.json);
    return true;
}

void BaseCheckpoint::collect_streams(JSONStreams& streams)
{
    for (const auto& stream : open_streams)
        streams.emplace(stream.first, saved_value(*stream.second));
}

bool BaseCheckpoint::write_streams()
{
    bool writable = true;
    for (const auto& stream : open_streams) {
        const std::string problem = unwritable(saved_value(*stream.second), std::string());
        if (!problem.empty()) {
            report_message(("Error: Stream \"" + stream.first + "\": " + problem).c_str());
            writable = false;
        }
    }
    if (!writable)
        return false;
    bool written = true;
    for (const auto& stream : open_streams) {
        std::ostringstream text;
        fab::JSONCheckpointWriter(false, true).write(text, saved_value(*stream.second));
        if (!writeNamedStream(current_stream, stream.first.c_str(), text)) {
            report_message(("Error: Failed to write stream \"" + stream.first + "\"").c_str());
            written = false;
        }
    }
    return written;
}

SerializationInterface* BaseCheckpoint::open_stream(const char* name)
{
    if (!current_stream)
        throw SerializationException("open_stream() is only for use during a checkpoint operation");
    if (!name)
        throw SerializationException("open_stream() needs a stream name");
    if (open_streams.count(name))
        throw SerializationException(std::string("Stream \"") + name + "\" is already open");
    std::unique_ptr<SerializationInterface> serialiser;
    if (operation == OP_SAVE) {
        auto saver = std::make_unique<JSONSerialization<cp::OP_SAVE>>(this);
        serialize_header(*saver, name);
        serialiser = std::move(saver);
    } else {
        const JSONValue stored = stored_stream(name);
        JSONSerialization<cp::OP_CHECK> checker(this, stored);
        serialize_header(checker, name);
        if (!checker.get_success())
            throw SerializationException("Checkpointing preconditions do not hold true");
        serialiser = std::make_unique<JSONSerialization<cp::OP_RESTORE>>(this, stored);
    }
    SerializationInterface* opened = serialiser.get();
    open_streams.emplace(name, std::move(serialiser));
    return opened;
}

void BaseCheckpoint::serialize_header(SerializationInterface& s, const char* name)
{
    std::string component = get_component_name();
    uint32_t version[3] = {release_version[0], release_version[1], release_version[2]};
    s.field("component", component);
    s.start_array("version", nullptr);
    for (uint32_t& number : version)
        s.field(nullptr, number);
    s.end_array("version");
    s.start_object("preconditions");
    preconditions(name, &s);
    s.end_object("preconditions");
}

JSONValue BaseCheckpoint::stored_stream(const char* name)
{
    if (restore_source) {
        auto stream = restore_source->find(name);
        if (stream == restore_source->end())
            throw SerializationException("Failed to read stream");
        return stream->second;
    }
    std::istringstream text;
    if (!readNamedStream(current_stream, name, text))
        throw SerializationException("Failed to read stream");
    JSONValue value;
    fab::JSONStreamReader reader(text);
    if (!reader.read(value, false))
        throw SerializationException("Error parsing JSON");
    if (value.get_type() != JSONValue::type_object)
        throw JSONValue::WrongType(JSONValue::type_object, value.get_type());
    return value;
}

}  // namespace cp
