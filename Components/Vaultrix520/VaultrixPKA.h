#pragma once

// The public-key instruction engine: big-number arithmetic on operands held in its own
// SRAM of 1536 32-bit words. Operands are views of that SRAM handed to mbed TLS without a
// copy; results are computed apart and stored back. The 32 virtual registers and 8
// operand sizes are read from the register objects at every instruction.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <mbedtls/bignum.h>

template <class Reg>
class VaultrixPKA
{
public:
    static constexpr uint32_t SramWords = 1536;
    using RunLog = std::function<void(bool, const char*)>;

    VaultrixPKA(const std::vector<Reg*>* memory_map, const std::vector<Reg*>* lengths, const RunLog* log);
    virtual ~VaultrixPKA() = default;

    // Stores the limbs of `product` above its lowest W, at most W of them.
    virtual void pka_mullow_op_copy_high_only(const mbedtls_mpi& product, uint32_t word_index, uint32_t len_id);
    // Stores the lowest bytes of `product`, at most 8W+1 of them.
    virtual void pka_mullow_op_copy_low_only(const mbedtls_mpi& product, uint32_t word_index, uint32_t len_id);

    // Runs one instruction; returns the status word.
    uint32_t run_instr(uint32_t opcode, uint32_t len_id, uint32_t reg_a, uint32_t reg_b, uint32_t reg_r,
                       uint32_t tag);
    // Clears the status flags and the last opcode.
    void clear_status();
    void set_indexes(uint32_t n, uint32_t np, uint32_t t0, uint32_t t1);

    std::vector<uint32_t> pka_sram;
    uint32_t n_index = 0, np_index = 1, t0_index = 30, t1_index = 31;
    uint32_t last_opcode = 0;

private:
    // A stretch of the SRAM an instruction touches: a register (or its address) and 32-bit words.
    struct Operand
    {
        uint32_t reg;
        uint32_t words;
    };

    struct Needs
    {
        Operand list[6];
        uint32_t count = 0;
        Needs& add(uint32_t reg, uint32_t words)
        {
            list[count++] = Operand{reg, words};
            return *this;
        }
    };

    uint32_t status_word(uint32_t opcode) const;
    uint32_t length_bits(uint32_t len_id) const;
    uint32_t address_of(uint32_t reg) const;
    bool fits(const Needs& needs) const;
    mbedtls_mpi view(uint32_t reg, uint32_t limbs);
    uint32_t* words_at(uint32_t reg) { return pka_sram.data() + address_of(reg); }
    void clear_bytes(uint32_t address, uint32_t bytes);
    void store_limbs(uint32_t address, const mbedtls_mpi& x, uint32_t max_bytes);
    void store_significant(uint32_t address, const mbedtls_mpi& x, uint32_t max_limbs);
    void write_result(uint32_t reg, const mbedtls_mpi& x, uint32_t limbs);
    // Clears the 8 * w + 1 bytes at `reg`, then stores x's significant limbs, at most max_limbs.
    void write_significant(uint32_t reg, const mbedtls_mpi& x, uint32_t w, uint32_t max_limbs);
    void write_twos_complement(uint32_t reg, const mbedtls_mpi& x, uint32_t limbs);
    void logError(const std::string& text, int code) const;
    void report(const char* text) const;
    bool call(int code, const char* text) const;
    // reduced = x mod N, N the n_limbs limbs at n_index; zero where the engine fails.
    void reduce_mod_n(mbedtls_mpi& reduced, const mbedtls_mpi& x, uint32_t n_limbs, const char* text);

    bool pka_add_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w, bool modular);
    bool pka_sub_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w, bool modular);
    bool pka_and_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);
    bool pka_or_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);
    bool pka_xor_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);
    bool pka_shift_op(uint32_t opcode, uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t tag, uint32_t w);
    bool pka_mullow_op(uint32_t reg_a, uint32_t reg_b, uint32_t tag, uint32_t reg_r, uint32_t len_id, bool accumulate,
                       bool modular, bool high, bool bounded);
    bool pka_reduction_op(uint32_t reg_a, uint32_t reg_r, uint32_t w);
    bool pka_modexp_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);
    bool pka_division_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);
    bool pka_modinv_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w);

    const std::vector<Reg*>* memory_map_regs;
    const std::vector<Reg*>* length_regs;
    const RunLog* runlog;
    uint32_t alu_msb_4bits = 0, alu_lsb_4bits = 0, alu_sign_out = 0, alu_carry = 0, alu_carry_mod = 0,
             alu_sub_is_zero = 0, alu_out_zero = 0, alu_modovrflw = 0, div_by_zero = 0, modinv_of_zero = 0;
};
