// The enclave's crypto unit on the platform, driven by enclave firmware as a driver drives
// it: a long memory input is done when the register write that starts it returns, so the
// very next instruction finishes a hash or reads the last block of a cipher's output. The
// firmware fills the board's DRAM with a sequence that the test makes again for openssl.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "HostRun.h"
#include "Vaultrix520/OpensslPeer.h"

namespace {

constexpr uint32_t HashedBytes = 4 * 1024 * 1024 + 4133;
constexpr uint32_t CipheredBytes = 4 * 1024 * 1024;
constexpr uint64_t SequenceStart = 0x0123456789ABCDEF;
constexpr uint64_t SequenceStep = 0x9E3779B97F4A7C15;

// Offsets in the crypto unit's register window.
constexpr uint32_t AesKey0 = 0x400, AesIv0 = 0x440, AesControl = 0x4C0, HashH0 = 0x640, HashAutoPadding = 0x684,
                   HashControl = 0x7C0, HashLength0 = 0x7CC, HashLength1 = 0x7D0, AesClock = 0x810,
                   HashClock = 0x818, CryptoCtl = 0x900, DinAddress = 0xC28, DoutAddress = 0xD28, DoutCount = 0xD2C;

std::string hex(uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Firmware lines that write each value to its register of the crypto unit (at r1).
std::string registerWrites(std::initializer_list<std::pair<uint32_t, uint32_t>> writes)
{
    std::string lines;
    for (const auto& write : writes)
        lines += "        mov r2, #" + hex(write.second) + "\n        st4 r2, [r1, #" + hex(write.first) + "]\n";
    return lines;
}

// Fills 0x80000000 on with the sequence; SHA-256 of HashedBytes of it with DO_PAD written
// by the next instruction; AES-128-CBC of CipheredBytes of it to 0x80800000, the last
// block read by the next instruction; then an input from where nobody maps. At 0x30010000
// it leaves: the busy flag after each of the three, the digest words H0..H7 and the block.
std::string firmware()
{
    return R"(
        .org 0x30000000
start:  mov r3, #0x80000000
        mov r5, #)" + hex(0x80000000 + (HashedBytes + 7) / 8 * 8) + R"(  ; past the hashed bytes, in whole words
        mov r2, #)" + hex(SequenceStart) + R"(
        mov r4, #)" + hex(SequenceStep) + R"(
fill:   st8 r2, [r3]
        add r2, r2, r4
        add r3, r3, #8
        cmp r3, r5
        blo fill
        mov r1, #0x2F000000     ; the crypto unit
        mov r9, #0x30010000     ; what the test reads
)" + registerWrites({{AesClock, 1}, {HashClock, 1}, {CryptoCtl, 7}, {HashControl, 2},  // SHA-256 alone
                     {HashH0, 0x6A09E667}, {HashH0 + 4, 0xBB67AE85}, {HashH0 + 8, 0x3C6EF372},
                     {HashH0 + 12, 0xA54FF53A}, {HashH0 + 16, 0x510E527F}, {HashH0 + 20, 0x9B05688C},
                     {HashH0 + 24, 0x1F83D9AB}, {HashH0 + 28, 0x5BE0CD19}, {HashLength0, 0}, {HashLength1, 0},
                     {HashAutoPadding, 0}, {DinAddress, 0x80000000}}) +
           R"(
        mov r2, #)" + hex(HashedBytes) + R"(
        mov r3, #4
        st4 r2, [r1, #0xC2C]    ; the input starts
        st4 r3, [r1, #0x7C8]    ; DO_PAD
        ld4 r4, [r1, #0xC20]
        st4 r4, [r9]
        mov r5, #0
digest: add r6, r1, r5
        ld4 r4, [r6, #0x640]
        add r6, r9, r5
        st4 r4, [r6, #12]
        add r5, r5, #4
        cmp r5, #32
        blt digest
)" + registerWrites({{CryptoCtl, 1}, {AesControl, 4},  // AES alone; CBC, 128-bit key, encrypt
                     {AesKey0, 0x03020100}, {AesKey0 + 4, 0x07060504}, {AesKey0 + 8, 0x0B0A0908},
                     {AesKey0 + 12, 0x0F0E0D0C}, {AesIv0, 0x0C0D0E0F}, {AesIv0 + 4, 0x08090A0B},
                     {AesIv0 + 8, 0x04050607}, {AesIv0 + 12, 0x00010203}, {DoutAddress, 0x80800000},
                     {DoutCount, CipheredBytes}, {DinAddress, 0x80000000}}) +
           R"(
        mov r2, #)" + hex(CipheredBytes) + R"(
        mov r8, #)" + hex(0x80800000 + CipheredBytes - 16) + R"(  ; the last output block
        st4 r2, [r1, #0xC2C]    ; the input starts
        ld8 r4, [r8]
        ld8 r5, [r8, #8]
        st8 r4, [r9, #48]
        st8 r5, [r9, #56]
        ld4 r4, [r1, #0xC20]
        st4 r4, [r9, #4]
)" + registerWrites({{CryptoCtl, 2}, {DinAddress, 0x40000000}}) +  // no route; nothing there to read
           R"(
        mov r2, #0x100000
        st4 r2, [r1, #0xC2C]
        ld4 r4, [r1, #0xC20]
        st4 r4, [r9, #8]
        mov r0, #0
        svc #0
)";
}

std::vector<uint8_t> sequence(uint32_t bytes)
{
    std::vector<uint8_t> data(bytes);
    uint64_t word = SequenceStart;
    for (uint32_t i = 0; i < bytes; i += 8, word += SequenceStep)
        for (uint32_t b = 0; b < 8 && i + b < bytes; ++b)
            data[i + b] = uint8_t(word >> (8 * b));
    return data;
}

// The 32-bit little-endian word at `offset`.
uint32_t wordAt(const std::string& bytes, size_t offset)
{
    uint32_t word = 0;
    for (int b = 3; b >= 0; --b)
        word = word << 8 | uint8_t(bytes.at(offset + b));
    return word;
}

TEST(PlatformCrypto, ALongMemoryInputIsDoneWhenTheWriteThatStartsItReturns)
{
    const Scratch folder("halvane-crypto");
    const std::string program = assembledProgram(folder, "crypto", firmware());
    ASSERT_FALSE(program.empty());
    const HostRun run = runPlatformLauncher(folder, "-q -C disable_visualisation=1 -a se.cpu=" + program +
                                                        " --dump se.cpu=results.bin@0x30010000,64"
                                                        " -C se.secenc_terminal.start_telnet=0"
                                                        " -C host.host_terminal_0.start_telnet=0");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string results = contentsOf(folder.path() + "/results.bin");
    ASSERT_EQ(results.size(), 64u) << run.output;
    EXPECT_EQ(wordAt(results, 0), 0u) << "busy after the hash's input";
    EXPECT_EQ(wordAt(results, 4), 0u) << "busy after the cipher's input";
    EXPECT_EQ(wordAt(results, 8), 0u) << "busy after the input from nowhere";

    // H0..H7 read as the digest's bytes most significant first.
    std::vector<uint8_t> digest;
    for (size_t word = 0; word < 8; ++word)
        for (int b = 3; b >= 0; --b)
            digest.push_back(uint8_t(wordAt(results, 12 + 4 * word) >> (8 * b)));
    EXPECT_EQ(digest, crypto_test::openssl("dgst -sha256 -binary -out %OUT %IN", sequence(HashedBytes)));

    const std::vector<uint8_t> ciphered =
        crypto_test::openssl("enc -aes-128-cbc -nopad -K 000102030405060708090a0b0c0d0e0f"
                             " -iv 0f0e0d0c0b0a09080706050403020100 -in %IN -out %OUT",
                             sequence(CipheredBytes));
    ASSERT_EQ(ciphered.size(), CipheredBytes);
    EXPECT_EQ(std::vector<uint8_t>(results.begin() + 48, results.end()),
              std::vector<uint8_t>(ciphered.end() - 16, ciphered.end()));
}

}  // namespace
