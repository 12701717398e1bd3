/*
 * Declares each NI-DAQ function twice: as a pointer type for callers that look the export up by
 * name, and as a C-linkage prototype. A name lookup carries no type information, so both
 * signatures must change together.
 */
#pragma once
// The digital-I/O functions of the NI-DAQ library ("NIDAQ32.DLL", loaded by name). Status results are
// 16-bit; 0 = no error.
#include <cstdint>

using NidaqStatus = int16_t;
using GetNiDaqVersionFn = NidaqStatus (*)(uint32_t* version);
using DigPrtConfigFn = NidaqStatus (*)(int16_t device, int16_t port, int16_t mode, int16_t direction);
using DigLineConfigFn = NidaqStatus (*)(int16_t device, int16_t port, int16_t line, int16_t direction);
using DigOutPortFn = NidaqStatus (*)(int16_t device, int16_t port, int32_t pattern);
using DigOutLineFn = NidaqStatus (*)(int16_t device, int16_t port, int16_t line, int16_t state);
using DigInPortFn = NidaqStatus (*)(int16_t device, int16_t port, int16_t* pattern);
using GetDaqDeviceInfoFn = NidaqStatus (*)(int16_t device, uint32_t infoType, uint32_t* value);
using InitDaBrdsFn = NidaqStatus (*)(int16_t device, int16_t* deviceTypeCode);

// Selectors for the infoType argument of Get_DAQ_Device_Info; another value gets
// kNidaqBadParameter.
constexpr uint32_t ND_DEVICE_TYPE_CODE = 15300;
constexpr uint32_t ND_BASE_ADDRESS = 12100;

// The exports themselves (C linkage, looked up by name).
extern "C" {
NidaqStatus Get_NI_DAQ_Version(uint32_t* version);
NidaqStatus DIG_Prt_Config(int16_t device, int16_t port, int16_t mode, int16_t direction);
NidaqStatus DIG_Line_Config(int16_t device, int16_t port, int16_t line, int16_t direction);
// Ports are eight bits wide, so just the low byte of pattern reaches the port.
NidaqStatus DIG_Out_Port(int16_t device, int16_t port, int32_t pattern);
NidaqStatus DIG_Out_Line(int16_t device, int16_t port, int16_t line, int16_t state);
NidaqStatus DIG_In_Port(int16_t device, int16_t port, int16_t* pattern);
NidaqStatus Get_DAQ_Device_Info(int16_t device, uint32_t infoType, uint32_t* value);
NidaqStatus Init_DA_Brds(int16_t device, int16_t* deviceTypeCode);
}

constexpr NidaqStatus kNidaqNoError = 0;
// A failed device lookup gives this code before the other arguments are checked, so it wins when
// both the device and a parameter are wrong.
constexpr NidaqStatus kNidaqUnknownDevice = -10401;
constexpr NidaqStatus kNidaqBadParameter = -10003;
