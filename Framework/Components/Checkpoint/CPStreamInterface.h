#pragma once

// The store of a checkpoint's named byte streams, and helpers that move whole buffers and
// whole streams through it. A store gives out an integer handle per opened stream; every
// operation answers -1 on failure.

#include <cstdint>
#include <sstream>

#include "Framework/Debug/CAInterface.h"

namespace cp {

class StreamInterface : public vadedi::CAInterface
{
public:
    static constexpr const char* IFNAME() { return "StreamInterface0"; }
    // Revision 1 added MODE_READ_THROUGH: a store of revision 0 is never given it.
    static constexpr uint32_t IFREVISION() { return 1; }

    enum StreamMode
    {
        MODE_READ = 0,   // an existing stream
        MODE_WRITE = 1,  // created or truncated
        MODE_APPEND = 2,  // written at its end
        // Revision 1: an existing stream read once to its end. A store that checks what it
        // reads may check it as its bytes arrive rather than before, and then fails the
        // read that finds the end (or more bytes than it should hold) when the stream does
        // not pass. Its bytes are the caller's to keep only once that read gave 0.
        MODE_READ_THROUGH = 3
    };

    ~StreamInterface() override {}
    // A handle, or -1 when the stream cannot be opened.
    virtual int openStream(const char* name, StreamMode mode) = 0;
    // 0 once everything written through the handle is stored under the stream's name;
    // -1 for an unknown handle or a stream that could not be completed.
    virtual int closeStream(int handle) = 0;
    // Bytes read (0 at the end of the stream), or -1.
    virtual int readBuf(int handle, void* buffer, unsigned n) = 0;
    // Bytes written, or -1.
    virtual int writeBuf(int handle, const void* buffer, unsigned n) = 0;
};

// The mode for a stream read once to its end from `s`: MODE_READ_THROUGH where the store
// answers the revision that brought it, else MODE_READ.
StreamInterface::StreamMode readThroughMode(StreamInterface* s);

// The largest count passed to one readBuf or writeBuf call of a store.
constexpr unsigned max_transfer_per_call = 0x7FFFFFFE;

// Exactly n bytes, in as many calls as the store needs. False when a call fails, or
// ends or stalls (returns 0) before n bytes are moved.
bool readBuf(StreamInterface* s, int handle, unsigned char* buffer, unsigned n);
bool writeBuf(StreamInterface* s, int handle, const unsigned char* buffer, unsigned n);

// The rest of the stream as the buffer of `in`; on failure `in` is left unchanged.
bool readStream(StreamInterface* s, int handle, std::istringstream& in);
// The whole text of `out`.
bool writeStream(StreamInterface* s, int handle, std::ostringstream& out);

// Open, move the whole stream, close. A write succeeds only when the close does too.
bool readNamedStream(StreamInterface* s, const char* name, std::istringstream& in);
bool writeNamedStream(StreamInterface* s, const char* name, std::ostringstream& out);

}  // namespace cp
