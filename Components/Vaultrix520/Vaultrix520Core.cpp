#include "Components/Vaultrix520/Vaultrix520Core.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

using Registers = std::initializer_list<ns_Vaultrix520::IRegister*>;

// Bits of HOST_RGF_HOST_RGF_IRR.
constexpr uint32_t SramToDinInt = 1u << 4;
constexpr uint32_t DoutToSramInt = 1u << 5;
constexpr uint32_t MemToDinInt = 1u << 6;
constexpr uint32_t DoutToMemInt = 1u << 7;
constexpr uint32_t SymDmaCompleted = 1u << 11;
constexpr uint32_t InterruptBits = 0xFFF;

// Byte counts of the LLI_WORD1 registers: BYTES_NUM; FIRST and LAST are flags.
constexpr uint32_t LliByteCount = 0x3FFFFFFF;
constexpr uint32_t HostSramAddressMask = 0x7FFF;
constexpr uint32_t FixedPattern = 0x8770;

// Offsets of the registers whose reads act.
constexpr uint32_t PkaSramRdataOffset = 0x00DC;
constexpr uint32_t RngEhrData5Offset = 0x0128;
constexpr uint32_t DoutBufferOffset = 0x0D00;
constexpr uint32_t FuseProgCompletedOffset = 0x1F04;
constexpr uint32_t PkaLengthOffset = 0x0090;

enum AesMode : uint32_t
{
    Ecb = 0,
    Cbc = 1,
    Ctr = 2,
    CbcMac = 3,
    Ofb = 6,
    Cmac = 7
};

bool isMacMode(uint32_t mode)
{
    return mode == CbcMac || mode == Cmac;
}

// (NK + 2) x 64 bits; 3 gives 320, which no AES accepts.
uint32_t keyBits(uint32_t nk)
{
    return (nk + 2) * 64;
}

uint32_t roundedToBlocks(uint32_t length)
{
    return (length + AesBlockBytes - 1) / AesBlockBytes * AesBlockBytes;
}

// Consecutive registers as bytes, each least significant byte first.
void toBytes(Registers registers, uint8_t* bytes)
{
    for (ns_Vaultrix520::IRegister* reg : registers) {
        const uint32_t value = reg->getValue();
        for (int i = 0; i < 4; ++i)
            *bytes++ = uint8_t(value >> (8 * i));
    }
}

void fromBytes(Registers registers, const uint8_t* bytes)
{
    for (ns_Vaultrix520::IRegister* reg : registers) {
        reg->setValue(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
                      uint32_t(bytes[3]) << 24);
        bytes += 4;
    }
}

void appendNumber(std::string& text, uint32_t value)
{
    char digits[16];
    char* end = digits + sizeof digits;
    char* at = end;
    do {
        *--at = char('0' + value % 10);
        value /= 10;
    } while (value);
    text.append(at, end);
}

}  // namespace

Vaultrix520_core* GetVaultrix520Core()
{
    return new Vaultrix520Core;
}

Vaultrix520Core::Vaultrix520Core()
    : sram(SramBytes, 0),
      dma_buffer(DmaChunkBytes, 0),
      crypto(GetCryptoAlgoHandler()),
      aes_input(DmaChunkBytes + AesBlockBytes, 0),
      aes_output(DmaChunkBytes + AesBlockBytes, 0)
{
    for (uint32_t i = 0; i < 32; ++i)
        pka_memory_map.push_back(register_map.at(4 * i));
    for (uint32_t i = 0; i < 8; ++i)
        pka_lengths.push_back(register_map.at(PkaLengthOffset + 4 * i));
    pka = std::make_unique<VaultrixPKA<ns_Vaultrix520::IRegister>>(&pka_memory_map, &pka_lengths, &runlog_callback);
}

Vaultrix520Core::~Vaultrix520Core() = default;

void Vaultrix520Core::warn(const char* text)
{
    if (runlog_callback)
        runlog_callback(true, text);
}

void Vaultrix520Core::debug_line(const std::string& text)
{
    if (runlog_callback)
        runlog_callback(false, text.c_str());
}

// ---------------------------------------------------------------------------------------
// Debugger reads

