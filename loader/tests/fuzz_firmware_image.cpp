// Fuzz target of the firmware-image reader: the input is checked as an image and, when accepted, downloaded to
// a device that records every write; a download must only write what the image holds, inside the address
// space. The last input byte is the device's answer to the loader program's question.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "loader/FirmwareDownload.h"
#include "loader/FirmwareImage.h"
#include "plat/Clock.h"

namespace {

class RecordingDevice : public vrnloadr::UsbDevice {
  public:
    uint8_t answer = 1;
    size_t written = 0;
    vrnloadr::UsbStatus GetDescriptor(uint8_t, uint8_t, uint16_t, std::span<uint8_t> out, size_t& got) override {
        got = 0;
        (void)out;
        return vrnloadr::UsbStatus::Stall;
    }
    vrnloadr::UsbStatus VendorOut(uint8_t, uint16_t value, std::span<const uint8_t> data) override {
        if (size_t(value) + data.size() > 0x10000) std::abort();
        written += data.size();
        return vrnloadr::UsbStatus::Success;
    }
    vrnloadr::UsbStatus VendorIn(uint8_t, uint16_t, std::span<uint8_t> data, size_t& got) override {
        got = data.empty() ? 0 : 1;
        if (got) data[0] = answer;
        return vrnloadr::UsbStatus::Success;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plat::ManualClock clock;
    static plat::ScopedClock useIt(clock);
    const std::span<const uint8_t> bytes(data, size);
    std::string error;
    const auto image = vrnloadr::ParseFirmwareImage(bytes, error);
    if (!image) {
        if (error.empty()) std::abort();
        return 0;
    }
    size_t held = 0;
    for (const vrnloadr::HexRecord& r : *image) {
        if (r.length > vrnloadr::kHexRecordData || size_t(r.address) + r.length > 0x10000) std::abort();
        held += r.length;
    }
    RecordingDevice device;
    device.answer = size ? data[size - 1] : 1;
    if (vrnloadr::DownloadImage(device, bytes).ok && device.written < held) std::abort();
    return 0;
}

#ifndef LUMO_LIBFUZZER
#include <vector>

#include "FuzzDriver.h"
#include "FuzzMutator.h"
#include "loader/ImageTable.h"

int main(int argc, char** argv) {
    // The images the loader carries, and a small one made by the record encoder.
    std::vector<plat::testing::FuzzInput> seeds;
    for (int i = 0; i < vrnloadr::kImageCount; ++i) {
        const std::span<const uint8_t> image = vrnloadr::FirmwareImageBytes(i);
        seeds.emplace_back(image.begin(), image.end());
    }
    vrnloadr::HexRecord internal{4, 0x0100, vrnloadr::kRecordData, {1, 2, 3, 4}};
    vrnloadr::HexRecord external{16, 0x1B40, vrnloadr::kRecordData, {9}};
    vrnloadr::HexRecord end{0, 0, vrnloadr::kRecordEnd, {}};
    plat::testing::FuzzInput small;
    for (const auto& r : {internal, external, end}) {
        const auto encoded = vrnloadr::EncodeRecord(r);
        small.insert(small.end(), encoded.begin(), encoded.end());
    }
    seeds.push_back(small);
    return plat::testing::RunFuzzDriver(argc, argv, seeds, plat::testing::MakeMutator(), 3000, 20261212);
}
#endif
