// The public-key engine through its registers on the behaviour object alone: the PKA SRAM
// ports, the instruction cases with their flags and messages, and a 2048-bit private-key
// operation checked against `openssl`.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Components/Vaultrix520/Vaultrix520Core.h"
#include "OpensslPeer.h"

namespace {

using Words = std::vector<uint32_t>;

namespace pka {
// MemoryMap0 starts a table with one 32-bit entry per virtual register, so the entry of register 5
// is at 0x014. The SRAM is reached through two separate ports, an address and data register for
// writing and another pair for reading.
constexpr uint32_t MemoryMap0 = 0x000, Opcode = 0x080, Indexes = 0x084, Status = 0x088, SwReset = 0x08C,
                   Length0 = 0x090, SramAddress = 0x0D4, SramWrite = 0x0D8, SramRead = 0x0DC, SramReadAddress = 0x0E4,
                   Clock = 0x81C;
}

// Virtual registers of the cases: N is R0; A, B, R and C sit apart in the SRAM.
constexpr uint32_t RegN = 0, RegA = 2, RegB = 3, RegR = 4, RegC = 5;
// SRAM addresses count 32-bit words, not bytes. The gaps of 100 words leave room for the largest
// operand used here, 66 words in the RSA test.
constexpr uint32_t AddressN = 0, AddressA = 100, AddressB = 200, AddressR = 300, AddressC = 400;
// Fills the result area beforehand, so that a word the instruction leaves alone can be told from
// one it writes as zero.
constexpr uint32_t Sentinel = 0xAAAAAAAA;

// Fields are packed without masking, so a value too wide for its field would spill into the next
// one. instruction(5, 0, RegA, RegB, RegR) gives 0x28000000 | 0x80000 | 0x3000 | 0x100 =
// 0x28083100. The a, b and r fields are six bits wide: values up to 31 name a virtual register,
// while bit 5 lets the cases pass a constant or drop the result.
uint32_t instruction(uint32_t opcode, uint32_t len, uint32_t a, uint32_t b, uint32_t r, uint32_t tag = 0)
{
    return opcode << 27 | len << 24 | a << 18 | b << 12 | r << 6 | tag;
}

struct Engine
{
    // The unique_ptr takes ownership of the object the factory returns. The static_cast is
    // unchecked and relies on that object being a Vaultrix520Core.
    Engine() : core(static_cast<Vaultrix520Core*>(GetVaultrix520Core()))
    {
        // The callback captures this, so an Engine has to stay where it was constructed for as
        // long as its core can log. The text is copied into a std::string and does not depend on
        // the pointer afterwards.
        core->runlog_callback = [this](bool error, const char* text) { log.emplace_back(error, text); };
        // The clock has to be on before run(): with it off an opcode is ignored and reported as an
        // error.
        write(pka::Clock, 1);
        const std::pair<uint32_t, uint32_t> placement[] = {
            {RegN, AddressN}, {RegA, AddressA}, {RegB, AddressB}, {RegR, AddressR}, {RegC, AddressC}};
        for (const auto& entry : placement)
            write(pka::MemoryMap0 + 4 * entry.first, entry.second);
    }
    void write(uint32_t offset, uint32_t value) { core->write_reg_pvbus_s(offset, value); }
    uint32_t read(uint32_t offset) { return core->read_reg_pvbus_s(offset); }
    // The stored value, for registers software cannot read back.
    uint32_t stored(uint32_t offset) { return core->register_map.at(offset)->getValue(); }
    // The address is set once and the port moves on by one word per write, so two words loaded at
    // 10 leave it at 12.
    void load(uint32_t address, const Words& words)
    {
        write(pka::SramAddress, address);
        for (uint32_t word : words)
            write(pka::SramWrite, word);
    }
    // Reads advance the read port's own address register. They also add debug lines to the log,
    // which errors() filters out.
    Words dump(uint32_t address, uint32_t count)
    {
        write(pka::SramReadAddress, address);
        Words words;
        for (uint32_t i = 0; i < count; ++i)
            words.push_back(read(pka::SramRead));
        return words;
    }
    // Status is read without polling, because the instruction has finished when the opcode write
    // returns. The word holds the opcode from bit 16 up and the flags below it, so opcode 5 gives
    // 0x5xxxx.
    uint32_t run(uint32_t word)
    {
        write(pka::Opcode, word);
        return read(pka::Status);
    }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> texts;
        for (const auto& entry : log)
            if (entry.first)
                texts.push_back(entry.second);
        return texts;
    }

