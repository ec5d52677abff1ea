/*
 * Checks the generated register objects directly, without a simulation running: the text they
 * print, their names and descriptions, and how they store and reset a value. Each test gets a
 * fresh register core from the fixture, which indexes the core's register map by full name so that
 * a case can address a register by string. Some tests compare chosen registers with exact expected
 * texts, and others walk the whole map and hold each register to a common rule. A value set by one
 * check stays in the register, so the checks that depend on a value set it first.
 */
#include "Components/Vaultrix520/gen_Vaultrix520_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

// The register objects as the component and the debugger see them: names, descriptions,
// the text form that goes into the register trace, and the register's own storage.

namespace {

using Core = Vaultrix520_core;

// A register's full name is its block name, an underscore and its local name. Some block names
// contain underscores themselves, such as HOST_RGF and ID_REGISTERS, so a full name cannot be
// split at its first underscore and the blocks have to be listed. A register in a block that is
// not listed here fails the test of the common text form.
const char* const blocks[] = {"PKA",  "RNG", "CHACHA", "AES",       "HASH",         "MISC", "VX_CTL", "GHASH",
                              "HOST_RGF", "AHB", "DIN",    "DOUT", "HOST_SRAM", "ID_REGISTERS", "AO",   "NVM"};

class Vaultrix520RegisterText : public testing::Test
{
protected:
    // The index borrows pointers from the core's map and copies no register, so a value set
    // through a name is also seen when a test walks the map.
    Vaultrix520RegisterText()
    {
        for (auto const& entry : core.register_map)
            byName[entry.second->getName()] = entry.second;
    }

    ns_Vaultrix520::IRegister& reg(std::string const& name)
    {
        // Uses find rather than operator[], which would insert a null pointer for a misspelt name.
        // The exception fails the test with the name that was not found.
        auto found = byName.find(name);
        if (found == byName.end())
            throw std::runtime_error("no register " + name);
        return *found->second;
    }

    // Leaves the value in the register after printing. Cases that name the same register several
    // times therefore do not depend on their order, as each call sets the whole word again.
    std::string text(std::string const& name, uint32_t value)
    {
        reg(name).setValue(value);
        return reg(name).printString();
    }

    // The name within the block, found from the block names.
    static std::string localName(std::string const& name)
    {
        // Takes the longest block that matches at the start of the name, so the result would stay
        // right if one block name came to begin another. NVM_NVM_IS_IDLE gives NVM_IS_IDLE, since
        // just the leading block is cut. An empty result means that no listed block matched.
        std::string longest;
        for (char const* block : blocks)
            if (name.rfind(std::string(block) + "_", 0) == 0 && std::string(block).size() > longest.size())
                longest = block;
        return longest.empty() ? std::string() : name.substr(longest.size() + 1);
    }

