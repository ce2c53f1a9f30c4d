#include "Sha256.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <cstring>

#if (defined (__x86_64__) || defined (_M_X64)) && (defined (__GNUC__) || defined (_MSC_VER))
 #define KNOBCELLAR_SHA_EXTENSIONS 1
 #include <immintrin.h>
 #if defined (_MSC_VER) && ! defined (__clang__)
  #include <intrin.h>
  #define KNOBCELLAR_SHA_TARGET
 #else
  #include <cpuid.h>
  #define KNOBCELLAR_SHA_TARGET __attribute__ ((target ("sha,sse4.1,ssse3")))
 #endif
#else
 #define KNOBCELLAR_SHA_EXTENSIONS 0
#endif

namespace knobcellar::install
{

static std::string sha256OfPortable (const void* data, size_t size)
{
    return juce::SHA256 (data, size).toHexString().toStdString();
}

#if KNOBCELLAR_SHA_EXTENSIONS

static std::string hexOf (const uint32_t state[8])
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve (64);
    for (int i = 0; i < 8; ++i)
        for (int shift = 28; shift >= 0; shift -= 4)
            out += digits[(state[i] >> shift) & 0xf];
    return out;
}

// CPUID leaf 7, EBX bit 29: the SHA extensions; leaf 1, ECX bits 9 and 19:
// SSSE3 and SSE4.1, which the rounds below use too (Intel's Software
// Developer's Manual, volume 2A, CPUID).
static bool processorHasShaExtensions()
{
   #if defined (_MSC_VER) && ! defined (__clang__)
    int regs[4] {};
    __cpuid (regs, 0);
    if (regs[0] < 7) return false;
    __cpuidex (regs, 1, 0);
    bool sse = (regs[2] & (1 << 9)) != 0 && (regs[2] & (1 << 19)) != 0;
    __cpuidex (regs, 7, 0);
    return sse && (regs[1] & (1 << 29)) != 0;
   #else
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max (0, nullptr) < 7 || ! __get_cpuid (1, &a, &b, &c, &d)) return false;
    bool sse = (c & (1u << 9)) != 0 && (c & (1u << 19)) != 0;
    __cpuid_count (7, 0, a, b, c, d);
    return sse && (b & (1u << 29)) != 0;
   #endif
}

alignas (16) static const uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2 };

// FIPS 180-4's compression of BLOCKS 64-byte blocks, on the SHA extensions
// as Intel's paper lays it out ("Intel SHA Extensions", Gulley et al., 2013):
// the state as two registers, ABEF and CDGH; each sha256rnds2 does two
// rounds; sha256msg1 and sha256msg2 extend the message four words at a time.
KNOBCELLAR_SHA_TARGET static void compressOnExtensions (uint32_t state[8], const uint8_t* data, size_t blocks)
{
    const __m128i byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state));
    __m128i hgfe = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state + 4));
    __m128i cdab = _mm_shuffle_epi32 (dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32 (hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8 (cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16 (efgh, cdab, 0xF0);

    for (; blocks != 0; --blocks, data += 64)
    {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[4];
        for (int i = 0; i < 16; ++i)
        {
            auto& msg = w[i & 3];
            if (i < 4)
                msg = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (data + 16 * i)), byteSwap);
            else
                msg = _mm_sha256msg2_epu32 (_mm_add_epi32 (_mm_sha256msg1_epu32 (w[i & 3], w[(i + 1) & 3]),
                                                           _mm_alignr_epi8 (w[(i + 3) & 3], w[(i + 2) & 3], 4)),
                                            w[(i + 3) & 3]);
            auto k = _mm_add_epi32 (msg, _mm_load_si128 (reinterpret_cast<const __m128i*> (roundConstants + 4 * i)));
            cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, k);
            abef = _mm_sha256rnds2_epu32 (abef, cdgh, _mm_shuffle_epi32 (k, 0x0E));
        }
        abef = _mm_add_epi32 (abef, abefBefore);
        cdgh = _mm_add_epi32 (cdgh, cdghBefore);
    }

    __m128i feba = _mm_shuffle_epi32 (abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32 (cdgh, 0xB1);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state), _mm_blend_epi16 (feba, dchg, 0xF0));
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state + 4), _mm_alignr_epi8 (dchg, feba, 8));
}

static std::string sha256OnExtensions (const void* data, size_t size)
{
    uint32_t state[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    auto bytes = static_cast<const uint8_t*> (data);
    compressOnExtensions (state, bytes, size / 64);
    // The padding (FIPS 180-4, 5.1.1): a 1 bit, zeros, the length in bits, big-endian.
    uint8_t last[128] {};
    auto rest = size % 64;
    if (rest != 0) std::memcpy (last, bytes + size - rest, rest);
    last[rest] = 0x80;
    size_t tail = rest < 56 ? 64 : 128;
    auto bits = (uint64_t) size * 8;
    for (int i = 0; i < 8; ++i)
        last[tail - 1 - (size_t) i] = (uint8_t) (bits >> (8 * i));
    compressOnExtensions (state, last, tail / 64);
    return hexOf (state);
}

bool sha256UsesProcessorExtensions()
{
    static const bool has = processorHasShaExtensions();
    return has;
}

std::string sha256Of (const void* data, size_t size)
{
    return sha256UsesProcessorExtensions() ? sha256OnExtensions (data, size) : sha256OfPortable (data, size);
}

#else

bool sha256UsesProcessorExtensions() { return false; }

std::string sha256Of (const void* data, size_t size) { return sha256OfPortable (data, size); }

#endif

} // namespace knobcellar::install
