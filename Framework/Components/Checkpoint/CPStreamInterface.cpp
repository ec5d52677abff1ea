/*
 * Carries whole buffers and whole streams through a store whose calls may each move only part of
 * what is asked. Writes and reads of a known size share one loop that counts the bytes done, while
 * a stream of unknown length is read until a call gives 0. The named forms open and close their
 * own handle; the others leave the caller's handle open.
 */
#include "Framework/Components/Checkpoint/CPStreamInterface.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace cp {

namespace {

// Moves n bytes with `call(offset, count)`, a store operation on the bytes from offset.
// Stores may move fewer bytes than asked; one that moves none would be asked forever.
template <typename Call>
bool transfer(size_t n, Call call)
{
    size_t done = 0;
    while (done < n) {
        // Keeps each count within int, the type of the answer: 5000000000 bytes go as 2147483646,
        // 2147483646 and 705032708.
        const unsigned count = static_cast<unsigned>(std::min<size_t>(n - done, max_transfer_per_call));
        const int moved = call(done, count);
        // An answer above count would carry done past n, and the unsigned n - done would then
        // wrap.
        if (moved <= 0 || static_cast<unsigned>(moved) > count)
            return false;
        done += static_cast<unsigned>(moved);
    }
    return true;
}

}  // namespace

StreamInterface::StreamMode readThroughMode(StreamInterface* s)
{
    constexpr uint32_t readThroughRevision = 1;
    // The revision the store answers with, not only its answer: a store may answer any.
    uint32_t revision = 0;
    // A store that answers without setting revision leaves it 0 and gets MODE_READ.
    const bool knows = s->ObtainInterface(StreamInterface::IFNAME(), readThroughRevision, &revision) &&
                       revision >= readThroughRevision;
    return knows ? StreamInterface::MODE_READ_THROUGH : StreamInterface::MODE_READ;
}

bool readBuf(StreamInterface* s, int handle, unsigned char* buffer, unsigned n)
{
    return transfer(n, [&](size_t offset, unsigned count) { return s->readBuf(handle, buffer + offset, count); });
}

bool writeBuf(StreamInterface* s, int handle, const unsigned char* buffer, unsigned n)
{
    return transfer(n, [&](size_t offset, unsigned count) { return s->writeBuf(handle, buffer + offset, count); });
}

bool readStream(StreamInterface* s, int handle, std::istringstream& in)
{
    static constexpr unsigned chunk = 1024;
    std::string text;
    char buffer[chunk];
    int got;
    // A short read does not end the loop.
    while ((got = s->readBuf(handle, buffer, chunk)) >= 1)
        text.append(buffer, static_cast<size_t>(std::min<unsigned>(static_cast<unsigned>(got), chunk)));
    if (got < 0)
        return false;
    in.str(text);
    // str() leaves the state flags alone, so an end of file from earlier use would stop the new
    // text being read.
    in.clear();
    return true;
}

bool writeStream(StreamInterface* s, int handle, std::ostringstream& out)
{
    const std::string text = out.str();
    return transfer(text.size(),
                    [&](size_t offset, unsigned count) { return s->writeBuf(handle, text.data() + offset, count); });
}

bool readNamedStream(StreamInterface* s, const char* name, std::istringstream& in)
{
    const int handle = s->openStream(name, StreamInterface::MODE_READ);
    if (handle == -1)
        return false;
    const bool read = readStream(s, handle, in);
    s->closeStream(handle);
    return read;
}

bool writeNamedStream(StreamInterface* s, const char* name, std::ostringstream& out)
{
    const int handle = s->openStream(name, StreamInterface::MODE_WRITE);
    if (handle == -1)
        return false;
    const bool written = writeStream(s, handle, out);
    // The close stands first in the condition so that it runs after a failed write too.
    return s->closeStream(handle) == 0 && written;
}

}  // namespace cp