    // A member rather than a shared object: GoogleTest builds a new fixture for each test, so
    // values and flags set in one test do not reach the next.
    Core core;
    std::map<std::string, ns_Vaultrix520::IRegister*> byName;
};

struct TextCase
{
    char const* name;
    // The whole 32-bit register word, which may include bits that no field covers.
    uint32_t value;
    char const* text;
};

// Fields print from the lowest bit up, each shifted down to bit 0. For PKA_STATUS, 0x00131200 has
// bits 9, 12, 16, 17 and 20 set: bit 9 is ALU_CARRY, bit 12 is ALU_OUT_ZERO, and 0x13 from bit 16
// up is OPCODE 19. For MEMORY_MAP5, 0x40 prints as 32 because the field starts at bit 1. A
// register without fields prints empty brackets. Names are compared letter for letter, in the
// spelling the registers print.
const TextCase textCases[] = {
    {"NVM_LCS_REG", 0x305,
     "LCS_REG:[ LCS_REG:5 ERROR_KDR_ZERO_CNT:1 ERROR_PROV_ZERO_CNT:1 ERROR_KCE_ZERO_CNT:0 ERROR_KPICV_ZERO_CNT:0 "
     "ERROR_KCEICV_ZERO_CNT:0 ]"},
    {"NVM_NVM_DEBUG_STATUS", 0xF, "NVM_DEBUG_STATUS:[ NVM_SM:7 ]"},
    {"NVM_NVM_DEBUG_STATUS", 0x1, "NVM_DEBUG_STATUS:[ NVM_SM:0 ]"},
    {"NVM_NVM_IS_IDLE", 0x1, "NVM_IS_IDLE:[ NVM_IS_IDLE_REG:1 ]"},
    {"NVM_OTP_ADDR_WIDTH_DEF", 6, "OTP_ADDR_WIDTH_DEF:[ OTP_ADDR_WIDTH_DEF:6 ]"},
    {"AO_AO_VX_GPPC", 0x1A5, "AO_VX_GPPC:[ AO_VX_GPPC:165 ]"},
    {"AO_HOST_DCU_EN0", 0xFFFFFFFF, "HOST_DCU_EN0:[ HOST_DCU_EN0:4294967295 ]"},
    {"HOST_RGF_HOST_RGF_ENDIAN", 0xF0F0, "HOST_RGF_ENDIAN:[ DOUT_WR_BG:0 DIN_RD_BG:1 DOUT_WR_WBG:0 DIN_RD_WBG:1 ]"},
    {"HOST_RGF_HOST_RGF_ENDIAN", 0x8888, "HOST_RGF_ENDIAN:[ DOUT_WR_BG:1 DIN_RD_BG:1 DOUT_WR_WBG:1 DIN_RD_WBG:1 ]"},
    {"ID_REGISTERS_PIDRESERVED0", 0xFFFFFFFF, "PIDRESERVED0:[ ]"},
    {"ID_REGISTERS_PIDRESERVED2", 0x12345678, "PIDRESERVED2:[ ]"},
    {"ID_REGISTERS_COMPONENT_ID_1", 0xF0, "COMPONENT_ID_1:[ PRMBL_1:0 CLASS:15 ]"},
    {"PKA_PKA_STATUS", 0x00131200,
     "PKA_STATUS:[ ALU_MSB_4BITS:0 ALU_LSB_4BITS:0 ALU_SIGN_OUT:0 ALU_CARRY:1 ALU_CARRY_MOD:0 ALU_SUB_IS_ZERO:0 "
     "ALU_OUT_ZERO:1 ALU_MODOVRFLW:0 DIV_BY_ZERO:0 MODINV_OF_ZERO:0 OPCODE:19 ]"},
    {"PKA_OPCODE", 0x200420C0, "OPCODE:[ TAG:0 REG_R:3 REG_B:2 REG_A:1 LEN:0 OPCODE:4 ]"},
    {"PKA_MEMORY_MAP0", 0x7FF, "MEMORY_MAP0:[ MEMORY_MAP0:1023 ]"},
    {"PKA_MEMORY_MAP5", 0x40, "MEMORY_MAP5:[ MEMORY_MAP5:32 ]"},
    {"PKA_PKA_BUFF_ADDR", 0xFFFFFFFF, "PKA_BUFF_ADDR:[ PKA_BUF_ADDR:4095 RESEREVED1:1048575 ]"},
    {"RNG_RNG_DMA_STATUS", 0x7FF, "RNG_DMA_STATUS:[ RNG_DMA_BUSY:1 DMA_SRC_SEL:3 NUM_OF_SAMPLES:255 ]"},
    {"RNG_EHR_DATA_3", 7, "EHR_DATA_3:[ EHR_DATA:7 ]"},
    {"HASH_HASH_VERSION", 0xF80, "HASH_VERSION:[ FIXES:128 MINOR_VERSION_NUMBER:15 MAJOR_VERSION_NUMBER:0 ]"},
    {"HASH_HASH_PAD_CFG", 0x3, "HASH_PAD_CFG:[ DO_PAD:0 ]"},
    {"HASH_HASH_CUR_LEN_1", 0x80000000, "HASH_CUR_LEN_1:[ Length:2147483648 ]"},
    {"HASH_AUTO_HW_PADDING", 0x1, "AUTO_HW_PADDING:[ EN:1 ]"},
    {"CHACHA_CHACHA_SW_RESET", 0x1, "CHACHA_SW_RESET:[ CHACH_SW_RESET:1 ]"},
    {"AES_AES_HW_FLAGS", 0x400, "AES_HW_FLAGS:[ SUPPORT_256_192_KEY:0 AES_LARGE_RKEK:0 DPA_CNTRMSR_EXIST:0 CTR_EXIST:0 "
                                "ONLY_ENCRYPT:0 USE_SBOX_TABLE:0 USE_5_SBOXES:0 AES_SUPPORT_PREV_IV:0 aes_tunnel_exists:1 "
                                "SECOND_REGS_SET_EXIST:0 DFA_CNTRMSR_EXIST:0 ]"},
    {"DIN_SRC_LLI_WORD1", 0xC0000010, "SRC_LLI_WORD1:[ BYTES_NUM:16 FIRST:1 LAST:1 ]"},
    {"HOST_SRAM_SRAM_ADDR", 0xFFFFFFFF, "SRAM_ADDR:[ SRAM_ADDR:32767 ]"},
    {"DIN_DIN_CPU_DATA_SIZE", 0x12345, "DIN_CPU_DATA_SIZE:[ CPU_DIN_SIZE:9029 ]"},
    {"VX_CTL_CRYPTO_CTL", 0x10, "CRYPTO_CTL:[ MODE:16 ]"},
};

TEST_F(Vaultrix520RegisterText, PrintsItsFields)
{
    // The failure message adds the register and its value in hex, since one loop covers the whole
    // table and the register's text alone does not show the value that was set.
    for (auto const& c : textCases)
        EXPECT_EQ(text(c.name, c.value), c.text) << c.name << " = 0x" << std::hex << c.value;
}

// Set bits outside every field print as the value 0 does.
TEST_F(Vaultrix520RegisterText, BitsOutsideTheFieldsAreNotPrinted)
{
    struct Case
    {
        char const* name;
        uint32_t value;
    } const cases[] = {{"HOST_RGF_HOST_RGF_ICR", 0xF},  {"HOST_RGF_HOST_BOOT", 0x80000010}, {"NVM_LCS_REG", 0xF8},
                       {"MISC_CLK_STATUS", 0x72},       {"HOST_RGF_HOST_RGF_ENDIAN", 0x7777}, {"AES_AES_CONTROL", 0x48000200},
                       {"HASH_HASH_PAD_CFG", 0x3},      {"RNG_RNG_ISR", 0x10},              {"PKA_MEMORY_MAP0", 0xFFFFF801},
                       {"CHACHA_CHACHA_CONTROL_REG", 0x1C0}, {"HASH_HASH_CONTROL", 0x4}};
    for (auto const& c : cases) {
        // The zero text must be taken before the second call, as both use the same register. The
        // search for ":1 " then makes sure that no field reads 1 when the register is 0; the
        // trailing space keeps values such as 15 from matching.
        std::string const zero = text(c.name, 0);
        EXPECT_EQ(text(c.name, c.value), zero) << c.name;
        EXPECT_EQ(zero.find(":1 "), std::string::npos) << zero;
    }
    // The counterpart to the cases above: here the low four bits belong to a named field, unused0,
    // so 0xF does print as 15, while the same bits of HOST_RGF_ICR print nothing.
    EXPECT_EQ(text("HOST_RGF_HOST_RGF_IMR", 0xF).rfind("HOST_RGF_IMR:[ unused0:15 SRAM_TO_DIN_MASK:0 ", 0), 0u);
    // Bit 4 is a field in this register but not in RNG_ISR, which was given the same 0x10 above
    // and printed as zero.
    EXPECT_NE(text("RNG_RNG_ICR", 0x10).find(" RNG_WATCHDOG:1 "), std::string::npos);
    std::string const param = text("HASH_HASH_PARAM", 0x10000);
    EXPECT_NE(param.find(" SHA_256_EXISTS:1 "), std::string::npos) << param;
    EXPECT_EQ(param.find(":1 "), param.rfind(":1 ")) << param;  // the only field that is set
}

TEST_F(Vaultrix520RegisterText, LengthsOfTheLongestTexts)
{
    // The length is the same for 0 and for all ones, which means that each field prints a single
    // digit at both extremes. A changed field name, or a field that grows to two digits, shows up
    // here.
    for (uint32_t value : {0u, 0xFFFFFFFFu, 0x12345678u, 0x80000010u})
        EXPECT_EQ(text("HOST_RGF_HOST_BOOT", value).size(), 624u) << std::hex << value;
    // All ones gives the largest value of each field and so the longest text. That it has the same
    // 333 characters as the text of 0 shows that no field of this register needs a second digit.
    std::string const allOnes = text("AES_AES_CONTROL", 0xFFFFFFFF);
    EXPECT_EQ(allOnes.size(), 333u);
    EXPECT_NE(allOnes.find(" MODE_KEY0:7 MODE_KEY1:7 "), std::string::npos);
    EXPECT_NE(allOnes.find(" NK_KEY0:3 NK_KEY1:3 "), std::string::npos);
    EXPECT_EQ(text("AES_AES_CONTROL", 0).size(), 333u);
    // Apart from the one register skipped here, 333 characters is the upper bound for the whole
    // map. A new register with a longer text breaks this check, and any code that relies on the
    // bound needs a look as well.
    for (auto const& entry : core.register_map) {
        if (entry.second->getName() == "HOST_RGF_HOST_BOOT")
            continue;
        for (uint32_t value : {0u, 0xFFFFFFFFu}) {
            entry.second->setValue(value);
            EXPECT_LE(entry.second->printString().size(), 333u) << entry.second->getName();
        }
    }
}

// Every text is the name within the block, ":[ ", "FIELD:value " per field and "]": the
// values decimal, a whole word never negative or hexadecimal, a flag never a word.
TEST_F(Vaultrix520RegisterText, EveryTextHasTheOneForm)
{
    for (auto const& entry : core.register_map) {
        std::string const name = entry.second->getName();
        std::string const local = localName(name);
        ASSERT_FALSE(local.empty()) << name;
        // No bit set, all bits set, and a mixed pattern, so that fields are seen at both extremes
        // and in between.
        for (uint32_t value : {0u, 0xFFFFFFFFu, 0x5A5AA5A5u}) {
            entry.second->setValue(value);
            std::string const text = entry.second->printString();
            ASSERT_EQ(text.rfind(local + ":[ ", 0), 0u) << text;
            ASSERT_EQ(text.back(), ']') << text;
            // Cuts the local name with the three characters ":[ " from the front and the bracket
            // from the end. For NVM_IS_IDLE, a name of 11 characters, parsing starts at index 14
            // and leaves "NVM_IS_IDLE_REG:1 ". Splitting at spaces drops the trailing one, and
            // "PIDRESERVED0:[ ]" leaves nothing, so the loop does not run.
            std::istringstream fields(text.substr(local.size() + 3, text.size() - local.size() - 4));
            std::string field;
            while (fields >> field) {
                auto const colon = field.find(':');
                ASSERT_NE(colon, std::string::npos) << text;
                std::string const number = field.substr(colon + 1);
                ASSERT_FALSE(number.empty()) << text;
                EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << text;
                // Parsed as 64 bits, so a number too large for a register word is seen as too
                // large and does not wrap into range.
                EXPECT_LE(std::stoull(number), 0xFFFFFFFFull) << text;
            }
        }
    }
    // getName gives the name with its block, while the printed text starts with the local name
    // alone.
    EXPECT_EQ(reg("VX_CTL_CRYPTO_CTL").getName(), "VX_CTL_CRYPTO_CTL");
    EXPECT_EQ(reg("VX_CTL_CRYPTO_CTL").printString().rfind("CRYPTO_CTL:[ ", 0), 0u);
    EXPECT_EQ(text("HOST_RGF_HOST_RGF_IRR", 0x5).rfind("HOST_RGF_IRR:[ unused0:5 SRAM_TO_DIN_INT:0 ", 0), 0u);
}

TEST_F(Vaultrix520RegisterText, FieldPrinterWritesNameAndValue)
{
    std::ostringstream out;
    // The initializer gives the name, then the high bit, then the low bit. 5 << 6 is 0x140, and
    // bits 8 to 6 of it are 5. The separator shows that printField adds no space of its own, so
    // whoever prints several fields has to put the spaces in.
    ns_Vaultrix520::printField(out, {"SRAM_SIZE_LOCAL", 8, 6}, 5u << 6);
    out << '|';
    ns_Vaultrix520::printField(out, {"PKA_EXISTS_LOCAL", 12, 12}, 1u << 12);
    EXPECT_EQ(out.str(), "SRAM_SIZE_LOCAL:5|PKA_EXISTS_LOCAL:1");
}

TEST_F(Vaultrix520RegisterText, Descriptions)
{
    struct Case
    {
        char const* name;
        char const* description;
    } const cases[] = {
        {"PKA_MEMORY_MAP0", "This register maps the virtual register R0 to a physical address in memory."},
        {"PKA_MEMORY_MAP31", "This register maps the virtual register R31 to a physical address in memory."},
        {"PKA_PKA_L6", "This register holds one of the optional size of the operation."},
        {"RNG_EHR_DATA_5", "This register contains the data collected in the TRNG[191_160]. NOTE: can only be set while "
                           "in debug mode (rng_debug_enable input is set)."},
        {"AES_AES_KEY_0_0", "bits 31:0 of AES Key0 (used as the AES key in non-tunneling operations, and as the first "
                            "tunnel stage key in tunneling operations)."},
        {"CHACHA_CHACHA_KEY0", "bits 255:224 of CHACHA Key"},
        {"CHACHA_CHACHA_KEY7", "bits 31:0 of CHACHA Key"},
        {"HASH_HASH_H4", "H4 data. can only be written in the following HASH_CONTROL modes: SHA1 SHA224 SHA256 SHA384 SHA512"},
        {"HASH_HASH_H8", "H8 data. can only be written in the following HASH_CONTROL modes: SHA384 SHA512"},
        {"HOST_RGF_HOST_RGF_SIGNATURE", "This register holds the Vaultrix product signature."},
        {"HASH_HASH_XOR_DIN", "This register is always xored with the input to the hash engine,it should be '0' if xored "
                              "is not reqiured ."},
        {"ID_REGISTERS_PERIPHERAL_ID_0", ""},
        {"ID_REGISTERS_COMPONENT_ID_3", ""},
    };
    // The texts are compared in full, including their odd spacing and spelling, so tidying a
    // description in the register table also means changing it here.
    for (auto const& c : cases)
        EXPECT_EQ(reg(c.name).getDescription(), c.description) << c.name;
    EXPECT_NE(reg("AES_AES_KEY_0_7").getDescription().find("bits 255:224 of AES Key0"), std::string::npos);

    std::string const note = "Note: This is a special register, affected by internal logic. Test result of this register is NA.";
    int noted = 0;
    for (auto const& entry : core.register_map) {
        std::string const name = entry.second->getName(), description = entry.second->getDescription();
        bool const identification = name.rfind("ID_REGISTERS_", 0) == 0;
        // Works in both directions: a register of the ID_REGISTERS block must have no description,
        // and a register of another block must have one.
        EXPECT_EQ(description.empty(), identification) << name;
        auto const at = description.find(note);
        if (at != std::string::npos) {
            ++noted;
            // The note has to be the last thing in the description, with no text or space after
            // it.
            EXPECT_EQ(at + note.size(), description.size()) << name;
        }
    }
    // Adding or removing a register that carries the note changes this count, and so does editing
    // the note's wording in one description.
    EXPECT_EQ(noted, 41);
}

TEST_F(Vaultrix520RegisterText, RegisterStoresAllBitsAndResetsToItsOwnValue)
{
    // Reset values are collected from the untouched core before anything is written. Reading them
    // inside the second loop would miss a register whose value had been changed by a write to an
    // earlier one.
    std::map<std::string, uint32_t> resetValues;
    for (auto const& entry : core.register_map)
        resetValues[entry.second->getName()] = entry.second->getValue();
    for (auto const& entry : core.register_map) {
        auto& r = *entry.second;
        std::string const name = r.getName(), description = r.getDescription();
        r.setValue(0xFFFFFFFFu);
        EXPECT_EQ(r.getValue(), 0xFFFFFFFFu) << name;
        // On these plain register objects prefetch must leave the stored value alone, even with
        // all bits set.
        r.prefetch();
        EXPECT_EQ(r.getValue(), 0xFFFFFFFFu) << name;
        r.reset();
        EXPECT_EQ(r.getValue(), resetValues[name]) << name;
        EXPECT_EQ(r.getName(), name);
        EXPECT_EQ(r.getDescription(), description);
        EXPECT_FALSE(r.getSecurity());
        EXPECT_FALSE(r.getPrivilege());
    }
    // The two flags belong to the register and not to its value: they survive reset, are cleared
    // separately, and do not spread to the neighbouring IV register. The loop above showed that
    // they are false for each register of a new core.
    reg("AES_AES_IV_0_0").setSecurity(true);
    reg("AES_AES_IV_0_0").setPrivilege(true);
    reg("AES_AES_IV_0_0").reset();
    EXPECT_TRUE(reg("AES_AES_IV_0_0").getSecurity());
    EXPECT_TRUE(reg("AES_AES_IV_0_0").getPrivilege());
    reg("AES_AES_IV_0_0").setSecurity(false);
    EXPECT_FALSE(reg("AES_AES_IV_0_0").getSecurity());
    EXPECT_TRUE(reg("AES_AES_IV_0_0").getPrivilege());
    EXPECT_FALSE(reg("AES_AES_IV_0_1").getSecurity());
}

}  // namespace
