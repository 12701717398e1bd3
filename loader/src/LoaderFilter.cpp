#include "loader/LoaderFilter.h"

namespace vrnloadr {

namespace {

NtStatus FromUsb(UsbStatus status) {
    switch (status) {
        case UsbStatus::Success:
            return kStatusSuccess;
        case UsbStatus::NoDevice:
            return kStatusNoSuchDevice;
        case UsbStatus::Stall:
            break;
    }
    return kStatusUnsuccessful;
}

}  // namespace

std::optional<UsbDeviceDescriptor> ReadDeviceDescriptor(UsbDevice& device, std::string& error, UsbStatus* status) {
    UsbDeviceDescriptor d{};
    size_t got = 0;
    const UsbStatus s = device.GetDescriptor(kDeviceDescriptorType, 0, 0, d, got);
    if (status) *status = s;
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

std::shared_ptr<BusDevice> OpenBusDevice(UsbBus& bus, uint32_t address) {
    auto usb = bus.Open(address);
    return usb ? std::make_shared<BusDevice>(std::move(usb)) : nullptr;
}

LoaderFilter::LoaderFilter(std::shared_ptr<BusDevice> physical) : physical_(std::move(physical)) {
    lower_ = physical_->Attach();
    usb_ = physical_.get();
}

LoaderFilter::~LoaderFilter() {
    if (!deleted_) physical_->Detach();
}

bool LoaderFilter::TakeReference(IoRequest& request) {
    ++outstanding_;
    if (!removing_) return true;
    DropReference();
    request.Complete(kStatusDeletePending, 0);
    return false;
}

void LoaderFilter::DropReference() {
    if (--outstanding_ == 0) removeEvent_.Set();
}

NtStatus LoaderFilter::Dispatch(IoRequest& request) {
    if (!TakeReference(request)) return kStatusDeletePending;
    NtStatus status;
    if (request.Kind() == RequestKind::Power) {
        // Power requests go down as they came, as the platform requires.
        status = PassDown(request);
    } else {
        switch (request.Minor()) {
            case kPnpStartDevice:
                status = Start(request);
                break;
            case kPnpRemoveDevice:
                return Remove(request);  // drops its own references
            case kPnpQueryCapabilities:
                status = QueryCapabilities(request);
                break;
            default:
                status = PassDown(request);
                break;
        }
    }
    DropReference();
    return status;
}

NtStatus LoaderFilter::PassDown(IoRequest& request) {
    return lower_->Dispatch(request);
}

NtStatus LoaderFilter::ForwardAndWait(IoRequest& request) {
    NotificationEvent done;
    request.SetCompletionRoutine([&done](IoRequest&) {
        done.Set();
        return kStatusMoreProcessingRequired;
    });
    // Pending or not, the routine has run, or runs, once the device below completed the request.
    lower_->Dispatch(request);
    done.Wait();
    return request.Status();
}

NtStatus LoaderFilter::Start(IoRequest& request) {
    lastStart_ = StartResult{};
    NtStatus status = ForwardAndWait(request);
    if (!NtSuccess(status)) {
        lastStart_.error = "the device below did not start: " + StatusText(status);
        request.Complete(status, request.Information());
        return status;
    }
    UsbStatus read = UsbStatus::Success;
    auto descriptor = ReadDeviceDescriptor(*usb_, lastStart_.error, &read);
    if (!descriptor) {
        // A descriptor that came back short fails the start as a refused request does: nothing is sent.
        status = read == UsbStatus::Success ? kStatusUnsuccessful : FromUsb(read);
        request.Complete(status, 0);
        return status;
    }
    descriptor_ = std::make_unique<UsbDeviceDescriptor>(*descriptor);
    lastStart_.started = true;
    lastStart_.descriptor = *descriptor;
    // A failed download leaves the core held in reset; the start itself succeeded.
    lastStart_.download = DownloadFirmware(*usb_, *descriptor);
    request.Complete(kStatusSuccess, 0);
    return kStatusSuccess;
}

NtStatus LoaderFilter::QueryCapabilities(IoRequest& request) {
    DeviceCapabilities* capabilities = request.capabilities;
    if (!capabilities || capabilities->version < 1) return PassDown(request);
    const NtStatus status = ForwardAndWait(request);
    // The loader keeps nothing a sudden unplugging could lose: the system need not warn the user.
    if (NtSuccess(status)) capabilities->surpriseRemovalOK = true;
    request.Complete(status, request.Information());
    return status;
}

NtStatus LoaderFilter::Remove(IoRequest& request) {
    removing_ = true;
    // This request's reference and the filter's own one: the event is set once no other request is inside.
    DropReference();
    DropReference();
    removeEvent_.Wait();
    DeviceObject* lower = lower_;
    const NtStatus status = lower->Dispatch(request);
    physical_->Detach();
    deleted_ = true;
    return status;
}

}  // namespace vrnloadr
