#pragma once

// The accelerator's algorithm provider on mbed TLS, except GHASH, which it computes itself.

#include <cstdint>

#include <mbedtls/aes.h>
#include <mbedtls/chacha20.h>
#include <mbedtls/cipher.h>
#include <mbedtls/md5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "Components/Vaultrix520/CryptoAlgoInterface.h"

class MbedtlsWrapper : public CryptoAlgoInterface
{
public:
    MbedtlsWrapper();
    ~MbedtlsWrapper() override;
    MbedtlsWrapper(const MbedtlsWrapper&) = delete;
    MbedtlsWrapper& operator=(const MbedtlsWrapper&) = delete;

    void md5(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) override;
    void sha1(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) override;
    void sha256(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) override;
    void sha224(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) override;
    void ghash(uint8_t* data, uint32_t length, uint32_t* subkey, uint32_t* state, bool init) override;
    void aes_crypt_ecb(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* input, uint8_t* output,
                       uint32_t length) override;
    void aes_crypt_cbc(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv, uint8_t* input, uint8_t* output,
                       uint32_t length) override;
    void aes_crypt_ctr(uint8_t* key, uint32_t key_bits, uint8_t* counter, uint8_t* input, uint8_t* output,
                       uint32_t length) override;
    void aes_crypt_cmac(uint8_t* key, uint32_t key_bits, uint8_t* data, uint32_t length, uint8_t* mac, bool start,
                        bool finish) override;
    void aes_crypt_ofb(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv, uint8_t* input, uint8_t* output,
                       uint32_t length) override;
    void chacha_crypt(uint8_t* key, uint8_t* nonce, uint32_t counter, uint8_t* input, uint8_t* output,
                      uint32_t length, bool first) override;

private:
    // A 128-bit GF(2^128) element, byte 0 of its string the most significant.
    struct Block
    {
        uint64_t high = 0;
        uint64_t low = 0;
    };

    // Keys the AES context; false (and the output zeroed by the caller) for a key size
    // mbed TLS refuses.
    bool setKey(const uint8_t* key, uint32_t key_bits, bool encrypt);
    void sha256Family(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last, bool is224);

    mbedtls_md5_context md5Context;
    mbedtls_sha1_context sha1Context;
    mbedtls_sha256_context sha256Context;
    mbedtls_aes_context aesContext;
    mbedtls_cipher_context_t cmacContext;
    mbedtls_chacha20_context chachaContext;
    Block ghashTable[128];
    // The ChaCha20 stream may be continued by the next call. One per provider, so that
    // two accelerators never continue each other's stream.
    bool wait_for_last = false;
};
