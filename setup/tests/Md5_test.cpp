// MD5 against the test suite of RFC 1321, keyed MD5 against RFC 2202, and a message fed in odd pieces.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "addp/Md5.h"

namespace {

std::string Hex(const addp::Md5Digest& digest) {
    std::string text;
    char byte[3];
    for (uint8_t b : digest) {
        std::snprintf(byte, sizeof byte, "%02x", b);
        text += byte;
    }
    return text;
}

TEST(Md5, Rfc1321TestSuite) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hex(addp::Md5Of(c.message.data(), c.message.size())), c.digest) << '"' << c.message << '"';
        // The same message in pieces that straddle the 64-byte blocks.
        addp::Md5 md5;
        for (size_t at = 0; at < c.message.size(); at += 7) md5.Update(c.message.substr(at, 7));
        EXPECT_EQ(Hex(md5.Final()), c.digest) << '"' << c.message << "\" in pieces";
    }
}

TEST(Md5, KeyedRfc2202AndEnvelope) {
    const std::string key(16, '\x0b');
    const std::string data = "Hi There";
    EXPECT_EQ(Hex(addp::HmacMd5(key.data(), key.size(), {{data.data(), data.size()}})),
              "9294727a3638bb1c13f48ef8158bfc9d");
    // A message given in two pieces is one message.
    EXPECT_EQ(Hex(addp::HmacMd5("Jefe", 4, {{"what do ya want ", 16}, {"for nothing?", 12}})),
              "750c783e6ab0b503eaa86e310a5db738");
    // A key longer than a block is hashed first.
    const std::string longKey(80, '\xaa');
    const std::string longData = "Test Using Larger Than Block-Size Key - Hash Key First";
    EXPECT_EQ(Hex(addp::HmacMd5(longKey.data(), longKey.size(), {{longData.data(), longData.size()}})),
              "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
    EXPECT_EQ(Hex(addp::Md5Envelope("ab", 2, "c", 1)), Hex(addp::Md5Of("abcab", 5)));
}

}  // namespace
