#include "Components/Vaultrix520/MbedtlsWrapper.h"

#include <mbedtls/cmac.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t ChachaBlock = 64;

uint32_t loadBigEndian(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

// The digest bytes over the state words as they lie in memory, then each word turned to
// read its four bytes most significant first. Words past the digest are turned too.
void storeDigest(const uint8_t* digest, uint32_t digestBytes, uint32_t* state, uint32_t words)
{
    uint8_t bytes[32];
    std::memcpy(bytes, state, words * 4);
    std::memcpy(bytes, digest, digestBytes);
    for (uint32_t i = 0; i < words; ++i)
        state[i] = loadBigEndian(bytes + 4 * i);
}

// One hash step on an mbed TLS context whose chaining words are `chain`.
template <typename Context, typename Init, typename Update, typename Finish>
void hashStep(Context& context, uint32_t* chain, uint32_t words, uint32_t digestBytes, uint8_t* data,
              uint32_t length, uint32_t* state, bool is_first, bool is_last, Init init, Update update, Finish finish)
{
    if (is_first)
        init(&context);
    std::memcpy(chain, state, words * 4);
    if (length)
        update(&context, data, length);
    std::memcpy(state, chain, words * 4);
    if (is_last) {
        uint8_t digest[32];
        finish(&context, digest);
        storeDigest(digest, digestBytes, state, words);
    }
}

}  // namespace

CryptoAlgoInterface* GetCryptoAlgoHandler()
{
    return new MbedtlsWrapper;
}

MbedtlsWrapper::MbedtlsWrapper()
{
    mbedtls_md5_init(&md5Context);
    mbedtls_sha1_init(&sha1Context);
    mbedtls_sha256_init(&sha256Context);
    mbedtls_aes_init(&aesContext);
    mbedtls_cipher_init(&cmacContext);
    mbedtls_chacha20_init(&chachaContext);
}

MbedtlsWrapper::~MbedtlsWrapper()
{
    mbedtls_chacha20_free(&chachaContext);
    mbedtls_cipher_free(&cmacContext);
    mbedtls_aes_free(&aesContext);
    mbedtls_sha256_free(&sha256Context);
    mbedtls_sha1_free(&sha1Context);
    mbedtls_md5_free(&md5Context);
}

void MbedtlsWrapper::md5(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last)
{
    hashStep(md5Context, md5Context.state, 4, 16, data, length, state, is_first, is_last, mbedtls_md5_init,
             mbedtls_md5_update_ret, mbedtls_md5_finish_ret);
}

void MbedtlsWrapper::sha1(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last)
{
    hashStep(sha1Context, sha1Context.state, 5, 20, data, length, state, is_first, is_last, mbedtls_sha1_init,
             mbedtls_sha1_update_ret, mbedtls_sha1_finish_ret);
}

void MbedtlsWrapper::sha256Family(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last,
                                  bool is224)
{
    auto init = [is224](mbedtls_sha256_context* context) {
        mbedtls_sha256_init(context);
        context->is224 = is224;
    };
    hashStep(sha256Context, sha256Context.state, 8, is224 ? 28 : 32, data, length, state, is_first, is_last, init,
             mbedtls_sha256_update_ret, mbedtls_sha256_finish_ret);
}

void MbedtlsWrapper::sha256(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last)
{
    sha256Family(data, length, state, is_first, is_last, false);
}

void MbedtlsWrapper::sha224(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last)
{
    sha256Family(data, length, state, is_first, is_last, true);
}

void MbedtlsWrapper::ghash(uint8_t* data, uint32_t length, uint32_t* subkey, uint32_t* state, bool init)
{
    auto load = [](const uint8_t* bytes) {
        Block block;
        for (int i = 0; i < 8; ++i) {
            block.high = block.high << 8 | bytes[i];
            block.low = block.low << 8 | bytes[8 + i];
        }
        return block;
    };
    if (init) {
        uint8_t h[16];
        std::memcpy(h, subkey, sizeof h);
        ghashTable[0] = load(h);
        for (int k = 1; k < 128; ++k) {
            const Block& previous = ghashTable[k - 1];
            const bool carry = previous.low & 1;
            Block next{previous.high >> 1, previous.low >> 1 | previous.high << 63};
            if (carry)
                next.high ^= 0xE100000000000000ull;
            ghashTable[k] = next;
        }
    }
    uint8_t x[16];
    std::memcpy(x, state, sizeof x);
    for (uint32_t offset = 0; offset < length; offset += AesBlockBytes) {
        const uint32_t taken = std::min(AesBlockBytes, length - offset);
        for (uint32_t i = 0; i < taken; ++i)
            x[i] ^= data[offset + i];
        Block product;
        for (int j = 0; j < 16; ++j)
            for (int i = 0; i < 8; ++i)
                if (x[j] >> (7 - i) & 1) {
                    product.high ^= ghashTable[8 * j + i].high;
                    product.low ^= ghashTable[8 * j + i].low;
                }
        for (int i = 0; i < 8; ++i) {
            x[i] = uint8_t(product.high >> (56 - 8 * i));
            x[8 + i] = uint8_t(product.low >> (56 - 8 * i));
        }
    }
    std::memcpy(state, x, sizeof x);
}