    std::unique_ptr<Vaultrix520Core> core;
    std::vector<std::pair<bool, std::string>> log;
};

TEST(VaultrixPka, SramPortsStopAtTheLastWordAndTheirLinesNameOnlyTheIndex)
{
    Engine engine;
    engine.load(10, {0x11111111, 0xDEADBEEF});
    EXPECT_EQ(engine.stored(pka::SramAddress), 12u);
    EXPECT_EQ(engine.dump(10, 2), (Words{0x11111111, 0xDEADBEEF}));
    EXPECT_EQ(engine.stored(pka::SramReadAddress), 12u);
    for (const auto& entry : engine.log) {
        EXPECT_FALSE(entry.first) << "debug lines, not warnings";
        // The loaded word 0xDEADBEEF would show up as "beef" if a line printed it in lowercase
        // hex, the form the addresses take.
        EXPECT_EQ(entry.second.find("beef"), std::string::npos) << "an operand word in " << entry.second;
    }
    EXPECT_EQ(engine.log.at(0).second, " Write : Address = a");
    // Entries 0 and 1 come from the two writes, 2 and 3 from the two reads, so entry 3 is the read
    // at 11, or b.
    EXPECT_EQ(engine.log.at(3).second, " Read : Address = b");

    // 1535 is the last word of the SRAM. The 7 lands there and moves the port to 1536, where the 8
    // has no place to go and the address stays.
    engine.load(1535, {7, 8});
    EXPECT_EQ(engine.stored(pka::SramAddress), 1536u) << "the second write is dropped";
    EXPECT_EQ(engine.dump(1535, 2), (Words{7, 0}));
    EXPECT_EQ(engine.stored(pka::SramReadAddress), 1536u) << "a read past the end does not advance";

    // A normal read of SramRead would advance the address to 11, so the peek needs its own path
    // without side effects.
    engine.write(pka::SramReadAddress, 10);
    EXPECT_EQ(engine.core->peek_reg_pvbus_s(pka::SramRead), 0x11111111u);
    EXPECT_EQ(engine.stored(pka::SramReadAddress), 10u) << "a debugger's peek moves nothing";
}

TEST(VaultrixPka, IndexesStatusResetAndTheClockGate)
{
    Engine engine;
    // The register holds four five-bit indexes, 20 bits together. With all bits set each index is
    // 31, which makes the sum 124.
    engine.write(pka::Indexes, 0x000FFFFF);
    const auto& pkaEngine = engine.core->pka_engine();
    EXPECT_EQ(pkaEngine.n_index + pkaEngine.np_index + pkaEngine.t0_index + pkaEngine.t1_index, 4u * 31);

    // From bit 0 up the fields are 0, 1, 30 and 31. This undoes the all-ones value above.
    engine.write(pka::Indexes, 0xFF820);
    engine.write(pka::Length0, 64);
    // Nothing was loaded at A or B, so both operands are zero. The status 0x51200 is opcode 5 with
    // the flags 0x1200, the same as for 7 - 7 in the cases below.
    const uint32_t status = engine.run(instruction(5, 0, RegA, RegB, RegR));  // 0 - 0
    EXPECT_EQ(status, 0x51200u);
    // The reset is not visible in Status itself. It takes a further instruction, here opcode 0, to
    // show that the old 0x1200 was not carried over.
    engine.write(pka::SwReset, 1);
    EXPECT_EQ(engine.read(pka::Status), status) << "the status register keeps the last instruction's word";
    EXPECT_EQ(engine.run(instruction(0, 0, 0, 0, 0)), 0u) << "the flags are cleared";

    engine.write(pka::Clock, 0);
    // Opcode 22 would log "PKA command not supported" and leave 0x160000 if it ran, so the single
    // clock error and the zero status show that it did not.
    engine.write(pka::Opcode, instruction(22, 0, 0, 0, 0));
    EXPECT_EQ(engine.read(pka::Opcode), 0u);
    EXPECT_EQ(engine.read(pka::Status), 0u);
    EXPECT_EQ(engine.errors(), std::vector<std::string>{"PKA operation ignored as PKA Clock is Disabled"});
}

