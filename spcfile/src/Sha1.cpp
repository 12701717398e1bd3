/*
 * Computes SHA-1 over data that arrives in pieces of any length. The constructor chooses between
 * the portable rounds and the CPU's SHA instructions, and Blocks sends whole 64-byte blocks to the
 * chosen one. Update hashes full blocks straight from the caller's memory and keeps the remainder
 * in block_ for the next call. Final feeds the padding through Update and writes out the state, so
 * it comes once, after the last piece. Sha1Digest does all this in one call, with an optional key
 * hashed after the data.
 */
#include "datrix/Sha1.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define DATRIX_SHA1_X86 1
#endif

namespace datrix {
namespace {

// n must lie between 1 and 31: with 0 the right shift would be by 32, which is undefined.
inline uint32_t Rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Copied with memcpy because the input may start at any address, aligned or not.
inline uint32_t LoadBE32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

// The portable rounds written out: the message schedule lives in 16 words, each computed in the round that
// takes it, and the five variables change roles from round to round instead of being moved.
#define SHA1_W0(i) (w[i] = LoadBE32(data + 4 * (i)))
// Modulo 16, the offsets 13, 8 and 2 mean 3, 8 and 14 words back, and the slot itself still holds
// the word 16 back. Round 16 thus mixes slots 13, 8, 2 and 0 and overwrites slot 0. Each use
// stores its result, so it must be expanded exactly once per round and in round order.
#define SHA1_W(i) (w[(i)&15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
// Only e and b change; the next round is given the names shifted by one place instead. These are
// two bare statements, so the macro cannot be the unbraced body of an if.
#define SHA1_STEP(a, b, c, d, e, f, k, wi) \
    e += Rol(a, 5) + (f) + (k) + (wi);     \
    b = Rol(b, 30)
// Takes the bit of c where b is 1 and that of d where b is 0, without needing a NOT.
#define SHA1_CH(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
// Majority with an addition in place of the or: the two terms never share a bit.
#define SHA1_MAJ(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
#define SHA1_R0(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_CH(b, c, d), 0x5A827999u, SHA1_W0(i))
#define SHA1_R1(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_CH(b, c, d), 0x5A827999u, SHA1_W(i))
#define SHA1_R2(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_PARITY(b, c, d), 0x6ED9EBA1u, SHA1_W(i))
#define SHA1_R3(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_MAJ(b, c, d), 0x8F1BBCDCu, SHA1_W(i))
#define SHA1_R4(a, b, c, d, e, i) SHA1_STEP(a, b, c, d, e, SHA1_PARITY(b, c, d), 0xCA62C1D6u, SHA1_W(i))
// Five rounds bring the variables back to their first roles.
#define SHA1_FIVE(R, i)        \
    R(a, b, c, d, e, (i));     \
    R(e, a, b, c, d, (i) + 1); \
    R(d, e, a, b, c, (i) + 2); \
    R(c, d, e, a, b, (i) + 3); \
    R(b, c, d, e, a, (i) + 4)

// Updates the five state words for count blocks of 64 bytes; a count of zero leaves them as they
// are.
void BlocksPortable(uint32_t* state, const uint8_t* data, size_t count) {
    uint32_t w[16];
    for (; count > 0; --count, data += 64) {
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        SHA1_FIVE(SHA1_R0, 0);
        SHA1_FIVE(SHA1_R0, 5);
        SHA1_FIVE(SHA1_R0, 10);
        // Rounds 15 to 19 are written singly because the source of the words changes inside this
        // group of five: round 15 still loads from the block, round 16 is the first to compute its
        // word. The arguments rotate just as in SHA1_FIVE.
        SHA1_R0(a, b, c, d, e, 15);
        SHA1_R1(e, a, b, c, d, 16);
        SHA1_R1(d, e, a, b, c, 17);
        SHA1_R1(c, d, e, a, b, 18);
        SHA1_R1(b, c, d, e, a, 19);
        SHA1_FIVE(SHA1_R2, 20);
        SHA1_FIVE(SHA1_R2, 25);
        SHA1_FIVE(SHA1_R2, 30);
        SHA1_FIVE(SHA1_R2, 35);
        SHA1_FIVE(SHA1_R3, 40);
        SHA1_FIVE(SHA1_R3, 45);
        SHA1_FIVE(SHA1_R3, 50);
        SHA1_FIVE(SHA1_R3, 55);
        SHA1_FIVE(SHA1_R4, 60);
        SHA1_FIVE(SHA1_R4, 65);
        SHA1_FIVE(SHA1_R4, 70);
        SHA1_FIVE(SHA1_R4, 75);
        // Eighty rounds are sixteen groups of five, so each variable is back in its first role and
        // can be added to its own state word.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}
#undef SHA1_FIVE
#undef SHA1_R4
#undef SHA1_R3
#undef SHA1_R2
#undef SHA1_R1
#undef SHA1_R0
#undef SHA1_MAJ
#undef SHA1_PARITY
#undef SHA1_CH
#undef SHA1_STEP
#undef SHA1_W
#undef SHA1_W0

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

// The target attribute lets this function use the instructions without the whole file being built
// for them. It may run only when HardwareAvailable is true, since an older CPU would stop at an
// illegal instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void BlocksHardware(uint32_t* state, const uint8_t* data,
                                                                size_t count) {
    // Reverses all 16 bytes of a register. This makes the words big-endian and also puts the first
    // word in the top lane, where the SHA instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // 0x1B reverses the four words, so that state[0] lands in the top lane; the same shuffle
    // restores the order before the store at the end.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    __m128i e1, m0, m1, m2, m3;
    for (; count > 0; --count, data += 64) {
        const __m128i abcdSave = abcd, e0Save = e0;
        // Rounds 0-15.
        SHA1_LOAD(m0, 0);
        // The first E is already a true E and is simply added. Later groups use sha1nexte, which
        // takes an earlier A and rotates it by 30 first.
        e0 = _mm_add_epi32(e0, m0);
        // Keeps ABCD from before the four rounds: its A, rotated by 30, is the E needed after
        // them.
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
        // The last argument selects the round function and constant, and changes every 20 rounds:
        // 0 up to round 19, 1 up to 39, 2 up to 59 and 3 from 60 on.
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
        // Adds the block's starting E to the final one. e0 still holds an A that needs its
        // rotation, so a plain addition would be wrong here.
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

// The CPU is asked once, on the first call, and the answer is kept. SSSE3 and SSE4.1 are required
// besides SHA because BlocksHardware also uses their byte shuffle and lane extraction.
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

// Passing false forces the portable rounds even on a CPU that has the instructions.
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

// On return blockFill_ is between 0 and 63, which Final relies on. After 100 bytes, 64 are hashed
// and 36 kept; 40 more first add 28 to complete that block, and the last 12 are kept.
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
    // Taken before the padding goes through Update, which adds to totalBytes_ as well.
    const uint64_t bits = totalBytes_ * 8;
    uint8_t pad[72] = {0x80};
    // The padding runs to 8 bytes short of a block end. With 3 bytes held it is 53, filling one
    // block; with 60 held there is no room for the length, so it is 60 and a second block follows.
    // The longest case, 56 held, needs 64 + 8 bytes, exactly the size of pad.
    size_t padLength = (blockFill_ < 56 ? 56 : 120) - blockFill_;
    for (int i = 0; i < 8; ++i) pad[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Update(pad, padLength + 8);
    Sha1Value out;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j) out[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return out;
}

// Returns 1 on success. It returns 0 and writes nothing when the data is null or empty or out is
// null. Otherwise out must have room for 20 bytes.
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
