/*
 * Copies bytes between a slave's host storage and a debugger's array of 64-bit values. walkStorage
 * does the address work for both directions: it asks the port for storage at the current address,
 * trims the run, hands it to the copy lambda and goes on behind it. The reader and the writer
 * differ just in the port and the lambda they pass.
 */
#include "Platform/Generated/Storage/StorageContents.h"

#include "Framework/Debug/VESKBase.h"

namespace IoT_Halvane_2400_NMS {

namespace {

uint64_t wrapped(uint64_t address, uint64_t length)
{
    return length == 0 ? address : address % length;
}

// Calls copy(storage, run, done) for each contiguous run of storage, from the address
// on, until `bytes` are done or the slave gives an empty run.
template <class Storage, class Connector, class Copy>
void walkStorage(Connector& storageAt, uint64_t length, uint64_t address, uint64_t bytes, Copy copy)
{
    uint64_t at = wrapped(address, length);
    uint64_t done = 0;
    while (done < bytes) {
        // Starting end at the address makes a port that leaves it alone count as an empty run,
        // which ends the walk.
        unsigned long end = at;
        Storage* storage = storageAt(at, &end);
        uint64_t run = end > at ? end - at : 0;
        // With length 0x100, address 0x1F8 and 16 bytes, the walk starts at 0xF8, is cut to 8
        // bytes here and takes the other 8 from address 0.
        if (length != 0 && run > length - at)
            run = length - at;
        if (run > bytes - done)
            run = bytes - done;
        if (run == 0 || !storage)
            return;
        copy(storage, run, done);
        done += run;
        at = wrapped(at + run, length);
    }
}

}  // namespace

uint64_t contentsByteCount(uint32_t count, const fab::MemoryAccessContext* context)
{
    // Widened before multiplying, so a large count does not wrap at 32 bits; without a context an
    // MAU counts as one byte.
    return uint64_t(count) * (context ? context->bytesPerMau : 1);
}

int readStorageContents(ReadStorageConnector& getReadStorage, uint64_t length, uint64_t address, uint64_t bytes,
                        uint64_t* values)
{
    walkStorage<const unsigned char>(getReadStorage, length, address, bytes,
                                     [values](const unsigned char* storage, uint64_t run, uint64_t done) {
                                         for (uint64_t i = 0; i < run; ++i)
                                             values[done + i] = storage[i];
                                     });
    return 0;
}

int writeStorageContents(WriteStorageConnector& getWriteStorage, uint64_t length, uint64_t address, uint64_t bytes,
                         const uint64_t* values)
{
    walkStorage<unsigned char>(getWriteStorage, length, address, bytes,
                               [values](unsigned char* storage, uint64_t run, uint64_t done) {
                                   for (uint64_t i = 0; i < run; ++i)
                                       storage[i] = static_cast<unsigned char>(values[done + i]);
                               });
    return 0;
}

}  // namespace IoT_Halvane_2400_NMS
