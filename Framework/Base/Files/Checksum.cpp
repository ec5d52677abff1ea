#include "Framework/Base/Files/Checksum.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace fab {

namespace {

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i loadBlock(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `x` carried over the distance the constants `k` stand for, added to `next`.
__attribute__((target("pclmul,sse2"), always_inline)) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Powers of x modulo the polynomial that carry a block over one block, four and eight, the
// one that leaves 32 bits, then the polynomial and its Barrett constant; all bit-reflected,
// as the checksum is.
constexpr long long By1[2] = {0x1751997d0, 0x0ccaa009e};
constexpr long long By4[2] = {0x154442bd4, 0x1c6e41596};
constexpr long long By8[2] = {0x1e88ef372, 0x14a7fe880};
constexpr long long To32 = 0x163cd6124;
constexpr long long Poly[2] = {0x1db710641, 0x1f7011641};

// The CRC-32 register of the blocks folded into `x1`, the first `at` bytes, carried over
// the rest, whole 16-byte blocks, and reduced to 32 bits.
__attribute__((target("pclmul,sse2"), always_inline)) inline uint32_t finishFolding(__m128i x1,
                                                                                    const unsigned char* bytes,
                                                                                    size_t n, size_t at)
{
    const __m128i by1 = _mm_set_epi64x(By1[1], By1[0]);
    const __m128i to32 = _mm_set_epi64x(0, To32);
    const __m128i poly = _mm_set_epi64x(Poly[1], Poly[0]);
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    for (; n - at >= 16; at += 16)
        x1 = fold(x1, by1, loadBlock(bytes + at));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(by1, x1, 0x01));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), to32, 0x00));
    const __m128i reduced = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), poly, 0x10);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(_mm_and_si128(reduced, low32), poly, 0x00));
    return uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

// The CRC-32 of whole 16-byte blocks, at least four of them, by carry-less multiplication:
// the blocks folded four at a time, then to one, then reduced to 32 bits. `crc` and the
// result are the register itself, without the inversions before and after.
__attribute__((target("pclmul,sse2"))) uint32_t foldedChecksum(uint32_t crc, const unsigned char* bytes, size_t n)
{
    const __m128i by4 = _mm_set_epi64x(By4[1], By4[0]);
    const __m128i by1 = _mm_set_epi64x(By1[1], By1[0]);
    __m128i x1 = _mm_xor_si128(loadBlock(bytes), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = loadBlock(bytes + 16);
    __m128i x3 = loadBlock(bytes + 32);
    __m128i x4 = loadBlock(bytes + 48);
    size_t at = 64;
    for (; n - at >= 64; at += 64) {
        x1 = fold(x1, by4, loadBlock(bytes + at));
        x2 = fold(x2, by4, loadBlock(bytes + at + 16));
        x3 = fold(x3, by4, loadBlock(bytes + at + 32));
        x4 = fold(x4, by4, loadBlock(bytes + at + 48));
    }
    return finishFolding(fold(fold(fold(x1, by1, x2), by1, x3), by1, x4), bytes, n, at);
}

__attribute__((target("vpclmulqdq,avx2"), always_inline)) inline __m256i loadTwoBlocks(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Two blocks carried over the distance the constants `k` stand for, added to `next`.
__attribute__((target("vpclmulqdq,avx2"), always_inline)) inline __m256i foldTwo(__m256i x, __m256i k, __m256i next)
{
    return _mm256_xor_si256(
        _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00), _mm256_clmulepi64_epi128(x, k, 0x11)), next);
}

// As foldedChecksum, at least eight blocks folded eight at a time, two to an instruction,
// where the processor multiplies 256 bits at once.
__attribute__((target("vpclmulqdq,avx2,pclmul,sse2"))) uint32_t wideFoldedChecksum(uint32_t crc,
                                                                                    const unsigned char* bytes,
                                                                                    size_t n)
{
    const __m256i by8 = _mm256_set_epi64x(By8[1], By8[0], By8[1], By8[0]);
    const __m128i by1 = _mm_set_epi64x(By1[1], By1[0]);
    __m256i x1 = _mm256_xor_si256(loadTwoBlocks(bytes), _mm256_set_epi32(0, 0, 0, 0, 0, 0, 0, int(crc)));
    __m256i x2 = loadTwoBlocks(bytes + 32);
    __m256i x3 = loadTwoBlocks(bytes + 64);
    __m256i x4 = loadTwoBlocks(bytes + 96);
    size_t at = 128;
    for (; n - at >= 128; at += 128) {
        x1 = foldTwo(x1, by8, loadTwoBlocks(bytes + at));
        x2 = foldTwo(x2, by8, loadTwoBlocks(bytes + at + 32));
        x3 = foldTwo(x3, by8, loadTwoBlocks(bytes + at + 64));
        x4 = foldTwo(x4, by8, loadTwoBlocks(bytes + at + 96));
    }
    // The eight blocks in order, each carried over one onto the next.
    __m128i one = _mm256_castsi256_si128(x1);
    one = fold(one, by1, _mm256_extracti128_si256(x1, 1));
    for (const __m256i two : {x2, x3, x4})
        one = fold(fold(one, by1, _mm256_castsi256_si128(two)), by1, _mm256_extracti128_si256(two, 1));
    return finishFolding(one, bytes, n, at);
}

bool canFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return can;
}

bool canFoldWide()
{
    static const bool can = canFold() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
    return can;
}
#endif

}  // namespace

uint32_t addToChecksum(uint32_t checksum, const void* bytes, size_t n)
{
    auto* at = static_cast<const unsigned char*>(bytes);
#if defined(__x86_64__) || defined(__i386__)
    const size_t folded = n >= 64 && canFold() ? n & ~size_t(15) : 0;
    if (folded >= 256 && canFoldWide())
        checksum = ~wideFoldedChecksum(~checksum, at, folded);
    else if (folded != 0)
        checksum = ~foldedChecksum(~checksum, at, folded);
    at += folded;
    n -= folded;
#endif
    return static_cast<uint32_t>(::crc32_z(checksum, at, n));
}

}  // namespace fab
