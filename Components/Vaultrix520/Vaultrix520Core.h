#pragma once

// The crypto accelerator's behaviour over its register file: the data path (input from
// memory, SRAM or the input FIFO; output to memory or SRAM; the host interrupt register
// and the irq and is_idle outputs) and the symmetric engines (AES in seven modes with two
// stages, MD5/SHA-1/SHA-224/SHA-256, GHASH and ChaCha20). A transfer runs to completion,
// or stalls, inside the register write that starts it; engines take their parameters
// from the registers at the moment of the call and leave chained state (IV, counter,
// hash state, MAC) back in them, so a message may arrive in any number of chunks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Components/Vaultrix520/CryptoAlgoInterface.h"
#include "Components/Vaultrix520/VaultrixPKA.h"
#include "Components/Vaultrix520/gen_Vaultrix520_core.h"

class Vaultrix520Core : public Vaultrix520_core
{
public:
    static constexpr uint32_t SramBytes = 2048;
    static constexpr uint32_t DmaChunkBytes = 4096;

    Vaultrix520Core();
    ~Vaultrix520Core() override;

    void write_AES_AES_DFA_IS_ON(uint32_t value) override;
    void write_HASH_HASH_PAD_CFG(uint32_t value) override;
    void write_MISC_AES_CLK_ENABLE(uint32_t value) override;
    uint32_t read_MISC_CLK_STATUS() override;
    uint32_t read_VX_CTL_CRYPTO_CTL() override;
    void write_GHASH_GHASH_INIT(uint32_t value) override;
    void write_HOST_RGF_HOST_RGF_IMR(uint32_t value) override;
    void write_HOST_RGF_HOST_RGF_ICR(uint32_t value) override;
    uint32_t read_DIN_DIN_BUFFER() override;
    void write_DIN_DIN_BUFFER(uint32_t value) override;
    void write_DIN_SRC_LLI_WORD1(uint32_t value) override;
    void write_DIN_DIN_SRAM_BYTES_LEN(uint32_t value) override;
    uint32_t read_DIN_FIFO_IN_EMPTY() override;
    uint32_t read_DIN_DIN_FIFO_RST_PNTR() override;
    void write_DIN_DIN_FIFO_RST_PNTR(uint32_t value) override;
    uint32_t read_DOUT_DOUT_BUFFER() override;
    void write_DOUT_DST_LLI_WORD1(uint32_t value) override;
    void write_DOUT_DOUT_SRAM_BYTES_LEN(uint32_t value) override;
    uint32_t read_DOUT_READ_ALIGN_LAST() override;
    uint32_t read_DOUT_DOUT_FIFO_EMPTY() override;
    uint32_t read_HOST_SRAM_SRAM_DATA() override;
    void write_HOST_SRAM_SRAM_DATA(uint32_t value) override;
    void reset(int level) override;
    uint32_t peek_reg_pvbus_s(uint32_t offset) override;
    bool read_has_side_effects(uint32_t offset) const override;

    // Keys, the OTP window and the code port.
    bool pvbus_s_read(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                      bool debug) override;
    bool pvbus_s_write(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                       bool debug) override;
    bool pvbus_code_read(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                         bool debug) override;
    bool pvbus_code_write(uint64_t address, uint8_t* data, uint32_t size, bool secure, bool privileged,
                          bool debug) override;
    uint32_t read_NVM_AIB_FUSE_PROG_COMPLETED() override;
    uint32_t read_NVM_NVM_DEBUG_STATUS() override;
    void write_NVM_HOST_SHADOW_KDR_REG(uint32_t value) override;
    void write_NVM_HOST_SHADOW_KCP_REG(uint32_t value) override;
    void write_NVM_HOST_SHADOW_KCE_REG(uint32_t value) override;
    void write_NVM_HOST_SHADOW_KPICV_REG(uint32_t value) override;
    void write_NVM_HOST_SHADOW_KCEICV_REG(uint32_t value) override;
    void write_AES_AES_SK(uint32_t value) override;
    void write_AES_AES_SK1(uint32_t value) override;

