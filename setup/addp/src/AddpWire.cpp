/*
 * Builds the protocol's requests and reads its answers. A message is a big-endian header of magic,
 * type and payload length, then the payload, which may hold fields made of a code byte, a length
 * byte and the value. BuildDiscoveryRequest and BuildConfigRequest lay out their fixed bytes
 * first, add fields where the form has them, and wrap the result with EncodeMessage. ParseAnswer
 * runs the other way: it checks the header, splits the payload and stores each field in a record
 * with a flag that says it came. No state is kept between calls, and a Field points into the
 * received buffer, which must outlive it.
 */
#include "addp/AddpWire.h"

#include <algorithm>
#include <cstring>

namespace addp {

namespace {

// Each step moves the value up one byte and puts the next byte below it, so 01 2C gives 1 * 256 +
// 44 = 300. Four bytes fill the result, and more would push the first ones out.
uint32_t ReadBigEndian(const uint8_t* p, size_t bytes) {
    uint32_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value = value << 8 | p[i];
    return value;
}

// A text field goes into a 256-byte buffer, cut to 255 characters and terminated.
void CopyText(char (&out)[256], const Field& field) {
    // The length was read from a single byte, so the copy cannot pass 255 bytes and the terminator
    // lands on the last index at the latest.
    std::memcpy(out, field.value, field.length);
    out[std::min<size_t>(field.length, 255)] = '\0';
}

// Numeric values come as 1, 2 or 4 bytes.
bool NumberLength(uint8_t length) {
    return length == 1 || length == 2 || length == 4;
}

}  // namespace

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    // The highest wanted byte goes first: 0x1234 with bytes at 2 appends 12, then 34. Bits above
    // the wanted bytes are dropped.
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> EncodeMessage(uint32_t magic, uint16_t type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> message;
    message.reserve(kHeaderBytes + payload.size());
    AppendBigEndian(message, magic, 4);
    AppendBigEndian(message, type, 2);
    // The length field has 16 bits, so a payload must stay below 65536 bytes for the receiver to
    // find its end.
    AppendBigEndian(message, static_cast<uint16_t>(payload.size()), 2);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

std::optional<MessageHeader> DecodeHeader(const uint8_t* data, size_t size) {
    if (!data || size < kHeaderBytes) return std::nullopt;
    MessageHeader header;
    header.magic = ReadBigEndian(data, 4);
    header.type = static_cast<uint16_t>(ReadBigEndian(data + 4, 2));
    header.payloadLength = static_cast<uint16_t>(ReadBigEndian(data + 6, 2));
    // The size check above keeps this subtraction from wrapping. A header that announces 20 bytes
    // is refused when only 18 follow it, but accepted when 24 do, and the extra 4 are ignored.
    if (header.payloadLength > size - kHeaderBytes) return std::nullopt;
    return header;
}

void AppendField(std::vector<uint8_t>& payload, uint8_t code, const void* value, size_t size) {
    // The length is sent in one byte, so a longer value is cut to its first 255 bytes.
    size = std::min<size_t>(size, 255);
    payload.push_back(code);
    payload.push_back(static_cast<uint8_t>(size));
    const auto* p = static_cast<const uint8_t*>(value);
    payload.insert(payload.end(), p, p + size);
}

// The first three members are numbers and are written high byte first, so the result is the same
// on any host, which a plain copy of the struct would not give. Data1 of 0x85CE4A71 becomes 85 CE
// 4A 71. Data4 is already a row of bytes and is copied unchanged.
std::array<uint8_t, 16> EncodeGuid(const ADDPGUID& guid) {
    std::vector<uint8_t> bytes;
    AppendBigEndian(bytes, guid.Data1, 4);
    AppendBigEndian(bytes, guid.Data2, 2);
    AppendBigEndian(bytes, guid.Data3, 2);
    std::array<uint8_t, 16> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    std::memcpy(out.data() + 8, guid.Data4, 8);
    return out;
}

ADDPGUID DecodeGuid(const uint8_t* bytes) {
    ADDPGUID guid{};
    guid.Data1 = ReadBigEndian(bytes, 4);
    guid.Data2 = static_cast<uint16_t>(ReadBigEndian(bytes + 4, 2));
    guid.Data3 = static_cast<uint16_t>(ReadBigEndian(bytes + 6, 2));
    std::memcpy(guid.Data4, bytes + 8, 8);
    return guid;
}

// Splitting stops at the first field that runs past the end. The fields before it are still
// returned, and complete turns false so the caller can tell. An empty payload is complete with no
// fields, and a field of length 0 is valid.
std::vector<Field> SplitFields(const uint8_t* payload, size_t size, bool* complete) {
    std::vector<Field> fields;
    size_t offset = 0;
    *complete = true;
    while (offset < size) {
        // The first test makes sure that the length byte exists and that the second subtraction
        // cannot wrap. For the bytes 01 02 AA, the length 2 is more than the 1 byte left, so the
        // field is incomplete.
        if (size - offset < 2 || payload[offset + 1] > size - offset - 2) {
            *complete = false;
            break;
        }
        fields.push_back({payload[offset], payload[offset + 1], payload + offset + 2});
        offset += 2 + size_t{payload[offset + 1]};
    }
    return fields;
}

namespace {

void AppendVersionAndVendor(std::vector<uint8_t>& payload, const ADDPGUID& vendor) {
    std::vector<uint8_t> version;
    AppendBigEndian(version, kProtocolVersion, 2);
    AppendField(payload, kFieldVersion, version.data(), version.size());
    const std::array<uint8_t, 16> guid = EncodeGuid(vendor);
    AppendField(payload, kFieldVendor, guid.data(), guid.size());
}

}  // namespace

std::vector<uint8_t> BuildDiscoveryRequest(uint32_t magic, const MacAddress& target, const ADDPGUID& vendor) {
    // The target address goes first as bare bytes, without a code or length. Only what follows it
    // is in field form.
    std::vector<uint8_t> payload(target.begin(), target.end());
    AppendVersionAndVendor(payload, vendor);
    return EncodeMessage(magic, kDiscoveryRequest, payload);
}

// Hashes the challenge, the password, the type as two big-endian bytes and the payload prefix, in
// that order. The receiver must hash the same bytes in the same order to reach the same digest, so
// neither the order nor the byte layout can change on one side alone.
Md5Digest AuthenticationDigest(const uint8_t* challenge, const std::string& password, uint16_t type,
                               const uint8_t* payloadPrefix, size_t prefixLength) {
    Md5 md5;
    md5.Update(challenge, kChallengeBytes);
    md5.Update(password);
    const uint8_t typeBytes[2] = {static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type)};
    md5.Update(typeBytes, sizeof typeBytes);
    md5.Update(payloadPrefix, prefixLength);
    return md5.Final();
}

std::optional<std::vector<uint8_t>> BuildConfigRequest(uint32_t magic, const ConfigRequest& request,
                                                       const uint8_t* challenge, size_t challengeLength,
                                                       const std::string& password, const ADDPGUID& vendor) {
    // The challenge's length picks the form of the request: 0 sends the password itself, the full
    // length sends a digest in its place. With 0 the challenge is not read at all, so the pointer
    // does not matter then.
    if (challengeLength != 0 && challengeLength != kChallengeBytes) return std::nullopt;
    std::vector<uint8_t> payload;
    if (request.type == kNetworkRequest) {
        for (uint32_t address : {request.ip, request.subnetMask, request.gateway}) {
            const size_t at = payload.size();
            payload.resize(at + sizeof address);
            // The addresses are already in network byte order, so their bytes are copied as they
            // lie in memory. AppendBigEndian would reverse them on a little-endian host.
            std::memcpy(payload.data() + at, &address, sizeof address);
        }
    } else if (request.type == kDhcpRequest) {
        payload.push_back(request.enableDhcp ? 1 : 0);
    }
    payload.insert(payload.end(), request.mac.begin(), request.mac.end());
    if (challengeLength == kChallengeBytes) {
        // This length byte is part of what the digest covers, so it must be in the payload before
        // the digest is computed. For a DHCP request the digest takes in the enable byte, the
        // module's address and this 16. The version and vendor fields are added afterwards and
        // stay outside it.
        payload.push_back(16);
        const Md5Digest digest =
            AuthenticationDigest(challenge, password, request.type, payload.data(), payload.size());
        payload.insert(payload.end(), digest.begin(), digest.end());
        AppendVersionAndVendor(payload, vendor);
    } else {
        // The length byte holds the password's length modulo 256, as the modules read it.
        payload.push_back(static_cast<uint8_t>(password.size()));
        payload.insert(payload.end(), password.begin(), password.end());
    }
    return EncodeMessage(magic, request.type, payload);
}

namespace {

// Fixed-size values are copied as they came (addresses stay in network byte order).
bool CopyExact(const Field& field, size_t size, void* out) {
    // A value of any other length is refused with out left untouched, so a short field cannot
    // leave it half filled.
    if (field.length != size) return false;
    std::memcpy(out, field.value, size);
    return true;
}

bool ReadNumber(const Field& field, uint32_t& out) {
    if (!NumberLength(field.length)) return false;
    out = ReadBigEndian(field.value, field.length);
    return true;
}

// Stores one field of an answer and marks it present; false when a known field has a bad length.
bool StoreField(const Field& field, AnswerRecord& record) {
    ADDPDeviceInfo& info = record.info;
    uint32_t number = 0;
    uint32_t present = 0, result = 0;
    bool ok = true;
    switch (field.code) {
        case kFieldMac:
            ok = CopyExact(field, 6, info.mac);
            present = kAddpHasMac;
            break;
        case kFieldIp:
            ok = CopyExact(field, 4, &info.ip);
            present = kAddpHasIp;
            break;
        case kFieldSubnetMask:
            ok = CopyExact(field, 4, &info.subnetMask);
            present = kAddpHasSubnetMask;
            break;
        case kFieldGateway:
            ok = CopyExact(field, 4, &info.gateway);
            present = kAddpHasGateway;
            break;
        case kFieldDns:
            ok = CopyExact(field, 4, &info.dns);
            present = kAddpHasDns;
            break;
        case kFieldNetworkName:
            CopyText(info.networkName, field);
            present = kAddpHasNetworkName;
            break;
        case kFieldHardwareName:
            CopyText(info.hardwareName, field);
            present = kAddpHasHardwareName;
            break;
        case kFieldResultMessage:
            CopyText(record.resultMessage, field);
            result = kResultHasMessage;
            break;
        case kFieldResultFlag:
            // On a bad length number is still 0 and that 0 is stored, but the false return makes
            // ParseAnswer drop the whole record. The same holds for the other numeric fields
            // below.
            ok = ReadNumber(field, number);
            record.resultFlag = static_cast<uint8_t>(number);
            result = kResultHasFlag;
            break;
        case kFieldErrorCode:
            ok = ReadNumber(field, number);
            record.errorCode = static_cast<uint8_t>(number);
            result = kResultHasErrorCode;
            break;
        case kFieldCode12:
            ok = ReadNumber(field, number);
            info.code12 = static_cast<uint16_t>(number);
            present = kAddpHasCode12;
            break;
        case kFieldDhcp:
            ok = ReadNumber(field, number);
            info.dhcp = static_cast<uint8_t>(number);
            present = kAddpHasDhcp;
            break;
        case kFieldVersion:
            ok = ReadNumber(field, number);
            // Written only on success, so the version that ParseAnswer put in beforehand survives
            // a bad field.
            if (ok) info.version = static_cast<uint16_t>(number);
            present = kAddpHasVersion;
            break;
        case kFieldVendor:
            ok = field.length == 16;
            if (ok) info.vendor = DecodeGuid(field.value);
            present = kAddpHasVendor;
            break;
        case kFieldInterfaceType:
            ok = field.length >= 1;
            if (ok) info.interfaceType = field.value[0];
            present = kAddpHasInterfaceType;
            break;
        case kFieldChallenge:
            ok = CopyExact(field, kChallengeBytes, info.challenge);
            if (ok) info.challengeLength = kChallengeBytes;
            present = kAddpHasChallenge;
            break;
        case kFieldDeviceText:
            ok = field.length >= 1;
            if (ok) {
                // The text is stored without a terminator, so readers must go by deviceTextLength.
                std::memcpy(info.deviceText, field.value, field.length);
                info.deviceTextLength = field.length;
            }
            present = kAddpHasDeviceText;
            break;
        // An unknown code is neither an error nor marked present, so an answer with fields this
        // code does not know is still accepted.
        default:
            break;
    }
    // The flags are set only after the value was accepted, so a set flag always stands for a
    // stored value.
    if (!ok) return false;
    info.flags |= present;
    record.resultFlags |= result;
    return true;
}

}  // namespace

std::optional<AnswerRecord> ParseAnswer(const uint8_t* data, size_t size, uint32_t magic,
                                        uint16_t expectedType, const MacAddress& target) {
    const std::optional<MessageHeader> header = DecodeHeader(data, size);
    if (!header || header->magic != magic || header->type != expectedType) return std::nullopt;

    AnswerRecord record;
    ADDPDeviceInfo& info = record.info;
    info.size = sizeof(ADDPDeviceInfo);
    // A starting value for answers without a version field. Whether the module sent one shows in
    // kAddpHasVersion, not in the value.
    info.version = kProtocolVersion;
    info.magic = magic;

    bool complete = true;
    bool bad = false;
    // Only the length given in the header is split, so bytes behind the payload are not taken for
    // fields. When a code comes twice, the later field overwrites the earlier one.
    for (const Field& field : SplitFields(data + kHeaderBytes, header->payloadLength, &complete)) {
        if (!StoreField(field, record)) bad = true;
    }
    // One bad or cut field discards the whole answer, not just that field. An answer without a
    // hardware address is dropped too, since nothing would say which module it describes.
    if (bad || !complete || !(info.flags & kAddpHasMac)) return std::nullopt;
    // A broadcast target accepts an answer from any module. Otherwise the answer must carry the
    // address that was asked for, so another module's reply is not mistaken for it.
    if (target != kBroadcastMac && !std::equal(target.begin(), target.end(), info.mac)) return std::nullopt;
    return record;
}

}  // namespace addp
