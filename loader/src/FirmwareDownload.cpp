/*
 * Brings a device up in two rounds that share DownloadImage: first the loader image goes into the
 * halted core and is set running, then the image chosen for the device follows. The order matters,
 * since external records need the loader program running while internal ones are written with the
 * CPU held. Errors travel up as text, the outer steps putting their context in front.
 */
#include "loader/FirmwareDownload.h"

#include <cstdio>

#include "loader/ImageTable.h"
#include "plat/Clock.h"

namespace vrnloadr {

namespace {

// Text beyond 199 characters is cut. Strings must be passed as char pointers, since the arguments
// go straight to snprintf.
std::string Printf(const char* format, auto... args) {
    char text[200];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

DownloadResult Failed(std::string error) {
    DownloadResult r;
    r.error = std::move(error);
    return r;
}

// One pass over the image: the records on one side of the internal/external boundary.
bool SendRecords(UsbDevice& device, const FirmwareImage& image, bool internal, std::string& error) {
    const uint8_t request = internal ? kRequestInternal : kRequestExternal;
    // The index counts the records of both sides, so the number in an error is the record's place
    // in the whole image.
    for (size_t i = 0; i < image.size(); ++i) {
        const HexRecord& r = image[i];
        if (r.Internal() != internal) continue;
        const UsbStatus s = device.VendorOut(request, r.address, r.Bytes());
        if (s != UsbStatus::Success) {
            error = Printf("record %zu (%u bytes at 0x%04X): request 0x%02X %s", i, r.length, r.address,
                           request, StatusText(s).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

UsbStatus SetCpuReset(UsbDevice& device, bool hold) {
    const uint8_t value = hold ? 1 : 0;
    // This status is dropped, so a refusal here does not keep the second register from being
    // written.
    device.VendorOut(kRequestInternal, kAn21xxCpuCs, {&value, 1});
    return device.VendorOut(kRequestInternal, kFx2CpuCs, {&value, 1});
}

DownloadResult DownloadImage(UsbDevice& device, std::span<const uint8_t> imageBytes) {
    std::string error;
    const auto image = ParseFirmwareImage(imageBytes, error);
    if (!image) return Failed("malformed image: " + error);
    // External records go first because the reset below stops the program that serves them.
    if (!SendRecords(device, *image, false, error)) {
        // The CPU may still be running at this point, so it is halted before returning; the error
        // reported stays that of the failed record. The internal pass needs no such step, as the
        // CPU is already held by then.
        SetCpuReset(device, true);
        return Failed(error);
    }
    if (const UsbStatus s = SetCpuReset(device, true); s != UsbStatus::Success)
        return Failed("holding the CPU in reset: " + StatusText(s));
    if (!SendRecords(device, *image, true, error)) return Failed(error);
    DownloadResult r;
    r.ok = true;
    return r;
}

DownloadResult DownloadFirmware(UsbDevice& device, const UsbDeviceDescriptor& descriptor) {
    if (const UsbStatus s = SetCpuReset(device, true); s != UsbStatus::Success)
        return Failed("holding the CPU in reset: " + StatusText(s));
    plat::Sleep(kStepWaitMs);

    DownloadResult loader = DownloadImage(device, FirmwareImageBytes(kLoaderImage));
    if (!loader.ok) return Failed("loader program: " + loader.error);
    plat::Sleep(kStepWaitMs);

    if (const UsbStatus s = SetCpuReset(device, false); s != UsbStatus::Success)
        return Failed("starting the loader program: " + StatusText(s));
    plat::Sleep(kStepWaitMs);

    // Any failure to answer counts as no answer: some loader programs do not know the question.
    uint8_t answer = 0;
    size_t got = 0;
    const bool answered = device.VendorIn(kRequestAnswer, 0, {&answer, 1}, got) == UsbStatus::Success &&
                          got == 1 && answer == 1;

    const int image = SelectImage(DescriptorVendor(descriptor), DescriptorProduct(descriptor),
                                  DescriptorRelease(descriptor), answered);
    DownloadResult result = DownloadImage(device, FirmwareImageBytes(image));
    // Set after the download, which returns a fresh result, and before the failure check, so a
    // failed download still tells which image was tried.
    result.answered = answered;
    result.image = image;
    if (!result.ok) {
        result.error = Printf("firmware image %d: %s", image, result.error.c_str());
        return result;
    }
    plat::Sleep(kStepWaitMs);

    // DownloadImage left the CPU held; it is held once more, given 100 ms, and then released to
    // run the new firmware.
    UsbStatus s = SetCpuReset(device, true);
    if (s == UsbStatus::Success) {
        plat::Sleep(kStepWaitMs);
        s = SetCpuReset(device, false);
    }
    if (s != UsbStatus::Success) {
        // The download had set ok, so a failed restart has to clear it.
        result.ok = false;
        result.error = "restarting the CPU: " + StatusText(s);
    }
    return result;
}

}  // namespace vrnloadr