    // Debug control, locks and resets.
    void sys_rst_n_signal(bool high) override;
    void po_reset_n_signal(bool high) override;
    void write_AO_HOST_DCU_EN0(uint32_t value) override;
    void write_AO_HOST_DCU_EN1(uint32_t value) override;
    void write_AO_HOST_DCU_EN2(uint32_t value) override;
    void write_AO_HOST_DCU_EN3(uint32_t value) override;
    void write_AO_HOST_DCU_LOCK0(uint32_t value) override;
    void write_AO_HOST_DCU_LOCK1(uint32_t value) override;
    void write_AO_HOST_DCU_LOCK2(uint32_t value) override;
    void write_AO_HOST_DCU_LOCK3(uint32_t value) override;
    void write_AO_HOST_AO_LOCK_BITS(uint32_t value) override;
    void write_AO_AO_APB_FILTERING(uint32_t value) override;
    void write_AO_HOST_RGF_VX_SW_RST(uint32_t value) override;

    // The random number generator.
    void write_RNG_RNG_IMR(uint32_t value) override;
    void write_RNG_RNG_ICR(uint32_t value) override;
    uint32_t read_RNG_EHR_DATA_5() override;
    void write_RNG_RND_SOURCE_ENABLE(uint32_t value) override;
    void write_RNG_TRNG_DEBUG_CONTROL(uint32_t value) override;
    void write_RNG_RNG_SW_RESET(uint32_t value) override;
    void write_RNG_RNG_DMA_ENABLE(uint32_t value) override;

    // The public-key engine's registers.
    void write_PKA_OPCODE(uint32_t value) override;
    void write_PKA_N_NP_T0_T1_ADDR(uint32_t value) override;
    void write_PKA_PKA_SW_RESET(uint32_t value) override;
    void write_PKA_PKA_SRAM_WDATA(uint32_t value) override;
    uint32_t read_PKA_PKA_SRAM_RDATA() override;

    uint32_t lifecycle_state() const { return lcs; }
    const VaultrixPKA<ns_Vaultrix520::IRegister>& pka_engine() const { return *pka; }

    // The accelerator SRAM, byte-addressed from 0.
    const std::vector<uint8_t>& sram_contents() const { return sram; }

private:
    enum DoutMode : uint32_t
    {
        DoutNone = 0,
        DoutFifo = 1,
        DoutMemory = 2,
        DoutSram = 3
    };
    // The bytes a chunk may occupy from its start to the end of the buffer holding it:
    // whole-block modes write up to there and never further.
    struct Chunk
    {
        uint8_t* data;
        uint32_t room;
    };

    // Routes one chunk through the engine VX_CTL_CRYPTO_CTL selects; 2 when the output
    // side left bytes over, else 0.
    uint32_t move_data_from_din(Chunk chunk, uint32_t length);
    // Offers bytes to the output; `length` drops by what was taken. 0 when all was.
    uint32_t move_data_to_dout(uint8_t* data, uint32_t& length);
    uint32_t move_data_to_aes(Chunk chunk, uint32_t& length);
    void move_data_to_hash(uint8_t* data, uint32_t& length);
    uint32_t move_data_to_chacha(uint8_t* data, uint32_t& length);
    void update_irq();

    void run_memory_input();
    void run_sram_input();
    void run_fifo_input();
    // Clears the busy register, raises the input's interrupt and, with nothing left to
    // move anywhere, SYM_DMA_COMPLETED.
    void finish_input(uint32_t& busy, uint32_t interrupt, uint32_t other_busy);
    void signal_completion(uint32_t interrupt, bool more_to_move);
    uint32_t chunk_limit(uint32_t left) const;

    // Runs one AES stage over `padded` bytes of aes_input into aes_output; returns how
    // many bytes of the output are the stage's result for the chunk.
    uint32_t run_aes_stage(uint32_t mode, uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv,
                           uint32_t length, uint32_t padded);
    void hash_chunk(uint8_t* data, uint32_t length, bool is_first, bool is_last);
    void ghash_chunk(uint8_t* data, uint32_t length);
    void warn(const char* text);
    void debug_line(const std::string& text);

