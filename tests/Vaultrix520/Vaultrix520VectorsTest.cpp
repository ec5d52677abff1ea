// Firmware's view of the accelerator: hashes, ciphers and MACs computed through register
// writes only, with memory in and out, checked against standard vectors and against the
// `openssl` command as a peer for random lengths and chunkings.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include "CryptoTop.h"
#include "OpensslPeer.h"

namespace {

using namespace crypto_test;

// GTEST_SKIP returns from the enclosing function, so the macro belongs at the top of a test body,
// before a CryptoTop is built. It covers the case where another test has already run the kernel in
// this process. The if has no braces, so an else must not follow it.
#define NEEDS_KERNEL()                                                                                     \
    if (!CryptoTop::usable())                                                                              \
    GTEST_SKIP() << halvane_test::OwnProcessSkip << ": the kernel ran in it"

// Offsets into top.ram. The distance of 0x70000 bytes keeps input and output apart; the longest
// message streamed here is 9600 bytes.
constexpr uint64_t InputAt = 0x10000;
constexpr uint64_t OutputAt = 0x80000;

// What firmware does: configure, stream chunks from memory, collect the output.
struct Firmware
{
    // A reference, not an owner: the CryptoTop must outlive this object, which is why the tests
    // declare it first.
    CryptoTop& top;