bool Vaultrix520Core::read_has_side_effects(uint32_t offset) const
{
    return offset == PkaSramRdataOffset || offset == RngEhrData5Offset || offset == DoutBufferOffset ||
           offset == FuseProgCompletedOffset;
}

uint32_t Vaultrix520Core::peek_reg_pvbus_s(uint32_t offset)
{
    switch (offset) {
    case DoutBufferOffset:
        return dout_fifo[dout_fifo_count ? dout_fifo_count - 1 : 0];
    case PkaSramRdataOffset:
        return PKA_PKA_SRAM_RADDR.value < pka->pka_sram.size() ? pka->pka_sram[PKA_PKA_SRAM_RADDR.value] : 0;
    case RngEhrData5Offset:
        return Vaultrix520_core::read_RNG_EHR_DATA_5();
    case FuseProgCompletedOffset:
        return 1;
    default:
        return read_reg_pvbus_s(offset);
    }
}

// ---------------------------------------------------------------------------------------
// Plain register behaviours

void Vaultrix520Core::write_AES_AES_DFA_IS_ON(uint32_t)
{
    AES_AES_DFA_IS_ON.value |= 1;
}

void Vaultrix520Core::write_MISC_AES_CLK_ENABLE(uint32_t value)
{
    Vaultrix520_core::write_MISC_AES_CLK_ENABLE(value);
}

uint32_t Vaultrix520Core::read_MISC_CLK_STATUS()
{
    return (MISC_AES_CLK_ENABLE.value & 1) | (MISC_HASH_CLK_ENABLE.value & 1) << 2 |
           (MISC_PKA_CLK_ENABLE.value & 1) << 3 | (MISC_CHACHA_CLK_ENABLE.value & 1) << 7 |
           (MISC_DMA_CLK_ENABLE.value & 1) << 8;
}

uint32_t Vaultrix520Core::read_VX_CTL_CRYPTO_CTL()
{
    return 0xBEEFBEEF;
}

void Vaultrix520Core::write_GHASH_GHASH_INIT(uint32_t value)
{
    ghash_start_pending = value & 1;
}

void Vaultrix520Core::write_HOST_RGF_HOST_RGF_IMR(uint32_t value)
{
    HOST_RGF_HOST_RGF_IMR.value = value & InterruptBits;
    update_irq();
}

void Vaultrix520Core::write_HOST_RGF_HOST_RGF_ICR(uint32_t value)
{
    const uint32_t cleared = value & 0xFF0;
    HOST_RGF_HOST_RGF_ICR.value = cleared;
    HOST_RGF_HOST_RGF_IRR.value &= ~cleared;
    update_irq();
}

void Vaultrix520Core::update_irq()
{
    const bool level = (HOST_RGF_HOST_RGF_IRR.value & ~HOST_RGF_HOST_RGF_IMR.value & InterruptBits) != 0;
    if (level == irq_level)
        return;
    irq_level = level;
    if (irq_callback)
        irq_callback(level);
}

uint32_t Vaultrix520Core::read_DIN_DIN_BUFFER()
{
    return FixedPattern;
}

uint32_t Vaultrix520Core::read_DIN_FIFO_IN_EMPTY()
{
    return din_fifo_count == 0;
}

uint32_t Vaultrix520Core::read_DIN_DIN_FIFO_RST_PNTR()
{
    return 1;
}

void Vaultrix520Core::write_DIN_DIN_FIFO_RST_PNTR(uint32_t value)
{
    Vaultrix520_core::write_DIN_DIN_FIFO_RST_PNTR(value);
    if (value & 1)
        din_fifo_count = 0;
}

uint32_t Vaultrix520Core::read_DOUT_DOUT_BUFFER()
{
    if (dout_fifo_count == 0)
        return dout_fifo[0];
    return dout_fifo[--dout_fifo_count];
}

void Vaultrix520Core::write_DOUT_DST_LLI_WORD1(uint32_t value)
{
    Vaultrix520_core::write_DOUT_DST_LLI_WORD1(value);
    dout_mode = DoutMemory;
    dout_configured = true;
    dout_address = DOUT_DST_LLI_WORD0.value;
    dout_remaining = value & LliByteCount;
}

