/*
 * Carries out read-modify-write operations directly on the memory bytes that the caller passes in,
 * and keeps operands, prior value and outcome in the request object itself. A request is first
 * filled by init, then either performed on memory or aborted, and afterwards read through
 * getResult or, for far atomics, printed. Result code 0 marks a request not yet answered, and
 * getResult turns it into ABORT. The performing methods do not set the performed flag, so whoever
 * accepts the request has to. Accelerator atomics follow the same sequence with one 64-byte block
 * that serves as both source and destination.
 */
#include "Framework/Bus/Coherency/FarAtomic.h"

#include <cstring>

#include "Framework/Base/Text/PlPrintfHelper.h"

namespace far_atomic {

namespace {

// Tied to the array sizes in FarAtomic: priorValue holds one value of this size, operands holds
// two.
constexpr uint32_t MAX_SIZE = 16;

// True for the operations whose result depends on byte order, because they carry between bytes or
// compare magnitudes. The range test relies on the four max and min codes being contiguous, 4 to
// 7.
bool isArithmetic(far_atomic_op_t operation)
{
    return operation == atomic_add || (operation >= atomic_signed_max && operation <= atomic_unsigned_min);
}

// Swap and compare-and-swap, and the codes reserved beside them, always return memory.
bool alwaysReturnsPriorValue(uint8_t operation)
{
    return operation >= atomic_swap && operation <= 15;
}

// Assembles a number from its bytes without alignment demands on the pointer. The bytes 01 00 give
// 1 as little-endian and 256 as big-endian.
uint64_t load(const uint8_t* bytes, uint32_t size, bool bigEndian)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= uint64_t(bytes[bigEndian ? size - 1 - i : i]) << (8 * i);
    return value;
}

// Keeps only the low size bytes, which is what makes an addition wrap: 0xFF + 1 on one byte stores
// 00.
void store(uint8_t* bytes, uint32_t size, bool bigEndian, uint64_t value)
{
    for (uint32_t i = 0; i < size; ++i)
        bytes[bigEndian ? size - 1 - i : i] = uint8_t(value >> (8 * i));
}

// Moves the operand's sign bit up to bit 63 and shifts it back arithmetically. For size 1 the
// shift is 56, so 0x80 becomes -128. Size must be 1 to 8.
int64_t signExtend(uint64_t value, uint32_t size)
{
    const unsigned shift = 64 - 8 * size;
    return int64_t(value << shift) >> shift;
}

// The new memory value of operations 0 to 8 on 1 to 8 bytes.
uint64_t combine(far_atomic_op_t operation, uint64_t m, uint64_t v, uint32_t size)
{
    switch (operation) {
    case atomic_add: return m + v;
    case atomic_bit_clear: return m & ~v;
    case atomic_exclusive_or: return m ^ v;
    case atomic_bit_set: return m | v;
    case atomic_signed_max: return signExtend(m, size) >= signExtend(v, size) ? m : v;
    case atomic_signed_min: return signExtend(m, size) <= signExtend(v, size) ? m : v;
    case atomic_unsigned_max: return m >= v ? m : v;
    case atomic_unsigned_min: return m <= v ? m : v;
    // Swap, code 8, ends up here: the new value is the operand itself.
    default: return v;
    }
}

const char* responseText(uint32_t result)
{
    switch (result) {
    case pv::Tx_Result::UNDEFINED: return "";
    case pv::Tx_Result::OK: return "-OK";
    case pv::Tx_Result::ABORT: return "-SLVERR";
    case pv::Tx_Result::WONTPREFETCH: return "-WONT_PREFETCH";
    case pv::Tx_Result::DECODEABORT: return "-DECERR";
    case pv::Tx_Result::EXCLUSIVEABORT: return "-EXABORT";
    case pv::Tx_Result::RESET_OCCURRED: return "-RESET_OCCURRED";
    default: return "-UNKNOWN-RESPONSE";
    }
}

void printBytes(std::ostream& os, const uint8_t* bytes, uint32_t size)
{
    pl::displayMemory(os, bytes, size, "", false, false);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, far_atomic_op_t operation)
{
    // Indexed by operation code, so the order must match the enum values 0 to 9.
    static const char* const names[] = {"atomic_add",          "atomic_bit_clear",    "atomic_exclusive_or",
                                        "atomic_bit_set",      "atomic_signed_max",   "atomic_signed_min",
                                        "atomic_unsigned_max", "atomic_unsigned_min", "atomic_swap",
                                        "atomic_compare_and_swap"};
    if (operation <= atomic_compare_and_swap)
        return os << names[operation];
    if (operation == atomic_metadata_op)
        return os << "atomic_metadata_op";
    return os << "<unknown>";
}

void FarAtomic::init(far_atomic_op_t op, bool bigEndianOperands, bool returnPriorValue, const uint8_t* operandBytes,
                     uint32_t operandSize)
{
    result = 0;
    operation = op;
    // Saturates because a plain cast would wrap: 260 would become 4 and pass as a valid size.
    size = uint8_t(operandSize > 255 ? 255 : operandSize);
    returnsPriorValue = returnPriorValue || alwaysReturnsPriorValue(op);
    // Bitwise operations, swap and compare-and-swap give the same bytes in either order, so the
    // flag is kept only for arithmetic.
    bigEndian = isArithmetic(op) && bigEndianOperands;
    priorValueValid = false;
    performed = false;
    // The limit of 16 keeps the doubled copy for compare-and-swap within the 32 operand bytes.
    if (operandSize <= MAX_SIZE && operandBytes)
        std::memcpy(operands, operandBytes, op == atomic_compare_and_swap ? 2 * operandSize : operandSize);
}

void FarAtomic::doAtomicOperation(uint8_t* memory)
{
    doAtomicOperation(memory, ~uint64_t(0));
}

void FarAtomic::doAtomicOperation(uint8_t* memory, uint64_t available)
{
    // Checked before memory is read or written, so an oversized request leaves it untouched.
    if (size > MAX_SIZE || size > available) {
        result = pv::Tx_Result::ABORT;
        return;
    }
    // The operation overwrites memory in place, so the old bytes must be saved first.
    if (returnsPriorValue) {
        std::memcpy(priorValue, memory, size);
        priorValueValid = true;
    }
    // Stays in force for sizes and operation codes that no branch below accepts, such as size 3 or
    // code 10.
    result = pv::Tx_Result::ABORT;
    if (size == 1 || size == 2 || size == 4 || size == 8) {
        if (operation == atomic_metadata_op) {
            result = pv::Tx_Result::OK;
        } else if (operation == atomic_compare_and_swap) {
            if (std::memcmp(memory, operands, size) == 0)
                std::memcpy(memory, operands + size, size);
            // A failed comparison is also answered OK; the requester learns whether the swap took
            // place by comparing priorValue with its compare value.
            result = pv::Tx_Result::OK;
        } else if (operation <= atomic_swap) {
            const uint64_t m = load(memory, size, bigEndian);
            const uint64_t v = load(operands, size, bigEndian);
            store(memory, size, bigEndian, combine(operation, m, v, size));
            result = pv::Tx_Result::OK;
        }
    } else if (size == MAX_SIZE) {
        // Bytewise, as the two 8-byte halves of the operation are.
        switch (operation) {
        case atomic_swap: std::memcpy(memory, operands, MAX_SIZE); break;
        case atomic_compare_and_swap:
            if (std::memcmp(memory, operands, MAX_SIZE) == 0)
                std::memcpy(memory, operands + MAX_SIZE, MAX_SIZE);
            break;
        case atomic_bit_clear:
            for (uint32_t i = 0; i < MAX_SIZE; ++i)
                memory[i] &= uint8_t(~operands[i]);
            break;
        case atomic_bit_set:
            for (uint32_t i = 0; i < MAX_SIZE; ++i)
                memory[i] |= operands[i];
            break;
        // Addition, exclusive-or, max and min have no 16-byte form and leave with ABORT.
        default: return;
        }
        result = pv::Tx_Result::OK;
    }
}

void FarAtomic::abortAtomicOperation(pv::Tx_Result code)
{
    result = code.getCode();
}

pv::Tx_Result FarAtomic::getResult() const
{
    return result == 0 ? pv::Tx_Result(pv::Tx_Result::ABORT) : pv::Tx_Result(result);
}

// Accepts 16 bytes only for the operations that the 16-byte branch of doAtomicOperation carries
// out, apart from the metadata operation, which has its own limit.
bool FarAtomic::isWellFormed() const
{
    const bool word = size == 1 || size == 2 || size == 4 || size == 8;
    switch (operation) {
    case atomic_add:
    case atomic_exclusive_or:
    case atomic_signed_max:
    case atomic_signed_min:
    case atomic_unsigned_max:
    case atomic_unsigned_min: return word;
    case atomic_bit_clear:
    case atomic_bit_set:
    case atomic_swap:
    case atomic_compare_and_swap: return word || size == MAX_SIZE;
    case atomic_metadata_op: return size <= MAX_SIZE;
    }
    return false;
}

void FarAtomic::print(std::ostream& os) const
{
    os << operation;
    if (isArithmetic(operation))
        os << (bigEndian ? "-be" : "-le");
    // Must come before any bytes are printed, since size can be as large as 255 and would run past
    // the operand array.
    if (!isWellFormed()) {
        os << "-NOT-WELL-FORMED-byte_size:" << unsigned(size);
        return;
    }
    if (operation == atomic_compare_and_swap) {
        os << "-[cmp:";
        printBytes(os, operands, size);
        os << " repl:";
        printBytes(os, operands + size, size);
        os << "]";
    } else if (operation != atomic_metadata_op) {
        os << "-";
        printBytes(os, operands, size);
    }
    if (priorValueValid) {
        os << "-";
        // Shown once captured; before that, the text below announces the request only where
        // returning the value is optional.
        printBytes(os, priorValue, size);
    } else if (!alwaysReturnsPriorValue(operation) && returnsPriorValue) {
        os << "-returns-prior-value";
    }
    if (!performed) {
        os << "-service-not-found";
        return;
    }
    os << responseText(result);
}

std::ostream& operator<<(std::ostream& os, const FarAtomic& atomic)
{
    atomic.print(os);
    return os;
}

}  // namespace far_atomic

