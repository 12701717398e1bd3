#pragma once
// What goes over the wire between the library and the network modules: the message header, the
// type-length-value fields of a payload, the requests the library sends and the answers it takes apart.
// Numbers on the wire are big-endian.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "addp/Addp.h"
#include "addp/Md5.h"

namespace addp {

constexpr uint32_t kMagicDigi = 0x44494749;  // "DIGI"
constexpr uint32_t kMagicDvkt = 0x44564B54;  // "DVKT"
constexpr uint32_t kMagicDgdp = 0x44474450;  // "DGDP"

constexpr uint16_t kDiscoveryRequest = 1;
constexpr uint16_t kDiscoveryAnswer = 2;
constexpr uint16_t kNetworkRequest = 3;
constexpr uint16_t kRebootRequest = 5;
constexpr uint16_t kDhcpRequest = 7;

constexpr size_t kHeaderBytes = 8;
constexpr size_t kDatagramBytes = 1456;
constexpr size_t kChallengeBytes = 14;
constexpr uint16_t kProtocolVersion = 0x0200;

// Field codes.
enum FieldCode : uint8_t {
    kFieldMac = 1,
    kFieldIp = 2,
    kFieldSubnetMask = 3,
    kFieldNetworkName = 4,
    kFieldResultMessage = 9,
    kFieldResultFlag = 10,
    kFieldGateway = 11,
    kFieldCode12 = 12,
    kFieldHardwareName = 13,
    kFieldDns = 15,
    kFieldDhcp = 16,
    kFieldErrorCode = 17,
    kFieldVersion = 20,
    kFieldVendor = 21,
    kFieldInterfaceType = 22,
    kFieldChallenge = 23,
    kFieldDeviceText = 24,
};

// Presence flags of the result part of an answer.
constexpr uint32_t kResultHasFlag = 0x01;
constexpr uint32_t kResultHasErrorCode = 0x02;
constexpr uint32_t kResultHasMessage = 0x04;

using MacAddress = std::array<uint8_t, 6>;
constexpr MacAddress kBroadcastMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

struct MessageHeader {
    uint32_t magic = 0;
    uint16_t type = 0;
    uint16_t payloadLength = 0;
};

// A whole message: header and payload.
std::vector<uint8_t> EncodeMessage(uint32_t magic, uint16_t type, const std::vector<uint8_t>& payload);
// The header of a datagram; nothing when it is shorter than a header or than the payload it announces.
std::optional<MessageHeader> DecodeHeader(const uint8_t* data, size_t size);

// Appends one field; a value longer than 255 bytes is cut.
void AppendField(std::vector<uint8_t>& payload, uint8_t code, const void* value, size_t size);
void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes);
// The vendor identifier as the wire carries it: first part and the two 16-bit parts big-endian, then its
// last 8 bytes as stored.
std::array<uint8_t, 16> EncodeGuid(const ADDPGUID& guid);
ADDPGUID DecodeGuid(const uint8_t* bytes);

// One field of a payload; walking stops at a field that would run past the payload.
struct Field {
    uint8_t code;
    uint8_t length;
    const uint8_t* value;
};
// The fields of a payload in order; `complete` is false when the last field ran past the end.
std::vector<Field> SplitFields(const uint8_t* payload, size_t size, bool* complete);

// Discovery request for one module (or all: kBroadcastMac): 36 bytes.
std::vector<uint8_t> BuildDiscoveryRequest(uint32_t magic, const MacAddress& target, const ADDPGUID& vendor);

// What a configuration request carries before its authentication block.
struct ConfigRequest {
    uint16_t type = kRebootRequest;
    MacAddress mac{};
    uint32_t ip = 0, subnetMask = 0, gateway = 0;  // network byte order, type 3
    bool enableDhcp = false;                       // type 7
};
// The request with the authentication block the module's challenge asks for: the digest for a 14-byte
// challenge, the plain password for none; nothing for any other challenge length.
std::optional<std::vector<uint8_t>> BuildConfigRequest(uint32_t magic, const ConfigRequest& request,
                                                       const uint8_t* challenge, size_t challengeLength,
                                                       const std::string& password, const ADDPGUID& vendor);
// MD5 over the challenge, the password, the type field as sent and the payload up to and including the
// authentication length byte.
Md5Digest AuthenticationDigest(const uint8_t* challenge, const std::string& password, uint16_t type,
                               const uint8_t* payloadPrefix, size_t prefixLength);

// An answer as the library keeps it until it is taken.
struct AnswerRecord {
    ADDPDeviceInfo info{};
    uint32_t resultFlags = 0;
    uint8_t resultFlag = 0;
    uint8_t errorCode = 0;
    char resultMessage[256] = {};
};

// Takes one datagram apart: nothing unless the magic and type are the expected ones, every known field has
// a valid length, no field runs past the payload, a MAC address came, and (unless the target is the
// broadcast address) it is the target's.
std::optional<AnswerRecord> ParseAnswer(const uint8_t* data, size_t size, uint32_t magic,
                                        uint16_t expectedType, const MacAddress& target);

}  // namespace addp
