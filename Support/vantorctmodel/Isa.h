#pragma once

// The instruction set of the script-driven cores (docs/ProcessorModelISA.md): one
// 64-bit little-endian word per instruction,
//
//   bits  7..0   opcode
//   bits 11..8   rd     (destination, or the data register of a store)
//   bits 15..12  rs     (first source, or the base register of a load or store)
//   bits 19..16  rt     (second source register)
//   bits 23..20  modifier: ALU and compare: bit 20 takes imm instead of rt; loads and
//                stores: bit 20 non-secure, bit 21 unprivileged; branches: the condition
//   bits 31..24  zero
//   bits 63..32  imm, signed 32 bits (a byte offset for branches, loads and stores)
//
// Decoding is a few shifts, so the cores decode every word as they fetch it.

#include <cstdint>
#include <string>

namespace vantorct {

enum Opcode : uint8_t
{
    OP_NOP = 0x01,
    OP_MOV = 0x02,   // rd = imm, sign-extended
    OP_MOVZ = 0x03,  // rd = imm, zero-extended
    OP_MOVH = 0x04,  // bits 63..32 of rd = imm
    OP_ADD = 0x10,
    OP_SUB = 0x11,
    OP_AND = 0x12,
    OP_OR = 0x13,
    OP_XOR = 0x14,
    OP_CMP = 0x18,  // flags of rs - operand
    OP_B = 0x20,    // if condition: pc += imm
    OP_LD1 = 0x30,  // rd = zero-extended bytes at rs + imm; the access size is 1 << (opcode & 3)
    OP_LD2 = 0x31,
    OP_LD4 = 0x32,
    OP_LD8 = 0x33,
    OP_ST1 = 0x38,  // bytes at rs + imm = rd
    OP_ST2 = 0x39,
    OP_ST4 = 0x3A,
    OP_ST8 = 0x3B,
    OP_WFI = 0x40,
    OP_SVC = 0x41,
    OP_ERET = 0x42
};

// Branch conditions, on the flags of the status register.
enum Condition : uint8_t
{
    COND_AL = 0,
    COND_EQ = 1,  // Z
    COND_NE = 2,  // !Z
    COND_LT = 3,  // N != V
    COND_GE = 4,  // N == V
    COND_GT = 5,  // !Z && N == V
    COND_LE = 6,  // Z || N != V
    COND_LO = 7,  // !C: unsigned lower
    COND_HS = 8,  // C: unsigned higher or same
    COND_HI = 9,  // C && !Z
    COND_LS = 10, // !C || Z
    COND_AB = 11, // A: the last load or store was refused by the bus
    COND_OK = 12, // !A
    COND_COUNT = 13
};

// The status register.
namespace status {
constexpr uint32_t N = 1u << 31;
constexpr uint32_t Z = 1u << 30;
constexpr uint32_t C = 1u << 29;
constexpr uint32_t V = 1u << 28;
constexpr uint32_t A = 1u << 8;  // last load or store aborted
constexpr uint32_t I = 1u << 7;  // interrupts masked
constexpr uint32_t HANDLER = 1u << 0;  // in an exception handler (else thread mode)
constexpr uint32_t WRITABLE = N | Z | C | V | A | I | HANDLER;
}  // namespace status

// Modifier bits of loads and stores.
constexpr uint8_t MOD_IMMEDIATE = 1;
constexpr uint8_t MOD_NON_SECURE = 1;
constexpr uint8_t MOD_UNPRIVILEGED = 2;

constexpr unsigned RegisterCount = 16;
constexpr uint64_t InstructionBytes = 8;
// The semihosting-style call that ends the simulation with r0 as exit code.
constexpr int32_t SvcExit = 0;

struct Instruction
{
    uint8_t opcode;
    uint8_t rd;
    uint8_t rs;
    uint8_t rt;
    uint8_t modifier;
    int32_t imm;
};

// Bits 31..24 of every instruction are zero.
inline bool reservedBitsClear(uint64_t word)
{
    return ((word >> 24) & 0xFF) == 0;
}

inline Instruction decode(uint64_t word)
{
    return Instruction{uint8_t(word), uint8_t((word >> 8) & 0xF), uint8_t((word >> 12) & 0xF),
                       uint8_t((word >> 16) & 0xF), uint8_t((word >> 20) & 0xF), int32_t(uint32_t(word >> 32))};
}

inline uint64_t encode(const Instruction& instruction)
{
    return uint64_t(instruction.opcode) | uint64_t(instruction.rd & 0xF) << 8 | uint64_t(instruction.rs & 0xF) << 12 |
           uint64_t(instruction.rt & 0xF) << 16 | uint64_t(instruction.modifier & 0xF) << 20 |
           uint64_t(uint32_t(instruction.imm)) << 32;
}

inline bool isLoad(uint8_t opcode)
{
    return opcode >= OP_LD1 && opcode <= OP_LD8;
}
inline bool isStore(uint8_t opcode)
{
    return opcode >= OP_ST1 && opcode <= OP_ST8;
}
inline unsigned accessBytes(uint8_t opcode)
{
    return 1u << (opcode & 3);
}

inline bool conditionHolds(uint8_t condition, uint32_t flags)
{
    const bool n = flags & status::N, z = flags & status::Z, c = flags & status::C, v = flags & status::V;
    switch (condition) {
    case COND_AL: return true;
    case COND_EQ: return z;
    case COND_NE: return !z;
    case COND_LT: return n != v;
    case COND_GE: return n == v;
    case COND_GT: return !z && n == v;
    case COND_LE: return z || n != v;
    case COND_LO: return !c;
    case COND_HS: return c;
    case COND_HI: return c && !z;
    case COND_LS: return !c || z;
    case COND_AB: return flags & status::A;
    case COND_OK: return !(flags & status::A);
    default: return false;
    }
}

// The flags of `a - b`.
inline uint32_t compareFlags(uint64_t a, uint64_t b)
{
    const uint64_t result = a - b;
    uint32_t flags = 0;
    if (int64_t(result) < 0)
        flags |= status::N;
    if (result == 0)
        flags |= status::Z;
    if (a >= b)
        flags |= status::C;
    if (((a ^ b) & (a ^ result)) >> 63)
        flags |= status::V;
    return flags;
}

// Whether the word is an instruction of the set (opcode, condition and zero fields).
bool isValid(uint64_t word);
// The assembler text of a word: "add r1, r2, #5", or ".dword 0x..." for an invalid one.
// Branch targets are given as addresses, computed from `pc`.
std::string disassemble(uint64_t word, uint64_t pc);
// The mnemonic suffix of a condition ("", "eq", ...), or null for none.
const char* conditionName(uint8_t condition);

}  // namespace vantorct
