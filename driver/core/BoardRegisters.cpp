/*
 * Carries one-byte register reads and writes to the board over four routes: command packets for
 * USB units, the digital ports of the NI-DAQ library, an 8255 chip on an adapter, or plain port
 * I/O. UnitState picks the route through IsUsbUnit, IsAdapterUnit and AdapterTypeCode. On both
 * adapter routes the address goes out on the second port, data passes through the first, and
 * strobe lines on the third time the transfer. LoadNidaq must run before the library route is
 * used, as it binds the functions and fills in the device and its type.
 */
#include "vrn32/BoardRegisters.h"

#include "portbus.h"
#include "vrn32/CommandPacket.h"

namespace vrn32 {

namespace {

// 8255 control words.
constexpr uint8_t k8255WriteMode = 0x81;  // A and B out, C upper out, C lower in
// Differs from the write mode in bit 4 alone, which turns port A into an input.
constexpr uint8_t k8255ReadMode = 0x91;   // A in, B out, C upper out, C lower in
constexpr uint8_t k8255AllInput = 0x9B;
// Single-pin commands for port C: bits 1 to 3 name the pin and bit 0 its level, so 0x0D, binary
// 1101, sets pin 6. The other pins keep their state.
constexpr uint8_t kSetPC6 = 0x0D, kResetPC6 = 0x0C, kSetPC7 = 0x0F, kResetPC7 = 0x0E;
constexpr uint8_t kSetPC5 = 0x0B, kResetPC5 = 0x0A, kSetPC4 = 0x09;
constexpr int16_t kDataPort = 0, kAddressPort = 1, kStrobePort = 2;

bool NidaqPorts(const UnitState& unit) { return unit.AdapterTypeCode == kNidaqTypeLibraryPorts; }

// The port functions of a library that loaded completely.
bool NidaqBound() {
    const NidaqLink& link = Nidaq();
    return link.DIG_Prt_Config && link.DIG_Out_Port && link.DIG_In_Port;
}

// The strobe lines share one port, so the stored byte is written whole. Callers change one bit in
// AdapterStrobes first and leave the others as they stand.
void WriteStrobes(UnitState& unit) {
    unit.NidaqStatus = Nidaq().DIG_Out_Port(unit.AdapterDevice, kStrobePort, unit.AdapterStrobes);
}

bool Supported(uint32_t type) {
    return type == kNidaqTypeDio24 || type == kNidaqTypePci6503 || type == kNidaqTypeDaqCard ||
           type == kNidaqTypeLibraryPorts;
}

// Type code of device n; when supported, initialises it and takes its base address (when non-zero).
bool TakeDevice(UnitState& unit, int16_t n) {
    NidaqLink& link = Nidaq();
    uint32_t type = 0;
    unit.NidaqStatus = link.Get_DAQ_Device_Info(n, ND_DEVICE_TYPE_CODE, &type);
    // An unsupported type leaves the unit unchanged apart from NidaqStatus, so a search can go on
    // to the next device.
    if (!Supported(type)) return false;
    unit.NidaqStatus = link.Init_DA_Brds(n, &unit.AdapterTypeCode);
    uint32_t base = 0;
    unit.NidaqStatus = link.Get_DAQ_Device_Info(n, ND_BASE_ADDRESS, &base);
    if (base != 0) unit.AdapterBase = static_cast<uint16_t>(base);
    unit.AdapterDevice = n;
    return true;
}

}  // namespace

// Returns the byte written on the port and adapter routes, 0 when the library functions are not
// bound, and the packet call's own result for USB units. On the adapter routes address and data
// are set up before the write strobe is pulsed, because the board takes them on that pulse.
int WriteBoardRegister(UnitState& unit, uint16_t port, uint8_t value) {
    if (unit.IsUsbUnit) return WriteRegisterCommand(unit, port, value);
    if (unit.IsAdapterUnit && NidaqPorts(unit)) {
        if (!NidaqBound()) return 0;
        NidaqLink& link = Nidaq();
        unit.NidaqStatus = link.DIG_Prt_Config(unit.AdapterDevice, kDataPort, 0, 1);
        unit.NidaqStatus = link.DIG_Out_Port(unit.AdapterDevice, kAddressPort, port);
        unit.NidaqStatus = link.DIG_Out_Port(unit.AdapterDevice, kDataPort, value);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes | kStrobeWrite);
        WriteStrobes(unit);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes & ~kStrobeWrite);
        WriteStrobes(unit);
        return value;
    }
    if (unit.IsAdapterUnit) {
        const uint16_t base = unit.AdapterBase;
        PortOut8(static_cast<uint16_t>(base + 3), k8255WriteMode);
        // Port B is 8 bits wide, so just the low byte of the address goes out: 0x312 is sent as
        // 0x12.
        PortOut8(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(port));
        PortOut8(base, value);
        PortOut8(static_cast<uint16_t>(base + 3), kSetPC6);
        PortOut8(static_cast<uint16_t>(base + 3), kResetPC6);
        return value;
    }
    PortOut8(port, value);
    return value;
}