bool MbedtlsWrapper::setKey(const uint8_t* key, uint32_t key_bits, bool encrypt)
{
    const int result = encrypt ? mbedtls_aes_setkey_enc(&aesContext, key, key_bits)
                               : mbedtls_aes_setkey_dec(&aesContext, key, key_bits);
    return result == 0;
}

void MbedtlsWrapper::aes_crypt_ecb(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* input, uint8_t* output,
                                   uint32_t length)
{
    const uint32_t whole = (length + AesBlockBytes - 1) / AesBlockBytes * AesBlockBytes;
    if (!setKey(key, key_bits, encrypt)) {
        std::memset(output, 0, whole);
        return;
    }
    for (uint32_t offset = 0; offset < length; offset += AesBlockBytes)
        mbedtls_aes_crypt_ecb(&aesContext, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, input + offset,
                              output + offset);
}

void MbedtlsWrapper::aes_crypt_cbc(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv, uint8_t* input,
                                   uint8_t* output, uint32_t length)
{
    if (length % AesBlockBytes)
        return;
    if (!setKey(key, key_bits, encrypt)) {
        std::memset(output, 0, length);
        return;
    }
    mbedtls_aes_crypt_cbc(&aesContext, encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, length, iv, input,
                          output);
}

void MbedtlsWrapper::aes_crypt_ctr(uint8_t* key, uint32_t key_bits, uint8_t* counter, uint8_t* input,
                                   uint8_t* output, uint32_t length)
{
    if (!setKey(key, key_bits, true)) {
        std::memset(output, 0, length);
        return;
    }
    for (uint32_t offset = 0; offset < length; offset += AesBlockBytes) {
        uint8_t stream[AesBlockBytes];
        mbedtls_aes_crypt_ecb(&aesContext, MBEDTLS_AES_ENCRYPT, counter, stream);
        for (int i = AesBlockBytes - 1; i >= 0 && ++counter[i] == 0; --i) {
        }
        const uint32_t taken = std::min(AesBlockBytes, length - offset);
        for (uint32_t i = 0; i < taken; ++i)
            output[offset + i] = input[offset + i] ^ stream[i];
    }
}

void MbedtlsWrapper::aes_crypt_ofb(uint8_t* key, uint32_t key_bits, bool /*encrypt*/, uint8_t* iv, uint8_t* input,
                                   uint8_t* output, uint32_t length)
{
    const uint32_t whole = (length + AesBlockBytes - 1) / AesBlockBytes * AesBlockBytes;
    if (!setKey(key, key_bits, true)) {
        std::memset(output, 0, whole);
        return;
    }
    for (uint32_t offset = 0; offset < whole; offset += AesBlockBytes) {
        mbedtls_aes_crypt_ecb(&aesContext, MBEDTLS_AES_ENCRYPT, iv, iv);
        for (uint32_t i = 0; i < AesBlockBytes; ++i)
            output[offset + i] = input[offset + i] ^ iv[i];
    }
}

void MbedtlsWrapper::aes_crypt_cmac(uint8_t* key, uint32_t key_bits, uint8_t* data, uint32_t length, uint8_t* mac,
                                    bool start, bool finish)
{
    if (start) {
        mbedtls_cipher_type_t type = key_bits == 128   ? MBEDTLS_CIPHER_AES_128_ECB
                                     : key_bits == 192 ? MBEDTLS_CIPHER_AES_192_ECB
                                     : key_bits == 256 ? MBEDTLS_CIPHER_AES_256_ECB
                                                       : MBEDTLS_CIPHER_NONE;
        mbedtls_cipher_free(&cmacContext);
        mbedtls_cipher_init(&cmacContext);
        const mbedtls_cipher_info_t* info = mbedtls_cipher_info_from_type(type);
        // A refused key size leaves the context unset: the MAC comes out as zeros.
        if (info && mbedtls_cipher_setup(&cmacContext, info) == 0)
            mbedtls_cipher_cmac_starts(&cmacContext, key, key_bits);
    }
    if (data && length)
        mbedtls_cipher_cmac_update(&cmacContext, data, length);
    if (finish && mbedtls_cipher_cmac_finish(&cmacContext, mac) != 0)
        std::memset(mac, 0, AesBlockBytes);
}

void MbedtlsWrapper::chacha_crypt(uint8_t* key, uint8_t* nonce, uint32_t counter, uint8_t* input, uint8_t* output,
                                  uint32_t length, bool first)
{
    if (first)
        wait_for_last = false;
    if (first || !wait_for_last) {
        mbedtls_chacha20_setkey(&chachaContext, key);
        mbedtls_chacha20_starts(&chachaContext, nonce, counter);
    }
    const uint32_t whole = length / ChachaBlock * ChachaBlock;
    if (whole) {
        mbedtls_chacha20_update(&chachaContext, whole, input, output);
        wait_for_last = true;
    }
    if (length > whole) {
        mbedtls_chacha20_update(&chachaContext, length - whole, input + whole, output + whole);
        wait_for_last = false;
    }
}
