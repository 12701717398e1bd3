/*
 * Packs a unit's identity into a fixed-size block and reads it back. The block holds a
 * little-endian length word, then Key=value lines ended by CRLF and padded with zeros, then a
 * little-endian byte sum at kUnitInfoChecksumOffset. FormatUnitInfoBlock and ParseUnitInfoBlock
 * share the integer and checksum helpers but each spell out the keys, so a change of layout or key
 * has to be made in both.
 */
#include "sim/UnitInfoBlock.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace sim {

namespace {

uint32_t Checksum(const uint8_t* p) {
    uint32_t sum = 0;
    for (size_t i = 0; i < kUnitInfoChecksumOffset; ++i) sum += p[i];
    return sum;
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Matches whole keys at the start of a line: the character after the key must be '=', so a longer
// name that begins with the key is passed over. The first matching line wins, and an empty value
// comes back as an empty string, not as nullopt.
std::optional<std::string> Value(std::string_view text, std::string_view key) {
    size_t at = 0;
    while (at < text.size()) {
        size_t eol = text.find("\r\n", at);
        std::string_view line =
            text.substr(at, eol == std::string_view::npos ? std::string_view::npos : eol - at);
        if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == '=')
            return std::string(line.substr(key.size() + 1));
        if (eol == std::string_view::npos) break;
        at = eol + 2;
    }
    return std::nullopt;
}

}  // namespace

std::array<uint8_t, kUnitInfoBlockBytes> FormatUnitInfoBlock(const UnitInfo& info) {
    std::array<uint8_t, kUnitInfoBlockBytes> block{};
    constexpr size_t kTextRoom = kUnitInfoChecksumOffset - 4;
    // The two texts share what the five number lines leave free.
    std::string numbers = "NewFIFOs=" + std::to_string(info.newFifos) +
                          "\r\nFifoSizeK=" + std::to_string(info.fifoSizeK) +
                          "\r\nDetectorType=" + std::to_string(info.detectorType) +
                          "\r\nNumPix=" + std::to_string(info.numPix) +
                          "\r\nNumInputs=" + std::to_string(info.numInputs) + "\r\n";
    size_t fixed = numbers.size() + std::strlen("SerialNo=\r\nEPLDRev=\r\n");
    size_t room = kTextRoom > fixed ? kTextRoom - fixed : 0;
    // The serial number may take half the room and the revision gets what is left: with 100 bytes,
    // a 10-character serial leaves 90, while an 80-character one is cut to 50.
    std::string serial = info.serialNo.substr(0, room / 2);
    std::string epld = info.epldRev.substr(0, room - serial.size());
    std::string text = "SerialNo=" + serial + "\r\nEPLDRev=" + epld + "\r\n" + numbers;
    text.resize(std::min(text.size(), kTextRoom));
    PutLe32(block.data(), kUnitInfoBlockBytes);
    std::memcpy(block.data() + 4, text.data(), text.size());
    // The sum covers the length word as well as the text, so it goes in last.
    PutLe32(block.data() + kUnitInfoChecksumOffset, Checksum(block.data()));
    return block;
}

std::optional<UnitInfo> ParseUnitInfoBlock(const uint8_t* block, size_t size) {
    if (size < kUnitInfoBlockBytes || GetLe32(block) != kUnitInfoBlockBytes) return std::nullopt;
    if (GetLe32(block + kUnitInfoChecksumOffset) != Checksum(block)) return std::nullopt;
    const char* text = reinterpret_cast<const char*>(block + 4);
    // Text that fills its whole area has no terminating zero, hence the bound.
    std::string_view view(text, strnlen(text, kUnitInfoChecksumOffset - 4));
    UnitInfo info;
    auto serial = Value(view, "SerialNo");
    auto epld = Value(view, "EPLDRev");
    if (!serial || !epld) return std::nullopt;
    info.serialNo = *serial;
    info.epldRev = *epld;
    struct {
        const char* key;
        int* out;
    } numbers[] = {{"NewFIFOs", &info.newFifos},
                   {"FifoSizeK", &info.fifoSizeK},
                   {"DetectorType", &info.detectorType},
                   {"NumPix", &info.numPix},
                   {"NumInputs", &info.numInputs}};
    for (auto& n : numbers) {
        auto v = Value(view, n.key);
        if (!v) return std::nullopt;
        *n.out = std::atoi(v->c_str());
    }
    return info;
}

}  // namespace sim
