#include "UsbIdentity.h"

#include "plat/NumberText.h"

namespace calibration {

namespace {

struct BoardModel {
    uint16_t product, device;
    const char* text;
};

// The maker's board models by their code pair. The product data names no models for this build, so only the
// blank board is known; rows are added here as models are released.
constexpr BoardModel kBoardModels[] = {
    {0xFFFF, 0xFFFF, "Blank Board USB ID bits"},
};

uint16_t Word(const IdentityRecord& r, int at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

}  // namespace

IdentityRecord BuildIdentityRecord(const std::string& partNumber, uint16_t product, uint16_t device) {
    IdentityRecord r;
    if (partNumber.find("QZ000000") != std::string::npos) {
        r.fill(0xFF);
        return r;
    }
    r = {kBootMarker,
         static_cast<uint8_t>(kVendorCode & 0xFF),
         static_cast<uint8_t>(kVendorCode >> 8),
         static_cast<uint8_t>(product & 0xFF),
         static_cast<uint8_t>(product >> 8),
         static_cast<uint8_t>(device & 0xFF),
         static_cast<uint8_t>(device >> 8),
         0};
    return r;
}

std::string IdentityDescription(uint16_t product, uint16_t device) {
    for (const BoardModel& m : kBoardModels)
        if (m.product == product && m.device == device) return m.text;
    return "Unrecognized USB ID bits";
}

std::string DecodeIdentityRecord(const IdentityRecord& r) {
    const uint16_t product = Word(r, 3), device = Word(r, 5);
    return plat::CrtFormat("Boot: 0x%02X\nVendor: 0x%04X\nProduct: 0x%04X\nDevice: 0x%04X\nReserved: 0x%02X\n"
                           "Description: %s",
                           r[0], Word(r, 1), product, device, r[7], IdentityDescription(product, device).c_str());
}

}  // namespace calibration
