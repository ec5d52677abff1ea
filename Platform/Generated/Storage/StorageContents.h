#pragma once

// The debugger's "ram_contents" view of a memory device: the bytes of a bus slave's
// storage seen as an array of `length` bytes, one byte per 64-bit element, taken run
// by run through the slave's control port (getReadStorage / getWriteStorage) without a
// bus transaction. An access starts at its address modulo the length and wraps to 0
// at the end of the array; a length of 0 stands for the full 64-bit space. The memory
// devices (the flash, the RAM device) bind their debug_read and debug_write to these.

#include <cstdint>

#include "Framework/Connectors/MasterSlaveConnectors.h"

namespace fab {
struct MemoryAccessContext;
}

namespace IoT_Halvane_2400_NMS {

using ReadStorageConnector = fab::SlaveConnector<unsigned char const*(unsigned long, unsigned long*)>;
using WriteStorageConnector = fab::SlaveConnector<unsigned char*(unsigned long, unsigned long*)>;

// The bytes `count` MAUs of the context's size make (the count a debug access passes).
uint64_t contentsByteCount(uint32_t count, const fab::MemoryAccessContext* context);

// Each returns 0, success; a run the slave reports as empty ends the copy early.
int readStorageContents(ReadStorageConnector& getReadStorage, uint64_t length, uint64_t address, uint64_t bytes,
                        uint64_t* values);
int writeStorageContents(WriteStorageConnector& getWriteStorage, uint64_t length, uint64_t address, uint64_t bytes,
                         const uint64_t* values);

}  // namespace IoT_Halvane_2400_NMS
