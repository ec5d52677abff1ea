#pragma once

// Service objects of read-modify-write operations carried out where the memory lives.
// A master sends one as a service request (a read without beats whose user payload
// points at the object); the endpoint that serves the address performs it on its own
// storage and records the outcome in the object.

#include <cstdint>
#include <ostream>

#include "Framework/Bus/Transactions/TxResult.h"

namespace far_atomic {

// The service that carries far atomics to the endpoint.
constexpr uint64_t FAR_ATOMIC_SERVICE_ID = 64;

enum far_atomic_op_t : uint8_t
{
    atomic_add = 0,
    atomic_bit_clear = 1,
    atomic_exclusive_or = 2,
    atomic_bit_set = 3,
    atomic_signed_max = 4,
    atomic_signed_min = 5,
    atomic_unsigned_max = 6,
    atomic_unsigned_min = 7,
    atomic_swap = 8,
    atomic_compare_and_swap = 9,
    atomic_metadata_op = 16
};

// The operation's name, "<unknown>" for other values.
std::ostream& operator<<(std::ostream& os, far_atomic_op_t operation);

// An arithmetic or logical atomic on 1 to 16 bytes, or a memory-tag operation that leaves
// data unchanged.
struct FarAtomic
{
    // The operand, size bytes; for compare-and-swap the compare value then the swap value.
    uint8_t operands[32] = {};
    uint8_t priorValue[16] = {};  // memory before the operation, when returned
    uint32_t result = 0;          // a pv::Tx_Result code, 0 until answered
    far_atomic_op_t operation = atomic_add;
    uint8_t size = 0;             // operand size in bytes
    bool returnsPriorValue = false;
    bool priorValueValid = false;
    bool bigEndian = false;       // operands and memory hold numbers most significant byte first
    bool performed = false;       // an endpoint took the request

    // Sizes above 255 are kept as 255, which no operation accepts.
    void init(far_atomic_op_t operation, bool bigEndian, bool returnsPriorValue, const uint8_t* operandBytes,
              uint32_t size);
    // Performs the operation on the operand-sized location at `memory`.
    void doAtomicOperation(uint8_t* memory);
    // The same on a location of which only `available` bytes may be touched: an operation
    // larger than that is answered ABORT with memory unchanged.
    void doAtomicOperation(uint8_t* memory, uint64_t available);
    void abortAtomicOperation(pv::Tx_Result result);
    // ABORT while unanswered.
    pv::Tx_Result getResult() const;
    bool isWellFormed() const;
    // "atomic_add-le- 01 00 00 00- 05 00 00 00-OK"
    void print(std::ostream& os) const;

    static uint16_t swizzle(uint16_t value) { return __builtin_bswap16(value); }
    static uint32_t swizzle(uint32_t value) { return __builtin_bswap32(value); }
    static uint64_t swizzle(uint64_t value) { return __builtin_bswap64(value); }
};

std::ostream& operator<<(std::ostream& os, const FarAtomic& atomic);

}  // namespace far_atomic

namespace accelerator_atomic {

enum accelerator_atomic_op_t : uint8_t
{
    store = 0,
    store_with_status = 1,
    load = 2
};

// An atomic store or load of a 64-byte block.
struct AcceleratorAtomic
{
    static constexpr uint32_t BLOCK_SIZE = 64;

    bool performed = false;
    accelerator_atomic_op_t operation = store;
    uint32_t result = 0;  // a pv::Tx_Result code, 0 until answered
    uint64_t status = 0;  // written by the endpoint that accepts a store with status
    uint8_t block[BLOCK_SIZE] = {};

    void init(accelerator_atomic_op_t operation, const uint8_t* data);
    void doAcceleratorAtomicOperation(uint8_t* memory);
    // The same on a location of which only `available` bytes may be touched: fewer than
    // a block is answered ABORT with nothing copied.
    void doAcceleratorAtomicOperation(uint8_t* memory, uint64_t available);
    void abortAcceleratorAtomicOperation(pv::Tx_Result result);
    pv::Tx_Result getResult() const;
};

}  // namespace accelerator_atomic
