#include "Support/vantorctmodel/Isa.h"

#include <cinttypes>
#include <cstdio>

namespace vantorct {

namespace {

const char* const ConditionNames[COND_COUNT] = {"",   "eq", "ne", "lt", "ge", "gt", "le",
                                                "lo", "hs", "hi", "ls", "ab", "ok"};

const char* aluName(uint8_t opcode)
{
    switch (opcode) {
    case OP_ADD: return "add";
    case OP_SUB: return "sub";
    case OP_AND: return "and";
    case OP_OR: return "or";
    case OP_XOR: return "xor";
    default: return nullptr;
    }
}

// Small values in decimal, others in hexadecimal.
std::string immediateText(int64_t value)
{
    char text[32];
    if (value > -4096 && value < 4096)
        std::snprintf(text, sizeof text, "#%" PRId64, value);
    else if (value < 0)
        std::snprintf(text, sizeof text, "#-0x%" PRIx64, uint64_t(-value));
    else
        std::snprintf(text, sizeof text, "#0x%" PRIx64, uint64_t(value));
    return text;
}

std::string reg(unsigned number)
{
    return "r" + std::to_string(number);
}

std::string hexAddress(uint64_t address)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, address);
    return text;
}

}  // namespace

const char* conditionName(uint8_t condition)
{
    return condition < COND_COUNT ? ConditionNames[condition] : nullptr;
}

bool isValid(uint64_t word)
{
    if (!reservedBitsClear(word))
        return false;
    const Instruction i = decode(word);
    switch (i.opcode) {
    case OP_NOP:
    case OP_MOV:
    case OP_MOVZ:
    case OP_MOVH:
    case OP_ADD:
    case OP_SUB:
    case OP_AND:
    case OP_OR:
    case OP_XOR:
    case OP_CMP:
    case OP_WFI:
    case OP_SVC:
    case OP_ERET:
        return true;
    case OP_B:
        return i.modifier < COND_COUNT;
    default:
        return isLoad(i.opcode) || isStore(i.opcode);
    }
}

std::string disassemble(uint64_t word, uint64_t pc)
{
    if (!isValid(word))
        return ".dword " + hexAddress(word);
    const Instruction i = decode(word);
    const std::string operand = (i.modifier & MOD_IMMEDIATE) ? immediateText(i.imm) : reg(i.rt);
    if (const char* name = aluName(i.opcode))
        return std::string(name) + " " + reg(i.rd) + ", " + reg(i.rs) + ", " + operand;
    if (isLoad(i.opcode) || isStore(i.opcode)) {
        std::string text = (isLoad(i.opcode) ? "ld" : "st") + std::to_string(accessBytes(i.opcode));
        if (i.modifier & MOD_NON_SECURE)
            text += ".ns";
        if (i.modifier & MOD_UNPRIVILEGED)
            text += ".u";
        text += " " + reg(i.rd) + ", [" + reg(i.rs);
        if (i.imm != 0)
            text += ", " + immediateText(i.imm);
        return text + "]";
    }
    switch (i.opcode) {
    case OP_NOP: return "nop";
    case OP_MOV: return "mov " + reg(i.rd) + ", " + immediateText(i.imm);
    case OP_MOVZ: return "movz " + reg(i.rd) + ", " + immediateText(uint32_t(i.imm));
    case OP_MOVH: return "movh " + reg(i.rd) + ", " + immediateText(uint32_t(i.imm));
    case OP_CMP: return "cmp " + reg(i.rs) + ", " + operand;
    case OP_B: return std::string("b") + ConditionNames[i.modifier] + " " + hexAddress(pc + int64_t(i.imm));
    case OP_WFI: return "wfi";
    case OP_SVC: return "svc " + immediateText(i.imm);
    default: return "eret";
    }
}

}  // namespace vantorct
