// Exports that the board has no hardware for: they exist so that a caller binding the common set finds every
// name, and they do nothing, answer 0 and write nothing.
#include <cstdint>

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

// Probe, reference and external-source switches belong to the USB units.
BOARD_EXPORT int VRN_ProbeReference(int) { return 0; }
BOARD_EXPORT int VRN_ProbeLamp1(int) { return 0; }
BOARD_EXPORT int VRN_ProbeLamp2(int) { return 0; }
BOARD_EXPORT int VRN_ProbeCalsource(int) { return 0; }
BOARD_EXPORT void VRN_ChangeProbeMode(int) {}
BOARD_EXPORT int VRN_EnableProbeRef(int) { return 0; }
BOARD_EXPORT void VRN_ProbeExtSource(int) {}
BOARD_EXPORT void VRN_ProbeExtSource_ON() {}
BOARD_EXPORT void VRN_ProbeExtSource_OFF() {}
BOARD_EXPORT int VRN_Ref_ON() { return 0; }
BOARD_EXPORT int VRN_Ref_OFF() { return 0; }
BOARD_EXPORT void VRN_VRefEnable(int) {}
BOARD_EXPORT int VRN_GetVRefEn() { return 0; }

// The fan controller sits on the USB units' housekeeping board.
BOARD_EXPORT int VRN_Set_FanCtl_Toti(float) { return 0; }
BOARD_EXPORT int VRN_Set_FanCtl_Thyst(float) { return 0; }
BOARD_EXPORT int VRN_Set_FanCtl_Config(int) { return 0; }
BOARD_EXPORT int VRN_Set_FanSwitch_OFF() { return 0; }
BOARD_EXPORT int VRN_Set_FanSwitch_ON() { return 0; }

// The high-speed USB reader and the network link.
BOARD_EXPORT int VRN_USB2_SkipPacket() { return 0; }
BOARD_EXPORT int VRN_USB2_GetCounters(int*) { return 0; }
BOARD_EXPORT int VRN_USB2_EndThread() { return 0; }
BOARD_EXPORT int VRN_SetBufferSize(int) { return 0; }
BOARD_EXPORT int VRN_USB2_ModeCtl(int16_t) { return 0; }
BOARD_EXPORT int VRN_USB2_IsHiSpeed() { return 0; }
BOARD_EXPORT int VRN_USB2_WriteBootFlash(void*) { return 0; }
BOARD_EXPORT int VRN_USB2_ReadBootFlash(void*) { return 0; }
BOARD_EXPORT int VRN_EthernetBenchmark(int16_t) { return 0; }

// Port-addressed board, burst reader and the NI-DAQ device: the board service runs the card instead.
BOARD_EXPORT int16_t VRN_TriggerBurst(void*, int, int16_t, int*, int*) { return 0; }
BOARD_EXPORT int VRN_ReadUnitSerNo(char*, char*, int*, int*) { return 0; }
BOARD_EXPORT void VRN_ChangeBoardAddr(int16_t*, float*) {}
BOARD_EXPORT int VRN_SetNidaqDeviceNumber(int) { return 0; }

// The board service owns the control registers; they cannot be read back here.
BOARD_EXPORT int VRN_GetControlRegs(int) { return 0; }

// Area-detector binning and clamping are set through the control bytes (VRN_AreaBinAllRows) only.
BOARD_EXPORT void VRN_AreaBinning(int) {}
BOARD_EXPORT int VRN_GetAreaBinning() { return 0; }
BOARD_EXPORT int VRN_GetAreaBinAllRows() { return 0; }
BOARD_EXPORT void VRN_AreaClamp(int) {}
BOARD_EXPORT int VRN_GetAreaClamp() { return 0; }
