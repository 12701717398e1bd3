#include "datrix/Sha1.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DATRIX_SHA1_X86 1
#endif

namespace datrix {
namespace {

inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// One round group of the portable code: the round function and constant are fixed for 20 rounds, so the
// loop body has no branch.
#define SHA1_ROUNDS(FIRST, F, K)                           \
    for (int i = FIRST; i < FIRST + 20; ++i) {             \
        const uint32_t t = Rol(a, 5) + (F) + e + K + w[i]; \
        e = d;                                             \
        d = c;                                             \
        c = Rol(b, 30);                                    \
        b = a;                                             \
        a = t;                                             \
    }

void BlocksPortable(uint32_t* state, const uint8_t* data, size_t count) {
    uint32_t w[80];
    for (; count > 0; --count, data += 64) {
        for (int i = 0; i < 16; ++i)
            w[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
                   uint32_t(data[4 * i + 2]) << 8 | uint32_t(data[4 * i + 3]);
        for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_ROUNDS(0, d ^ (b & (c ^ d)), 0x5A827999)
        SHA1_ROUNDS(20, b ^ c ^ d, 0x6ED9EBA1)
        SHA1_ROUNDS(40, (b & c) | (d & (b | c)), 0x8F1BBCDC)
        SHA1_ROUNDS(60, b ^ c ^ d, 0xCA62C1D6)
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}
#undef SHA1_ROUNDS

#ifdef DATRIX_SHA1_X86
// Four rounds per instruction, written out: each group finishes the next E from the previous ABCD and
// advances the message schedule (msg1, xor, msg2) for the groups to come, so the instructions of one group
// overlap the rounds of the one before. Groups 0-3 load the block; the last three only use up the schedule.
#define SHA1_LOAD(M, I) \
    M = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * (I))), mask)
#define SHA1_GROUP(EA, EB, MA, MB, MC, MD, F) \
    EA = _mm_sha1nexte_epu32(EA, MA);         \
    EB = abcd;                                \
    MB = _mm_sha1msg2_epu32(MB, MA);          \
    abcd = _mm_sha1rnds4_epu32(abcd, EA, F);  \
    MD = _mm_sha1msg1_epu32(MD, MA);          \
    MC = _mm_xor_si128(MC, MA)

__attribute__((target("sha,sse4.1,ssse3"))) void BlocksHardware(uint32_t* state, const uint8_t* data,
                                                                size_t count) {
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1, m0, m1, m2, m3;
    for (; count > 0; --count, data += 64) {
        const __m128i abcdSave = abcd, e0Save = e0;
        // Rounds 0-15.
        SHA1_LOAD(m0, 0);
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        SHA1_LOAD(m1, 1);
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m0 = _mm_sha1msg1_epu32(m0, m1);
        SHA1_LOAD(m2, 2);
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        m1 = _mm_sha1msg1_epu32(m1, m2);
        m0 = _mm_xor_si128(m0, m2);
        SHA1_LOAD(m3, 3);
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        m0 = _mm_sha1msg2_epu32(m0, m3);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 0);
        m2 = _mm_sha1msg1_epu32(m2, m3);
        m1 = _mm_xor_si128(m1, m3);
        // Rounds 16-67.
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 0);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 1);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 1);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 1);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 1);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 1);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 2);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 2);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 2);
        SHA1_GROUP(e1, e0, m1, m2, m3, m0, 2);
        SHA1_GROUP(e0, e1, m2, m3, m0, m1, 2);
        SHA1_GROUP(e1, e0, m3, m0, m1, m2, 3);
        SHA1_GROUP(e0, e1, m0, m1, m2, m3, 3);
        // Rounds 68-79.
        e1 = _mm_sha1nexte_epu32(e1, m1);
        e0 = abcd;
        m2 = _mm_sha1msg2_epu32(m2, m1);
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        m3 = _mm_xor_si128(m3, m1);
        e0 = _mm_sha1nexte_epu32(e0, m2);
        e1 = abcd;
        m3 = _mm_sha1msg2_epu32(m3, m2);
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 3);
        e1 = _mm_sha1nexte_epu32(e1, m3);
        e0 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e1, 3);
        e0 = _mm_sha1nexte_epu32(e0, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}
#undef SHA1_GROUP
#undef SHA1_LOAD
#endif

}  // namespace

bool Sha1::HardwareAvailable() {
#ifdef DATRIX_SHA1_X86
    static const bool has = [] {
        unsigned a, b, c, d;
        if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
    }();
    return has;
#else
    return false;
#endif
}

Sha1::Sha1(bool allowHardware)
    : state_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0},
      hardware_(allowHardware && HardwareAvailable()) {}

void Sha1::Blocks(const uint8_t* data, size_t count) {
#ifdef DATRIX_SHA1_X86
    if (hardware_) {
        BlocksHardware(state_, data, count);
        return;
    }
#endif
    BlocksPortable(state_, data, count);
}

void Sha1::Update(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    totalBytes_ += length;
    if (blockFill_ > 0) {
        size_t n = std::min(length, 64 - blockFill_);
        std::memcpy(block_ + blockFill_, p, n);
        blockFill_ += n;
        p += n;
        length -= n;
        if (blockFill_ < 64) return;
        Blocks(block_, 1);
        blockFill_ = 0;
    }
    if (length >= 64) {
        Blocks(p, length / 64);
        p += length / 64 * 64;
        length %= 64;
    }
    std::memcpy(block_, p, length);
    blockFill_ = length;
}

Sha1Value Sha1::Final() {
    const uint64_t bits = totalBytes_ * 8;
    uint8_t pad[72] = {0x80};
    size_t padLength = (blockFill_ < 56 ? 56 : 120) - blockFill_;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLength + 8);
    Sha1Value out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return out;
}

int Sha1Digest(const void* data, size_t length, const void* key, size_t keyLength, uint8_t* out) {
    if (data == nullptr || length == 0 || out == nullptr) return 0;
    Sha1 sha;
    sha.Update(data, length);
    if (key != nullptr && keyLength != 0) sha.Update(key, keyLength);
    const Sha1Value digest = sha.Final();
    std::memcpy(out, digest.data(), digest.size());
    return 1;
}

}  // namespace datrix