void Vaultrix520Core::write_DOUT_DOUT_SRAM_BYTES_LEN(uint32_t value)
{
    Vaultrix520_core::write_DOUT_DOUT_SRAM_BYTES_LEN(value);
    dout_mode = DoutSram;
    dout_configured = true;
    dout_address = DOUT_SRAM_DEST_ADDR.value;
    dout_remaining = value;
}

uint32_t Vaultrix520Core::read_DOUT_READ_ALIGN_LAST()
{
    return FixedPattern;
}

uint32_t Vaultrix520Core::read_DOUT_DOUT_FIFO_EMPTY()
{
    return dout_fifo_count == 0;
}

uint32_t Vaultrix520Core::read_HOST_SRAM_SRAM_DATA()
{
    const uint32_t offset = HOST_SRAM_SRAM_ADDR.value & HostSramAddressMask;
    if (offset + 4 > SramBytes) {
        warn("Failed to read SRAM_DATA, address is outside SRAM size");
        return 0;
    }
    const uint8_t* at = &sram[offset];
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void Vaultrix520Core::write_HOST_SRAM_SRAM_DATA(uint32_t value)
{
    Vaultrix520_core::write_HOST_SRAM_SRAM_DATA(value);
    const uint32_t offset = HOST_SRAM_SRAM_ADDR.value & HostSramAddressMask;
    if (offset + 4 > SramBytes) {
        warn("Failed to write SRAM_DATA, address is outside SRAM size");
        return;
    }
    for (int i = 0; i < 4; ++i)
        sram[offset + i] = uint8_t(value >> (8 * i));
}

// ---------------------------------------------------------------------------------------
// Data path

uint32_t Vaultrix520Core::move_data_from_din(Chunk chunk, uint32_t length)
{
    uint32_t left = length;
    uint32_t hashed = length;
    switch (VX_CTL_CRYPTO_CTL.value & 0x1F) {
    case 0:
        return move_data_to_dout(chunk.data, left);
    case 1:
        return move_data_to_aes(chunk, left);
    case 3:
        move_data_to_hash(chunk.data, hashed);
        return move_data_to_aes(chunk, left);
    case 7:
        move_data_to_hash(chunk.data, hashed);
        return 0;
    case 10: {
        const uint32_t result = move_data_to_aes(chunk, left);
        move_data_to_hash(chunk.data, hashed);
        return result;
    }
    case 16:
        return move_data_to_chacha(chunk.data, left);
    default:
        return 0;
    }
}

uint32_t Vaultrix520Core::chunk_limit(uint32_t left) const
{
    // In bypass the input never runs ahead of what the output still expects.
    return (VX_CTL_CRYPTO_CTL.value & 0x1F) == 0 ? std::min(left, dout_remaining) : left;
}

void Vaultrix520Core::signal_completion(uint32_t interrupt, bool more_to_move)
{
    HOST_RGF_HOST_RGF_IRR.value |= interrupt;
    if (more_to_move) {
        if (is_idle_callback)
            is_idle_callback(false);
    } else {
        HOST_RGF_HOST_RGF_IRR.value |= SymDmaCompleted;
        update_irq();
        if (is_idle_callback)
            is_idle_callback(true);
    }
    update_irq();
}

void Vaultrix520Core::finish_input(uint32_t& busy, uint32_t interrupt, uint32_t other_busy)
{
    busy = 0;
    signal_completion(interrupt, other_busy == 1 || dout_remaining != 0);
}

void Vaultrix520Core::write_DIN_SRC_LLI_WORD1(uint32_t value)
{
    Vaultrix520_core::write_DIN_SRC_LLI_WORD1(value);
    run_memory_input();
}

void Vaultrix520Core::run_memory_input()
{
    DIN_DIN_MEM_DMA_BUSY.value = 1;
    const uint64_t start = DIN_SRC_LLI_WORD0.value;
    uint32_t done = 0;
    // The count is read again after every chunk: an engine may have changed it.
    while (done < (DIN_SRC_LLI_WORD1.value & LliByteCount)) {
        const uint32_t total = DIN_SRC_LLI_WORD1.value & LliByteCount;
        const uint32_t chunk = chunk_limit(std::min(total - done, DmaChunkBytes));
        // A transfer that stalls returns busy and without an interrupt; nothing resumes it.
        if (chunk == 0)
            return;
        if (!pvbus_m_callback || !pvbus_m_callback(true, start + done, dma_buffer.data(), chunk)) {
            warn("DIN Failed to read memory, the chunk is processed as zeros");
            std::fill_n(dma_buffer.begin(), chunk, 0);
        }
        done += chunk;
        if (move_data_from_din(Chunk{dma_buffer.data(), DmaChunkBytes}, chunk) != 0) {
            if (done < (DIN_SRC_LLI_WORD1.value & LliByteCount))
                return;
            break;
        }
        din_fifo_count = 0;
    }
    finish_input(DIN_DIN_MEM_DMA_BUSY.value, MemToDinInt, DIN_DIN_SRAM_DMA_BUSY.value);
}

void Vaultrix520Core::write_DIN_DIN_SRAM_BYTES_LEN(uint32_t value)
{
    Vaultrix520_core::write_DIN_DIN_SRAM_BYTES_LEN(value);
    run_sram_input();
}

void Vaultrix520Core::run_sram_input()
{
    DIN_DIN_SRAM_DMA_BUSY.value = 1;
    const uint32_t total = DIN_DIN_SRAM_BYTES_LEN.value;
    uint32_t done = 0;
    while (done < total) {
        const uint32_t chunk = chunk_limit(total - done);
        const uint32_t start = DIN_SRAM_SRC_ADDR.value;
        // Stalls as the memory input does.
        if (chunk == 0)
            return;
        done += chunk;
        bool taken = false;
        if (uint64_t(start) + chunk > SramBytes) {
            warn("Failed to read SRAM, end address is outside SRAM size");
        } else if (move_data_from_din(Chunk{&sram[start], SramBytes - start}, chunk) == 0) {
            din_fifo_count = 0;
            taken = true;
        }
        if (!taken && done < DIN_DIN_SRAM_BYTES_LEN.value)
            return;
    }
    finish_input(DIN_DIN_SRAM_DMA_BUSY.value, SramToDinInt, DIN_DIN_MEM_DMA_BUSY.value);
}

void Vaultrix520Core::write_DIN_DIN_BUFFER(uint32_t value)
{
    Vaultrix520_core::write_DIN_DIN_BUFFER(value);
    if (din_fifo_count == 4)
        return;
    din_fifo[din_fifo_count++] = value;
    run_fifo_input();
}

void Vaultrix520Core::run_fifo_input()
{
    // The queued words stay as written: the engines work on a copy of them.
    uint8_t bytes[sizeof din_fifo];
    for (uint32_t word = 0; word < din_fifo_count; ++word)
        for (int i = 0; i < 4; ++i)
            bytes[4 * word + i] = uint8_t(din_fifo[word] >> (8 * i));
    // Words the output did not take stay queued.
    if (move_data_from_din(Chunk{bytes, sizeof bytes}, 4 * din_fifo_count) == 0)
        din_fifo_count = 0;
}

uint32_t Vaultrix520Core::move_data_to_dout(uint8_t* data, uint32_t& length)
{
    uint32_t interrupt = 0;
    if (dout_mode == DoutMemory || dout_mode == DoutSram) {
        const uint32_t n = std::min(dout_remaining, length);
        if (dout_mode == DoutMemory) {
            if (n && (!pvbus_m_callback || !pvbus_m_callback(false, dout_address, data, n)))
                warn("DOUT Failed to write memory");
            interrupt = DoutToMemInt;
        } else {
            if (uint64_t(dout_address) + n <= SramBytes)
                std::copy_n(data, n, sram.begin() + dout_address);
            else
                warn("DOUT Failed to write SRAM, end address is outside SRAM size");
            interrupt = DoutToSramInt;
        }
        dout_address += n;
        dout_remaining -= n;
        length -= n;
        dout_fifo_count = 0;
    } else {
        warn("DOUT should be configured");
    }
    if (length != 0)
        return 2;
    signal_completion(interrupt, DIN_DIN_MEM_DMA_BUSY.value == 1 || DIN_DIN_SRAM_DMA_BUSY.value == 1 ||
                                     dout_remaining != 0);
    return 0;
}

// ---------------------------------------------------------------------------------------
// AES

uint32_t Vaultrix520Core::run_aes_stage(uint32_t mode, uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv,
                                        uint32_t length, uint32_t padded)
{
    uint8_t* in = aes_input.data();
    uint8_t* out = aes_output.data();
    std::copy_n(in, padded, out);
    uint8_t counter[AesBlockBytes];
    Registers counterRegisters = {&AES_AES_CTR_0_0, &AES_AES_CTR_0_1, &AES_AES_CTR_0_2, &AES_AES_CTR_0_3};
    switch (mode) {
    case Ecb:
        crypto->aes_crypt_ecb(key, key_bits, encrypt, in, out, length);
        return padded;
    case Cbc:
        crypto->aes_crypt_cbc(key, key_bits, encrypt, iv, in, out, length);
        return length;
    case Ctr:
    case Ofb:
        toBytes(counterRegisters, counter);
        if (mode == Ctr)
            crypto->aes_crypt_ctr(key, key_bits, counter, in, out, length);
        else
            crypto->aes_crypt_ofb(key, key_bits, encrypt, counter, in, out, length);
        if (AES_AES_CTR_NO_INCREMENT.value == 0)
            fromBytes(counterRegisters, counter);
        return mode == Ctr ? length : padded;
    case CbcMac:
        for (uint32_t offset = 0; offset < padded; offset += AesBlockBytes)
            crypto->aes_crypt_cbc(key, key_bits, encrypt, iv, in + offset, iv, AesBlockBytes);
        return 0;
    case Cmac: {
        const bool finish = length == AES_AES_REMAINING_BYTES.value;
        crypto->aes_crypt_cmac(key, key_bits, in, length, iv, !cmac_in_progress, finish);
        cmac_in_progress = !finish;
        return 0;
    }
    default:
        return 0;
    }
}

uint32_t Vaultrix520Core::move_data_to_aes(Chunk chunk, uint32_t& length)
{
    if (!(MISC_AES_CLK_ENABLE.value & 1)) {
        warn("AES operation ignored as AES Clock is Disabled");
        length = 0;
        return 0;
    }
    const uint32_t control = AES_AES_CONTROL.value;
    const bool tunnel = control >> 10 & 1;
    const uint32_t mode0 = control >> 2 & 7;
    const uint32_t mode1 = control >> 5 & 7;
    const uint32_t bits0 = keyBits(control >> 12 & 3);
    const uint32_t bits1 = keyBits(control >> 14 & 3);
    // Never let a chunk out as it came in when it cannot be enciphered.
    if (bits0 > 256 || (tunnel && bits1 > 256)) {
        warn("AES operation ignored as the key size is not 128, 192 or 256 bits");
        length = 0;
        return 0;
    }
    if (length % AesBlockBytes && (mode0 == Cbc || (tunnel && mode1 == Cbc))) {
        warn("AES CBC operation ignored as the length is not a multiple of 16 bytes");
        length = 0;
        return 0;
    }
    uint8_t key0[32], key1[32], iv0[AesBlockBytes], iv1[AesBlockBytes];
    toBytes({&AES_AES_KEY_0_0, &AES_AES_KEY_0_1, &AES_AES_KEY_0_2, &AES_AES_KEY_0_3, &AES_AES_KEY_0_4,
             &AES_AES_KEY_0_5, &AES_AES_KEY_0_6, &AES_AES_KEY_0_7},
            key0);
    toBytes({&AES_AES_KEY_1_0, &AES_AES_KEY_1_1, &AES_AES_KEY_1_2, &AES_AES_KEY_1_3, &AES_AES_KEY_1_4,
             &AES_AES_KEY_1_5, &AES_AES_KEY_1_6, &AES_AES_KEY_1_7},
            key1);
    Registers iv0Registers = {&AES_AES_IV_0_0, &AES_AES_IV_0_1, &AES_AES_IV_0_2, &AES_AES_IV_0_3};
    Registers iv1Registers = {&AES_AES_IV_1_0, &AES_AES_IV_1_1, &AES_AES_IV_1_2, &AES_AES_IV_1_3};
    toBytes(iv0Registers, iv0);
    toBytes(iv1Registers, iv1);

    const uint32_t padded = roundedToBlocks(length);
    std::copy_n(chunk.data, length, aes_input.begin());
    std::fill(aes_input.begin() + length, aes_input.begin() + padded, 0);
    auto resultToChunk = [&](uint32_t written) {
        std::copy_n(aes_output.begin(), std::min(written, chunk.room), chunk.data);
    };

    const bool encrypt0 = tunnel ? (control >> 24 & 1) : !(control & 1);
    resultToChunk(run_aes_stage(mode0, key0, bits0, encrypt0, iv0, length, padded));
    bool mac = isMacMode(mode0);
    bool sent = false;
    if ((control >> 25 & 1) && !mac) {
        uint32_t offered = length;
        move_data_to_dout(chunk.data, offered);
        sent = true;
    }
    if (tunnel) {
        // Stage 1 takes the stage-0 result, or the padded input again.
        if (!(control >> 23 & 1))
            std::copy_n(aes_output.begin(), padded, aes_input.begin());
        resultToChunk(run_aes_stage(mode1, key1, bits1, !(control >> 22 & 1), iv1, length, padded));
        mac = mac || isMacMode(mode1);
    }
    fromBytes(iv0Registers, iv0);
    fromBytes(iv1Registers, iv1);
    AES_AES_REMAINING_BYTES.value -= length;
    if (mac || sent) {
        length = 0;
        return 0;
    }
    return move_data_to_dout(chunk.data, length);
}

// ---------------------------------------------------------------------------------------
// Hash and GHASH

void Vaultrix520Core::hash_chunk(uint8_t* data, uint32_t length, bool is_first, bool is_last)
{
    Registers h = {&HASH_HASH_H0, &HASH_HASH_H1, &HASH_HASH_H2, &HASH_HASH_H3, &HASH_HASH_H4,
                   &HASH_HASH_H5, &HASH_HASH_H6, &HASH_HASH_H7, &HASH_HASH_H8};
    uint32_t* word = hash_state;
    for (ns_Vaultrix520::IRegister* reg : h)
        *word++ = reg->getValue();
    switch (HASH_HASH_CONTROL.value & 0xB) {
    case 0:
        crypto->md5(data, length, hash_state, is_first, is_last);
        break;
    case 1:
        crypto->sha1(data, length, hash_state, is_first, is_last);
        break;
    case 2:
        crypto->sha256(data, length, hash_state, is_first, is_last);
        break;
    case 10:
        crypto->sha224(data, length, hash_state, is_first, is_last);
        break;
    default:
        break;
    }
    word = hash_state;
    for (ns_Vaultrix520::IRegister* reg : h)
        reg->setValue(*word++);
}

void Vaultrix520Core::ghash_chunk(uint8_t* data, uint32_t length)
{
    if (remove_ghash_engine) {
        warn("GHASH operation ignored as GHASH is Disabled by configuration parameter REMOVE_GHASH_ENGINE");
        return;
    }
    Registers stateRegisters = {&GHASH_GHASH_IV_0_0, &GHASH_GHASH_IV_0_1, &GHASH_GHASH_IV_0_2, &GHASH_GHASH_IV_0_3};
    uint8_t subkeyBytes[AesBlockBytes], stateBytes[AesBlockBytes];
    toBytes({&GHASH_GHASH_SUBKEY_0_0, &GHASH_GHASH_SUBKEY_0_1, &GHASH_GHASH_SUBKEY_0_2, &GHASH_GHASH_SUBKEY_0_3},
            subkeyBytes);
    toBytes(stateRegisters, stateBytes);
    uint32_t subkey[4], state[4];
    std::memcpy(subkey, subkeyBytes, sizeof subkey);
    std::memcpy(state, stateBytes, sizeof state);
    crypto->ghash(data, length, subkey, state, ghash_start_pending);
    std::memcpy(stateBytes, state, sizeof state);
    fromBytes(stateRegisters, stateBytes);
    ghash_start_pending = false;
}

void Vaultrix520Core::move_data_to_hash(uint8_t* data, uint32_t& length)
{
    if (!(MISC_HASH_CLK_ENABLE.value & 1)) {
        warn("HASH operation ignored as HASH Clock is Disabled");
        length = 0;
        return;
    }
    const uint32_t xorWord = HASH_HASH_XOR_DIN.value;
    std::string& text = hash_debug_text;
    text.assign(" XOR DATA IN = HASH_XOR_DIN:[ HASH_XOR_DATA:");
    appendNumber(text, xorWord);
    text.append(" ]\n");
    if (xorWord != 0 && length >= 4)
        for (uint32_t offset = 0; offset + 4 <= length; offset += 4)
            for (int i = 0; i < 4; ++i)
                data[offset + i] ^= uint8_t(xorWord >> (8 * i));
    if (HASH_HASH_SEL_AES_MAC.value & 2) {
        ghash_chunk(data, length);
        length = 0;
        return;
    }
    const bool is_first = HASH_HASH_CUR_LEN_1.value == 0 && HASH_HASH_CUR_LEN_0.value == 0;
    const bool is_last = HASH_AUTO_HW_PADDING.value & 1;
    const char* prefix = nullptr;
    switch (HASH_HASH_CONTROL.value & 0xB) {
    case 0: prefix = "MD5 : Size = "; break;
    case 1: prefix = "SHA 1 : Size = "; break;
    case 2: prefix = "SHA 256 : Size = "; break;
    case 10: prefix = "SHA 224 : Size = "; break;
    default: break;
    }
    if (prefix) {
        text.append(prefix);
        appendNumber(text, length);
        text.append(is_first ? "is_first = 1" : "is_first = 0");
        text.append(is_last ? " is_last = 1\n" : " is_last = 0\n");
    }
    hash_chunk(data, length, is_first, is_last);
    const uint64_t total = (uint64_t(HASH_HASH_CUR_LEN_1.value) << 32 | HASH_HASH_CUR_LEN_0.value) + length;
    HASH_HASH_CUR_LEN_0.value = uint32_t(total);
    HASH_HASH_CUR_LEN_1.value = uint32_t(total >> 32);
    text.append(" hash_hash_cur_len_0 = HASH_CUR_LEN_0:[ Length:");
    appendNumber(text, HASH_HASH_CUR_LEN_0.value);
    text.append(" ] hash_hash_cur_len_1 = HASH_CUR_LEN_1:[ Length:");
    appendNumber(text, HASH_HASH_CUR_LEN_1.value);
    text.append(" ]\n");
    debug_line(text);
    length = 0;
}

void Vaultrix520Core::write_HASH_HASH_PAD_CFG(uint32_t value)
{
    Vaultrix520_core::write_HASH_HASH_PAD_CFG(value);
    if (!(value & 4))
        return;
    hash_chunk(nullptr, 0, HASH_HASH_CUR_LEN_1.value == 0 && HASH_HASH_CUR_LEN_0.value == 0, true);
    HASH_HASH_PAD_CFG.value &= ~4u;
}

// ---------------------------------------------------------------------------------------
// ChaCha20

uint32_t Vaultrix520Core::move_data_to_chacha(uint8_t* data, uint32_t& length)
{
    if (!(MISC_CHACHA_CLK_ENABLE.value & 1)) {
        warn("CHACHA operation ignored as CHACHA Clock is Disabled");
        return 0;
    }
    uint8_t key[32], nonce[12];
    toBytes({&CHACHA_CHACHA_KEY0, &CHACHA_CHACHA_KEY1, &CHACHA_CHACHA_KEY2, &CHACHA_CHACHA_KEY3,
             &CHACHA_CHACHA_KEY4, &CHACHA_CHACHA_KEY5, &CHACHA_CHACHA_KEY6, &CHACHA_CHACHA_KEY7},
            key);
    if (CHACHA_CHACHA_CONTROL_REG.value >> 10 & 1) {
        toBytes({&CHACHA_CHACHA_BLOCK_CNT_MSB, &CHACHA_CHACHA_IV_0, &CHACHA_CHACHA_IV_1}, nonce);
    } else {
        toBytes({&CHACHA_CHACHA_IV_0, &CHACHA_CHACHA_IV_1}, nonce);
        std::fill_n(nonce + 8, 4, 0);
    }
    std::copy_n(data, length, aes_input.begin());
    crypto->chacha_crypt(key, nonce, CHACHA_CHACHA_BLOCK_CNT_LSB.value, aes_input.data(), data, length,
                         chacha_start_pending);
    chacha_start_pending = false;
    return move_data_to_dout(data, length);
}