// A failed read comes back as 0, which looks the same as a register holding 0. Use
// TryReadBoardRegister where the difference matters.
uint16_t ReadBoardRegister(UnitState& unit, uint16_t port) {
    return TryReadBoardRegister(unit, port).value_or(0);
}

// An empty result can come from the packet route alone; the library route leaves its error code in
// NidaqStatus. On the adapter routes the data port is turned to input before the read strobe
// rises, so that adapter and board do not drive the same lines, and the byte is taken while the
// strobe is high.
std::optional<uint16_t> TryReadBoardRegister(UnitState& unit, uint16_t port) {
    if (unit.IsUsbUnit) return TryReadRegisterCommand(unit, port);
    if (unit.IsAdapterUnit && NidaqPorts(unit)) {
        if (!NidaqBound()) return 0;
        NidaqLink& link = Nidaq();
        unit.NidaqStatus = link.DIG_Prt_Config(unit.AdapterDevice, kDataPort, 0, 0);
        unit.NidaqStatus = link.DIG_Out_Port(unit.AdapterDevice, kAddressPort, port);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes | kStrobeRead);
        WriteStrobes(unit);
        int16_t pattern = 0;
        unit.NidaqStatus = link.DIG_In_Port(unit.AdapterDevice, kDataPort, &pattern);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes & ~kStrobeRead);
        WriteStrobes(unit);
        // The data port is 8 bits wide: no sign extension.
        return static_cast<uint16_t>(pattern & 0xFF);
    }
    if (unit.IsAdapterUnit) {
        const uint16_t base = unit.AdapterBase;
        PortOut8(static_cast<uint16_t>(base + 3), k8255ReadMode);
        PortOut8(static_cast<uint16_t>(base + 1), static_cast<uint8_t>(port));
        PortOut8(static_cast<uint16_t>(base + 3), kSetPC7);
        const uint8_t value = PortIn8(base);
        PortOut8(static_cast<uint16_t>(base + 3), kResetPC7);
        return value;
    }
    return PortIn8(port);
}

// Loads the library just to see whether it is there and gives the reference back at once; the
// shared link is not touched.
bool NidaqLibraryPresent() {
    plat::HMODULE module = plat::LoadLibrary(kNidaqLibrary);
    if (!module) return false;
    plat::FreeLibrary(module);
    return true;
}

