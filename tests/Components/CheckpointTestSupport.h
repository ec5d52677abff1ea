#pragma once

// Shared pieces of the checkpoint tests: a scratch directory, file access, and a
// listener that keeps a checkpoint object's events.

#include "Framework/Components/CPBaseCheckpoint.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace halvane_test {

// A new empty directory, removed with everything in it at the end of the test.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/checkpoint-XXXXXX";
        path_ = ::mkdtemp(&pattern[0]) ? pattern : std::string();
    }
    ~ScratchDirectory()
    {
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
    std::string path_;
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

class EventRecorder : public cp::CheckpointEventListener
{
public:
    void checkpointEvent(cp::CheckpointEvent event, const char* message) override
    {
        events.push_back(event);
        if (message)
            messages.push_back(message);
    }

    std::vector<cp::CheckpointEvent> events;
    std::vector<std::string> messages;
};

}  // namespace halvane_test
