/*
 * Checks SHA-1 against known digests and its two code paths against each other. Each message is
 * fed to a Sha1 object in pieces, then Final gives the digest, which is compared as hex text. The
 * result must depend on the bytes alone, not on the path or on where the pieces are cut. The
 * one-call Sha1Digest is tested apart, for its key and its refusals.
 */
#include "datrix/Sha1.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "DigestHex.h"

namespace datrix {
namespace {

// The chunk must not be 0, or the loop would never advance. Empty data makes no Update call at
// all, so Final alone has to give the digest of the empty message.
std::string Digest(const std::string& data, bool hardware, size_t chunk) {
    Sha1 sha(hardware);
    for (size_t i = 0; i < data.size(); i += chunk)
        sha.Update(data.data() + i, std::min(chunk, data.size() - i));
    return Hex(sha.Final());
}

struct Fips {
    std::string data;
    const char* digest;
};

// FIPS 180-1 appendix vectors, and the padding boundaries around 55, 56 and 64 bytes.
const Fips kVectors[] = {
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
    {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrs"
     "tnopqrstu",
     "a49b2446a02c645bf419f995b67091253a04a259"},
};

TEST(Sha1, FipsVectorsOnEveryPathAndChunking) {
    for (const auto& v : kVectors) {
        for (bool hw : {false, true})
            for (size_t chunk : {size_t(1), size_t(63), size_t(64), size_t(4096)}) {
                // Leaves out a million one-byte updates for the longest message.
                if (chunk == 1 && v.data.size() > 100000) continue;
                EXPECT_EQ(Digest(v.data, hw, chunk), v.digest) << "hw " << hw << " chunk " << chunk;
            }
    }
}

// Multi-block messages of odd lengths (digests from an independent SHA-1), fed in pieces that split blocks
// and the padding at awkward places, on each path.
TEST(Sha1, OddLengthsFedInAwkwardPieces) {
    std::string data(10007, '\0');
    // i * 7 alone repeats every 256 bytes, which is four blocks; the added i >> 8 makes the next
    // stretch differ, so blocks taken in the wrong order show up.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + (i >> 8));
    const std::pair<size_t, const char*> lengths[] = {
        {119, "b4a4e69060d0b1e7e8ebbf7041a4211c63438b57"},
        {120, "b651390c2996406336a3f6647e4b590c18cdd6f8"},
        {128, "516846cd40bd1fe431119c3b0a0f362957992ee8"},
        {1025, "bc714a6f956ff5693783b7b6cd8fc11afb9ecea5"},
        {10007, "b10d76f170c8c7aafa53659bb69d85d3ef372b74"},
    };
    // Piece sizes taken in turn: across block ends, whole blocks, several blocks at once, nothing.
    const std::vector<std::vector<size_t>> splits = {
        {10007}, {1, 63}, {65, 0, 127}, {3, 55, 6, 129}, {64, 64, 1}, {500, 7, 1000},
    };
    for (const auto& [length, digest] : lengths)
        for (bool hw : {false, true})
            for (const auto& split : splits) {
                Sha1 sha(hw);
                size_t at = 0;
                // The sizes repeat until the message is used up: 119 bytes split by 65, 0, 127 go
                // in as 65, 0 and 54. Each split needs a size above 0, or this would not end.
                for (size_t k = 0; at < length; ++k) {
                    const size_t n = std::min(split[k % split.size()], length - at);
                    sha.Update(data.data() + at, n);
                    at += n;
                }
                EXPECT_EQ(Hex(sha.Final()), digest)
                    << "length " << length << " hw " << hw << " split " << split[0];
            }
}

// Pieces of 17 bytes straddle the block ends, while pieces of 64 fill whole blocks.
TEST(Sha1, HardwareAndPortableAgreeAroundPadding) {
    for (size_t n = 0; n < 200; ++n) {
        std::string data(n, '\0');
        for (size_t i = 0; i < n; ++i) data[i] = static_cast<char>(i * 7 + n);
        EXPECT_EQ(Digest(data, true, 17), Digest(data, false, 64)) << n;
    }
}

// The key simply continues the message, so ab with key c gives the digest of abc. A null key is
// left out even when its length is 5.
TEST(Sha1Digest, KeyIsHashedAfterTheData) {
    uint8_t a[20], b[20];
    ASSERT_EQ(Sha1Digest("abc", 3, "", 0, a), 1);
    EXPECT_EQ(Hex(std::to_array(a)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_EQ(Sha1Digest("ab", 2, "c", 1, b), 1);
    EXPECT_EQ(Hex(std::to_array(b)), "a9993e364706816aba3e25717850c26c9cd0d89d");
    ASSERT_EQ(Sha1Digest("abc", 3, nullptr, 5, b), 1);
    EXPECT_EQ(Hex(std::to_array(b)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// Empty data is refused with 0 here, although a Sha1 object does digest an empty message.
TEST(Sha1Digest, RefusesMissingArguments) {
    uint8_t out[20];
    EXPECT_EQ(Sha1Digest(nullptr, 3, nullptr, 0, out), 0);
    EXPECT_EQ(Sha1Digest("abc", 0, nullptr, 0, out), 0);
    EXPECT_EQ(Sha1Digest("abc", 3, nullptr, 0, nullptr), 0);
}

}  // namespace
}  // namespace datrix
