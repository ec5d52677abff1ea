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
    enum PendingKind : int32_t
    {
        PendingFifo = 1,
        PendingMemory = 2,
        PendingSram = 3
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
    void stall(PendingKind kind, uint32_t address, uint32_t length);
    uint32_t chunk_limit(uint32_t left) const;

    // Runs one AES stage over `padded` bytes of aes_input into aes_output; returns how
    // many bytes of the output are the stage's result for the chunk.
    uint32_t run_aes_stage(uint32_t mode, uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv,
                           uint32_t length, uint32_t padded);
    void hash_chunk(uint8_t* data, uint32_t length, bool is_first, bool is_last);
    void ghash_chunk(uint8_t* data, uint32_t length);
    void warn(const char* text);
    void debug_line(const std::string& text);

    std::vector<uint8_t> sram;
    std::vector<uint8_t> dma_buffer;
    uint32_t din_fifo[4] = {};
    uint32_t dout_fifo[4] = {};
    uint32_t din_fifo_count = 0;
    uint32_t dout_fifo_count = 0;
    uint32_t hash_state[9] = {};
    bool cmac_in_progress = false;
    std::unique_ptr<CryptoAlgoInterface> crypto;
    uint32_t din_pending_address = 0;
    uint32_t din_pending_length = 0;
    bool din_pending = false;
    int32_t din_pending_kind = 0;
    uint32_t dout_address = 0;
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
};

// A new behaviour object, owned by the caller.
Vaultrix520_core* GetVaultrix520Core();
