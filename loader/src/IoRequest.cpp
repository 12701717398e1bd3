/*
 * Implements the requests that travel down a device stack, an event to wait on, and the bus device
 * at the bottom that answers them. A sender blocks in WaitCompleted, while a layer above the bus
 * device can set a completion routine that halts the completion, does its own work and then
 * completes the request again. Each request guards its status, information and completed flag with
 * its own mutex. BusDevice forwards USB transfers to the device it owns until that device is gone,
 * and then answers NoDevice itself.
 */
#include "loader/IoRequest.h"

#include <cstdio>

namespace vrnloadr {

std::string StatusText(NtStatus status) {
    switch (status) {
        case kStatusSuccess:
            return "success";
        case kStatusPending:
            return "pending";
        case kStatusUnsuccessful:
            return "unsuccessful";
        case kStatusNoSuchDevice:
            return "no such device";
        case kStatusNoMemory:
            return "no memory";
        case kStatusDeletePending:
            return "delete pending";
        case kStatusNotSupported:
            return "not supported";
        default: {
            char text[16];
            std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
            return text;
        }
    }
}

// A plug and play request begins as not supported, so that this is the outcome if no layer handles
// its minor code.
IoRequest::IoRequest(RequestKind kind, uint8_t minor)
    : kind_(kind), minor_(minor), status_(kind == RequestKind::PlugAndPlay ? kStatusNotSupported : kStatusSuccess) {}

void IoRequest::SetCompletionRoutine(CompletionRoutine routine) {
    std::lock_guard lock(mutex_);
    routine_ = std::move(routine);
}

// Completion can take two rounds. If the routine returns kStatusMoreProcessingRequired, completed_
// stays false and waiters keep waiting; a second call then finds no routine and finishes the
// request.
void IoRequest::Complete(NtStatus status, uintptr_t information) {
    CompletionRoutine routine;
    {
        std::lock_guard lock(mutex_);
        // Once the request is finished, a further call changes nothing, so the first final status
        // stands.
        if (completed_) return;
        status_ = status;
        information_ = information;
        // Taking the routine out under the lock makes it run once only, even if it calls Complete
        // itself.
        routine.swap(routine_);
    }
    // The routine runs without the request's lock: it may complete the request again itself.
    if (routine && routine(*this) == kStatusMoreProcessingRequired) return;
    // Notifying under the lock keeps a waiter from returning, and destroying a request on its
    // stack, while notify_all is still running.
    std::lock_guard lock(mutex_);
    completed_ = true;
    done_.notify_all();
}

NtStatus IoRequest::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

uintptr_t IoRequest::Information() const {
    std::lock_guard lock(mutex_);
    return information_;
}

bool IoRequest::Completed() const {
    std::lock_guard lock(mutex_);
    return completed_;
}

NtStatus IoRequest::WaitCompleted() const {
    std::unique_lock lock(mutex_);
    // The predicate covers a request completed before the wait began as well as spurious wakeups.
    done_.wait(lock, [&] { return completed_; });
    return status_;
}

// The event stays set, so a Wait that comes after Set returns at once. ForwardAndWait in the
// filter needs this, as the device below may complete the request before its Dispatch returns.
void NotificationEvent::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void NotificationEvent::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return set_; });
}

bool NotificationEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

BusDevice::BusDevice(std::unique_ptr<UsbDevice> usb) : usb_(std::move(usb)) {}

NtStatus BusDevice::Dispatch(IoRequest& request) {
    // The incoming status is the answer for minor codes not handled below.
    NtStatus status = request.Status();
    if (request.Kind() == RequestKind::Power) {
        status = kStatusSuccess;
    } else {
        switch (request.Minor()) {
            case kPnpStartDevice:
                status = gone_ ? kStatusNoSuchDevice : kStatusSuccess;
                break;
            case kPnpQueryCapabilities:
                if (gone_) {
                    status = kStatusNoSuchDevice;
                } else {
                    // The structure is optional and is filled in only from version 1 on; the query
                    // succeeds either way.
                    if (request.capabilities && request.capabilities->version >= 1)
                        request.capabilities->removable = true;
                    status = kStatusSuccess;
                }
                break;
            case kPnpSurpriseRemoval:
            case kPnpRemoveDevice:
                gone_ = true;
                status = kStatusSuccess;
                break;
            default:
                break;  // left as it came: what no driver of the stack takes is not supported
        }
    }
    // This may run the filter's completion routine before it returns. The information passes
    // through unchanged.
    request.Complete(status, request.Information());
    return status;
}

UsbStatus BusDevice::GetDescriptor(uint8_t type, uint8_t index, uint16_t language, std::span<uint8_t> out,
                                   size_t& got) {
    // Cleared first, so that a caller sees zero bytes when the device is gone.
    got = 0;
    return gone_ ? UsbStatus::NoDevice : usb_->GetDescriptor(type, index, language, out, got);
}

UsbStatus BusDevice::VendorOut(uint8_t request, uint16_t value, std::span<const uint8_t> data) {
    return gone_ ? UsbStatus::NoDevice : usb_->VendorOut(request, value, data);
}

UsbStatus BusDevice::VendorIn(uint8_t request, uint16_t value, std::span<uint8_t> data, size_t& got) {
    got = 0;
    return gone_ ? UsbStatus::NoDevice : usb_->VendorIn(request, value, data, got);
}

}  // namespace vrnloadr
