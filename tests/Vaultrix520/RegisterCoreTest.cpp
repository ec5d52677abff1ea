#include "Components/Vaultrix520/gen_Vaultrix520_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The crypto accelerator's register core on its own: the register map, the reset values,
// the default accessors behind the two decoders, and the base behaviour that the
// behaviour class builds on.

namespace {

using Core = Vaultrix520_core;

// The configuration values, visible to the checks.
class ExposedCore : public Core
{
public:
    using Core::disable_device;
    using Core::krtl_val;
    using Core::otp_addr_width_def;
    using Core::otp_read_modify_write;
    using Core::remove_ghash_engine;
    using Core::rng_seed;
    using Core::user_otp_filtering_disable;
};

// A behaviour class in small: one overridden writer, one overridden reader, its own reset.
class OverridingCore : public Core
{
public:
    void write_PKA_OPCODE(uint32_t value) override { opcodeWrites.push_back(value); }
    uint32_t read_PKA_PKA_SRAM_RDATA() override { return 0xC0FFEEu; }
    void pvbus_s_reset() override
    {
        ++ownResets;
        Core::pvbus_s_reset();
    }

    std::vector<uint32_t> opcodeWrites;
    int ownResets = 0;
};

std::map<uint64_t, uint32_t> values(Core const& core)
{
    std::map<uint64_t, uint32_t> result;
    for (auto const& entry : core.register_map)
        result[entry.first] = entry.second->getValue();
    return result;
}

// Every register written with all ones through the decoder, then given a raw value.
void scribble(Core& core)
{
    for (auto const& entry : core.register_map) {
        core.write_reg_pvbus_s(static_cast<uint32_t>(entry.first), 0xFFFFFFFFu);
        entry.second->setValue(entry.second->getValue() ^ 0xA5A5A5A5u);
    }
}

TEST(Vaultrix520RegisterCore, MapHoldsTheTableInOffsetOrder)
{
    Core core;
    ASSERT_EQ(core.register_map.size(), 271u);
    EXPECT_EQ(core.register_map.begin()->first, 0x000u);
    EXPECT_EQ(core.register_map.begin()->second->getName(), "PKA_MEMORY_MAP0");
    EXPECT_EQ(core.register_map.rbegin()->first, 0x1F2Cu);
    EXPECT_EQ(core.register_map.rbegin()->second->getName(), "NVM_OTP_ADDR_WIDTH_DEF");
    for (uint64_t gap : {0x13Cu, 0x474u, 0x1F30u, 0x1E0u, 0x37Cu, 0xFCCu, 0x1E44u, 0x1F00u, 0xBCu})
        EXPECT_EQ(core.register_map.count(gap), 0u) << std::hex << gap;

    // The map's pointers are the core's own members, one per register, each at a
    // 4-byte-aligned offset inside the 16 KiB window.
    std::map<ns_Vaultrix520::IRegister*, uint64_t> distinct;
    for (auto const& entry : core.register_map) {
        EXPECT_EQ(entry.first % 4, 0u);
        EXPECT_LT(entry.first, 0x4000u);
        EXPECT_GE(reinterpret_cast<char const*>(entry.second), reinterpret_cast<char const*>(&core));
        EXPECT_LT(reinterpret_cast<char const*>(entry.second), reinterpret_cast<char const*>(&core) + sizeof core);
        distinct[entry.second] = entry.first;
    }
    EXPECT_EQ(distinct.size(), 271u);
}

// Families sit 4 bytes apart without a gap.
TEST(Vaultrix520RegisterCore, FamiliesAreContiguous)
{
    Core core;
    struct Case
    {
        uint64_t offset;
        char const* name;
    } const cases[] = {{0x41C, "AES_AES_KEY_0_7"},     {0x420, "AES_AES_KEY_1_0"},   {0x660, "HASH_HASH_H8"},
                       {0x07C, "PKA_MEMORY_MAP31"},    {0x0AC, "PKA_PKA_L7"},        {0x3A4, "CHACHA_CHACHA_KEY7"},
                       {0x1E2C, "AO_AO_ICV_DCU_RESTRICTION_MASK3"}, {0xFFC, "ID_REGISTERS_COMPONENT_ID_3"}};
    for (auto const& c : cases) {
        ASSERT_EQ(core.register_map.count(c.offset), 1u) << c.name;
        EXPECT_EQ(core.register_map.at(c.offset)->getName(), c.name);
    }
}

// What the default accessors let through, probed from outside: a register is readable
// when a stored all-ones value reads non-zero, writable when a written all-ones value
// is stored.
TEST(Vaultrix520RegisterCore, AccessKindsCountAsInTheTable)
{
    Core core;
    std::map<std::string, int> counts;
    for (auto const& entry : core.register_map) {
        auto const offset = static_cast<uint32_t>(entry.first);
        entry.second->setValue(0xFFFFFFFFu);
        bool const readable = core.read_reg_pvbus_s(offset) != 0;
        entry.second->setValue(0);
        core.write_reg_pvbus_s(offset, 0xFFFFFFFFu);
        bool const writable = entry.second->getValue() != 0;
        ++counts[readable ? (writable ? "read-write" : "read-only") : (writable ? "write-only" : "none")];
        if (readable && writable) {
            // Read and write masks are the same: what a write stores, a read returns.
            entry.second->setValue(0xFFFFFFFFu);
            uint32_t const readMask = core.read_reg_pvbus_s(offset);
            entry.second->setValue(0);
            core.write_reg_pvbus_s(offset, 0xFFFFFFFFu);
            EXPECT_EQ(entry.second->getValue(), readMask) << entry.second->getName();
        }
    }
    EXPECT_EQ(counts["read-write"], 130);
    EXPECT_EQ(counts["read-only"], 73);
    EXPECT_EQ(counts["write-only"], 65);
    EXPECT_EQ(counts["none"], 3);
}

struct ResetCase
{
    uint32_t offset;
    uint32_t value;  // the stored value
    bool readable;   // the default reader shows it
};

const ResetCase resetCases[] = {
    {0x00C4, 0x16110215, true},  {0x0084, 0xFF820, true},  {0x0A24, 0x10E00000, true}, {0x0A28, 0x5E62982E, true},
    {0x1E38, 0x55, true},        {0x0100, 0x3F, true},     {0x0088, 0x1000, true},     {0x0A04, 0xFFF, true},
    {0x0130, 0xFFFF, true},      {0x1F14, 0x5, true},      {0x1F2C, 0x6, true},        {0x1E20, 0xFFFFFFFF, true},
    {0x1E24, 0xFFFFFFFF, true},  {0x1E28, 0x0, true},      {0x1E2C, 0x0, true},        {0x1E34, 0x80, true},
    {0x0FF0, 0x0D, true},        {0x0FF4, 0xF0, true},     {0x0FF8, 0x05, true},       {0x0FFC, 0xB1, true},
    {0x04C8, 0x1D0B, true},      {0x07DC, 0x12001, true},  {0x0C50, 0x1, true},        {0x0824, 0x100, true},
    {0x0400, 0x0, false},        {0x0FD4, 0x0, false},     {0x0000, 0x0, true},
};

void expectResetValues(Core& core, char const* when)
{
    for (auto const& c : resetCases) {
        EXPECT_EQ(core.register_map.at(c.offset)->getValue(), c.value) << when << std::hex << " at 0x" << c.offset;
        EXPECT_EQ(core.read_reg_pvbus_s(c.offset), c.readable ? c.value : 0u) << when << std::hex << " at 0x" << c.offset;
    }
}

TEST(Vaultrix520RegisterCore, ResetValuesAfterConstructionAndAfterReset)
{
    Core core;
    expectResetValues(core, "new core");
    int nonZero = 0;
    for (auto const& entry : core.register_map)
        nonZero += entry.second->getValue() != 0;
    EXPECT_EQ(nonZero, 35);

    auto const fresh = values(core);
    scribble(core);
    ASSERT_NE(values(core), fresh);
    core.pvbus_s_reset();
    expectResetValues(core, "after reset");
    EXPECT_EQ(values(core), fresh);
}

TEST(Vaultrix520RegisterCore, FlagsStartClearAndResetLeavesThem)
{
    Core core;
    for (auto const& entry : core.register_map) {
        EXPECT_FALSE(entry.second->getSecurity()) << entry.second->getName();
        EXPECT_FALSE(entry.second->getPrivilege()) << entry.second->getName();
    }
    core.register_map.at(0x0400)->setSecurity(true);
    core.register_map.at(0x1E38)->setPrivilege(true);
    scribble(core);
    core.pvbus_s_reset();
    core.reset(1);
    for (auto const& entry : core.register_map) {
        EXPECT_EQ(entry.second->getSecurity(), entry.first == 0x0400) << entry.second->getName();
        EXPECT_EQ(entry.second->getPrivilege(), entry.first == 0x1E38) << entry.second->getName();
    }
}

TEST(Vaultrix520RegisterCore, BaseResetIgnoresItsLevelAndHooksAcceptEverything)
{
    Core atLevel0, atLevel3;
    scribble(atLevel0);
    scribble(atLevel3);
    atLevel0.reset(0);
    atLevel3.reset(3);
    EXPECT_EQ(values(atLevel0), values(atLevel3));
    EXPECT_EQ(values(atLevel0), values(Core()));

    uint8_t buffer[4] = {1, 2, 3, 4};
    for (bool flag : {false, true}) {
        EXPECT_TRUE(atLevel0.pvbus_s_read(0x0A24, buffer, 4, flag, flag, flag));
        EXPECT_TRUE(atLevel0.pvbus_s_write(0x0A24, buffer, 4, flag, !flag, flag));
        EXPECT_TRUE(atLevel0.pvbus_code_read(0x123456, buffer, 4, !flag, flag, flag));
        EXPECT_TRUE(atLevel0.pvbus_code_write(0xFFFFFFFFFFFFFFFFu, buffer, 4, flag, flag, !flag));
        atLevel0.sys_rst_n_signal(flag);
        atLevel0.po_reset_n_signal(flag);
    }
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_EQ(values(atLevel0), values(Core()));
}

struct AccessCase
{
    char const* what;
    uint32_t offset;
    uint32_t written;
    uint32_t stored;  // after the write, from the reset state
    uint32_t read;
};

const AccessCase accessCases[] = {
    {"field bits of a read-write register", 0x0000, 0xFFFFFFFF, 0x7FE, 0x7FE},
    {"write-only register", 0x0400, 0x12345678, 0x12345678, 0},
    {"read-only register", 0x0088, 0xFFFFFFFF, 0x1000, 0x1000},
    {"read-only register, zero", 0x0088, 0, 0x1000, 0x1000},
    {"half-word field of a write-only register", 0x0C48, 0xFFFFFFFF, 0x0000FFFF, 0},
    {"register without fields", 0x0FD4, 0xFFFFFFFF, 0, 0},
    {"whole-word register", 0x0080, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF},
    {"bits between fields", 0x0A0C, 0xFFFFFFFF, 0x8888, 0x8888},
    {"write-only register with an overridable reader", 0x0C00, 0x11223344, 0x11223344, 0},
    {"read-write register whose read is overridable", 0x00DC, 0xCAFEF00D, 0xCAFEF00D, 0xCAFEF00D},
    {"field above bit 0 only", 0x1F08, 0xFFFFFFFF, 0, 0},
};

TEST(Vaultrix520RegisterCore, DefaultAccessorsMaskToTheFields)
{
    for (auto const& c : accessCases) {
        Core core;
        core.write_reg_pvbus_s(c.offset, c.written);
        EXPECT_EQ(core.register_map.at(c.offset)->getValue(), c.stored) << c.what;
        EXPECT_EQ(core.read_reg_pvbus_s(c.offset), c.read) << c.what;
    }
}

TEST(Vaultrix520RegisterCore, DefaultAccessorsKeepBitsOutsideTheFields)
{
    Core core;
    auto& hostBoot = *core.register_map.at(0x0A28);
    hostBoot.setValue(0xFFFFFFFFu);
    EXPECT_EQ(core.read_reg_pvbus_s(0x0A28), 0x7FFFFFEFu);  // bits 4 and 31 never read as 1

    auto& cpuDataSize = *core.register_map.at(0x0C48);
    cpuDataSize.setValue(0xABCD0000u);
    core.write_reg_pvbus_s(0x0C48, 0xFFFFFFFFu);
    EXPECT_EQ(cpuDataSize.getValue(), 0xABCDFFFFu);
    core.write_reg_pvbus_s(0x0C48, 0);
    EXPECT_EQ(cpuDataSize.getValue(), 0xABCD0000u);
}

TEST(Vaultrix520RegisterCore, OffsetsOutsideTheTableReadZeroAndWriteNothing)
{
    Core core;
    for (auto const& entry : core.register_map)
        entry.second->setValue(0x5A5A5A5Au);
    auto const before = values(core);
    for (uint32_t offset : {0x00BCu, 0x0001u, 0x0002u, 0x0003u, 0x2000u, 0x013Cu, 0x0474u, 0x1F30u, 0x0C4Au, 0xFFFFFFFCu}) {
        EXPECT_EQ(core.read_reg_pvbus_s(offset), 0u) << std::hex << offset;
        core.write_reg_pvbus_s(offset, 0xFFFFFFFFu);
    }
    EXPECT_EQ(values(core), before);
}

TEST(Vaultrix520RegisterCore, DecodersReachTheOverrides)
{
    OverridingCore core;
    EXPECT_EQ(core.ownResets, 0);  // the base part's construction ran the base's own reset
    EXPECT_EQ(values(core), values(Core()));

    core.write_reg_pvbus_s(0x0080, 0x200420C0u);
    EXPECT_EQ(core.opcodeWrites, std::vector<uint32_t>{0x200420C0u});
    EXPECT_EQ(core.register_map.at(0x0080)->getValue(), 0u);  // the default writer did not run
    EXPECT_EQ(core.read_reg_pvbus_s(0x00DC), 0xC0FFEEu);
    EXPECT_EQ(core.read_reg_pvbus_s(0x0080), 0u);  // accessors without override stay the core's

    core.reset(2);
    EXPECT_EQ(core.ownResets, 1);
}

TEST(Vaultrix520RegisterCore, ConfigurationStartsEmptyAndSettersStoreTheirArgument)
{
    ExposedCore core;
    EXPECT_TRUE(core.krtl_val.empty());
    EXPECT_FALSE(core.disable_device);
    EXPECT_FALSE(core.remove_ghash_engine);
    EXPECT_FALSE(core.user_otp_filtering_disable);
    EXPECT_EQ(core.rng_seed, 0u);
    EXPECT_EQ(core.otp_read_modify_write, 0u);
    EXPECT_EQ(core.otp_addr_width_def, 0u);

    core.set_krtl_val("0x1234");
    core.set_krtl_val("not hexadecimal");
    EXPECT_EQ(core.krtl_val, "not hexadecimal");
    core.set_krtl_val("");
    EXPECT_EQ(core.krtl_val, "");
    core.set_otp_addr_width_def(12);
    EXPECT_EQ(core.otp_addr_width_def, 12u);
    core.set_rng_seed(0xFFFFFFFFu);
    EXPECT_EQ(core.rng_seed, 0xFFFFFFFFu);
    core.set_disable_device(true);
    EXPECT_TRUE(core.disable_device);
    EXPECT_EQ(values(core), values(Core()));
}

TEST(Vaultrix520RegisterCore, CallbacksStartEmpty)
{
    Core core;
    EXPECT_FALSE(core.pvbus_m_callback);
    EXPECT_FALSE(core.pvbus_nvm_callback);
    EXPECT_FALSE(core.irq_callback);
    EXPECT_FALSE(core.is_idle_callback);
    EXPECT_FALSE(core.dcu_en_callback);
    EXPECT_FALSE(core.lcs_callback);
    EXPECT_FALSE(core.runlog_callback);
}

TEST(Vaultrix520RegisterCore, KeyMaterialIsMarkedSecret)
{
    Core core;
    std::vector<std::string> secret;
    for (auto const& entry : core.register_map)
        if (Core::is_secret_register(entry.first))
            secret.push_back(entry.second->getName());
    EXPECT_EQ(secret.size(), 16u + 8u + 8u + 4u + 5u + 2u);
    for (char const* name : {"AES_AES_KEY_0_0", "AES_AES_KEY_1_7", "CHACHA_CHACHA_KEY3", "CHACHA_CHACHA_FOR_POLY_KEY7",
                             "GHASH_GHASH_SUBKEY_0_3", "NVM_HOST_SHADOW_KDR_REG", "NVM_HOST_SHADOW_KCEICV_REG",
                             "PKA_PKA_SRAM_WDATA", "PKA_PKA_SRAM_RDATA"})
        EXPECT_NE(std::find(secret.begin(), secret.end(), name), secret.end()) << name;
    for (uint64_t offset : {0x0440u, 0x0970u, 0x00D4u, 0x0A24u, 0x13Cu})
        EXPECT_FALSE(Core::is_secret_register(offset)) << std::hex << offset;
}

}  // namespace
