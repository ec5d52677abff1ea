// The crypto accelerator's keys and lifecycle: the cold-reset load from the OTP, the
// OTP window behind the register window, the code port on the OTP user area, key
// provisioning through the shadow registers and key selection into the AES key registers.
// No key or OTP data ever goes into a message.

#include <cstring>
#include <string>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "Components/Vaultrix520/VaultrixUtils.h"

namespace {

enum Lifecycle : uint32_t
{
    LcsCm = 0,
    LcsDm = 1,
    LcsSecure = 5,
    LcsRma = 7
};

constexpr uint64_t OtpWindowBase = 0x2000;
constexpr uint32_t OtpFixedAreaEnd = 0xB0;
constexpr uint32_t OtpCmFlags = 0x40;
constexpr uint32_t OtpDmFlags = 0x84;
constexpr uint32_t OtpGppc = 0x9C;
constexpr uint32_t CodePortLast = 0x1F5B;
constexpr uint32_t ModeOr = 2;

// The CM flags fields every state sees (F2, F4, F5, F6) and those only CM sees.
constexpr uint32_t CmFlagsAlwaysShown = 0xFF808000;
// The DM flags fields every state sees (G0, G2, G4..G7) and those CM and DM see (G1, G3).
constexpr uint32_t DmFlagsAlwaysShown = 0xFF8080FF;
constexpr uint32_t DmFlagsLowFields = 0x00FFFFFF;  // G0..G4
constexpr uint32_t DmFlagsG5 = 0x3F000000;
constexpr uint32_t DmFlagsG6G7 = 0xC0000000;

constexpr uint32_t AesKey0Offset = 0x400;
constexpr uint32_t AesKey1Offset = 0x420;

bool inState(uint32_t lcs, std::initializer_list<uint32_t> states)
{
    for (uint32_t state : states)
        if (lcs == state)
            return true;
    return false;
}

uint32_t wordOf(const uint8_t* bytes, uint32_t size)
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < size && i < 4; ++i)
        word |= uint32_t(bytes[i]) << (8 * i);
    return word;
}