struct InstructionCase
{
    // Becomes the suffix of the test's name, so it must be unique and consist of letters, digits
    // and underscores.
    const char* name;
    uint32_t length;
    uint32_t word;
    // Operand words, least significant first. An empty list loads nothing and leaves that area at
    // zero.
    Words n, a, b;
    Words result;  // R from its address, the words past W included where they matter
    // The whole status word: opcode << 16 plus the flags. A subtraction that goes negative gives
    // 0x50900, one that yields zero 0x51200.
    uint32_t status;
    // The one error line expected, or nullptr when the instruction must log no error.
    const char* message;
};

class PkaInstruction : public testing::TestWithParam<InstructionCase>
{
};

TEST_P(PkaInstruction, WritesItsResultFlagsAndMessage)
{
    const InstructionCase& c = GetParam();
    Engine engine;
    // The length is in bits: 64 makes two words, 128 four.
    engine.write(pka::Length0, c.length);
    engine.load(AddressN, c.n);
    engine.load(AddressA, c.a);
    engine.load(AddressB, c.b);
    // Eight words cover the longest expected result, which is five, so a write past the operand's
    // width shows up in the comparison.
    engine.load(AddressR, Words(8, Sentinel));
    // Drops what the setup logged, so that the message compared below comes from the instruction.
    engine.log.clear();
    EXPECT_EQ(engine.run(c.word), c.status);
    EXPECT_EQ(engine.dump(AddressR, uint32_t(c.result.size())), c.result);
    EXPECT_EQ(engine.errors(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
}

const uint32_t Ones = 0xFFFFFFFF, S = Sentinel;

// A second operand of 33 is the constant one, so add_carry turns 2^64 - 1 into zero with a carry;
// 32 or 63 as the result register stores nothing. modsub gives 3 - 5 + 7 = 5. In mullow the square
// is 2^128 - 2^65 + 1, whose low words are 1 and 0. Its next byte, 0xFE, is written as well, hence
// 0xAAAAAAFE. Shift counts are encoded less one: zero fields shift by one bit, 31 with tag 3 by
// 128.
INSTANTIATE_TEST_SUITE_P(
    Cases, PkaInstruction,
    testing::Values(
        InstructionCase{"sub_negative", 64, instruction(5, 0, RegA, RegB, RegR), {}, {5, 0}, {7, 0},
                        {0xFFFFFFFE, Ones, S}, 0x50900, nullptr},
        InstructionCase{"sub_no_result", 64, instruction(5, 0, RegA, RegB, 32), {}, {7, 0}, {7, 0}, {S, S}, 0x51200,
                        nullptr},
        InstructionCase{"modsub", 64, instruction(7, 0, RegA, RegB, RegR), {7, 0}, {3, 0}, {5, 0}, {5, 0, S}, 0x70000,
                        nullptr},
        InstructionCase{"add_carry", 64, instruction(4, 0, RegA, 33, RegR), {}, {Ones, Ones}, {}, {0, 0, S}, 0x40200,
                        nullptr},
        InstructionCase{"mullow", 64, instruction(16, 0, RegA, RegB, RegR), {}, {Ones, Ones}, {Ones, Ones},
                        {1, 0, 0xAAAAAAFE, S}, 0x100000, nullptr},
        InstructionCase{"mulhigh", 64, instruction(23, 0, RegA, RegB, RegR), {}, {Ones, Ones}, {Ones, Ones},
                        {0xFFFFFFFE, Ones, S}, 0x170000, nullptr},
        InstructionCase{"shr0_one_bit", 128, instruction(12, 0, RegA, 0, RegR, 0), {}, {2, 1, 0, 0x80000000}, {},
                        {0x80000001, 0, 0, 0x40000000, S}, 0xC0000, nullptr},
        InstructionCase{"shl0_one_bit", 128, instruction(14, 0, RegA, 0, RegR, 0), {}, {0x80000000, 0, 0, 1}, {},
                        {0, 1, 0, 2, S}, 0xE0000, nullptr},
        InstructionCase{"shr0_128_bits", 128, instruction(12, 0, RegA, 31, RegR, 3), {}, {1, 2, 3, 4}, {},
                        {0, 0, 0, 0, S}, 0xC0000, nullptr},
        InstructionCase{"shr1_128_bits", 128, instruction(13, 0, RegA, 31, RegR, 3), {}, {1, 2, 3, 4}, {},
                        {Ones, Ones, Ones, Ones, S}, 0xD0000, nullptr},
        InstructionCase{"xor_compare", 64, instruction(10, 0, RegA, RegB, 32), {}, {9, 9}, {9, 9}, {S, S}, 0xA1000,
                        nullptr},
        InstructionCase{"and_bit_test", 64, instruction(8, 0, RegA, 0x21, 63), {}, {2, 0}, {}, {S}, 0x81000, nullptr},
        InstructionCase{"modexp_even_modulus", 64, instruction(19, 0, RegA, RegB, RegR), {4, 0}, {3, 0}, {5, 0},
                        {0, 0, 0xAAAAAA00, S}, 0x130000, "pka_modexp_op: mbedtls_mpi_exp_mod failed. Error code -4."},
        InstructionCase{"div_by_zero", 64, instruction(20, 0, RegA, RegB, RegR), {}, {9, 0}, {0, 0}, {0, 0, S},
                        0x140000, "pka_division_op: mbedtls_mpi_div_mpi failed. Error code -12."},
        InstructionCase{"modinv_needs_constant_one", 64, instruction(21, 0, 32, RegB, RegR), {7, 0}, {}, {3, 0},
                        {S, S, S}, 0x150000, "Invaid Operation for MODINV instr"},
        InstructionCase{"modinv", 64, instruction(21, 0, 33, RegB, RegR), {7, 0}, {}, {3, 0}, {5, 0, 0xAAAAAA00},
                        0x150000, nullptr},
        InstructionCase{"unsupported", 64, instruction(22, 0, 0, 0, 0), {}, {}, {}, {S}, 0x160000,
                        "PKA command not supported"},
        InstructionCase{"register_field_with_bit_5", 64, instruction(4, 0, 40, RegB, RegR), {}, {}, {}, {S, S},
                        0x40000, "PKA operand outside PKA SRAM"}),
    [](const testing::TestParamInfo<InstructionCase>& info) { return std::string(info.param.name); });

TEST(VaultrixPka, OperandsLeavingTheSramWriteNothing)
{
    Engine engine;
    engine.write(pka::Length0, 128);
    // Four words from 1534 would reach 1537, two past the end. The sum would be 0 + 0, so even a
    // partial write would replace the sentinels in 1534 and 1535.
    engine.write(pka::MemoryMap0 + 4 * RegR, 1534);
    engine.load(1534, {S, S});
    engine.log.clear();
    engine.run(instruction(4, 0, RegA, RegB, RegR));
    EXPECT_EQ(engine.errors(), std::vector<std::string>{"PKA operand outside PKA SRAM"});
    EXPECT_EQ(engine.dump(1534, 2), (Words{S, S}));
}

// ---------------------------------------------------------------------------------------
// A private-key operation against openssl

std::vector<uint8_t> fieldOf(const std::string& text, const std::string& label)
{
    std::istringstream lines(text);
    std::string line;
    std::vector<uint8_t> bytes;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (!inside) {
            // The line must equal the label and its colon exactly, so a label with its value on
            // the same line is not taken for the start of a block.
            inside = line == label + ":";
            continue;
        }
        // The hex lines are indented; the first line that is not ends the field.
        if (line.empty() || line[0] != ' ')
            break;
        std::istringstream hex(line);
        std::string byte;
        // Splits at the colons. The first piece still has the indentation, which stoul skips; a
        // piece of blanks alone is passed over.
        while (std::getline(hex, byte, ':'))
            if (byte.find_first_not_of(" ") != std::string::npos)
                bytes.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    }
    // A number whose top bit is set is printed with a leading 00. Without it a 2048-bit modulus
    // has exactly 256 bytes.
    while (!bytes.empty() && bytes.front() == 0)
        bytes.erase(bytes.begin());
    return bytes;
}

// Big-endian bytes as PKA words, least significant first, padded to `count`.
Words wordsOf(const std::vector<uint8_t>& bytes, uint32_t count)
{
    // The bytes 01 02 03 04 05 become 0x02030405, 0x00000001. The caller must keep the size within
    // 4 * count, since the index is not checked.
    Words words(count, 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const size_t position = bytes.size() - 1 - i;
        words[position / 4] |= uint32_t(bytes[i]) << (8 * (position % 4));
    }
    return words;
}

TEST(VaultrixPka, RsaPrivateKeyOperationMatchesOpenssl)
{
    using crypto_test::openssl;
    const std::vector<uint8_t> key = openssl("genrsa -out %OUT 2048", {});
    ASSERT_FALSE(key.empty());
    char keyName[] = "/tmp/vaultrix_key_XXXXXX";
    // mkstemp replaces the X characters in place, so keyName must be a writable array. The file
    // has to last until the decryption below, which names it again.
    const int keyFile = mkstemp(keyName);
    ASSERT_GE(keyFile, 0);
    ASSERT_EQ(::write(keyFile, key.data(), key.size()), ssize_t(key.size()));
    close(keyFile);
    const std::vector<uint8_t> textBytes = openssl(std::string("rsa -in ") + keyName + " -noout -text -out %OUT", {});
    const std::string text(textBytes.begin(), textBytes.end());
    const std::vector<uint8_t> modulus = fieldOf(text, "modulus");
    const std::vector<uint8_t> exponent = fieldOf(text, "privateExponent");
    ASSERT_EQ(modulus.size(), 256u);

    std::vector<uint8_t> message(256);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 37 + 11);
    message[0] = 0x01;  // below the modulus, whose top bit is set
    // Without padding the command returns the bare power of the message modulo N, the same value
    // the modexp instruction computes.
    const std::vector<uint8_t> expected = openssl(
        std::string("pkeyutl -decrypt -inkey ") + keyName + " -pkeyopt rsa_padding_mode:none -in %IN -out %OUT", message);
    unlink(keyName);
    ASSERT_EQ(expected.size(), 256u);

    Engine engine;
    engine.write(pka::Length0, 2048);
    engine.load(AddressN, wordsOf(modulus, 64));
    // 66 words give the 64-word value two zero words on top. The result is compared over the same
    // 66, so stray words just above it would be noticed.
    engine.load(AddressA, wordsOf(message, 66));
    engine.load(AddressB, wordsOf(exponent, 66));
    engine.log.clear();
    EXPECT_EQ(engine.run(instruction(19, 0, RegA, RegB, RegR)), 0x130000u);
    EXPECT_EQ(engine.errors(), std::vector<std::string>{});
    EXPECT_EQ(engine.dump(AddressR, 66), wordsOf(expected, 66));
}

}  // namespace