namespace accelerator_atomic {

void AcceleratorAtomic::init(accelerator_atomic_op_t op, const uint8_t* data)
{
    performed = false;
    operation = op;
    result = 0;
    // A load needs no input, as its block is filled from memory when it is performed.
    if ((op == store || op == store_with_status) && data)
        std::memcpy(block, data, BLOCK_SIZE);
}

void AcceleratorAtomic::doAcceleratorAtomicOperation(uint8_t* memory)
{
    doAcceleratorAtomicOperation(memory, ~uint64_t(0));
}

void AcceleratorAtomic::doAcceleratorAtomicOperation(uint8_t* memory, uint64_t available)
{
    // Set first so that a short location or an unknown operation leaves with ABORT; OK is written
    // only after the whole block was copied.
    result = pv::Tx_Result::ABORT;
    if (available < BLOCK_SIZE)
        return;
    switch (operation) {
    case store:
    case store_with_status: std::memcpy(memory, block, BLOCK_SIZE); break;
    case load: std::memcpy(block, memory, BLOCK_SIZE); break;
    default: return;
    }
    result = pv::Tx_Result::OK;
}

void AcceleratorAtomic::abortAcceleratorAtomicOperation(pv::Tx_Result code)
{
    result = code.getCode();
}

pv::Tx_Result AcceleratorAtomic::getResult() const
{
    return result == 0 ? pv::Tx_Result(pv::Tx_Result::ABORT) : pv::Tx_Result(result);
}

}  // namespace accelerator_atomic
