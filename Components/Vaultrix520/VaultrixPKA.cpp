/*
 * Executes public-key instructions on big numbers held in a word-addressed SRAM, leaving the
 * arithmetic to mbedtls. run_instr turns a length id into a limb count and picks a handler, which
 * checks its register ranges, wraps operands as views straight onto the SRAM, computes into
 * temporaries where mbedtls is used, and writes the result back. Register numbers are looked up in
 * the memory map on use, so a changed map register moves the operand. Handlers return false when
 * an operand does not fit, before they have written anything to the SRAM. The flags they set
 * persist between instructions and are packed into the status word that run_instr returns.
 */
#include "Components/Vaultrix520/VaultrixPKA.h"

#include <algorithm>
#include <cstring>

#include "Components/Vaultrix520/Vaultrix520Register.h"

// The SRAM's word pairs are the engine's 64-bit limbs, low word first.
static_assert(sizeof(mbedtls_mpi_uint) == 8, "the engine's limbs are 64-bit words");

namespace {

// These values are matched against the top five bits of the opcode register, which the core passes
// to run_instr.
enum PkaOpcode : uint32_t
{
    Nop = 0,
    Add = 4,
    Sub = 5,
    ModAdd = 6,
    ModSub = 7,
    And = 8,
    Or = 9,
    Xor = 10,
    Shr0 = 12,
    Shr1 = 13,
    Shl0 = 14,
    Shl1 = 15,
    MulLow = 16,
    ModMul = 17,
    ModMulN = 18,
    ModExp = 19,
    Div = 20,
    ModInv = 21,
    MulHigh = 23,
    ModMlac = 24,
    ModMlacNr = 25,
    Reduction = 27
};

// Operand numbers 0 to 31 name registers. From 32 up, the low five bits are usually an immediate
// value, so 37 means the constant 5; some instructions give single numbers a meaning of their own.
constexpr uint32_t ConstantBit = 32;
constexpr uint32_t NoResult = 32;   // XOR's compare form
constexpr uint32_t TestResult = 63; // AND's bit-test form

// Big numbers of one instruction, freed when it ends.
struct Mpi
{
    Mpi() { mbedtls_mpi_init(&value); }
    ~Mpi() { mbedtls_mpi_free(&value); }
    Mpi(const Mpi&) = delete;
    Mpi& operator=(const Mpi&) = delete;
    mbedtls_mpi value;
};

uint32_t operandLimbs(uint32_t bits)
{
    // Rounds up to whole limbs: 256 bits give 4 and 257 give 5. Zero is handled apart because bits
    // - 1 would wrap around.
    return bits == 0 ? 0 : (bits - 1) / 64 + 1;
}

uint32_t significantLimbs(const mbedtls_mpi& x)
{
    // Counts limbs up to the highest set bit, so a zero value gives 0 even if the number has
    // storage allocated.
    return uint32_t((mbedtls_mpi_bitlen(&x) + 63) / 64);
}

}  // namespace

// Only the pointers are kept, so both register vectors and the log callback must outlive the
// engine. Every SRAM word starts at zero.
template <class Reg>
VaultrixPKA<Reg>::VaultrixPKA(const std::vector<Reg*>* memory_map, const std::vector<Reg*>* lengths,
                              const RunLog* log)
    : pka_sram(SramWords, 0), memory_map_regs(memory_map), length_regs(lengths), runlog(log)
{
}

template <class Reg>
void VaultrixPKA<Reg>::clear_status()
{
    alu_msb_4bits = alu_lsb_4bits = alu_sign_out = alu_carry = alu_carry_mod = 0;
    alu_sub_is_zero = alu_out_zero = alu_modovrflw = div_by_zero = modinv_of_zero = 0;
    last_opcode = 0;
}

template <class Reg>
void VaultrixPKA<Reg>::set_indexes(uint32_t n, uint32_t np, uint32_t t0, uint32_t t1)
{
    n_index = n;
    np_index = np;
    t0_index = t0;
    t1_index = t1;
}

