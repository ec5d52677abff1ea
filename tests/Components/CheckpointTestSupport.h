#pragma once

// Shared pieces of the checkpoint tests: a scratch directory, file access, the reports a
// store makes, and a component whose trace shows a checkpoint object's events.

#include "Framework/Components/Checkpoint/CPBaseCheckpoint.h"
#include "Framework/Components/Checkpoint/CPSaveFolder.h"
#include "Framework/Components/Checkpoint/CPSaveListing.h"
#include "Framework/Components/Trace/FABComponentTrace.h"
#include "Framework/Base/Threads/OwningProcess.h"
#include "support/RecordingReports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace halvane_test {

// A new empty directory, removed with everything in it at the end of the test, or at the
// exit of the process that made it where that comes first: a case run in a fresh process
// ends by exit, which leaves its fixture's and frames' destructors unrun.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "checkpoint-XXXXXX").string();
        path_ = ::mkdtemp(&pattern[0]) ? pattern : std::string();
        leftAtExit().insert(this);
    }
    ~ScratchDirectory()
    {
        leftAtExit().erase(this);
        if (!path_.empty())
            std::filesystem::remove_all(path_);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    std::vector<std::string> entries() const { return entries_of(path_); }

    // The names of a directory's entries, sorted.
    static std::vector<std::string> entries_of(const std::string& path)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    // The directories still there, which the exit of the process that made each removes; a
    // death test's forked child, which ends by exit too, leaves its parent's alone.
    static std::set<ScratchDirectory*>& leftAtExit()
    {
        static std::set<ScratchDirectory*> left;
        static const bool removedAtExit = std::atexit([] {
            std::error_code ignored;
            for (ScratchDirectory* directory : left) {
                if (directory->maker_.isThisOne() && !directory->path_.empty())
                    std::filesystem::remove_all(directory->path_, ignored);
            }
        }) == 0;
        static_cast<void>(removedAtExit);
        return left;
    }

    std::string path_;
    fab::OwningProcess maker_;
};

// The list of the whole save in `directory`, read as a restore reads it: through the
// folder as the run takes it.
inline bool read_listing(const std::string& directory, zav::SaveListing& listing, std::string& problem)
{
    const zav::RunFolder folder(directory);
    return zav::readSaveListing(folder.fd(), directory, listing, problem);
}

// Keeps the reports made while it exists, as the current report handler.
class StoreReports : public RecordingReports
{
public:
    StoreReports() : previous_(zav::report_handler_ptr) { zav::report_handler_ptr = this; }
    ~StoreReports() override { zav::report_handler_ptr = previous_; }
    StoreReports(const StoreReports&) = delete;
    StoreReports& operator=(const StoreReports&) = delete;

    // The texts of the errors reported under `id`.
    std::vector<std::string> errors(const std::string& id) const
    {
        std::vector<std::string> texts;
        for (const Report& report : reports())
            if (report.kind == "error" && report.id == id)
                texts.push_back(report.text);
        return texts;
    }

private:
    zav::zav_report_handler_if* previous_;
};

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Replaces the first `from` in the file by `to`; false when `from` is not there.
inline bool edit_file(const std::string& path, const std::string& from, const std::string& to)
{
    std::string text = read_file(path);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    write_file(path, text.replace(at, from.size(), to));
    return true;
}

// A component as its checkpoint object sees it: the component's trace, which takes the
// checkpoint's sources, and a debug target for every other query (none when null).
class TracedComponent : public vadedi::CAInterface
{
public:
    explicit TracedComponent(vadedi::CAInterface* target_ = nullptr) : target(target_) {}

    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override
    {
        if (name && std::strcmp(name, fab::ComponentTrace::FAB_IFNAME()) == 0 && revision == 0)
            return &trace;
        return target ? target->ObtainInterface(name, revision, actual_revision) : nullptr;
    }

    fab::ComponentTrace trace{"TracedComponent", "1.0"};

private:
    vadedi::CAInterface* target;
};

// Keeps the events of a checkpoint object's trace sources, found in a component trace:
// the source names in firing order, and the text of each CHECKPOINT_MESSAGE.
class EventRecorder
{
public:
    EventRecorder()
    {
        for (unsigned i = 0; i < source_count; ++i)
            slots[i] = Slot{this, source_names[i]};
    }
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    void attach(const ZIVO::v1::ComponentTraceInterface& trace)
    {
        for (Slot& slot : slots) {
            ZIVO::v1::TraceSource* source = trace.GetTraceSource(slot.source);
            if (!source) {
                ADD_FAILURE() << "no trace source " << slot.source;
                continue;
            }
            const bool is_message = std::strcmp(slot.source, "CHECKPOINT_MESSAGE") == 0;
            source->CreateEventClass(is_message ? 1 : 0)->RegisterCallback(&EventRecorder::deliver, &slot);
        }
    }

    void clear()
    {
        events.clear();
        messages.clear();
    }

    std::vector<std::string> events;
    std::vector<std::string> messages;

private:
    static constexpr unsigned source_count = 5;
    static constexpr const char* source_names[source_count] = {"CHECKPOINT_SAVE_START", "CHECKPOINT_SAVE_END",
                                                               "CHECKPOINT_RESTORE_START", "CHECKPOINT_RESTORE_END",
                                                               "CHECKPOINT_MESSAGE"};
    struct Slot
    {
        EventRecorder* recorder;
        const char* source;
    };

    static void deliver(void* user, const ZIVO::v1::EventClass* event_class, const ZIVO::v1::EventRecord* record)
    {
        auto* slot = static_cast<Slot*>(user);
        slot->recorder->events.push_back(slot->source);
        if (event_class->GetNumValues() == 0)
            return;
        // A string value: its length (terminating zero included) in the two bytes
        // before its offset, then the text.
        const auto* bytes = reinterpret_cast<const unsigned char*>(record);
        const uint64_t offset = event_class->GetValueOffset(0);
        uint16_t length;
        std::memcpy(&length, bytes + offset - 2, sizeof length);
        slot->recorder->messages.emplace_back(reinterpret_cast<const char*>(bytes + offset), length ? length - 1 : 0);
    }

    Slot slots[source_count];
};

}  // namespace halvane_test
