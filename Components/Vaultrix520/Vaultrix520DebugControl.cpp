// The crypto accelerator's always-on side: the 128 debug-enable lines under their locks
// and lifecycle masks, the sticky lock bits, the bus filtering pairs, and the cold and
// warm resets with everything that starts them.

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "Components/Vaultrix520/VaultrixUtils.h"

namespace {

enum LifecycleState : uint32_t
{
    StateCm = 0,
    StateDm = 1,
    StateSecure = 5,
    StateRma = 7
};

constexpr uint32_t DcuEnOffset = 0x1E00;
constexpr uint32_t DcuLockOffset = 0x1E10;
constexpr uint32_t IcvMaskOffset = 0x1E20;
constexpr uint32_t DfaLockBit = 1u << 8;
constexpr uint32_t ForceDfaBit = 1u << 7;

void split128(const std::string& text, uint32_t* words)
{
    const VaultrixUtils::uint128_t value = VaultrixUtils::read_128bit_config_param(text);
    for (int i = 0; i < 4; ++i)
        words[i] = uint32_t(value >> (32 * i));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Debug enables and their locks

void Vaultrix520Core::write_dcu_en(uint32_t word, uint32_t value)
{
    ns_Vaultrix520::IRegister& reg = *register_map.at(DcuEnOffset + 4 * word);
    const uint32_t old = reg.getValue();
    const uint32_t lock = register_map.at(DcuLockOffset + 4 * word)->getValue();
    reg.setValue((value & ~lock) | (old & lock));
    send_dcu_en(word, old, reg.getValue());
}

void Vaultrix520Core::send_dcu_en(uint32_t word, uint32_t old, uint32_t value)
{
    value &= dcu_mask[word];
    register_map.at(DcuEnOffset + 4 * word)->setValue(value);
    dcu_en_saved[word] = value;
    bool turned_on = false;
    for (uint32_t bit = 0; bit < 32; ++bit) {
        const bool now = value >> bit & 1;
        if (now == bool(old >> bit & 1))
            continue;
        turned_on = turned_on || now;
        if (dcu_en_callback)
            dcu_en_callback(32 * word + bit, now);
    }
    // Opening debug on a secured device drops the key locks and restarts the core.
    if (turned_on && lcs == StateSecure) {
        for (int k = 1; k <= 4; ++k)
            ao_lock_copies[k] = false;
        parse_krtl();
        reset(1);
    }
}

void Vaultrix520Core::set_DCU_EN(const std::string& text)
{
    uint32_t words[4];
    split128(text, words);
    write_AO_HOST_DCU_EN0(words[0]);
    write_AO_HOST_DCU_EN1(words[1]);
    write_AO_HOST_DCU_EN2(words[2]);
    write_AO_HOST_DCU_EN3(words[3]);
}

void Vaultrix520Core::write_dcu_lock(uint32_t word, uint32_t value)
{
    ns_Vaultrix520::IRegister& reg = *register_map.at(DcuLockOffset + 4 * word);
    reg.setValue(value | reg.getValue());
    dcu_lock_saved[word] = reg.getValue();
}

void Vaultrix520Core::write_AO_HOST_DCU_EN0(uint32_t value) { write_dcu_en(0, value); }
void Vaultrix520Core::write_AO_HOST_DCU_EN1(uint32_t value) { write_dcu_en(1, value); }
void Vaultrix520Core::write_AO_HOST_DCU_EN2(uint32_t value) { write_dcu_en(2, value); }
void Vaultrix520Core::write_AO_HOST_DCU_EN3(uint32_t value) { write_dcu_en(3, value); }
void Vaultrix520Core::write_AO_HOST_DCU_LOCK0(uint32_t value) { write_dcu_lock(0, value); }
void Vaultrix520Core::write_AO_HOST_DCU_LOCK1(uint32_t value) { write_dcu_lock(1, value); }
void Vaultrix520Core::write_AO_HOST_DCU_LOCK2(uint32_t value) { write_dcu_lock(2, value); }
void Vaultrix520Core::write_AO_HOST_DCU_LOCK3(uint32_t value) { write_dcu_lock(3, value); }

// ---------------------------------------------------------------------------------------
// Lock bits, filtering and the software reset

void Vaultrix520Core::write_AO_HOST_AO_LOCK_BITS(uint32_t value)
{
    for (int k = 0; k < 6; ++k) {
        if (ao_lock_copies[k])
            value |= 1u << k;
        else
            ao_lock_copies[k] = value >> k & 1;
    }
    if (AO_HOST_AO_LOCK_BITS.value & DfaLockBit)
        value |= DfaLockBit;
    Vaultrix520_core::write_AO_HOST_AO_LOCK_BITS(value);
    if (value & 1) {
        ao_lock_copies[0] = true;
        reset(1);
    } else {
        ao_lock_copies[0] = false;
    }
    dfa_lock_copy = AO_HOST_AO_LOCK_BITS.value & DfaLockBit;
}

void Vaultrix520Core::write_AO_AO_APB_FILTERING(uint32_t value)
{
    const uint32_t old = AO_AO_APB_FILTERING.value;
    uint32_t result = 0;
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t value_bit = 1u << (2 * k);
        const uint32_t lock_bit = value_bit << 1;
        result |= (old | value) & lock_bit;
        result |= (old & lock_bit ? old : value) & value_bit;
    }
    AO_AO_APB_FILTERING.value = result;
}

void Vaultrix520Core::write_AO_HOST_RGF_VX_SW_RST(uint32_t value)
{
    if (value & 1)
        reset(1);
}

void Vaultrix520Core::sys_rst_n_signal(bool high)
{
    dfa_lock_copy = false;
    if (high)
        reset(1);
}

void Vaultrix520Core::po_reset_n_signal(bool high)
{
    dfa_lock_copy = false;
    if (high)
        reset(0);
}

// ---------------------------------------------------------------------------------------
// Reset

void Vaultrix520Core::reset(int level)
{
    pvbus_s_reset();
    NVM_OTP_ADDR_WIDTH_DEF.value = otp_addr_width_def;
    otp_size_bytes = 1u << ((NVM_OTP_ADDR_WIDTH_DEF.value & 0xF) + 2);
    if (level == 0) {
        load_key();
        for (uint32_t& lock : dcu_lock_saved)
            lock = 0;
        for (bool& copy : ao_lock_copies)
            copy = false;
        parse_krtl();
        split128(dcu_permanent_disable_mask_val_lcs_cm, dcu_perm_masks[0]);
        split128(dcu_permanent_disable_mask_val_lcs_dm, dcu_perm_masks[1]);
        split128(dcu_permanent_disable_mask_val_lcs_rma, dcu_perm_masks[2]);
        split128(dcu_permanent_disable_mask_val_lcs_secure, dcu_perm_masks[3]);
        split128(icv_dcu_restriction_mask, icv_mask);
        for (uint32_t i = 0; i < 4; ++i)
            register_map.at(IcvMaskOffset + 4 * i)->setValue(icv_mask[i]);
        NVM_LCS_REG.value = lcs;
        if (lcs_callback)
            lcs_callback(lcs);
        const std::string* defaults = &default_dcu_val_lcs_secure;
        const uint32_t* mask = dcu_perm_masks[3];
        if (lcs == StateDm) {
            defaults = &default_dcu_val_lcs_dm;
            mask = dcu_perm_masks[1];
        } else if (lcs == StateRma) {
            defaults = &default_dcu_val_lcs_rma;
            mask = dcu_perm_masks[2];
        } else if (lcs == StateCm) {
            defaults = &default_dcu_val_lcs_cm;
            mask = dcu_perm_masks[0];
        }
        for (int i = 0; i < 4; ++i)
            dcu_mask[i] = mask[i];
        set_DCU_EN(*defaults);
    }
    restore_ao_state();
}

void Vaultrix520Core::restore_ao_state()
{
    NVM_LCS_REG.value = lcs;
    for (uint32_t i = 0; i < 4; ++i) {
        register_map.at(DcuEnOffset + 4 * i)->setValue(dcu_en_saved[i]);
        register_map.at(DcuLockOffset + 4 * i)->setValue(dcu_lock_saved[i]);
    }
    const uint32_t filtering = AO_AO_APB_FILTERING.value;
    for (auto& entry : register_map) {
        entry.second->setSecurity(filtering & 1);
        entry.second->setPrivilege(filtering >> 2 & 1);
    }
    uint32_t locks = AO_HOST_AO_LOCK_BITS.value & ~(0x3Fu | ForceDfaBit | DfaLockBit);
    for (int k = 0; k < 6; ++k)
        locks |= uint32_t(ao_lock_copies[k]) << k;
    if (dfa_lock_copy)
        locks |= DfaLockBit;
    AO_HOST_AO_LOCK_BITS.value = locks;
    AO_AO_VX_GPPC.value = (AO_AO_VX_GPPC.value & ~0xFFu) | (gppc_value & 0xFF);
    NVM_LCS_IS_VALID.value |= 1;
    NVM_NVM_IS_IDLE.value |= 1;
    kdr_index = kcp_index = kce_index = kpicv_index = kceicv_index = 0;
    otp_size_bytes = 1u << ((NVM_OTP_ADDR_WIDTH_DEF.value & 0xF) + 2);
    ghash_start_pending = true;
    chacha_start_pending = true;
    DIN_DIN_MEM_DMA_BUSY.value = 0;
    DIN_DIN_SRAM_DMA_BUSY.value = 0;
    din_fifo_count = 0;
    // The interrupt register is clear again: so is the line.
    update_irq();
}
