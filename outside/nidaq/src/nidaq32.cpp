// The digital-I/O part of the NI-DAQ library over the simulated NI-DAQ devices. A device of type code 256
// carries the board's register bus on its ports 0 (data), 1 (address) and 2 (strobes); the register-level
// cards (type codes 35, 7, 65) are reached through the port bus at their base address instead.
// The units description can make the library absent ([Nidaq] Present=0 fails the load); variants built
// with NIDAQ_OMIT_* lack single functions.
#include <memory>
#include <mutex>

#include "nidaq.h"
#include "plat/DllEntry.h"
#include "sim/Instruments.h"

namespace {

// Bounds the port check of the two configuration calls. WritePort and ReadPort list the ports in
// their own switches, so a further port has to be added in all three places.
constexpr int kPorts = 3;
constexpr uint32_t kLibraryVersion = 0x06900000;
constexpr int16_t kDioTypeCode = 256;

// An unplugged device is not there at all.
std::shared_ptr<sim::Unit> Device(int16_t device) {
    // The shared pointer keeps the unit alive for the length of the call that asked for it. An
    // unplugged unit gives null just as an unknown number does, so callers report
    // kNidaqUnknownDevice for both.
    auto unit = sim::Instruments::Get().NidaqUnit(device);
    return unit && !unit->Unplugged() ? unit : nullptr;
}

NidaqStatus WritePort(sim::Unit& unit, int16_t port, uint8_t value) {
    // Held until return, so the bus access happens entirely under the unit's mutex.
    std::lock_guard lock(unit.Mutex());
    sim::AdapterBus& bus = unit.adapterBus();
    switch (port) {
        case 0:
            bus.WriteData(value);
            break;
        case 1:
            bus.WriteAddress(value);
            break;
        case 2:
            bus.WriteStrobes(value);
            break;
        default:
            return kNidaqBadParameter;
    }
    return kNidaqNoError;
}

// Leaves *value untouched when the port is not 0, 1 or 2.
NidaqStatus ReadPort(sim::Unit& unit, int16_t port, uint8_t* value) {
    std::lock_guard lock(unit.Mutex());
    sim::AdapterBus& bus = unit.adapterBus();
    switch (port) {
        case 0:
            *value = bus.ReadData();
            break;
        case 1:
            *value = bus.Address();
            break;
        case 2:
            *value = bus.Strobes();
            break;
        default:
            return kNidaqBadParameter;
    }
    return kNidaqNoError;
}

}  // namespace

PLAT_EXPORT plat::BOOL DllMain(void*, plat::DWORD reason, void*) {
    // Returning 0 on process attach makes the load fail. The other reasons skip the check and
    // return 1.
    if (reason == plat::DLL_PROCESS_ATTACH && !sim::Instruments::Get().Config().nidaqPresent) return 0;
    return 1;
}

PLAT_EXPORT NidaqStatus Get_NI_DAQ_Version(uint32_t* version) {
    if (version) *version = kLibraryVersion;
    return kNidaqNoError;
}

// Checks its arguments and stores nothing: the mode is ignored, and the direction has no effect on
// later reads and writes.
PLAT_EXPORT NidaqStatus DIG_Prt_Config(int16_t device, int16_t port, int16_t, int16_t direction) {
    if (!Device(device)) return kNidaqUnknownDevice;
    return port >= 0 && port < kPorts && (direction == 0 || direction == 1) ? kNidaqNoError
                                                                            : kNidaqBadParameter;
}

#ifndef NIDAQ_OMIT_DIG_LINE_CONFIG
PLAT_EXPORT NidaqStatus DIG_Line_Config(int16_t device, int16_t port, int16_t line, int16_t direction) {
    if (!Device(device)) return kNidaqUnknownDevice;
    return port >= 0 && port < kPorts && line >= 0 && line < 8 && (direction == 0 || direction == 1)
               ? kNidaqNoError
               : kNidaqBadParameter;
}
#endif

PLAT_EXPORT NidaqStatus DIG_Out_Port(int16_t device, int16_t port, int32_t pattern) {
    auto unit = Device(device);
    if (!unit) return kNidaqUnknownDevice;
    // The cast keeps the low eight bits: a pattern of 0x1A5 writes 0xA5.
    return WritePort(*unit, port, static_cast<uint8_t>(pattern));
}

PLAT_EXPORT NidaqStatus DIG_Out_Line(int16_t device, int16_t port, int16_t line, int16_t state) {
    auto unit = Device(device);
    if (!unit) return kNidaqUnknownDevice;
    if (line < 0 || line > 7) return kNidaqBadParameter;
    uint8_t value = 0;
    if (NidaqStatus st = ReadPort(*unit, port, &value); st != kNidaqNoError) return st;
    uint8_t bit = static_cast<uint8_t>(1u << line);
    return WritePort(*unit, port, state ? (value | bit) : static_cast<uint8_t>(value & ~bit));
}

PLAT_EXPORT NidaqStatus DIG_In_Port(int16_t device, int16_t port, int16_t* pattern) {
    auto unit = Device(device);
    if (!unit) return kNidaqUnknownDevice;
    if (!pattern) return kNidaqBadParameter;
    uint8_t value = 0;
    NidaqStatus st = ReadPort(*unit, port, &value);
    // The unsigned byte widens to 0..255, so 0xFF arrives as 255 and not as -1. On an error the
    // caller's variable keeps its old value.
    if (st == kNidaqNoError) *pattern = value;
    return st;
}

PLAT_EXPORT NidaqStatus Get_DAQ_Device_Info(int16_t device, uint32_t infoType, uint32_t* value) {
    auto unit = Device(device);
    if (!unit) return kNidaqUnknownDevice;
    if (!value) return kNidaqBadParameter;
    const sim::UnitConfig& c = unit->Config();
    if (infoType == ND_DEVICE_TYPE_CODE)
        *value = static_cast<uint32_t>(c.nidaqTypeCode);
    else if (infoType == ND_BASE_ADDRESS)
        *value = c.nidaqTypeCode == kDioTypeCode ? 0 : c.nidaqBase;
    else
        return kNidaqBadParameter;
    return kNidaqNoError;
}

#ifndef NIDAQ_OMIT_INIT_DA_BRDS
PLAT_EXPORT NidaqStatus Init_DA_Brds(int16_t device, int16_t* deviceTypeCode) {
    auto unit = Device(device);
    if (!unit) return kNidaqUnknownDevice;
    // The output is optional here: a null pointer still returns kNidaqNoError for a present
    // device, whereas Get_DAQ_Device_Info refuses one.
    if (deviceTypeCode) *deviceTypeCode = static_cast<int16_t>(unit->Config().nidaqTypeCode);
    return kNidaqNoError;
}
#endif
