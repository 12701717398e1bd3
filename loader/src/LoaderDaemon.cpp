#include "loader/LoaderDaemon.h"

#include <cstdio>

namespace vrnloadr {

namespace {

struct Binding {
    uint16_t vendor;
    uint16_t product;
};
// The instruments' own identities, and the AN21xx and FX2 cores' when their boot flash names nothing.
constexpr Binding kBindings[] = {
    {0x3A6C, 0x0200}, {0x3A6C, 0x0240}, {0x3A6C, 0x0300}, {0x04B4, 0x8613}, {0x0547, 0x2131},
};

std::string Identity(const UsbDeviceDescriptor& d) {
    char text[64];
    std::snprintf(text, sizeof text, "%04X/%04X release %04X", DescriptorVendor(d), DescriptorProduct(d),
                  DescriptorRelease(d));
    return text;
}

std::string DeviceName(uint32_t address) {
    return "device " + std::to_string(address);
}

std::optional<UsbDeviceDescriptor> ReadDescriptor(UsbDevice& device, std::string& error) {
    UsbDeviceDescriptor d{};
    size_t got = 0;
    const UsbStatus s = device.GetDescriptor(kDeviceDescriptorType, 0, 0, d, got);
    if (s != UsbStatus::Success) {
        error = "reading the device descriptor: " + StatusText(s);
        return std::nullopt;
    }
    if (got != d.size() || d[0] != kDeviceDescriptorBytes || d[1] != kDeviceDescriptorType) {
        error = "reading the device descriptor: " + std::to_string(got) + " bytes, not a device descriptor";
        return std::nullopt;
    }
    return d;
}

}  // namespace

bool BoundToLoader(uint16_t vendor, uint16_t product) {
    for (const Binding& b : kBindings)
        if (b.vendor == vendor && b.product == product) return true;
    return false;
}

StartResult StartDevice(UsbBus& bus, uint32_t address) {
    StartResult r;
    auto device = bus.Open(address);
    if (!device) {
        r.error = "cannot be opened: " + StatusText(UsbStatus::NoDevice);
        return r;
    }
    r.descriptor = ReadDescriptor(*device, r.error);
    if (!r.descriptor) return r;
    r.started = true;
    r.download = DownloadFirmware(*device, *r.descriptor);
    return r;
}

LoaderDaemon::LoaderDaemon(UsbBus& bus, Log log) : bus_(bus), log_(std::move(log)) {}

void LoaderDaemon::TakePresentDevices() {
    for (uint32_t address : bus_.DevicesAtOpen()) Arrived(address);
}

bool LoaderDaemon::HandleNextEvent(uint32_t timeoutMs) {
    const auto event = bus_.WaitEvent(timeoutMs);
    if (!event) return false;
    if (event->kind == UsbEvent::Kind::Arrival)
        Arrived(event->address);
    else
        Removed(event->address);
    return true;
}

void LoaderDaemon::Arrived(uint32_t address) {
    const std::string name = DeviceName(address);
    // The identity decides whether the loader is bound to the device at all.
    auto device = bus_.Open(address);
    if (!device) {
        log_(name + " left before it could be opened");
        return;
    }
    std::string error;
    const auto descriptor = ReadDescriptor(*device, error);
    device.reset();
    if (!descriptor) {
        log_(name + ": " + error);
        return;
    }
    if (!BoundToLoader(DescriptorVendor(*descriptor), DescriptorProduct(*descriptor))) {
        log_(name + " " + Identity(*descriptor) + " arrived; it needs no firmware");
        return;
    }
    log_(name + " " + Identity(*descriptor) + " arrived; loading its firmware");
    StartResult r = StartDevice(bus_, address);
    if (!r.started) {
        log_(name + " did not start: " + r.error);
        return;
    }
    const DownloadResult& d = r.download;
    const std::string answered = d.answered ? "loader answered" : "loader did not answer";
    if (d.ok)
        log_(name + ": " + answered + "; firmware image " + std::to_string(d.image) + " loaded, restarting");
    else
        log_(name + ": firmware download failed: " + d.error);
    devices_[address] = std::move(r);
}

void LoaderDaemon::Removed(uint32_t address) {
    if (devices_.erase(address)) log_(DeviceName(address) + " removed");
}

}  // namespace vrnloadr
