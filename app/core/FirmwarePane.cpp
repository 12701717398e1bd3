/*
 * Maps an interface type to its status-bar text; the speed flag counts only for USB, and an
 * unlisted type yields the label with nothing after it.
 */
#include "FirmwarePane.h"

#include "DeviceRegistry.h"

std::string FirmwareText(plat::DWORD interfaceType, bool hiSpeed) {
    switch (interfaceType) {
        case kInterfaceDio24:
            return "Firmware: DIO-24";
        case kInterfacePci6503:
            return "Firmware: PCI-6503";
        case kInterfacePcmcia:
            return "Firmware: PCMCIA";
        case kInterfaceUsb:
            return hiSpeed ? "Firmware: USB 2.0 HiSpeed" : "Firmware: USB 1.0/1.1";
        default:
            return "Firmware: ";
    }
}
