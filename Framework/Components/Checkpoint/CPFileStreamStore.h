#pragma once

// The file store of checkpoint streams: stream `name` of the owner `prefix` is the file
// <directory>/<prefix>-<name>. The directory is the caller's choice; the file name is
// built only from plain names, so it always stays a file of that directory: stream names
// hold only a-z, 0-9, "_" and ".", and a prefix holds no "/". Other names are refused.
//
// A stream opened for writing goes to a temporary file beside its own and replaces it
// only when it is closed with every write complete; a stream that fails, or is never
// closed, leaves the earlier file (or none) in place. Appending writes to the file
// itself.
//
// Failures are results of -1, with a line on standard error for refused names and
// system errors; nothing is thrown.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Framework/Components/Checkpoint/CPStreamInterface.h"
#include "Framework/Debug/CAInterfaceRegistry.h"

namespace zav {

// Puts `contents` in place as `path`, the way a stream's file is: written to a new file
// of its own in `directory` (the folder of `path`), created with `mode`, then renamed over
// `path`. A link at `path` is replaced, never followed. False, with errno set, when the
// file could not be written; nothing is left behind then.
bool replace_file(const std::string& directory, const std::string& path, const std::string& contents, mode_t mode);

// The prefixes of the stream files in `directory` (the names before the last "-" of the
// files whose rest is a stream name); none when it cannot be read.
std::set<std::string> stream_file_prefixes(const std::string& directory);

class ZAVStreamInterface : public cp::StreamInterface
{
public:
    ZAVStreamInterface(std::string directory, std::string prefix);
    // Streams still open are closed; unfinished writes are discarded.
    ~ZAVStreamInterface() override;
    ZAVStreamInterface(const ZAVStreamInterface&) = delete;
    ZAVStreamInterface& operator=(const ZAVStreamInterface&) = delete;

    // From the registry "ZAVStreamInterface": "vadedi.CAInterface" and
    // "vadedi.CAInterfaceRegistry" (the registry), "StreamInterface0" (this store), all
    // revision 0. A newer revision than that answers none, silently.
    vadedi::CAInterface* ObtainInterface(const char* name, uint32_t revision, uint32_t* actual_revision) override;
    // Handles count up from 0 and are never reused. A file that cannot be opened still
    // gets a handle, whose reads and writes fail.
    int openStream(const char* name, StreamMode mode) override;
    int closeStream(int handle) override;
    int readBuf(int handle, void* buffer, unsigned n) override;
    int writeBuf(int handle, const void* buffer, unsigned n) override;
    // Why a restore through this store failed: the files its streams asked for that do
    // not exist, or else what `checkpoint` said of its record.
    std::string restore_failure(vadedi::CAInterface* checkpoint) const;

private:
    struct Stream
    {
        int fd;                 // -1 when the file could not be opened
        std::string path;       // the stream's file
        std::string temporary;  // where a write goes until the close; empty otherwise
        bool writable;
        bool failed;
    };

    // Empty when a file may be built from the prefix and `name`, else why not.
    std::string refusal(const char* name) const;
    Stream open_file(const std::string& path, StreamMode mode);
    // Ends a stream; true when what was written through it is in place.
    bool finish(Stream& stream, bool keep);
    Stream* find(int handle);

    std::string directory;
    std::string prefix;
    vadedi::CAInterfaceRegistry interfaces;
    std::map<int, Stream> streams;
    std::vector<std::string> missing;  // files asked for reading that do not exist, in order
    int next_handle = 0;
};

}  // namespace zav