    // OTP access at an OTP byte offset; writes combine by OTP_READ_MODIFY_WRITE (`mode`).
    bool otp_pvbus_nvm_access(bool is_read, uint32_t offset, uint8_t* data, uint32_t length);
    bool otp_write(uint32_t offset, uint8_t* data, uint32_t length, uint32_t mode);
    bool otp_read_words(uint32_t offset, uint32_t* words, uint32_t count);
    bool otp_write_word(uint32_t offset, uint32_t word);
    void load_key();
    bool otp_readable(uint32_t offset) const;
    bool otp_writable(uint32_t offset) const;
    void write_otp_fixed_area(uint32_t offset, uint8_t* data, uint32_t size);
    void provision_key_word(uint32_t value, uint32_t* key, uint32_t words, uint32_t otp_offset,
                            uint32_t& index, bool accepted);
    void load_aes_key(uint32_t first_offset);
    void parse_krtl();
    bool fatal_lock() const { return ao_lock_copies[0]; }

    void write_dcu_en(uint32_t word, uint32_t value);
    void write_dcu_lock(uint32_t word, uint32_t value);
    void send_dcu_en(uint32_t word, uint32_t old, uint32_t value);
    void set_DCU_EN(const std::string& text);
    void restore_ao_state();

    void rng_sample();
    void update_rng_int();
    uint32_t rng_draw();

    std::vector<uint8_t> sram;
    std::vector<uint8_t> dma_buffer;
    uint32_t din_fifo[4] = {};
    uint32_t dout_fifo[4] = {};
    uint32_t din_fifo_count = 0;
    uint32_t dout_fifo_count = 0;
    uint32_t hash_state[9] = {};
    bool cmac_in_progress = false;
    std::unique_ptr<CryptoAlgoInterface> crypto;
    // Full width: a memory output, like a memory input, runs on past 4 GiB.
    uint64_t dout_address = 0;
    uint32_t dout_remaining = 0;
    bool dout_configured = false;
    uint32_t dout_mode = DoutNone;
    bool irq_level = false;
    bool ghash_start_pending = true;
    bool chacha_start_pending = true;
    // Work buffers of the engines, kept so that no chunk allocates.
    std::vector<uint8_t> aes_input;
    std::vector<uint8_t> aes_output;
    std::string hash_debug_text;

    // Keys and lifecycle; copies of the OTP taken at a cold reset.
    uint32_t lcs = 0;
    uint32_t kdr_key[8] = {};
    uint32_t kpicv_key[4] = {};
    uint32_t kceicv_key[4] = {};
    uint32_t kcp_key[4] = {};
    uint32_t kce_key[4] = {};
    uint32_t krtl_key[4] = {};
    uint32_t cm_flags = 0;
    uint32_t dm_flags = 0;
    uint32_t gppc_value = 0;
    uint32_t otp_area_44[8] = {};
    uint32_t otp_counters[4] = {};
    uint32_t otp_area_a0[4] = {};
    uint32_t kdr_index = 0, kcp_index = 0, kce_index = 0, kpicv_index = 0, kceicv_index = 0;
    uint32_t otp_size_bytes = 0;

    // Debug control and locks.
    uint32_t dcu_en_saved[4] = {};
    uint32_t dcu_lock_saved[4] = {};
    uint32_t dcu_mask[4] = {};
    uint32_t dcu_perm_masks[4][4] = {};
    uint32_t icv_mask[4] = {};
    bool ao_lock_copies[6] = {};
    bool dfa_lock_copy = false;

    bool rng_seeded = false;

    std::vector<ns_Vaultrix520::IRegister*> pka_memory_map;
    std::vector<ns_Vaultrix520::IRegister*> pka_lengths;
    std::unique_ptr<VaultrixPKA<ns_Vaultrix520::IRegister>> pka;
};

// A new behaviour object, owned by the caller.
Vaultrix520_core* GetVaultrix520Core();