    // Turns on the clocks of the three engines and then sets the data route: 1 for AES, 7 for hash
    // and GHASH, 16 for ChaCha, 0 between streams.
    void select(uint32_t route)
    {
        top.write(reg::AesClock, 1);
        top.write(reg::HashClock, 1);
        top.write(reg::ChachaClock, 1);
        top.write(reg::CryptoCtl, route);
    }
    // Streams the message in chunks of the given sizes (the rest in one last chunk).
    Bytes stream(const Bytes& message, std::vector<uint32_t> chunks, bool output = true)
    {
        std::copy(message.begin(), message.end(), top.ram.begin() + InputAt);
        // The output is set up once for the whole message and before the input, since the input
        // writes set the data moving. With output false the bytes returned are whatever memory
        // held, and those callers ignore them.
        if (output) {
            top.write(reg::DoutAddress, uint32_t(OutputAt));
            top.write(reg::DoutCount, uint32_t(message.size()));
        }
        uint32_t done = 0;
        // The full size is added as a last chunk and cut down to what is left in the loop. A
        // 40-byte message with {16} is sent as 16 and then 24 bytes.
        chunks.push_back(uint32_t(message.size()));
        for (uint32_t chunk : chunks) {
            chunk = std::min<uint32_t>(chunk, uint32_t(message.size()) - done);
            // Stops once the message is used up, so an empty message writes no input count. A zero
            // chunk before the end still goes through.
            if (chunk == 0 && done == message.size())
                break;
            // The address must be in place before the count.
            top.write(reg::DinAddress, uint32_t(InputAt + done));
            top.write(reg::DinCount, chunk);
            done += chunk;
        }
        return Bytes(top.ram.begin() + OutputAt, top.ram.begin() + OutputAt + message.size());
    }
    void aesKey(const Bytes& key, const Bytes& iv = Bytes(16, 0), uint64_t ivAt = reg::AesIv0)
    {
        top.writeBytes(reg::AesKey0, key);
        top.writeBytes(ivAt, iv);
    }
    // Encodes the key length at bit 12: 16 bytes give 0, 24 give 1 and 32 give 2.
    uint32_t sizeField(const Bytes& key) { return uint32_t(key.size() / 8 - 2) << 12; }
    Bytes aes(uint32_t mode, bool decrypt, const Bytes& key, const Bytes& iv, const Bytes& message,
              std::vector<uint32_t> chunks = {})
    {
        select(1);
        // Bit 0 selects decryption and the mode starts at bit 2. CBC encryption with a 24-byte key
        // is 1 << 2 | 1 << 12 = 0x1004.
        top.write(reg::AesControl, mode << 2 | sizeField(key) | (decrypt ? 1 : 0));
        // CTR (2) and OFB (6) take their starting block from the counter registers, the other
        // modes from the IV registers. Key and IV are loaded anew on each call, so calls do not
        // depend on one another.
        aesKey(key, iv, mode == 2 || mode == 6 ? reg::AesCounter : reg::AesIv0);
        return stream(message, chunks);
    }
    Bytes cmac(const Bytes& key, const Bytes& message, std::vector<uint32_t> chunks)
    {
        select(1);
        top.write(reg::AesControl, 7u << 2 | sizeField(key));
        aesKey(key);
        // The last block of a CMAC is treated differently, so the engine must know the total
        // length before the first chunk. It counts down and reaches zero at the end.
        top.write(reg::AesRemaining, uint32_t(message.size()));
        stream(message, chunks, false);
        // No output is streamed; the MAC is what the IV registers hold after the last block.
        return top.readBytes(reg::AesIv0, 16);
    }
    // A digest: the state loaded with the initial values, the message through SRAM.
    Bytes hash(uint32_t control, const std::vector<uint32_t>& initial, const Bytes& message, uint32_t digestBytes)
    {
        select(7);
        top.write(reg::HashControl, control);
        for (size_t i = 0; i < initial.size(); ++i)
            top.write(reg::HashH0 + 4 * i, initial[i]);
        // The lengths count the bytes hashed so far and go into the padding, so a new message has
        // to start from zero.
        top.write(reg::HashLength0, 0);
        top.write(reg::HashLength1, 0);
        // The engine adds the padding itself, so the message goes in with its exact length.
        top.write(reg::HashAutoPadding, 1);
        for (size_t i = 0; i < message.size(); i += 4) {
            top.write(reg::SramAddress, uint32_t(i));
            // Packs the bytes with the first one lowest and zeros above a short tail, so "abc"
            // becomes 0x00636261.
            uint32_t word = 0;
            for (size_t b = 0; b < 4 && i + b < message.size(); ++b)
                word |= uint32_t(message[i + b]) << (8 * b);
            top.write(reg::SramData, word);
        }
        top.write(reg::DinSramAddress, 0);
        // The count is the true byte length and not the words written: 3 for "abc", although four
        // bytes were stored.
        top.write(reg::DinSramCount, uint32_t(message.size()));
        Bytes digest;
        for (uint32_t i = 0; i < digestBytes; i += 4) {
            // Digest words are read highest byte first, so 0xBA7816BF yields ba 78 16 bf. The same
            // loop serves MD5. digestBytes must be a multiple of four; SHA-224 reads seven words
            // of its eight-word state.
            const uint32_t word = top.read(reg::HashH0 + i);
            for (int b = 3; b >= 0; --b)
                digest.push_back(uint8_t(word >> (8 * b)));
        }
        return digest;
    }
    Bytes chacha(const Bytes& key, uint32_t counter, const Bytes& nonce, bool nonceInCounterHigh, const Bytes& message,
                 std::vector<uint32_t> chunks = {})
    {
        select(16);
        top.writeBytes(reg::ChachaKey0, key);
        top.write(reg::ChachaCountLow, counter);
        // Bit 10 selects the 96-bit nonce, whose first four bytes then go to the high counter
        // register and the other eight to the IV registers.
        top.write(reg::ChachaControl, nonceInCounterHigh ? 1u << 10 : 0);
        if (nonceInCounterHigh) {
            top.writeBytes(reg::ChachaCountHigh, Bytes(nonce.begin(), nonce.begin() + 4));
            top.writeBytes(reg::ChachaIv0, Bytes(nonce.begin() + 4, nonce.end()));
        } else {
            // The last four nonce bytes are dropped here, so the result agrees with a 96-bit nonce
            // if those bytes are zero.
            top.writeBytes(reg::ChachaIv0, Bytes(nonce.begin(), nonce.begin() + 8));
        }
        return stream(message, chunks);
    }
    // GHASH over data, zero-padded, with the state in the GHASH IV registers.
    void ghash(const Bytes& data)
    {
        select(7);
        // Sends the hash route's data to GHASH. It is set back to 0 afterwards so that a later
        // hash() is not affected. The state stays in the IV registers, so successive calls
        // continue one GHASH, and each call pads its own data.
        top.write(reg::HashSelect, 2);
        stream(data, {}, false);
        top.write(reg::HashSelect, 0);
    }
};

std::vector<uint32_t> words(std::initializer_list<uint32_t> list)
{
    return list;
}

const std::vector<uint32_t> Md5Initial = words({0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476});
const std::vector<uint32_t> Sha1Initial = words({0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0});
const std::vector<uint32_t> Sha256Initial =
    words({0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A, 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19});
// SHA-224 needs all eight state words even though its digest has seven.
const std::vector<uint32_t> Sha224Initial =
    words({0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939, 0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4});

Bytes textBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

TEST(Vaultrix520Vectors, HashesThroughTheSramMatchTheStandardAndOpenssl)
{
    NEEDS_KERNEL();
    CryptoTop top;
    Firmware firmware{top};
    std::vector<std::string> debugLines;
    top.run([&] {
        const Bytes abc = textBytes("abc");
        EXPECT_EQ(toHex(firmware.hash(2, Sha256Initial, abc, 32)),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
        // Reads the first and last state words directly, apart from the byte order hash() applies.
        EXPECT_EQ(top.read(reg::HashH0), 0xBA7816BFu);
        EXPECT_EQ(top.read(reg::HashH0 + 28), 0xF20015ADu);
        EXPECT_EQ(toHex(firmware.hash(1, Sha1Initial, abc, 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
        EXPECT_EQ(toHex(firmware.hash(0, Md5Initial, abc, 16)), "900150983cd24fb0d6963f7d28e17f72");
        EXPECT_EQ(toHex(firmware.hash(10, Sha224Initial, abc, 28)),
                  "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7");
        // The fixed seed gives the same messages on each run. Lengths go from 0 to 1999 bytes, so
        // the empty message is possible and the data stays within 2048 bytes of SRAM.
        std::mt19937 random(520);
        for (int round = 0; round < 6; ++round) {
            Bytes message(random() % 2000);
            for (uint8_t& byte : message)
                byte = uint8_t(random());
            EXPECT_EQ(firmware.hash(2, Sha256Initial, message, 32), openssl("dgst -sha256 -binary -out %OUT %IN", message))
                << message.size();
            EXPECT_EQ(firmware.hash(0, Md5Initial, message, 16), openssl("dgst -md5 -binary -out %OUT %IN", message));
        }
    });
    // The log is collected after the run. Its first line belongs to the SHA-256 of "abc", hence
    // the size of 3 with first and last both set.
    debugLines = top.runLog(false);
    ASSERT_FALSE(debugLines.empty());
    EXPECT_EQ(debugLines[0], " XOR DATA IN = HASH_XOR_DIN:[ HASH_XOR_DATA:0 ]\n"
                             "SHA 256 : Size = 3is_first = 1 is_last = 1\n"
                             " hash_hash_cur_len_0 = HASH_CUR_LEN_0:[ Length:3 ] hash_hash_cur_len_1 = "
                             "HASH_CUR_LEN_1:[ Length:0 ]\n");
}

TEST(Vaultrix520Vectors, AesModesMatchFips197AndOpensslInAnyChunking)
{
    NEEDS_KERNEL();
    CryptoTop top;
    Firmware firmware{top};
    const Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    top.run([&] {
        // FIPS-197 appendix C.1, both ways.
        const Bytes plain = fromHex("00112233445566778899aabbccddeeff");
        EXPECT_EQ(toHex(firmware.aes(0, false, key, {}, plain)), "69c4e0d86a7b0430d8cdb78070b4c55a");
        EXPECT_EQ(toHex(firmware.aes(0, true, key, {}, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"))),
                  "00112233445566778899aabbccddeeff");

        // CBC in two chunks of 16 equals one of 32: the IV registers chain.
        const Bytes iv = fromHex("0f0e0d0c0b0a09080706050403020100");
        const Bytes two(32, 0x5C);
        const Bytes whole = firmware.aes(1, false, key, iv, two);
        EXPECT_EQ(firmware.aes(1, false, key, iv, two, {16}), whole);
        EXPECT_EQ(whole, openssl("enc -aes-128-cbc -nopad -K " + toHex(key) + " -iv " + toHex(iv) + " -in %IN -out %OUT", two));

        // CTR across the carry out of the low 64 bits.
        const Bytes counter = fromHex("0000000000000001ffffffffffffffff");
        const Bytes data(48, 0x33);
        EXPECT_EQ(firmware.aes(2, false, key, counter, data),
                  openssl("enc -aes-128-ctr -K " + toHex(key) + " -iv " + toHex(counter) + " -in %IN -out %OUT", data));
        // Three blocks advance the counter three times: the first step carries into the upper half
        // and leaves zero below, the next two bring the lower half to 2.
        EXPECT_EQ(toHex(top.readBytes(reg::AesCounter, 16)), "00000000000000020000000000000002");

        std::mt19937 random(53);
        const char* const ciphers[] = {"ecb", "cbc", "ctr", "ofb"};
        const uint32_t modes[] = {0, 1, 2, 6};
        for (int round = 0; round < 8; ++round) {
            // Eight rounds take each of the four modes twice; which indexes both the cipher names
            // and the mode numbers, so the two arrays must keep the same order.
            const int which = round % 4;
            // Picks 16, 24 or 32 bytes.
            const size_t keyBytes = 16 + 8 * (random() % 3);
            Bytes longKey(keyBytes), start(16), message(16 * (1 + random() % 600));
            for (Bytes* bytes : {&longKey, &start, &message})
                for (uint8_t& byte : *bytes)
                    byte = uint8_t(random());
            // CTR may end in a partial block, so up to 15 bytes are cut off. The other modes keep
            // whole blocks, which ECB and CBC need with -nopad.
            if (modes[which] == 2)
                message.resize(message.size() - random() % 16);
            std::vector<uint32_t> chunks;
            // Up to three chunks of whole blocks, none larger than what is left. With 40 bytes
            // left, left / 16 is 2, so the chunk is 16 or 32. stream() sends the remainder.
            for (uint32_t left = uint32_t(message.size()); left > 16 && chunks.size() < 3;) {
                const uint32_t chunk = 16 * (1 + random() % (left / 16));
                chunks.push_back(chunk);
                left -= chunk;
            }
            std::string arguments = std::string("enc -aes-") + std::to_string(keyBytes * 8) + "-" + ciphers[which] +
                                    " -nopad -K " + toHex(longKey);
            // ECB has no IV, so openssl is not given one.
            if (modes[which] != 0)
                arguments += " -iv " + toHex(start);
            arguments += " -in %IN -out %OUT";
            EXPECT_EQ(firmware.aes(modes[which], false, longKey, start, message, chunks), openssl(arguments, message))
                << arguments << " over " << message.size();
        }
    });
}

TEST(Vaultrix520Vectors, CmacOfFortyBytesInTwoChunks)
{
    NEEDS_KERNEL();
    CryptoTop top;
    Firmware firmware{top};
    const Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes message = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411");
    top.run([&] {
        // The 40 bytes go in as 16 and 24, so the message ends in a half block that CMAC has to
        // pad.
        EXPECT_EQ(toHex(firmware.cmac(key, message, {16})), "dfa66747de9ae63030ca32611497c827");
        EXPECT_EQ(top.read(reg::AesRemaining), 0u);
        std::mt19937 random(40);
        for (int round = 0; round < 4; ++round) {
            Bytes data(1 + random() % 300);
            for (uint8_t& byte : data)
                byte = uint8_t(random());
            // Half the size is often no multiple of 16, so the first chunk can end inside a block
            // and the engine has to hold the rest for the next one. For a single byte the first
            // chunk is empty.
            const uint32_t first = uint32_t(data.size() / 2);
            EXPECT_EQ(firmware.cmac(key, data, {first}),
                      openssl("mac -cipher AES-128-CBC -macopt hexkey:" + toHex(key) + " -binary -in %IN -out %OUT CMAC", data));
        }
    });
}

TEST(Vaultrix520Vectors, ChaCha20MatchesBothRfcVectorsAndOpenssl)
{
    NEEDS_KERNEL();
    CryptoTop top;
    Firmware firmware{top};
    Bytes key(32);
    for (int i = 0; i < 32; ++i)
        key[i] = uint8_t(i);
    const Bytes sunscreen = textBytes(
        "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
        "would be it.");
    top.run([&] {
        // RFC 7539 section 2.4.2: the nonce's last word is zero, so it fits IV_0 and IV_1.
        const Bytes out = firmware.chacha(key, 1, fromHex("000000000000004a00000000"), false, sunscreen);
        // The start and the end of the output are compared. The end lies in the second 64-byte
        // block, so it also depends on the counter's step.
        EXPECT_EQ(toHex(Bytes(out.begin(), out.begin() + 16)), "6e2e359a2568f98041ba0728dd0d6981");
        EXPECT_EQ(toHex(Bytes(out.end() - 10, out.end())), "b40b8eedf2785e42874d");
        // RFC 8439 section 2.8.2: a 96-bit nonce, its first word in BLOCK_CNT_MSB.
        Bytes aeadKey(32);
        for (int i = 0; i < 32; ++i)
            aeadKey[i] = uint8_t(0x80 + i);
        const Bytes aead = firmware.chacha(aeadKey, 1, fromHex("070000004041424344454647"), true, sunscreen);
        EXPECT_EQ(toHex(Bytes(aead.begin(), aead.begin() + 16)), "d31a8d34648e60db7b86afbc53ef7ec2");
        EXPECT_EQ(toHex(Bytes(aead.end() - 4, aead.end())), "c64b6116");

        std::mt19937 random(7539);
        for (int round = 0; round < 4; ++round) {
            Bytes message(1 + random() % 3000), nonce(12, 0);
            for (uint8_t& byte : message)
                byte = uint8_t(random());
            // Only the first eight bytes are random. The last four stay zero because chacha()
            // drops them in this mode, while openssl receives the full nonce.
            for (int i = 0; i < 8; ++i)
                nonce[i] = uint8_t(random());
            // Whole 64-byte chunks keep the stream going; the last chunk may be partial.
            std::vector<uint32_t> chunks = {64 * (1 + uint32_t(random() % 8))};
            // The openssl IV is the block counter, lowest byte first, followed by the 12-byte
            // nonce. 05000000 is therefore the 5 passed to chacha().
            const Bytes counter = fromHex("05000000");
            Bytes iv = counter;
            iv.insert(iv.end(), nonce.begin(), nonce.end());
            top.write(reg::Imr, 0xFFF);
            firmware.select(0);  // a new stream starts after a reset of the engine state
            top.control.reset(1);
            EXPECT_EQ(firmware.chacha(key, 5, nonce, false, message, chunks),
                      openssl("enc -chacha20 -K " + toHex(key) + " -iv " + toHex(iv) + " -in %IN -out %OUT", message))
                << message.size();
        }
    });
}

// GCM (SP 800-38D test case 4) and CCM (SP 800-38C example 1) as firmware composes them
// from ECB, CTR, CBC-MAC and GHASH.
TEST(Vaultrix520Vectors, GcmAndCcmComposedFromTheEngines)
{
    NEEDS_KERNEL();
    CryptoTop top;
    Firmware firmware{top};
    top.run([&] {
        const Bytes key = fromHex("feffe9928665731c6d6a8f9467308308");
        const Bytes plain = fromHex(
            "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aed"
            "f5aa0de657ba637b39");
        const Bytes aad = fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2");
        const Bytes j0 = fromHex("cafebabefacedbaddecaf88800000001");
        // The hash subkey is the encryption of a zero block under the same key.
        const Bytes h = firmware.aes(0, false, key, {}, Bytes(16, 0));
        Bytes counter = j0;
        // The data starts at counter 2, because the block with counter 1 is kept for the tag.
        counter[15] = 2;
        const Bytes cipher = firmware.aes(2, false, key, counter, plain);
        EXPECT_EQ(toHex(cipher),
                  "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa"
                  "051ba30b396a0aac973d58e091");
        top.writeBytes(reg::GhashSubkey, h);
        top.writeBytes(reg::GhashIv, Bytes(16, 0));
        // Subkey and zero state are loaded first; the three ghash() calls then build on them and
        // must keep the order AAD, ciphertext, lengths.
        top.write(reg::GhashInit, 1);
        firmware.ghash(aad);
        firmware.ghash(cipher);
        // The lengths in bits, 64 bits each: 20 bytes of AAD are 160 = 0xA0, 60 bytes of
        // ciphertext are 480 = 0x1E0.
        firmware.ghash(fromHex("00000000000000a000000000000001e0"));
        const Bytes s = top.readBytes(reg::GhashIv, 16);
        // Encrypting the GHASH result in CTR mode from j0 gives the tag.
        EXPECT_EQ(toHex(firmware.aes(2, false, key, j0, s)), "5bc94fbc3221a5db94fae95ae7121a47");

        const Bytes ccmKey = fromHex("404142434445464748494a4b4c4d4e4f");
        // Three blocks: the flags 4f, the 7-byte nonce and the payload length 4; then the AAD
        // length 8 with its bytes, zero-padded; then the payload, zero-padded. The padding is
        // written out here because the MAC mode is given whole blocks.
        const Bytes b = fromHex("4f101112131415160000000000000004" "00080001020304050607000000000000"
                                "20212223000000000000000000000000");
        // Mode 3 is used as CBC-MAC. The streamed result is ignored and the MAC is read from the
        // IV registers, which must happen before the next aes() call reloads them.
        firmware.aes(3, false, ccmKey, Bytes(16, 0), b);
        const Bytes mac = top.readBytes(reg::AesIv0, 16);
        const Bytes payload = firmware.aes(2, false, ccmKey, fromHex("07101112131415160000000000000001"),
                                           fromHex("20212223"));
        // The payload used counter 1; counter 0 is reserved for the MAC, which is cut to four
        // bytes before encryption.
        const Bytes tag = firmware.aes(2, false, ccmKey, fromHex("07101112131415160000000000000000"),
                                       Bytes(mac.begin(), mac.begin() + 4));
        EXPECT_EQ(toHex(payload) + toHex(tag), "7162015b4dac255d");
    });
}

}  // namespace
