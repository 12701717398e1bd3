// The messages of the discovery protocol byte for byte, and answers taken apart: every field, every
// length checked, and short or malformed datagrams refused.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

#include "addp/AddpWire.h"

namespace {

using addp::MacAddress;

// {BF6DB409-C83D-44A3-A36D-21797D2F73F9}
constexpr ADDPGUID kVendor = {0xBF6DB409, 0xC83D, 0x44A3, {0xA3, 0x6D, 0x21, 0x79, 0x7D, 0x2F, 0x73, 0xF9}};
// The three pairs of bytes all differ, so a swapped or shifted MAC address shows in a comparison.
// AnswerWith puts this address into its answers, and the parsing tests pass it as the target.
constexpr MacAddress kMac = {0x00, 0x40, 0x9D, 0x12, 0x34, 0x56};

// Takes ints so that hex numbers, characters and field codes can stand in one list; values above
// 255 would lose their upper bits in the cast.
std::vector<uint8_t> Bytes(std::initializer_list<int> list) {
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

// An answer of the given type: the MAC field, then `extra` fields.
std::vector<uint8_t> AnswerWith(const std::vector<uint8_t>& extra, uint16_t type = addp::kDiscoveryAnswer,
                                uint32_t magic = addp::kMagicDvkt) {
    // The parser refuses an answer without a MAC field, so it is put in here. With no extra fields
    // the result is the shortest answer these tests have accepted: 8 header bytes, then code,
    // length and 6 address bytes, 16 in total.
    std::vector<uint8_t> payload;
    addp::AppendField(payload, addp::kFieldMac, kMac.data(), kMac.size());
    payload.insert(payload.end(), extra.begin(), extra.end());
    return addp::EncodeMessage(magic, type, payload);
}

// The header is the magic, the type and the payload length, high byte first: 00 1C is 28, made of
// 6 bytes of target MAC, 4 of field 0x14 and 18 of field 0x15 with the vendor. The GUID's first
// three parts also go out high byte first, unlike their layout in a little-endian machine's
// memory.
TEST(AddpWire, DiscoveryRequestByteForByte) {
    const std::vector<uint8_t> expected =
        Bytes({0x44, 0x56, 0x4B, 0x54, 0x00, 0x01, 0x00, 0x1C, 0xFF, 0xFF, 0xFF, 0xFF,
               0xFF, 0xFF, 0x14, 0x02, 0x02, 0x00, 0x15, 0x10, 0xBF, 0x6D, 0xB4, 0x09,
               0xC8, 0x3D, 0x44, 0xA3, 0xA3, 0x6D, 0x21, 0x79, 0x7D, 0x2F, 0x73, 0xF9});
    EXPECT_EQ(addp::BuildDiscoveryRequest(addp::kMagicDvkt, addp::kBroadcastMac, kVendor), expected);
}

// The challenge passed in chooses the form of the request: 14 bytes give a digest, none gives the
// plain password, and another length gives no message.
TEST(AddpWire, ConfigurationRequestLengthsAndAuthentication) {
    const uint8_t challenge[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const struct {
        uint16_t type;
        // Each digest payload is 38 bytes longer than the plain one without its password: 16 bytes
        // of digest and 22 that follow it, which are counted here but not compared.
        size_t digestPayload;
        // Counts the parameters, the MAC and the authentication length byte: 12 + 6 + 1 = 19 for
        // the network request, 6 + 1 = 7 for the reboot, 1 + 6 + 1 = 8 for DHCP.
        size_t plainPayload;  // plus the password's length
    } cases[] = {{addp::kNetworkRequest, 57, 19}, {addp::kRebootRequest, 45, 7}, {addp::kDhcpRequest, 46, 8}};
    for (const auto& c : cases) {
        addp::ConfigRequest request;
        request.type = c.type;
        request.mac = kMac;
        // Address and DHCP switch are set whatever the type; the sizes checked below show that the
        // builder takes just the values belonging to the type.
        request.ip = inet_addr("10.0.0.5");
        request.enableDhcp = true;
        auto digest = addp::BuildConfigRequest(addp::kMagicDvkt, request, challenge, 14, "secret", kVendor);
        ASSERT_TRUE(digest);
        ASSERT_EQ(digest->size(), 8 + c.digestPayload) << c.type;
        const uint8_t* payload = digest->data() + 8;
        // Offset of the authentication length byte, the last byte before the digest or password:
        // 18 for the network request, 6 for the reboot, 7 for DHCP.
        const size_t authAt = c.plainPayload - 1;
        EXPECT_EQ(payload[authAt], 16);
        // The digest covers the payload up to and including the length byte, hence authAt + 1.
        // That byte must therefore be in place before the digest is computed.
        const addp::Md5Digest expected =
            addp::AuthenticationDigest(challenge, "secret", c.type, payload, authAt + 1);
        EXPECT_EQ(0, std::memcmp(payload + authAt + 1, expected.data(), 16));
        // The MAC stands directly before the length byte in all three types, after any parameters:
        // at offset 12, 0 or 1.
        EXPECT_EQ(0, std::memcmp(payload + authAt - 6, kMac.data(), 6));

        auto plain = addp::BuildConfigRequest(addp::kMagicDvkt, request, nullptr, 0, "secret", kVendor);
        ASSERT_TRUE(plain);
        // The password ends the message, with neither a terminator nor the 22 bytes of the digest
        // form: 8 + 19 + 6 = 33 bytes for the network request.
        ASSERT_EQ(plain->size(), 8 + c.plainPayload + 6);
        EXPECT_EQ((*plain)[8 + authAt], 6);
        EXPECT_EQ(std::string(plain->end() - 6, plain->end()), "secret");

        EXPECT_FALSE(addp::BuildConfigRequest(addp::kMagicDvkt, request, challenge, 10, "secret", kVendor));
    }
    // The network request carries the addresses as passed, in network byte order.
    addp::ConfigRequest network;
    network.type = addp::kNetworkRequest;
    network.mac = kMac;
    network.ip = inet_addr("10.0.0.5");
    network.subnetMask = inet_addr("255.255.0.0");
    network.gateway = inet_addr("10.0.0.1");
    auto message = addp::BuildConfigRequest(addp::kMagicDvkt, network, nullptr, 0, "", kVendor);
    // inet_addr already gives network byte order, so the builder must copy the addresses
    // unswapped; a further swap would turn 10, 0, 0, 5 into 5, 0, 0, 10. Bytes 8 to 19 are
    // address, mask and gateway, in that order.
    EXPECT_EQ(std::vector<uint8_t>(message->begin() + 8, message->begin() + 20),
              Bytes({10, 0, 0, 5, 255, 255, 0, 0, 10, 0, 0, 1}));
}

// The digest against vectors computed apart from our MD5 code (a reference MD5 over the challenge 01..0E, the
// password "dbps", the type field and the payload up to the authentication length byte).
TEST(AddpWire, DigestMatchesIndependentlyComputedVectors) {
    const uint8_t challenge[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const struct {
        uint16_t type;
        // Ends with 0x10, the digest's length of 16, because that byte is signed too.
        std::vector<uint8_t> signedPayload;
        std::vector<uint8_t> digest;
    } cases[] = {
        {addp::kRebootRequest, Bytes({0x00, 0x40, 0x9D, 0x12, 0x34, 0x56, 0x10}),
         Bytes({0x71, 0xA7, 0x64, 0x24, 0x57, 0xC4, 0x7D, 0xE3, 0x64, 0xB1, 0x78, 0x6B, 0xF0, 0x4E, 0x26, 0x9C})},
        {addp::kNetworkRequest,
         Bytes({10, 0, 0, 5, 255, 255, 0, 0, 10, 0, 0, 1, 0x00, 0x40, 0x9D, 0x12, 0x34, 0x56, 0x10}),
         Bytes({0xD5, 0x45, 0xCA, 0xAB, 0x14, 0xB8, 0x02, 0x9C, 0x17, 0x58, 0x3C, 0x93, 0x97, 0xED, 0x86, 0xED})},
        {addp::kDhcpRequest, Bytes({0x01, 0x00, 0x40, 0x9D, 0x12, 0x34, 0x56, 0x10}),
         Bytes({0x6D, 0xD2, 0xEF, 0x1B, 0x92, 0x74, 0x08, 0x9A, 0x25, 0x53, 0x0A, 0x3D, 0xBF, 0x2A, 0x90, 0x33})},
    };
    for (const auto& c : cases) {
        // The same fully filled request serves each case, so a parameter that slips into the wrong
        // type of message changes the signed bytes and the digest.
        addp::ConfigRequest request;
        request.type = c.type;
        request.mac = kMac;
        request.ip = inet_addr("10.0.0.5");
        request.subnetMask = inet_addr("255.255.0.0");
        request.gateway = inet_addr("10.0.0.1");
        request.enableDhcp = true;
        const auto message = addp::BuildConfigRequest(addp::kMagicDvkt, request, challenge, 14, "dbps", kVendor);
        ASSERT_TRUE(message);
        const auto payload = message->begin() + 8;
        const size_t n = c.signedPayload.size();
        // Compared before the digest, so that a failure tells a wrong payload layout from a wrong
        // computation over a right one.
        EXPECT_EQ(std::vector<uint8_t>(payload, payload + n), c.signedPayload) << c.type;
        EXPECT_EQ(std::vector<uint8_t>(payload + n, payload + n + 16), c.digest) << c.type;
    }
}

TEST(AddpWire, AnswerFieldsGoIntoTheRecord) {
    std::vector<uint8_t> f;
    // Kept in network byte order from here through the field to the record, so the values are
    // compared below without conversion.
    const uint32_t ip = inet_addr("192.168.1.20"), mask = inet_addr("255.255.255.0"),
                   gateway = inet_addr("192.168.1.1"), dns = inet_addr("192.168.1.2");
    addp::AppendField(f, addp::kFieldIp, &ip, 4);
    addp::AppendField(f, addp::kFieldSubnetMask, &mask, 4);
    addp::AppendField(f, addp::kFieldGateway, &gateway, 4);
    addp::AppendField(f, addp::kFieldDns, &dns, 4);
    // The lengths leave out the terminating zero; the string comparisons below hold because the
    // parser terminates the texts itself.
    addp::AppendField(f, addp::kFieldNetworkName, "lan", 3);
    addp::AppendField(f, addp::kFieldHardwareName, "Vee Are Enn", 11);
    // Two-byte numbers travel high byte first: 0x12, 0x34 must come back as 0x1234. The version
    // 0x0100 differs from the preset 0x0200, which shows that it was read. Of the two interface
    // bytes, the record keeps the first, 7.
    const uint8_t dhcp = 1, code12[2] = {0x12, 0x34}, version[2] = {0x01, 0x00}, iface[2] = {7, 9};
    addp::AppendField(f, addp::kFieldDhcp, &dhcp, 1);
    addp::AppendField(f, addp::kFieldCode12, code12, 2);
    addp::AppendField(f, addp::kFieldVersion, version, 2);
    addp::AppendField(f, addp::kFieldInterfaceType, iface, 2);
    const auto guid = addp::EncodeGuid(kVendor);
    addp::AppendField(f, addp::kFieldVendor, guid.data(), 16);
    const uint8_t challenge[14] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4};
    addp::AppendField(f, addp::kFieldChallenge, challenge, 14);
    addp::AppendField(f, addp::kFieldDeviceText, "SerialNo=SN1\r\n", 14);
    // A code the parser does not know must neither spoil the answer nor set a flag.
    addp::AppendField(f, 99, "skipped", 7);

    const std::vector<uint8_t> answer = AnswerWith(f);
    auto record =
        addp::ParseAnswer(answer.data(), answer.size(), addp::kMagicDvkt, addp::kDiscoveryAnswer, kMac);
    ASSERT_TRUE(record);
    const ADDPDeviceInfo& info = record->info;
    EXPECT_EQ(info.size, 852u);
    EXPECT_EQ(info.magic, addp::kMagicDvkt);
    EXPECT_EQ(info.ip, ip);
    EXPECT_EQ(info.subnetMask, mask);
    EXPECT_EQ(info.gateway, gateway);
    EXPECT_EQ(info.dns, dns);
    EXPECT_EQ(info.dhcp, 1);
    EXPECT_STREQ(info.networkName, "lan");
    EXPECT_STREQ(info.hardwareName, "Vee Are Enn");
    EXPECT_EQ(info.code12, 0x1234);
    EXPECT_EQ(info.version, 0x0100u);
    EXPECT_EQ(info.interfaceType, 7);
    EXPECT_EQ(info.vendor.Data1, kVendor.Data1);
    EXPECT_EQ(info.vendor.Data3, kVendor.Data3);
    EXPECT_EQ(0, std::memcmp(info.vendor.Data4, kVendor.Data4, 8));
    EXPECT_EQ(info.challengeLength, 14);
    EXPECT_EQ(0, std::memcmp(info.challenge, challenge, 14));
    EXPECT_EQ(info.deviceTextLength, 14);
    EXPECT_EQ(std::string(info.deviceText), "SerialNo=SN1\r\n");
    // Compared as a whole, so a missing bit fails as much as a surplus one. The MAC bit comes from
    // the field that AnswerWith adds.
    EXPECT_EQ(info.flags, kAddpHasMac | kAddpHasIp | kAddpHasSubnetMask | kAddpHasGateway | kAddpHasDns |
                              kAddpHasNetworkName | kAddpHasHardwareName | kAddpHasDhcp | kAddpHasCode12 |
                              kAddpHasVersion | kAddpHasInterfaceType | kAddpHasVendor | kAddpHasChallenge |
                              kAddpHasDeviceText);
    // No version field: the preset.
    const std::vector<uint8_t> bare = AnswerWith({});
    EXPECT_EQ(addp::ParseAnswer(bare.data(), bare.size(), addp::kMagicDvkt, 2, kMac)->info.version, 0x0200u);

    // The result part of a request's answer.
    std::vector<uint8_t> r;
    // The error code is four bytes, high byte first: 0, 0, 0, 3 is 3, where the reverse order
    // would give 0x03000000.
    const uint8_t flag = 1, error[4] = {0, 0, 0, 3};
    addp::AppendField(r, addp::kFieldResultFlag, &flag, 1);
    addp::AppendField(r, addp::kFieldErrorCode, error, 4);
    addp::AppendField(r, addp::kFieldResultMessage, "Authentication Failed", 21);
    const std::vector<uint8_t> result = AnswerWith(r, 6);
    auto parsed = addp::ParseAnswer(result.data(), result.size(), addp::kMagicDvkt, 6, kMac);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->resultFlag, 1);
    EXPECT_EQ(parsed->errorCode, 3);
    EXPECT_STREQ(parsed->resultMessage, "Authentication Failed");
    // The result fields have flags of their own in the record, apart from info.flags.
    EXPECT_EQ(parsed->resultFlags,
              addp::kResultHasFlag | addp::kResultHasErrorCode | addp::kResultHasMessage);
}

TEST(AddpWire, BadAnswersAreRefused) {
    const std::vector<uint8_t> good = AnswerWith({});
    // Makes a field whose announced length matches its real one, so the parser has to refuse it
    // for a length wrong for that code and not for running past the payload.
    auto field = [](uint8_t code, size_t length) {
        std::vector<uint8_t> f = {code, static_cast<uint8_t>(length)};
        f.resize(2 + length, 0x11);
        return f;
    };
    // The cases go from the outside in: header and payload length, magic and type, the required
    // MAC, the length of single fields, and last the field list cut short. The empty datagram may
    // come with a null pointer, so its size has to be checked before its bytes are read.
    const struct {
        const char* what;
        std::vector<uint8_t> datagram;
    } cases[] = {
        {"empty", {}},
        {"shorter than the header", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
        {"payload shorter than announced", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"other magic", AnswerWith({}, addp::kDiscoveryAnswer, addp::kMagicDigi)},
        {"other type", AnswerWith({}, 4)},
        {"no MAC", addp::EncodeMessage(addp::kMagicDvkt, 2, field(addp::kFieldIp, 4))},
        {"MAC of 5 bytes", addp::EncodeMessage(addp::kMagicDvkt, 2, field(addp::kFieldMac, 5))},
        {"IP of 3 bytes", AnswerWith(field(addp::kFieldIp, 3))},
        {"mask of 5 bytes", AnswerWith(field(addp::kFieldSubnetMask, 5))},
        {"gateway of 2 bytes", AnswerWith(field(addp::kFieldGateway, 2))},
        {"DNS of 0 bytes", AnswerWith(field(addp::kFieldDns, 0))},
        {"DHCP of 3 bytes", AnswerWith(field(addp::kFieldDhcp, 3))},
        {"number of 8 bytes", AnswerWith(field(addp::kFieldVersion, 8))},
        {"result flag of 0 bytes", AnswerWith(field(addp::kFieldResultFlag, 0))},
        {"vendor of 15 bytes", AnswerWith(field(addp::kFieldVendor, 15))},
        {"challenge of 10 bytes", AnswerWith(field(addp::kFieldChallenge, 10))},
        {"empty interface type", AnswerWith(field(addp::kFieldInterfaceType, 0))},
        {"empty device text", AnswerWith(field(addp::kFieldDeviceText, 0))},
        {"field running past the payload", AnswerWith(Bytes({addp::kFieldHardwareName, 20, 'a', 'b'}))},
        {"lone field code at the end", AnswerWith(Bytes({addp::kFieldHardwareName}))},
    };
    for (const auto& c : cases) {
        // The broadcast address as target names no particular module, so a refusal here is not
        // about whose answer it is.
        EXPECT_FALSE(addp::ParseAnswer(c.datagram.data(), c.datagram.size(), addp::kMagicDvkt,
                                       addp::kDiscoveryAnswer, addp::kBroadcastMac))
            << c.what;
    }
    // A targeted answer must come from the target.
    MacAddress other = kMac;
    // Flips the lowest bit, 0x56 to 0x57: one differing bit in the last byte is enough for a
    // refusal.
    other[5] ^= 1;
    EXPECT_FALSE(addp::ParseAnswer(good.data(), good.size(), addp::kMagicDvkt, 2, other));
    // The same datagram passes with the right target. This also shows that the cases above start
    // from an acceptable answer.
    EXPECT_TRUE(addp::ParseAnswer(good.data(), good.size(), addp::kMagicDvkt, 2, kMac));
}

TEST(AddpWire, TextsAreCutAndTerminated) {
    // 255 is the most a one-byte length can announce, so the record's text needs room for 255
    // characters and the terminator.
    const std::string name(255, 'n');
    std::vector<uint8_t> f;
    addp::AppendField(f, addp::kFieldHardwareName, name.data(), name.size());
    // A value longer than a field can hold is cut to 255 bytes when it is built.
    const std::string longer(300, 'x');
    // Without the cut, 300 would be stored in the length byte as 44, and the parser would take the
    // remaining characters for further fields.
    addp::AppendField(f, addp::kFieldNetworkName, longer.data(), longer.size());
    const std::vector<uint8_t> answer = AnswerWith(f);
    auto record = addp::ParseAnswer(answer.data(), answer.size(), addp::kMagicDvkt, 2, kMac);
    ASSERT_TRUE(record);
    // Building the string reads up to the first zero, so a missing terminator would show as a
    // longer text.
    EXPECT_EQ(std::string(record->info.hardwareName), name);
    EXPECT_EQ(std::string(record->info.networkName), std::string(255, 'x'));
}

}  // namespace
