// The algorithm provider on its own: restarts from given state, split messages, GHASH's
// field arithmetic, the CTR counter's carry, ChaCha20 stream continuation and CMAC.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Components/Vaultrix520/CryptoAlgoInterface.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<CryptoAlgoInterface> provider()
{
    return std::unique_ptr<CryptoAlgoInterface>(GetCryptoAlgoHandler());
}

TEST(MbedtlsWrapper, HashesStartFromTheGivenStateAndSplitAnywhere)
{
    auto crypto = provider();
    uint32_t md5[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
    crypto->md5(nullptr, 0, md5, true, true);
    EXPECT_EQ(md5[0], 0xD41D8CD9u);
    EXPECT_EQ(md5[3], 0xECF8427Eu);

    const uint32_t initial[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    Bytes message(64);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 3);
    uint32_t whole[8], split[8];
    std::memcpy(whole, initial, sizeof whole);
    std::memcpy(split, initial, sizeof split);
    crypto->sha256(message.data(), 64, whole, true, true);
    crypto->sha256(message.data(), 3, split, true, false);
    EXPECT_EQ(std::memcmp(split, initial, sizeof split), 0) << "no block completed yet";
    crypto->sha256(message.data() + 3, 61, split, false, true);
    EXPECT_EQ(std::memcmp(split, whole, sizeof split), 0);
}

TEST(MbedtlsWrapper, GhashMultipliesInTheField)
{
    auto crypto = provider();
    Bytes block(16);
    for (size_t i = 0; i < 16; ++i)
        block[i] = uint8_t(0xA0 + i);
    uint32_t h[4] = {}, state[4] = {};
    crypto->ghash(block.data(), 16, h, state, true);
    EXPECT_EQ(state[0] | state[1] | state[2] | state[3], 0u) << "H = 0 keeps the state 0";

    uint8_t one[16] = {0x80};
    std::memcpy(h, one, 16);
    crypto->ghash(block.data(), 16, h, state, true);
    EXPECT_EQ(std::memcmp(state, block.data(), 16), 0) << "multiplying by the field's 1";

    // 20 bytes are two blocks, the second zero-padded; no start keeps the table.
    uint32_t twice[4] = {}, padded[4] = {};
    Bytes twenty(block.begin(), block.end());
    twenty.insert(twenty.end(), {1, 2, 3, 4});
    Bytes thirtyTwo = twenty;
    thirtyTwo.resize(32, 0);
    crypto->ghash(twenty.data(), 20, h, twice, false);
    crypto->ghash(thirtyTwo.data(), 32, h, padded, false);
    EXPECT_EQ(std::memcmp(twice, padded, 16), 0);
}

TEST(MbedtlsWrapper, CtrCarriesAcrossBytesAndChachaContinuesOnlyAfterWholeBlocks)
{
    auto crypto = provider();
    uint8_t key[32] = {1, 2, 3};
    uint8_t counter[16] = {0, 0, 0, 0, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes data(16, 0), out(16);
    crypto->aes_crypt_ctr(key, 128, counter, data.data(), out.data(), 16);
    EXPECT_EQ(counter[7], 8u);
    EXPECT_EQ(counter[15], 0u);

    uint8_t nonce[12] = {9};
    Bytes zeros(192, 0), once(192), parts(192);
    crypto->chacha_crypt(key, nonce, 1, zeros.data(), once.data(), 192, true);
    crypto->chacha_crypt(key, nonce, 1, zeros.data(), parts.data(), 128, true);
    crypto->chacha_crypt(key, nonce, 99, zeros.data(), parts.data() + 128, 64, false);
    EXPECT_EQ(parts, once) << "after whole blocks the stream goes on, the new counter unread";
    crypto->chacha_crypt(key, nonce, 1, zeros.data(), parts.data(), 100, true);
    crypto->chacha_crypt(key, nonce, 1, zeros.data(), parts.data() + 100, 64, false);
    EXPECT_TRUE(std::equal(parts.begin() + 100, parts.begin() + 164, once.begin())) << "a partial block restarts";
}

TEST(MbedtlsWrapper, CmacOfTheEmptyMessageAndUnstartedWorkIsDefined)
{
    auto crypto = provider();
    uint8_t key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                       0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    uint8_t mac[16];
    crypto->aes_crypt_cmac(key, 128, nullptr, 0, mac, true, true);
    const uint8_t expected[16] = {0xbb, 0x1d, 0x69, 0x29, 0xe9, 0x59, 0x37, 0x28,
                                  0x7f, 0xa3, 0x7d, 0x12, 0x9b, 0x75, 0x67, 0x46};
    EXPECT_EQ(std::memcmp(mac, expected, 16), 0);

    auto fresh = provider();
    std::memset(mac, 0xEE, sizeof mac);
    fresh->aes_crypt_cmac(key, 128, key, 16, mac, false, true);
    EXPECT_EQ(mac[0] | mac[15], 0) << "a MAC never started comes out as zeros";
    uint32_t state[8] = {};
    fresh->sha1(key, 16, state, false, false);  // on the zeroed context: no crash, no undefined read
    uint8_t iv[16] = {}, in[16] = {}, out[16] = {0x77};
    fresh->aes_crypt_ecb(key, 320, true, in, out, 16);
    EXPECT_EQ(out[0], 0u) << "a refused key size gives zeros, not the input";
    fresh->aes_crypt_cbc(key, 128, true, iv, in, out, 15);
}

}  // namespace