// Returns the device number on success, -3 when the library does not load, -1 when a needed port
// or device function is missing, -2 when Init_DA_Brds is missing, and -4 when the adapter type is
// not supported. The pointer checks must stay ahead of TakeDevice, which calls through the link
// without testing it.
int LoadNidaq(UnitState& unit, int device, const char* library) {
    NidaqLink& link = Nidaq();
    // Stays loaded for the life of the copy; each configuration adds a reference.
    plat::HMODULE module = plat::LoadLibrary(library);
    if (!module) return -3;
    link.Module = module;
    link.Get_NI_DAQ_Version = plat::GetProc<GetNiDaqVersionFn>(module, "Get_NI_DAQ_Version");
    // The version function is optional: a library without it is still accepted.
    if (link.Get_NI_DAQ_Version) {
        uint32_t version = 0;
        unit.NidaqStatus = link.Get_NI_DAQ_Version(&version);
    }
    link.DIG_Prt_Config = plat::GetProc<DigPrtConfigFn>(module, "DIG_Prt_Config");
    link.DIG_Line_Config = plat::GetProc<DigLineConfigFn>(module, "DIG_Line_Config");
    link.DIG_Out_Port = plat::GetProc<DigOutPortFn>(module, "DIG_Out_Port");
    link.DIG_Out_Line = plat::GetProc<DigOutLineFn>(module, "DIG_Out_Line");
    link.DIG_In_Port = plat::GetProc<DigInPortFn>(module, "DIG_In_Port");
    link.Get_DAQ_Device_Info = plat::GetProc<GetDaqDeviceInfoFn>(module, "Get_DAQ_Device_Info");
    if (!link.DIG_Prt_Config || !link.DIG_Line_Config || !link.DIG_Out_Port || !link.DIG_Out_Line ||
        !link.DIG_In_Port || !link.Get_DAQ_Device_Info) {
        return -1;
    }
    link.Init_DA_Brds = plat::GetProc<InitDaBrdsFn>(module, "Init_DA_Brds");
    if (!link.Init_DA_Brds) return -2;

    // Device 0 asks for a search through numbers 1 to 16 that stops at the first supported one;
    // another number is tried alone.
    if (device == 0) {
        for (int16_t n = 1; n <= 16; ++n) {
            if (TakeDevice(unit, n)) break;
        }
    } else {
        TakeDevice(unit, static_cast<int16_t>(device));
    }

    const int16_t type = unit.AdapterTypeCode;
    if (type == kNidaqTypeDio24 || type == kNidaqTypePci6503 || type == kNidaqTypeDaqCard) {
        const uint16_t base = unit.AdapterBase;
        const uint16_t control = static_cast<uint16_t>(base + 3);
        PortOut8(control, k8255AllInput);
        PortOut8(static_cast<uint16_t>(base + 20), 0);
        PortOut8(static_cast<uint16_t>(base + 21), 0);
        PortOut8(control, k8255ReadMode);
        PortOut8(static_cast<uint16_t>(base + 1), 0);
        // Pins 6 and 7, the write and read strobes, go low first. Then pin 5 is pulsed and pin 4
        // is left high.
        for (uint8_t step : {kResetPC6, kResetPC7, kSetPC5, kResetPC5, kSetPC4}) PortOut8(control, step);
        return unit.AdapterDevice;
    }
    if (type == kNidaqTypeLibraryPorts) {
        const int16_t d = unit.AdapterDevice;
        for (int16_t port : {kDataPort, kAddressPort, kStrobePort}) {
            unit.NidaqStatus = link.DIG_Prt_Config(d, port, 0, 0);
        }
        // The data port stays an input until a write turns it round, while address and strobes are
        // outputs from here on.
        unit.NidaqStatus = link.DIG_Prt_Config(d, kDataPort, 0, 0);
        unit.NidaqStatus = link.DIG_Prt_Config(d, kAddressPort, 0, 1);
        unit.NidaqStatus = link.DIG_Prt_Config(d, kStrobePort, 0, 1);
        unit.NidaqStatus = link.DIG_Out_Port(d, kAddressPort, 0);
        // Both transfer strobes go low before the reset pulse, and enable is raised last and left
        // on. Each change gets its own write, so the edges reach the board in this order.
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes & ~kStrobeWrite);
        WriteStrobes(unit);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes & ~kStrobeRead);
        WriteStrobes(unit);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes | kStrobeReset);
        WriteStrobes(unit);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes & ~kStrobeReset);
        WriteStrobes(unit);
        unit.AdapterStrobes = static_cast<uint8_t>(unit.AdapterStrobes | kStrobeEnable);
        WriteStrobes(unit);
        return unit.AdapterDevice;
    }
    return -4;
}

}  // namespace vrn32