void putWord(uint8_t* bytes, uint32_t size, uint32_t word)
{
    for (uint32_t i = 0; i < size && i < 4; ++i)
        bytes[i] = uint8_t(word >> (8 * i));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// OTP access

bool Vaultrix520Core::otp_pvbus_nvm_access(bool is_read, uint32_t offset, uint8_t* data, uint32_t length)
{
    if (is_read)
        return pvbus_nvm_callback && pvbus_nvm_callback(true, offset, data, length);
    return otp_write(offset, data, length, otp_read_modify_write);
}

bool Vaultrix520Core::otp_write(uint32_t offset, uint8_t* data, uint32_t length, uint32_t mode)
{
    if (!pvbus_nvm_callback)
        return false;
    if (mode == 0)
        return pvbus_nvm_callback(false, offset, data, length);
    for (uint32_t done = 0; done < length;) {
        const uint32_t left = length - done;
        const uint32_t unit = left >= 4 ? 4 : left >= 2 ? 2 : 1;
        uint8_t old[4] = {};
        if (!pvbus_nvm_callback(true, offset + done, old, unit))
            return false;
        for (uint32_t i = 0; i < unit; ++i)
            old[i] = mode == ModeOr ? uint8_t(old[i] | data[done + i]) : uint8_t(old[i] ^ data[done + i]);
        if (!pvbus_nvm_callback(false, offset + done, old, unit))
            return false;
        done += unit;
    }
    return true;
}

// Reads into zeroed words; a failed read leaves them zero and warns with the offset only.
bool Vaultrix520Core::otp_read_words(uint32_t offset, uint32_t* words, uint32_t count)
{
    uint8_t bytes[32] = {};
    const bool ok = otp_pvbus_nvm_access(true, offset, bytes, count * 4);
    if (!ok) {
        std::memset(bytes, 0, sizeof bytes);
        std::string text = "Failed to read OTP at offset 0x";
        VaultrixUtils::append_hex(text, offset);
        warn(text.c_str());
    }
    for (uint32_t i = 0; i < count; ++i)
        words[i] = wordOf(bytes + 4 * i, 4);
    std::memset(bytes, 0, sizeof bytes);
    return ok;
}

bool Vaultrix520Core::otp_write_word(uint32_t offset, uint32_t word)
{
    uint8_t bytes[4];
    putWord(bytes, 4, word);
    return otp_pvbus_nvm_access(false, offset, bytes, 4);
}

void Vaultrix520Core::load_key()
{
    otp_read_words(OtpCmFlags, &cm_flags, 1);
    otp_read_words(OtpDmFlags, &dm_flags, 1);
    if ((dm_flags & DmFlagsG6G7) == DmFlagsG6G7)
        lcs = LcsRma;
    else if (cm_flags == 0)
        lcs = LcsCm;
    else if (dm_flags & 0xFF)
        lcs = LcsSecure;
    else
        lcs = LcsDm;
    const bool keys = lcs == LcsDm || lcs == LcsSecure;
    if (keys) {
        otp_read_words(0x00, kdr_key, 8);
        otp_read_words(0x20, kpicv_key, 4);
        otp_read_words(0x30, kceicv_key, 4);
    }
    otp_read_words(0x44, otp_area_44, 8);
    if (keys) {
        otp_read_words(0x64, kcp_key, 4);
        otp_read_words(0x74, kce_key, 4);
    }
    otp_read_words(0x88, otp_counters, 2);
    otp_read_words(0x90, otp_counters + 2, 2);
    otp_read_words(OtpGppc, &gppc_value, 1);
    otp_read_words(0xA0, otp_area_a0, 4);
}

void Vaultrix520Core::parse_krtl()
{
    const VaultrixUtils::uint128_t value = VaultrixUtils::read_128bit_config_param(krtl_val);
    for (int i = 0; i < 4; ++i)
        krtl_key[i] = uint32_t(value >> (32 * i));
}

// ---------------------------------------------------------------------------------------
// The OTP window

bool Vaultrix520Core::otp_readable(uint32_t offset) const
{
    if (offset < 0x40)
        return lcs == LcsCm;
    if (offset >= 0x64 && offset < 0x84)
        return lcs == LcsCm || lcs == LcsDm;
    return true;
}

bool Vaultrix520Core::otp_writable(uint32_t offset) const
{
    if (offset < 0x44)
        return inState(lcs, {LcsCm, LcsRma});
    if (offset < 0x64)
        return inState(lcs, {LcsCm, LcsDm});
    if (offset < 0x84)
        return inState(lcs, {LcsDm, LcsRma});
    if (offset < 0x9C)
        return true;
    if (offset < 0xA0)
        return lcs == LcsCm;
    return inState(lcs, {LcsCm, LcsDm});
}

bool Vaultrix520Core::pvbus_s_read(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                                   bool debug)
{
    const uint32_t filtering = AO_AO_APB_FILTERING.value;
    if (!debug && (((filtering & 1) && !secure) || ((filtering >> 2 & 1) && !privileged)))
        return false;
    if (address < OtpWindowBase)
        return true;
    const uint64_t offset = address - OtpWindowBase;
    // The lifecycle filter guards the keys from debuggers too.
    if (offset < OtpFixedAreaEnd && !otp_readable(uint32_t(offset))) {
        std::memset(data, 0xFF, size);
        return true;
    }
    if (offset >= otp_size_bytes)
        return true;
    if (!otp_pvbus_nvm_access(true, uint32_t(offset), data, size))
        return false;
    if (offset == OtpCmFlags && size == 4)
        putWord(data, 4, cm_flags & (lcs == LcsCm ? 0xFFFFFFFF : CmFlagsAlwaysShown));
    else if (offset == OtpDmFlags && size == 4)
        putWord(data, 4, dm_flags & (lcs == LcsCm || lcs == LcsDm ? 0xFFFFFFFF : DmFlagsAlwaysShown));
    return true;
}

bool Vaultrix520Core::pvbus_s_write(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                                    bool debug)
{
    const uint32_t filtering = AO_AO_APB_FILTERING.value;
    if (!debug && (((filtering & 1) && !secure) || ((filtering >> 2 & 1) && !privileged)))
        return false;
    if (address < OtpWindowBase)
        return true;
    const uint64_t offset = address - OtpWindowBase;
    if (offset < OtpFixedAreaEnd) {
        if (debug || otp_writable(uint32_t(offset)))
            write_otp_fixed_area(uint32_t(offset), data, size);
        return true;
    }
    if (!debug && !user_otp_filtering_disable && lcs != LcsCm)
        return true;
    if (offset >= otp_size_bytes)
        return true;
    return otp_pvbus_nvm_access(false, uint32_t(offset), data, size);
}

void Vaultrix520Core::write_otp_fixed_area(uint32_t offset, uint8_t* data, uint32_t size)
{
    if (offset == OtpGppc) {
        const uint32_t value = wordOf(data, size);
        gppc_value = value == 0xAA ? 0xFF : value;
        otp_write_word(OtpGppc, gppc_value);
        AO_AO_VX_GPPC.value = (AO_AO_VX_GPPC.value & ~0xFFu) | (gppc_value & 0xFF);
    } else if (offset == OtpDmFlags && size == 4) {
        const uint32_t written = wordOf(data, 4);
        uint32_t built = dm_flags;
        if (lcs == LcsDm || lcs == LcsRma)
            built = (built & ~DmFlagsLowFields) | (written & DmFlagsLowFields);
        built = (built & ~DmFlagsG5) | (written & DmFlagsG5);
        if (lcs != LcsRma)
            built = (built & ~DmFlagsG6G7) | (written & DmFlagsG6G7);
        dm_flags = built;
        putWord(data, 4, built);
        otp_write(OtpDmFlags, data, 4, otp_read_modify_write);
    } else if (offset == OtpCmFlags && size == 4) {
        if (lcs == LcsCm || lcs == LcsRma)
            cm_flags = wordOf(data, 4);
        otp_write_word(OtpCmFlags, cm_flags);
    } else if (offset >= 0x88 && offset <= 0x98 && size == 4) {
        otp_write(offset, data, 4, ModeOr);
    } else {
        otp_pvbus_nvm_access(false, offset, data, size);
    }
}

// ---------------------------------------------------------------------------------------
// The code port: the OTP user area, read only

bool Vaultrix520Core::pvbus_code_read(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                                      bool debug)
{
    const uint32_t filtering = AO_AO_APB_FILTERING.value;
    if (!debug && (((filtering >> 4 & 1) && !secure) || ((filtering >> 6 & 1) && !privileged)))
        return false;
    if (address > CodePortLast)
        return false;
    return pvbus_nvm_callback && pvbus_nvm_callback(true, address + OtpFixedAreaEnd, data, size);
}

bool Vaultrix520Core::pvbus_code_write(uint64_t, uint8_t*, uint32_t, bool, bool, bool)
{
    return false;
}

// ---------------------------------------------------------------------------------------
// NVM status, provisioning and key selection

uint32_t Vaultrix520Core::read_NVM_AIB_FUSE_PROG_COMPLETED()
{
    NVM_AIB_FUSE_PROG_COMPLETED.value = 1;
    return 1;
}

uint32_t Vaultrix520Core::read_NVM_NVM_DEBUG_STATUS()
{
    return 0xE;
}

void Vaultrix520Core::provision_key_word(uint32_t value, uint32_t* key, uint32_t words, uint32_t otp_offset,
                                         uint32_t& index, bool accepted)
{
    if (!accepted)
        return;
    key[index] = value;
    otp_write_word(otp_offset + 4 * index, value);
    index = (index + 1) % words;
}

void Vaultrix520Core::write_NVM_HOST_SHADOW_KDR_REG(uint32_t value)
{
    provision_key_word(value, kdr_key, 8, 0x00, kdr_index, inState(lcs, {LcsCm, LcsDm, LcsRma}));
}

void Vaultrix520Core::write_NVM_HOST_SHADOW_KCP_REG(uint32_t value)
{
    provision_key_word(value, kcp_key, 4, 0x64, kcp_index, inState(lcs, {LcsCm, LcsDm}));
}

void Vaultrix520Core::write_NVM_HOST_SHADOW_KCE_REG(uint32_t value)
{
    provision_key_word(value, kce_key, 4, 0x74, kce_index, inState(lcs, {LcsCm, LcsDm}));
}

void Vaultrix520Core::write_NVM_HOST_SHADOW_KPICV_REG(uint32_t value)
{
    provision_key_word(value, kpicv_key, 4, 0x20, kpicv_index, inState(lcs, {LcsCm, LcsDm}));
}

void Vaultrix520Core::write_NVM_HOST_SHADOW_KCEICV_REG(uint32_t value)
{
    provision_key_word(value, kceicv_key, 4, 0x30, kceicv_index, inState(lcs, {LcsCm, LcsDm}));
}

void Vaultrix520Core::load_aes_key(uint32_t first_offset)
{
    const uint32_t* source = nullptr;
    uint32_t words = 4;
    switch (HOST_RGF_HOST_CRYPTOKEY_SEL.value & 7) {
    case 0:
        source = kdr_key;
        words = 8;
        break;
    case 1:
        if (lcs != LcsSecure && lcs != LcsRma)
            source = krtl_key;
        break;
    case 2:
        source = kcp_key;
        break;
    case 3:
        source = kce_key;
        break;
    case 4:
        source = kpicv_key;
        break;
    case 5:
        source = kceicv_key;
        break;
    default:
        break;
    }
    if (fatal_lock())
        source = nullptr;
    for (uint32_t i = 0; i < 8; ++i)
        register_map.at(first_offset + 4 * i)->setValue(source && i < words ? source[i] : 0);
}

void Vaultrix520Core::write_AES_AES_SK(uint32_t)
{
    load_aes_key(AesKey0Offset);
}

void Vaultrix520Core::write_AES_AES_SK1(uint32_t)
{
    load_aes_key(AesKey1Offset);
}
