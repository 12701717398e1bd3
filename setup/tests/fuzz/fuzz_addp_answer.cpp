// Fuzz target of the ADDP answer parser and of the device record as the installer reads it: the input is a
// datagram parsed as each answer type, broadcast and targeted; the records it yields, and the input itself
// when it is a whole record, have their device text read as the USB-over-Ethernet dialog reads it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KeyValueText.h"
#include "addp/AddpWire.h"

namespace {

// The results of the lookups are dropped: the run only has to get through them without a fault,
// whatever bytes the text holds.
void ReadRecord(const ADDPDeviceInfo& record) {
    // The length is clamped to the array because a record copied straight from the input can claim
    // any length. The string is built from pointer and count, so the text needs no terminator and
    // may contain zero bytes.
    const std::string text(record.deviceText, std::min<size_t>(record.deviceTextLength, sizeof record.deviceText));
    FindLineValue(text, "SerialNo", true);
    for (int i = 0; i < 3; ++i) FindLineValue(text, "Port" + std::to_string(i), false);
}

}  // namespace

// Each input takes up to three independent routes: as a datagram through ParseAnswer, as a bare
// field list through SplitFields, and as a raw record. An input refused by one route still goes on
// to the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr addp::MacAddress kTarget = {0x00, 0x40, 0x9D, 0x12, 0x34, 0x56};
    // An answer's type is its request's type plus one. The casts undo the promotion to int, since
    // a braced list in a range-for needs elements of one single type.
    for (uint16_t type : {addp::kDiscoveryAnswer, uint16_t(addp::kNetworkRequest + 1),
                          uint16_t(addp::kRebootRequest + 1), uint16_t(addp::kDhcpRequest + 1)}) {
        for (const addp::MacAddress& target : {addp::kBroadcastMac, kTarget}) {
            const auto answer = addp::ParseAnswer(data, size, addp::kMagicDvkt, type, target);
            if (!answer) continue;
            const ADDPDeviceInfo& info = answer->info;
            // These are the promises callers rely on: the size is filled in, the strings end in a
            // zero at index 255, and the challenge length fits its array. A broken one would not
            // crash by itself, so abort turns it into a failure the fuzzer reports.
            if (info.size != sizeof(ADDPDeviceInfo) || info.networkName[255] || info.hardwareName[255] ||
                answer->resultMessage[255] || info.challengeLength > sizeof info.challenge)
                std::abort();
            ReadRecord(info);
        }
    }
    bool complete = false;
    // The field splitter is also run without ParseAnswer in front of it, so header contents don't
    // matter here. The size check keeps the subtraction from wrapping; an input of exactly
    // kHeaderBytes gives an empty list.
    if (size >= addp::kHeaderBytes) addp::SplitFields(data + addp::kHeaderBytes, size - addp::kHeaderBytes, &complete);
    if (size >= sizeof(ADDPDeviceInfo)) {
        ADDPDeviceInfo record;
        // Copied rather than cast, because the input has no guaranteed alignment for the struct.
        // Bytes past the record are ignored.
        std::memcpy(&record, data, sizeof record);
        ReadRecord(record);
    }
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzDriver.h"
#include "FuzzMutator.h"

namespace {

// Answers as the modules send them, made with the library's own message and field encoders: a discovery
// answer with every field, one asking for a digest, request answers, and a device record.
std::vector<plat::testing::FuzzInput> Seeds() {
    // The same address as kTarget in the fuzz target, so the seeds fit the targeted parse as well
    // as the broadcast one.
    const uint8_t mac[6] = {0x00, 0x40, 0x9D, 0x12, 0x34, 0x56};
    const uint8_t ip[4] = {192, 168, 1, 20}, mask[4] = {255, 255, 255, 0}, gateway[4] = {192, 168, 1, 1};
    const uint8_t version[2] = {0x02, 0x00}, one[1] = {1}, code12[2] = {0x12, 0x34};
    const uint8_t challenge[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    const ADDPGUID vendor = {0xBF6DB409, 0xC83D, 0x44A3, {0xA3, 0x6D, 0x21, 0x79, 0x7D, 0x2F, 0x73, 0xF9}};
    const auto guid = addp::EncodeGuid(vendor);
    // The device text uses keys ReadRecord looks up: SerialNo and Port0 are present, while Port1
    // and Port2 are absent, so both outcomes are covered.
    const std::string name = "Lab network", hardware = "NetModule", text = "SerialNo=SNKT8000\r\nPort0=5000\r\n";
    std::vector<uint8_t> all;
    addp::AppendField(all, addp::kFieldMac, mac, 6);
    addp::AppendField(all, addp::kFieldIp, ip, 4);
    addp::AppendField(all, addp::kFieldSubnetMask, mask, 4);
    addp::AppendField(all, addp::kFieldNetworkName, name.data(), name.size());
    addp::AppendField(all, addp::kFieldGateway, gateway, 4);
    addp::AppendField(all, addp::kFieldCode12, code12, 2);
    addp::AppendField(all, addp::kFieldHardwareName, hardware.data(), hardware.size());
    addp::AppendField(all, addp::kFieldDns, gateway, 4);
    addp::AppendField(all, addp::kFieldDhcp, one, 1);
    addp::AppendField(all, addp::kFieldVersion, version, 2);
    addp::AppendField(all, addp::kFieldVendor, guid.data(), guid.size());
    addp::AppendField(all, addp::kFieldInterfaceType, one, 1);
    addp::AppendField(all, addp::kFieldDeviceText, text.data(), text.size());
    std::vector<uint8_t> digest;
    addp::AppendField(digest, addp::kFieldMac, mac, 6);
    addp::AppendField(digest, addp::kFieldChallenge, challenge, 14);
    std::vector<uint8_t> result;
    const std::string message = "Operation Successful";
    addp::AppendField(result, addp::kFieldMac, mac, 6);
    addp::AppendField(result, addp::kFieldResultFlag, one, 1);
    addp::AppendField(result, addp::kFieldErrorCode, one, 1);
    addp::AppendField(result, addp::kFieldResultMessage, message.data(), message.size());
    // The full discovery answer must stay first, as seeds[0] is parsed below to make the record
    // seed.
    std::vector<plat::testing::FuzzInput> seeds = {
        addp::EncodeMessage(addp::kMagicDvkt, addp::kDiscoveryAnswer, all),
        addp::EncodeMessage(addp::kMagicDvkt, addp::kDiscoveryAnswer, digest),
        addp::EncodeMessage(addp::kMagicDvkt, addp::kRebootRequest + 1, result),
        addp::EncodeMessage(addp::kMagicDvkt, addp::kNetworkRequest + 1, result)};
    const auto parsed = addp::ParseAnswer(seeds[0].data(), seeds[0].size(), addp::kMagicDvkt,
                                          addp::kDiscoveryAnswer, addp::kBroadcastMac);
    // Stops at once if the encoders and the parser disagree on a well-formed answer.
    if (!parsed) std::abort();
    const auto* record = reinterpret_cast<const uint8_t*>(&parsed->info);
    // The record's raw bytes are exactly sizeof(ADDPDeviceInfo) long, just enough to reach the
    // memcpy route.
    seeds.emplace_back(record, record + sizeof parsed->info);
    return seeds;
}

}  // namespace

// Built only without LUMO_LIBFUZZER, since libFuzzer brings its own main.
int main(int argc, char** argv) {
    return plat::testing::RunFuzzDriver(argc, argv, Seeds(), plat::testing::MakeMutator(), 20000, 20261212);
}
#endif
