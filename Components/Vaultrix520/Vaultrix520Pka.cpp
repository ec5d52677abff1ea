// The crypto accelerator's public-key registers: the PKA SRAM ports, the N/NP/T0/T1
// register numbers, the status reset and the instruction hand-off to the engine. The
// SRAM's debug lines name the word, never its contents: operands may be private keys.

#include <string>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "Components/Vaultrix520/VaultrixUtils.h"

namespace {

constexpr uint32_t LastSramWord = VaultrixPKA<ns_Vaultrix520::IRegister>::SramWords - 1;

std::string sramLine(const char* prefix, uint32_t index)
{
    std::string text = prefix;
    VaultrixUtils::append_hex(text, index);
    return text;
}

}  // namespace

void Vaultrix520Core::write_PKA_PKA_SRAM_WDATA(uint32_t value)
{
    const uint32_t address = PKA_PKA_SRAM_ADDR.value;
    if (address > LastSramWord)
        return;
    pka->pka_sram[address] = value;
    debug_line(sramLine(" Write : Address = ", address));
    PKA_PKA_SRAM_ADDR.value = address + 1;
}

uint32_t Vaultrix520Core::read_PKA_PKA_SRAM_RDATA()
{
    const uint32_t address = PKA_PKA_SRAM_RADDR.value;
    if (address > LastSramWord)
        return 0;
    const uint32_t value = pka->pka_sram[address];
    debug_line(sramLine(" Read : Address = ", address));
    PKA_PKA_SRAM_RADDR.value = address + 1;
    return value;
}

void Vaultrix520Core::write_PKA_N_NP_T0_T1_ADDR(uint32_t value)
{
    Vaultrix520_core::write_PKA_N_NP_T0_T1_ADDR(value);
    const uint32_t stored = PKA_N_NP_T0_T1_ADDR.value;
    pka->set_indexes(stored & 31, stored >> 5 & 31, stored >> 10 & 31, stored >> 15 & 31);
}

void Vaultrix520Core::write_PKA_PKA_SW_RESET(uint32_t)
{
    pka->clear_status();
}

void Vaultrix520Core::write_PKA_OPCODE(uint32_t value)
{
    if (!(MISC_PKA_CLK_ENABLE.value & 1)) {
        warn("PKA operation ignored as PKA Clock is Disabled");
        return;
    }
    Vaultrix520_core::write_PKA_OPCODE(value);
    const uint32_t op = PKA_OPCODE.value;
    PKA_PKA_STATUS.value = pka->run_instr(op >> 27, op >> 24 & 7, op >> 18 & 63, op >> 12 & 63, op >> 6 & 63, op & 63);
}
