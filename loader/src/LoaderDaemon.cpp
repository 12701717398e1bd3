/*
 * Turns arrivals and removals on the USB bus into requests to one LoaderFilter for each bound
 * device. Arrived reads the identity, builds the filter, queries capabilities and starts it, and
 * the start downloads the firmware; the filter then stays in devices_ under its bus address.
 * Removed and Stop send the closing requests and drop the filters. Every request is waited for and
 * devices_ has no lock here, so the calls belong on one thread. StartDevice does a single start
 * without the map or the log.
 */
#include "loader/LoaderDaemon.h"

#include <cstdio>

namespace vrnloadr {

namespace {

// The release is not part of a binding; it matters only later, when the image is chosen.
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

// A request from the manager, waited for until the stack completed it.
NtStatus Send(LoaderFilter& filter, IoRequest& request) {
    filter.Dispatch(request);
    return request.WaitCompleted();
}

}  // namespace

// A unit running its firmware has product 0x1000 plus the image number, such as 0x3A6C/0x1004. It
// is not in the table, so its return to the bus does not start another download.
bool BoundToLoader(uint16_t vendor, uint16_t product) {
    for (const Binding& b : kBindings)
        if (b.vendor == vendor && b.product == product) return true;
    return false;
}

// Opens and starts one device whatever its identity, since the binding table is not consulted. No
// remove request follows; the filter simply ends with the function.
StartResult StartDevice(UsbBus& bus, uint32_t address) {
    auto physical = OpenBusDevice(bus, address);
    if (!physical) {
        StartResult r;
        r.error = "cannot be opened: " + StatusText(UsbStatus::NoDevice);
        return r;
    }
    LoaderFilter filter(physical);
    IoRequest start(RequestKind::PlugAndPlay, kPnpStartDevice);
    Send(filter, start);
    // Returned by value, because the filter that holds the result is destroyed here.
    return filter.LastStart();
}

// The bus is kept by reference and has to outlive the daemon, whose destructor still sends
// requests through it.
LoaderDaemon::LoaderDaemon(UsbBus& bus, Log log) : bus_(bus), log_(std::move(log)) {}

// After an explicit Stop the map is empty and this second call does nothing.
LoaderDaemon::~LoaderDaemon() {
    Stop();
}

void LoaderDaemon::TakePresentDevices() {
    for (uint32_t address : bus_.DevicesAtOpen()) Arrived(address);
}

// Returns false only when the time ran out. An arrival is handled to the end, download included,
// before the next event is taken.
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
    auto physical = OpenBusDevice(bus_, address);
    // The device can leave between the event and this call, so a failed open is logged and is no
    // error.
    if (!physical) {
        log_(name + " left before it could be opened");
        return;
    }
    std::string error;
    const auto descriptor = ReadDeviceDescriptor(*physical, error);
    if (!descriptor) {
        log_(name + ": " + error);
        return;
    }
    if (!BoundToLoader(DescriptorVendor(*descriptor), DescriptorProduct(*descriptor))) {
        log_(name + " " + Identity(*descriptor) + " arrived; it needs no firmware");
        return;
    }
    log_(name + " " + Identity(*descriptor) + " arrived; loading its firmware");
    auto filter = std::make_unique<LoaderFilter>(physical);
    // The manager asks the new stack for its capabilities before it starts the device.
    DeviceCapabilities capabilities;
    IoRequest query(RequestKind::PlugAndPlay, kPnpQueryCapabilities);
    // The request points at a local variable, which is sound only because Send waits for the
    // completion.
    query.capabilities = &capabilities;
    Send(*filter, query);
    IoRequest start(RequestKind::PlugAndPlay, kPnpStartDevice);
    // The start is sent whatever the query returned.
    const NtStatus started = Send(*filter, start);
    const StartResult& r = filter->LastStart();
    // A start can succeed while its download fails, so the two outcomes are reported apart.
    if (!NtSuccess(started)) {
        log_(name + " did not start: " + r.error);
    } else {
        const DownloadResult& d = r.download;
        const std::string answered = d.answered ? "loader answered" : "loader did not answer";
        if (d.ok)
            log_(name + ": " + answered + "; firmware image " + std::to_string(d.image) + " loaded, restarting");
        else
            log_(name + ": firmware download failed: " + d.error);
    }
    // The stack stays until the device leaves the bus, started or not.
    devices_[address] = std::move(filter);
}

// Leaves the map entry to the caller, which lets Stop use it while iterating. The filter refuses
// later requests with kStatusDeletePending.
void LoaderDaemon::Remove(uint32_t address, LoaderFilter& filter) {
    IoRequest remove(RequestKind::PlugAndPlay, kPnpRemoveDevice);
    Send(filter, remove);
    log_(DeviceName(address) + " removed");
}

void LoaderDaemon::Removed(uint32_t address) {
    const auto it = devices_.find(address);
    // Devices that were not bound, or could not be opened or read, never got an entry.
    if (it == devices_.end()) return;
    LoaderFilter& filter = *it->second;
    // Marked before the requests go out, because the hardware has already left the bus.
    filter.Physical().MarkGone();
    IoRequest surprise(RequestKind::PlugAndPlay, kPnpSurpriseRemoval);
    Send(filter, surprise);
    Remove(address, filter);
    devices_.erase(it);
}

void LoaderDaemon::Stop() {
    // These devices are still attached, so each is sent to D3 before its removal instead of
    // getting a surprise removal. The map is cleared only after the loop.
    for (auto& [address, filter] : devices_) {
        IoRequest power(RequestKind::Power, kPowerSetPower);
        power.powerState = kPowerDeviceD3;
        Send(*filter, power);
        Remove(address, *filter);
    }
    devices_.clear();
}

}  // namespace vrnloadr