template <class Reg>
uint32_t VaultrixPKA<Reg>::status_word(uint32_t opcode) const
{
    // Nothing is masked here, so each flag must be exactly 0 or 1 or it would spill into its
    // neighbour. After a reset, a Sub of two equal numbers sets the carry and zero flags and gives
    // 0x51200.
    return alu_msb_4bits | alu_lsb_4bits << 4 | alu_sign_out << 8 | alu_carry << 9 | alu_carry_mod << 10 |
           alu_sub_is_zero << 11 | alu_out_zero << 12 | alu_modovrflw << 13 | div_by_zero << 14 |
           modinv_of_zero << 15 | opcode << 16;
}

template <class Reg>
uint32_t VaultrixPKA<Reg>::length_bits(uint32_t len_id) const
{
    // The 13-bit mask caps a length at 8191 bits, which is 128 limbs.
    return (*length_regs)[len_id & 7]->getValue() & 0x1FFF;
}

template <class Reg>
uint32_t VaultrixPKA<Reg>::address_of(uint32_t reg) const
{
    // The mask keeps the lookup within 32 entries, but the address that comes back is unchecked;
    // fits has to accept it before words_at is used for access.
    return (*memory_map_regs)[reg & 31]->getValue();
}

// Tells whether each listed register is a real one and its words lie inside the SRAM. Handlers
// call this before touching memory, because the helpers that clear and copy mostly rely on it for
// their bounds.
template <class Reg>
bool VaultrixPKA<Reg>::fits(const Needs& needs) const
{
    for (uint32_t i = 0; i < needs.count; ++i) {
        const Operand& operand = needs.list[i];
        // The sum is taken in 64 bits, so that an address close to the 32-bit limit cannot wrap
        // and pass. A number of 32 or more fails even when no words are needed.
        if (operand.reg >= ConstantBit || uint64_t(address_of(operand.reg)) + operand.words > SramWords)
            return false;
    }
    return true;
}

// Builds a non-negative number whose limbs are the SRAM words themselves. It owns no storage, so
// it must not be freed or passed to mbedtls as a destination, and any write to those words changes
// its value.
template <class Reg>
mbedtls_mpi VaultrixPKA<Reg>::view(uint32_t reg, uint32_t limbs)
{
    mbedtls_mpi number;
    number.s = 1;
    number.n = limbs;
    number.p = limbs ? reinterpret_cast<mbedtls_mpi_uint*>(words_at(reg)) : nullptr;
    return number;
}

template <class Reg>
void VaultrixPKA<Reg>::clear_bytes(uint32_t address, uint32_t bytes)
{
    // The address counts words while the length counts bytes, and there is no bounds check here.
    std::memset(reinterpret_cast<uint8_t*>(pka_sram.data() + address), 0, bytes);
}

// Copies the low bytes of the magnitude, limited by max_bytes, the limbs held and the SRAM's end.
// The sign is ignored, and words beyond the copied bytes keep their contents, which is why callers
// that need leading zeros clear first.
template <class Reg>
void VaultrixPKA<Reg>::store_limbs(uint32_t address, const mbedtls_mpi& x, uint32_t max_bytes)
{
    if (address >= SramWords)
        return;
    const uint32_t room = (SramWords - address) * 4;
    const uint32_t bytes = std::min({max_bytes, uint32_t(x.n * 8), room});
    if (bytes)
        std::memcpy(pka_sram.data() + address, x.p, bytes);
}

template <class Reg>
void VaultrixPKA<Reg>::store_significant(uint32_t address, const mbedtls_mpi& x, uint32_t max_limbs)
{
    store_limbs(address, x, std::min(significantLimbs(x), max_limbs) * 8);
}

template <class Reg>
void VaultrixPKA<Reg>::write_result(uint32_t reg, const mbedtls_mpi& x, uint32_t limbs)
{
    // Clearing first gives a short result its leading zeros. A result that is too long loses its
    // high limbs: 2^64 + 5 written with one limb is stored as 5.
    const uint32_t address = address_of(reg);
    clear_bytes(address, limbs * 8);
    store_limbs(address, x, limbs * 8);
}

