/*
 * Gives the words that error texts use for a USB transfer status, with "failed" for a value
 * outside the enumeration.
 */
#include "loader/UsbDevice.h"

namespace vrnloadr {

std::string StatusText(UsbStatus status) {
    switch (status) {
        case UsbStatus::Success:
            return "done";
        case UsbStatus::Stall:
            return "stalled";
        case UsbStatus::NoDevice:
            return "device removed";
    }
    return "failed";
}

}  // namespace vrnloadr
