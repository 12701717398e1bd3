#pragma once
// The kernel board service "VarnelDrv" as one process sees it: loaded by name ("VarnelDrv"), it opens the
// running service's device, publishes its handle and the frame rings of the boards in the device-memory
// block, and answers device I/O control requests on that handle. Each board writes every finished frame,
// with a trailer, into its ring.
#include <cstddef>
#include <cstdint>

namespace varnel {

// Device I/O control codes.
constexpr uint32_t kReadHardwareTable = 0xA2E4F44C;
constexpr uint32_t kStartDevice = 0xA2E4F468;
constexpr uint32_t kStopDevice = 0xA2E4F46C;
constexpr uint32_t kUpdateParameters = 0xA2E4F470;
constexpr uint32_t kReadStatus = 0xA2E4F474;
constexpr uint32_t kRetrigger = 0xA2E4F478;
constexpr uint32_t kReadMemory = 0xA2E4F47C;
constexpr uint32_t kWriteMemory = 0xA2E4F480;

constexpr size_t kHardwareTableBytes = 2048;  // 16 records of 32 words
constexpr size_t kHwFifoSizeK = 5;            // word of a board's record: the FIFO it holds, KiB
constexpr size_t kStartBlockBytes = 64;
constexpr size_t kUpdateBlockBytes = 56;
constexpr size_t kStopBlockBytes = 4;
constexpr size_t kMemoryRequestBytes = 12;
constexpr size_t kMemoryDataMax = 65536;
constexpr size_t kStartOutBytes = 1000;
constexpr size_t kUpdateOutBytes = 100;

// Start block offsets (the update block is the start block from offset 6 on, moved to offset 2).
constexpr size_t kSbRunFlag = 0, kSbDevice = 4, kSbChangeCode = 6, kSbIntegrationCounts = 8, kSbClockRange = 12,
                 kSbTriggerMode = 14, kSbFramesPerReadout = 16, kSbSAMode = 18, kSbSAMode2 = 19, kSbSAMode3 = 20,
                 kSbOffsetDac = 22, kSbTempDac = 24, kSbCoolerOn = 28, kSbDivider = 36, kSbFramePeriod = 40,
                 kSbReadoutDelay = 44, kSbTickPeriod = 48, kSbPixelTime = 52, kSbSpare = 56, kSbSyncEvent = 60;

// Fields of the device-memory block that concern the boards (devices 0..11).
constexpr int kBoardDevices = 12;
constexpr size_t kDmbServiceHandle = 0;
constexpr size_t kDmbRingBase = 4;       // + 4d
constexpr size_t kDmbRingHeader = 72;    // + 4d
constexpr size_t kDmbSlotBytes = 140;    // + 4d
constexpr size_t kDmbDeviceFlags = 344;  // + 4d
constexpr size_t kDmbRingBytes = 4764;
constexpr size_t kDmbSystemFlags = 4844;

// Ring header words (byte offsets) and the frame trailer (offsets from the end of a slot).
constexpr size_t kRhWriteIndex = 4, kRhNewestSlot = 8, kRhState1 = 12, kRhNewestComplete = 16, kRhState2 = 24,
                 kRhInput = 28;
constexpr size_t kRingHeaderBytes = 32;
constexpr uint32_t kNoFrameYet = 100000;
constexpr size_t kTrailerTrigger = 20, kTrailerFileTime = 16, kTrailerSequence = 8;
constexpr size_t kTrailerBytes = 20;

// "VARNEL_RingArea": the rings live in this process; the block's 32-bit ring and header addresses are
// offsets from this base (a 64-bit address does not fit the block's words).
using RingAreaFn = uint8_t* (*)();
// "VARNEL_RingAreaBytes": the length of that area; every ring and header the block names lies inside it.
using RingAreaBytesFn = size_t (*)();

// "VARNEL_InjectFault" (device, fault), for tests: what goes wrong with a board from then on. A stalled ring
// gets no more frames; an overflow writes more frames than the ring holds in one burst, then runs on; a gone
// service refuses every request for the board and writes nothing. A frame already under way is finished
// before the call returns; none the fault forbids is written after it. kFaultNone ends a fault. The flash faults
// make every later write of the board's flash fail in its programming or its erase. A single step writes one
// frame, then the ring stalls again.
enum Fault : int32_t {
    kFaultNone = 0,
    kFaultStalledRing = 1,
    kFaultOverflow = 2,
    kFaultServiceGone = 3,
    kFaultFlashProgram = 4,
    kFaultFlashErase = 5,
    kFaultSingleStep = 6,
};
using InjectFaultFn = int (*)(int device, int fault);
// "VARNEL_SetCalLineError" (device, shift in nm, slope), for tests: the board's calibration source drifts.
using SetCalLineErrorFn = int (*)(int device, double shiftNm, double slope);

}  // namespace varnel

extern "C" uint8_t* VARNEL_RingArea();
extern "C" size_t VARNEL_RingAreaBytes();
extern "C" int VARNEL_InjectFault(int device, int fault);
extern "C" int VARNEL_SetCalLineError(int device, double shiftNm, double slope);