template <class Reg>
void VaultrixPKA<Reg>::write_significant(uint32_t reg, const mbedtls_mpi& x, uint32_t w, uint32_t max_limbs)
{
    const uint32_t address = address_of(reg);
    // Clears w limbs and the first byte after them, so a caller must have checked at least 2 * w +
    // 1 words.
    clear_bytes(address, 8 * w + 1);
    store_significant(address, x, max_limbs);
}

// Stores the magnitude and, for a negative number, inverts every word and adds one. With one limb,
// -5 starts as words 5 and 0 and ends as 0xFFFFFFFB and 0xFFFFFFFF.
template <class Reg>
void VaultrixPKA<Reg>::write_twos_complement(uint32_t reg, const mbedtls_mpi& x, uint32_t limbs)
{
    uint32_t* words = words_at(reg);
    const uint32_t count = limbs * 2;
    std::memset(words, 0, count * 4);
    // A zero result may hold no limbs at all, and then no storage either.
    const uint32_t stored = std::min(uint32_t(x.n), limbs);
    if (stored != 0)
        std::memcpy(words, x.p, stored * 8);
    if (x.s >= 0)
        return;
    uint64_t carry = 1;
    for (uint32_t i = 0; i < count; ++i) {
        // The addition is done in 64 bits so that its carry survives: a zero word inverts to
        // 0xFFFFFFFF, becomes 0 again and passes the carry on to the next word.
        const uint64_t sum = uint64_t(~words[i]) + carry;
        words[i] = uint32_t(sum);
        carry = sum >> 32;
    }
}

template <class Reg>
void VaultrixPKA<Reg>::report(const char* text) const
{
    // The callback is tested at each report, so an empty one simply mutes the messages.
    if (*runlog)
        (*runlog)(true, text);
}

template <class Reg>
void VaultrixPKA<Reg>::logError(const std::string& text, int code) const
{
    report((text + " failed. Error code " + std::to_string(code) + ".").c_str());
}

template <class Reg>
bool VaultrixPKA<Reg>::call(int code, const char* text) const
{
    // An mbedtls code of 0 means success. On any other code the handlers replace the output with
    // zero and carry on, so a failed calculation is logged but does not stop the instruction.
    if (code != 0)
        logError(text, code);
    return code == 0;
}

// mbedtls returns a remainder from 0 to n - 1 even for a negative x, so -2 modulo 7 gives 5. A
// zero modulus is an error there, and the remainder then becomes 0.
template <class Reg>
void VaultrixPKA<Reg>::reduce_mod_n(mbedtls_mpi& reduced, const mbedtls_mpi& x, uint32_t n_limbs, const char* text)
{
    const mbedtls_mpi n = view(n_index, n_limbs);
    if (!call(mbedtls_mpi_mod_mpi(&reduced, &x, &n), text))
        mbedtls_mpi_lset(&reduced, 0);
}

// ---------------------------------------------------------------------------------------
// Instructions

