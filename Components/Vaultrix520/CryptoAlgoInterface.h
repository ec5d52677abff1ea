#pragma once

// The cipher and hash provider behind the accelerator's engines. The engines gather key,
// IV, counter and state bytes from their registers, call one operation and store the
// updated bytes back; the provider keeps between calls only the running context of each
// algorithm (hash message length and buffered bytes, the CMAC computation, the ChaCha20
// key stream position and the GHASH multiplier table). Every context starts zeroed, so a
// continuation before any start is defined: it works on an empty context.
//
// Byte strings (keys, IVs, counters, nonces, MACs) are in the order the algorithm's
// standard reads them. Hash state words are the algorithm's chaining words; after a
// finish they hold the digest, each word read most significant byte first. The GHASH
// subkey and state are 16-byte strings held in four words of memory.

#include <cstdint>

// The AES block, and the unit of GHASH.
constexpr uint32_t AesBlockBytes = 16;

class CryptoAlgoInterface
{
public:
    // start: begin a new message from the given state words (no standard initial values
    // are loaded). finish: pad, and leave the digest in the state words.
    virtual void md5(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) = 0;
    virtual void sha1(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) = 0;
    virtual void sha256(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) = 0;
    virtual void sha224(uint8_t* data, uint32_t length, uint32_t* state, bool is_first, bool is_last) = 0;
    // state = (state XOR block) * H in GF(2^128) for each zero-padded 16-byte block; init
    // first rebuilds the multiplication table from the subkey H.
    virtual void ghash(uint8_t* data, uint32_t length, uint32_t* subkey, uint32_t* state, bool init) = 0;
    // Whole 16-byte blocks: ceil(length / 16) of them.
    virtual void aes_crypt_ecb(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* input, uint8_t* output,
                               uint32_t length) = 0;
    // The IV is updated in place; a length that is not a multiple of 16 writes nothing.
    virtual void aes_crypt_cbc(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv, uint8_t* input,
                               uint8_t* output, uint32_t length) = 0;
    // Exactly `length` bytes; the counter grows once per started block, as a 128-bit
    // big-endian number.
    virtual void aes_crypt_ctr(uint8_t* key, uint32_t key_bits, uint8_t* counter, uint8_t* input, uint8_t* output,
                               uint32_t length) = 0;
    // start sets up AES of key_bits with the key; finish writes the 16-byte MAC.
    virtual void aes_crypt_cmac(uint8_t* key, uint32_t key_bits, uint8_t* data, uint32_t length, uint8_t* mac,
                                bool start, bool finish) = 0;
    // Always the encryption key; whole 16-byte blocks, the IV updated in place.
    virtual void aes_crypt_ofb(uint8_t* key, uint32_t key_bits, bool encrypt, uint8_t* iv, uint8_t* input,
                               uint8_t* output, uint32_t length) = 0;
    // ChaCha20 with a 32-byte key and a 12-byte nonce. The stream restarts from key, nonce
    // and counter when `first` is set or the previous call ended inside a 64-byte block.
    virtual void chacha_crypt(uint8_t* key, uint8_t* nonce, uint32_t counter, uint8_t* input, uint8_t* output,
                              uint32_t length, bool first) = 0;
    virtual ~CryptoAlgoInterface() = default;
};

// A new provider on mbed TLS, owned by the caller.
CryptoAlgoInterface* GetCryptoAlgoHandler();