template <class Reg>
uint32_t VaultrixPKA<Reg>::run_instr(uint32_t opcode, uint32_t len_id, uint32_t reg_a, uint32_t reg_b,
                                     uint32_t reg_r, uint32_t tag)
{
    const uint32_t w = operandLimbs(length_bits(len_id));
    bool inside = true;
    switch (opcode) {
    case Nop:
        break;
    case Add:
    case ModAdd:
        inside = pka_add_op(reg_a, reg_b, reg_r, w, opcode == ModAdd);
        break;
    case Sub:
    case ModSub:
        inside = pka_sub_op(reg_a, reg_b, reg_r, w, opcode == ModSub);
        break;
    case And:
        inside = pka_and_op(reg_a, reg_b, reg_r, w);
        break;
    case Or:
        inside = pka_or_op(reg_a, reg_b, reg_r, w);
        break;
    case Xor:
        inside = pka_xor_op(reg_a, reg_b, reg_r, w);
        break;
    case Shr0:
    case Shr1:
    case Shl0:
    case Shl1:
        inside = pka_shift_op(opcode, reg_a, reg_b, reg_r, tag, w);
        break;
    case MulLow:
    case MulHigh:
    case ModMul:
    case ModMulN:
    case ModMlac:
    case ModMlacNr: {
        const bool accumulate = opcode == ModMlac || opcode == ModMlacNr;
        const bool modular = opcode != MulLow && opcode != MulHigh;
        const bool bounded = opcode == ModMulN || opcode == ModMlacNr;
        // The multiplications share one handler and differ only in these switches. It takes the
        // length id rather than w because its copy helpers work out their sizes from the id.
        inside = pka_mullow_op(reg_a, reg_b, tag, reg_r, len_id, accumulate, modular, opcode == MulHigh, bounded);
        break;
    }
    case ModExp:
        inside = pka_modexp_op(reg_a, reg_b, reg_r, w);
        break;
    case Div:
        inside = pka_division_op(reg_a, reg_b, reg_r, w);
        break;
    case ModInv:
        inside = pka_modinv_op(reg_a, reg_b, reg_r, w);
        break;
    case Reduction:
        inside = pka_reduction_op(reg_a, reg_r, w);
        break;
    default:
        report("PKA command not supported");
        break;
    }
    if (!inside)
        report("PKA operand outside PKA SRAM");
    // This runs for unsupported and rejected instructions too, so the status names the last opcode
    // issued. A flag that the instruction did not write still shows its earlier value.
    last_opcode = opcode;
    return status_word(opcode);
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_add_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w, bool modular)
{
    const bool constant = reg_b >= ConstantBit;
    // A result number of 32 or more discards the sum, and the instruction then serves only for its
    // flags.
    const bool result = reg_r < ConstantBit;
    Needs needs;
    needs.add(reg_a, 2 * w);
    if (!constant)
        needs.add(reg_b, 2 * w);
    if (modular)
        needs.add(n_index, 2 * w);
    if (result)
        needs.add(reg_r, 2 * w);
    if (!fits(needs))
        return false;
    const mbedtls_mpi a = view(reg_a, w);
    const mbedtls_mpi b = view(reg_b, constant ? 0 : w);
    Mpi sum;
    alu_carry = 0;
    const bool ok = constant ? call(mbedtls_mpi_add_int(&sum.value, &a, reg_b & 31), "pka_add_op: mbedtls_mpi_add_int")
                             : call(mbedtls_mpi_add_abs(&sum.value, &a, &b), "pka_add_op: mbedtls_mpi_add_abs");
    if (!ok)
        mbedtls_mpi_lset(&sum.value, 0);
    // The carry is taken from the sum before any reduction. With w = 1, adding 1 to
    // 0xFFFFFFFFFFFFFFFF needs 65 bits, so the carry is 1 and a plain Add stores 0.
    if (mbedtls_mpi_bitlen(&sum.value) > 64 * size_t(w))
        alu_carry = 1;
    if (modular) {
        Mpi reduced;
        reduce_mod_n(reduced.value, sum.value, w, "pka_add_op: mbedtls_mpi_mod_mpi");
        if (result)
            write_result(reg_r, reduced.value, w);
    } else if (result) {
        write_result(reg_r, sum.value, w);
    }
    if (mbedtls_mpi_cmp_int(&sum.value, 0) == 0)
        alu_out_zero = 1;
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_sub_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w, bool modular)
{
    // Number 32 as the first operand stands for zero, which turns the subtraction into a negation
    // of b. Larger numbers are refused by fits.
    const bool zero_a = reg_a == ConstantBit;
    const bool constant = reg_b >= ConstantBit;
    const bool result = reg_r < ConstantBit;
    Needs needs;
    if (!zero_a)
        needs.add(reg_a, 2 * w);
    if (!constant)
        needs.add(reg_b, 2 * w);
    if (modular)
        needs.add(n_index, 2 * w);
    if (result)
        needs.add(reg_r, 2 * w);
    if (!fits(needs))
        return false;
    alu_carry = alu_sub_is_zero = alu_out_zero = 0;
    const mbedtls_mpi a = view(reg_a, zero_a ? 0 : w);
    const mbedtls_mpi b = view(reg_b, constant ? 0 : w);
    Mpi difference;
    const bool ok = constant
                        ? call(mbedtls_mpi_sub_int(&difference.value, &a, reg_b & 31), "pka_sub_op: mbedtls_mpi_sub_int")
                        : call(mbedtls_mpi_sub_mpi(&difference.value, &a, &b), "pka_sub_op: mbedtls_mpi_sub_mpi");
    if (!ok)
        mbedtls_mpi_lset(&difference.value, 0);
    const int sign = mbedtls_mpi_cmp_int(&difference.value, 0);
    // The carry means that no borrow occurred: 5 - 3 sets it and 3 - 5 clears it. The sign comes
    // from the true difference, before reduction.
    alu_carry = sign >= 0;
    if (modular) {
        Mpi reduced;
        reduce_mod_n(reduced.value, difference.value, w, "pka_sub_op: mbedtls_mpi_mod_mpi");
        if (result)
            write_result(reg_r, reduced.value, w);
    } else {
        if (sign < 0)
            alu_sub_is_zero = 1;
        if (result)
            write_twos_complement(reg_r, difference.value, w);
    }
    // ModSub leaves the sign at 0, since what it stores has been reduced to a non-negative value.
    alu_sign_out = alu_sub_is_zero;
    if (sign == 0)
        alu_out_zero = 1;
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_and_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    const uint32_t count = 2 * w;
    const bool constant = reg_b >= ConstantBit;
    const uint32_t b = reg_b & 31;
    // Masking a register with the constant 0 into itself clears it; the flags are left as they
    // were.
    if (reg_b == ConstantBit && reg_r == reg_a) {
        if (!fits(Needs().add(reg_a, count)))
            return false;
        std::memset(words_at(reg_r), 0, count * 4);
        return true;
    }
    // The bit-test form reads just the lowest word and stores nothing. With reg_b 33 it tests bit
    // 0, so an odd number gives a zero flag of 0 and an even one gives 1.
    if (constant && reg_r == TestResult) {
        if (!fits(Needs().add(reg_a, 1)))
            return false;
        alu_out_zero = (words_at(reg_a)[0] & b) == 0;
        return true;
    }
    // The constant forms write r[0] even when w is 0, so at least one word has to fit.
    const uint32_t result_words = constant ? std::max(count, 1u) : count;
    Needs needs;
    needs.add(reg_a, constant && reg_b != 62 ? 1 : count);
    if (!constant)
        needs.add(reg_b, count);
    if (!fits(needs))
        return false;
    if (reg_r >= ConstantBit)
        return true;
    if (!fits(Needs().add(reg_r, result_words)))
        return false;
    uint32_t* r = words_at(reg_r);
    const uint32_t* a = words_at(reg_a);
    // 62 does not mask with 30 as its low bits would suggest: it copies the whole number and
    // clears only bit 0.
    if (reg_b == 62) {
        std::memmove(r, a, count * 4);
        r[0] &= ~1u;
    } else if (constant) {
        // The low word is saved before the clearing, since r may cover the same words as a.
        const uint32_t low = a[0];
        std::memset(r, 0, count * 4);
        r[0] = low & b;
    } else {
        const uint32_t* bw = words_at(reg_b);
        for (uint32_t i = 0; i < count; ++i)
            r[i] = a[i] & bw[i];
    }
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_or_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    const uint32_t count = 2 * w;
    const bool constant = reg_b >= ConstantBit;
    Needs needs;
    needs.add(reg_a, count);
    if (!constant)
        needs.add(reg_b, count);
    if (!fits(needs))
        return false;
    if (reg_r >= ConstantBit)
        return true;
    if (!fits(Needs().add(reg_r, constant ? std::max(count, 1u) : count)))
        return false;
    uint32_t* r = words_at(reg_r);
    const uint32_t* a = words_at(reg_a);
    if (constant) {
        // memmove is needed because the two registers may overlap in the SRAM. The constant then
        // affects only the low five bits: reg_b 37 sets bits 0 and 2.
        std::memmove(r, a, count * 4);
        r[0] |= reg_b & 31;
    } else {
        const uint32_t* b = words_at(reg_b);
        for (uint32_t i = 0; i < count; ++i)
            r[i] = a[i] | b[i];
    }
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_xor_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    const uint32_t count = 2 * w;
    // 63 is kept out of the constants because, when there is a result register, it asks for the
    // complement of a.
    const bool constant = reg_b >= ConstantBit && reg_b != 63;
    Needs needs;
    needs.add(reg_a, constant ? std::max(count, 1u) : count);
    if (reg_b < ConstantBit)
        needs.add(reg_b, count);
    if (!fits(needs))
        return false;
    const uint32_t* a = words_at(reg_a);
    // The compare form stores nothing and sets the zero flag to 1 on equality. Against a constant,
    // the lowest word must match it and all higher words must be zero; the std::max keeps that
    // range empty rather than reversed when w is 0.
    if (reg_r == NoResult) {
        if (reg_b < ConstantBit) {
            alu_out_zero = std::equal(a, a + count, words_at(reg_b));
        } else {
            alu_out_zero = a[0] == (reg_b & 31) && std::all_of(a + 1, a + std::max(count, 1u),
                                                                 [](uint32_t word) { return word == 0; });
        }
        return true;
    }
    if (reg_r >= ConstantBit)
        return true;
    if (!fits(Needs().add(reg_r, constant ? std::max(count, 1u) : count)))
        return false;
    uint32_t* r = words_at(reg_r);
    if (reg_b == 63) {
        for (uint32_t i = 0; i < count; ++i)
            r[i] = ~a[i];
    } else if (constant) {
        std::memmove(r, a, count * 4);
        r[0] ^= reg_b & 31;
    } else {
        const uint32_t* b = words_at(reg_b);
        for (uint32_t i = 0; i < count; ++i)
            r[i] = a[i] ^ b[i];
    }
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_shift_op(uint32_t opcode, uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t tag,
                                    uint32_t w)
{
    const int64_t count = 2 * int64_t(w);
    if (!fits(Needs().add(reg_a, uint32_t(count)).add(reg_r, uint32_t(count))))
        return false;
    // Amounts run from 1 to 128. A tag of 1 with reg_b 7 gives 40, which splits into one whole
    // word and 8 bits.
    const uint32_t shift = (tag & 3) * 32 + (reg_b & 31) + 1;
    const int64_t s = shift / 32;
    const uint32_t b = shift % 32;
    const uint32_t fill = opcode == Shr1 || opcode == Shl1 ? 0xFFFFFFFFu : 0;
    const uint32_t* a = words_at(reg_a);
    uint32_t* r = words_at(reg_r);
    // Indexes outside the number read as the fill word, which brings in the ones or zeros. They
    // are signed so that a left shift can reach below 0.
    auto at = [&](int64_t index) { return index < 0 || index >= count ? fill : a[index]; };
    // A right shift reads words at d and above, so it goes upwards; a left shift reads at d and
    // below, so it goes downwards. This order lets a register be shifted in place. The test on b
    // avoids shifting a 32-bit word by 32, which is undefined.
    if (opcode == Shr0 || opcode == Shr1) {
        for (int64_t d = 0; d < count; ++d)
            r[d] = b ? (at(d + s) >> b) | (at(d + s + 1) << (32 - b)) : at(d + s);
    } else {
        for (int64_t d = count - 1; d >= 0; --d)
            r[d] = b ? (at(d - s) << b) | (at(d - s - 1) >> (32 - b)) : at(d - s);
    }
    return true;
}

template <class Reg>
void VaultrixPKA<Reg>::pka_mullow_op_copy_high_only(const mbedtls_mpi& product, uint32_t word_index, uint32_t len_id)
{
    const uint32_t n = operandLimbs(length_bits(len_id));
    // A product this short has no high half, and the caller has already cleared the result.
    if (product.n <= n)
        return;
    // This copy shares the product's limbs and only moves the starting point, so it must not be
    // freed.
    mbedtls_mpi high = product;
    high.p = product.p + n;
    high.n = product.n - n;
    store_limbs(word_index, high, 8 * n);
}

template <class Reg>
void VaultrixPKA<Reg>::pka_mullow_op_copy_low_only(const mbedtls_mpi& product, uint32_t word_index, uint32_t len_id)
{
    const uint32_t bits = length_bits(len_id);
    // The size is w limbs plus one byte: 256 bits give (192 + 72) / 8 = 33. That extra byte is why
    // the caller asks for 2 * w + 1 words.
    store_limbs(word_index, product, (((bits - 1) & ~63u) + 72) / 8);
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_mullow_op(uint32_t reg_a, uint32_t reg_b, uint32_t tag, uint32_t reg_r, uint32_t len_id,
                                     bool accumulate, bool modular, bool high, bool bounded)
{
    const uint32_t w = operandLimbs(length_bits(len_id));
    // Modular forms read one limb more than w, matching the w + 1 limbs they write, so a result
    // can be fed back in without losing its top.
    const uint32_t operand = modular ? w + 1 : w;
    Needs needs;
    needs.add(reg_a, 2 * operand).add(reg_b, 2 * operand);
    if (accumulate)
        needs.add(tag, 2 * (w + 1));
    if (modular)
        needs.add(n_index, 2 * w).add(reg_r, 2 * (w + 1));
    else
        needs.add(reg_r, high ? 2 * w : 2 * w + 1);
    if (bounded)
        needs.add(t0_index, 2 * w + 1);
    if (!fits(needs))
        return false;
    const mbedtls_mpi a = view(reg_a, operand);
    const mbedtls_mpi b = view(reg_b, operand);
    Mpi product;
    if (!call(mbedtls_mpi_mul_mpi(&product.value, &a, &b), "pka_mullow_op: mbedtls_mpi_mul_mpi"))
        mbedtls_mpi_lset(&product.value, 0);
    if (accumulate) {
        Mpi sum;
        const mbedtls_mpi c = view(tag, w + 1);
        if (!call(mbedtls_mpi_add_abs(&sum.value, &product.value, &c), "pka_mullow_op: mbedtls_mpi_add_abs"))
            mbedtls_mpi_lset(&sum.value, 0);
        // From here on product holds a * b + c, and the old product is freed along with sum.
        mbedtls_mpi_swap(&product.value, &sum.value);
    }
    const uint32_t r = address_of(reg_r);
    if (!modular) {
        clear_bytes(r, 8 * w);
        if (high)
            pka_mullow_op_copy_high_only(product.value, r, len_id);
        else
            pka_mullow_op_copy_low_only(product.value, r, len_id);
        return true;
    }
    const mbedtls_mpi n = view(n_index, w);
    Mpi reduced;
    reduce_mod_n(reduced.value, product.value, w, "pka_mullow_op: mbedtls_mpi_mod_mpi");
    if (!bounded) {
        write_result(reg_r, reduced.value, w + 1);
        return true;
    }
    // The bounded forms also leave the fully reduced value in the T0 register, so T0 cannot carry
    // anything else across them.
    store_limbs(address_of(t0_index), reduced.value, std::min(significantLimbs(reduced.value) * 8, 8 * w + 1));
    Mpi twice, thrice, sum;
    mbedtls_mpi_mul_int(&twice.value, &n, 2);
    mbedtls_mpi_mul_int(&thrice.value, &n, 3);
    const mbedtls_mpi* kept = &reduced.value;
    // Chooses a value congruent to the product but not always below n. With n = 7, a product of 30
    // exceeds 21 and is kept as 2 + 7 = 9, 20 exceeds 14 and is kept as it is, and 10 is kept as
    // 3.
    if (mbedtls_mpi_cmp_abs(&product.value, &thrice.value) > 0) {
        if (!call(mbedtls_mpi_add_abs(&sum.value, &reduced.value, &n), "pka_mullow_op: mbedtls_mpi_add_abs"))
            mbedtls_mpi_lset(&sum.value, 0);
        kept = &sum.value;
    } else if (mbedtls_mpi_cmp_abs(&product.value, &twice.value) > 0) {
        kept = &product.value;
    }
    write_result(reg_r, *kept, w + 1);
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_reduction_op(uint32_t reg_a, uint32_t reg_r, uint32_t w)
{
    // The modulus is read with w + 1 limbs here, one more than in the other instructions, so the
    // limb above a w-limb modulus must be zero.
    if (!fits(Needs().add(reg_a, 2 * (w + 1)).add(n_index, 2 * (w + 1)).add(reg_r, 2 * (w + 1))))
        return false;
    const mbedtls_mpi a = view(reg_a, w + 1);
    Mpi remainder;
    reduce_mod_n(remainder.value, a, w + 1, "pka_reduction_op: mbedtls_mpi_mod_mpi");
    write_significant(reg_r, remainder.value, w, w + 1);
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_modexp_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    if (!fits(Needs().add(reg_a, 2 * (w + 1)).add(reg_b, 2 * (w + 1)).add(n_index, 2 * w).add(reg_r, 2 * (w + 1))))
        return false;
    const mbedtls_mpi base = view(reg_a, w + 1);
    const mbedtls_mpi exponent = view(reg_b, w + 1);
    const mbedtls_mpi n = view(n_index, w);
    Mpi power;
    // mbedtls accepts only an odd, positive modulus, and any other makes the result 0. The null
    // argument means its Montgomery helper value is not cached between calls.
    if (!call(mbedtls_mpi_exp_mod(&power.value, &base, &exponent, &n, nullptr), "pka_modexp_op: mbedtls_mpi_exp_mod"))
        mbedtls_mpi_lset(&power.value, 0);
    write_significant(reg_r, power.value, w, w + 1);
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_division_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    const bool result = reg_r < ConstantBit;
    Needs needs;
    needs.add(reg_a, 2 * w).add(reg_b, 2 * w);
    if (result)
        needs.add(reg_r, 2 * w);
    if (!fits(needs))
        return false;
    const mbedtls_mpi a = view(reg_a, w);
    const mbedtls_mpi b = view(reg_b, w);
    Mpi quotient, remainder;
    if (!call(mbedtls_mpi_div_mpi(&quotient.value, &remainder.value, &a, &b), "pka_division_op: mbedtls_mpi_div_mpi")) {
        mbedtls_mpi_lset(&quotient.value, 0);
        mbedtls_mpi_lset(&remainder.value, 0);
    }
    // The remainder replaces the dividend and is written last, so it wins if reg_r and reg_a are
    // the same: 17 / 5 puts 3 in reg_r and 2 in reg_a. A zero divisor makes mbedtls fail, and both
    // are then written as 0.
    if (result)
        write_result(reg_r, quotient.value, w);
    write_result(reg_a, remainder.value, w);
    return true;
}

template <class Reg>
bool VaultrixPKA<Reg>::pka_modinv_op(uint32_t reg_a, uint32_t reg_b, uint32_t reg_r, uint32_t w)
{
    // Only the constant 1 is accepted as numerator. Returning true avoids a second message about
    // the SRAM range.
    if (reg_a != ConstantBit + 1) {
        report("Invaid Operation for MODINV instr");
        return true;
    }
    if (!fits(Needs().add(reg_b, 2 * w).add(n_index, 2 * w).add(reg_r, 2 * w + 1)))
        return false;
    const mbedtls_mpi b = view(reg_b, w);
    const mbedtls_mpi n = view(n_index, w);
    Mpi divisor, inverse;
    // Both values are computed before either is stored, because b is a view of the SRAM that the
    // writes below may change.
    if (!call(mbedtls_mpi_gcd(&divisor.value, &b, &n), "pka_modinv_op: mbedtls_mpi_gcd"))
        mbedtls_mpi_lset(&divisor.value, 0);
    if (!call(mbedtls_mpi_inv_mod(&inverse.value, &b, &n), "pka_modinv_op: mbedtls_mpi_inv_mod"))
        mbedtls_mpi_lset(&inverse.value, 0);
    // The operand b is replaced by its common divisor with n, which is 1 when an inverse exists.
    // For b = 3 and n = 7 this stores 5 and 1; for b = 2 and n = 4 the inversion fails and it
    // stores 0 and 2.
    write_significant(reg_r, inverse.value, w, w);
    write_result(reg_b, divisor.value, w);
    return true;
}

// The member bodies are defined in this source file, so this line makes them available to the
// linker for IRegister; another register type would need a line of its own.
template class VaultrixPKA<ns_Vaultrix520::IRegister>;
