#pragma once
// All state of the one unit a loaded copy of the driver serves. Members carry the names of their setup-file
// keys where they have one. One instance per loaded copy (hidden visibility keeps copies apart); no member is
// locked, the callers keep to one thread per unit except where a member says otherwise.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/Handles.h"
#include "plat/Module.h"
#include "vrn32/AnalysisRecords.h"
#include "vrn32/DocumentRecord.h"
#include "vrn32/KeptDerivation.h"
#include "vrn32/PeakRecord.h"
#include "vrn32/SyncEvent.h"

namespace vrn32 {

// Element count of the point- and pixel-indexed arrays at load time.
constexpr int16_t kMaxDataAtLoad = 16383;
// Arrays indexed by pixel (1..NumPix) or point hold MAX_DATA + 2 elements, so no detector size overruns them.
constexpr int kArrayElements = kMaxDataAtLoad + 2;
// Pixel count assumed when the library loads; sizes the frame buffer of buffered spectra.
constexpr int kNumPixAtLoad = 1754;
constexpr size_t kFifoBufferBytes = size_t(kNumPixAtLoad) * 4096;
constexpr size_t kTransferBufferBytes = 2'097'152;
constexpr size_t kBlockTransferBufferBytes = 65'536;
constexpr int kChannelCount = 3;
// The largest frame store, in units of 1024 words: what one transfer buffer holds. A FifoSizeK from a setup
// file, the unit's flash or an export is kept within it, so no frame count made from it overflows.
constexpr int32_t kMaxFifoSizeK = int32_t(kTransferBufferBytes / 2 / 1024);
inline int32_t ClampFifoSizeK(int64_t k) { return int32_t(k < 0 ? 0 : k > kMaxFifoSizeK ? kMaxFifoSizeK : k); }
constexpr int kTextChars = 60;  // setup-style values: 59 characters and a NUL

using Text60 = std::array<char, kTextChars + 1>;
using Path256 = std::array<char, 256>;

struct UnitArrays {
    std::unique_ptr<uint16_t[]> PixelWords;
    std::unique_ptr<float[]> RawFrame;
    std::unique_ptr<uint32_t[]> FrameSums;
    std::unique_ptr<uint8_t[]> FifoBuffer;
    std::unique_ptr<uint8_t[]> TransferBuffer;
    std::unique_ptr<uint8_t[]> BlockTransferBuffer;
    std::unique_ptr<int16_t[]> PixelIndexArray;
    std::unique_ptr<float[]> WavelengthTable;
    std::unique_ptr<float[]> BaseWavelengthTable;
    std::unique_ptr<float[]> ResampleWeights;
    std::unique_ptr<float[]> LiveData;
    std::unique_ptr<float[]> AveragedLiveData;
    std::unique_ptr<float[]> BackgroundData;
    std::unique_ptr<float[]> ReferenceData;
    std::unique_ptr<float[]> StoredCopy;
    std::unique_ptr<float[]> FileReference;
    std::unique_ptr<float[]> CompensationMultiplier;
    std::unique_ptr<float[]> LogReference;
    std::unique_ptr<float[]> RefChannelData;
    std::unique_ptr<float[]> RefChannelRatio;
    std::unique_ptr<float[]> RefChannelCorrected;
    std::unique_ptr<float[]> AutoCalSpectrum;
    std::unique_ptr<float[]> AutoCalBackground;
    std::unique_ptr<float[]> AutoCalLastSample;
    std::unique_ptr<float[]> AutoCalSum;
    // The trace arithmetic's operands A and B and its result, stored with the setup file ("md1".."md3").
    std::array<std::unique_ptr<float[]>, 3> TraceMathArrays;
    // Raw-frame scratch, sums and averages, working data, the background in pixel order. (The colour tables
    // live with the colorimetry state; smoothing and linearity work in place.)
    std::unique_ptr<float[]> RawScratch;
    std::unique_ptr<float[]> RawSums;
    std::unique_ptr<float[]> AveragedRawFrame;
    std::unique_ptr<float[]> WorkingData;
    std::unique_ptr<float[]> BackgroundRawFrame;
};

// The identity as the unit information block last gave it; setup loads do not overwrite it.
struct UnitIdentityCopy {
    Text60 SerialNo{};
    Text60 EPLDRev{};
    int32_t NumPix = 0;
    int32_t NewFIFOs = 0;
    int32_t FifoSizeK = 0;
    int32_t DetectorFamily = 0;
};

// Versions of what derived state is computed from (see UnitState::Versions).
struct SourceVersions {
    // The working wavelength table (WavelengthTable) and its length.
    SourceVersion WavelengthTable;
};

// What the output-grid weights and segments are made from: the table's version and length and the grid.
struct ResampleInputs {
    uint64_t table = 0;
    int32_t tablePoints = 0, gridPoints = 0;
    float start = 0.0f, incr = 0.0f;
    bool operator==(const ResampleInputs&) const = default;
};

// What the live axis (trace 0 of the current document) was last built from: the table's version or the grid,
// and the version the trace's axis took when it was built, so a write by anything else builds it again.
struct LiveAxisInputs {
    LiveAxisSource source;
    uint64_t axis = 0;
    bool operator==(const LiveAxisInputs&) const = default;
};

struct UnitState {
    // Identity and connection.
    plat::HMODULE ModuleInstance = nullptr;
    int32_t DeviceNumber = 0;
    int32_t IsUsbUnit = 0;
    int32_t IsNetworkUnit = 0;
    std::array<plat::HANDLE, kChannelCount> ChannelHandles{-1, -1, -1};
    int32_t HasHighSpeedPipe = 0;
    // Set when the unit answered an exchange with "not connected" (unplugged) or fell silent: its channels are
    // dead, so nothing more is sent on them and nothing waited for, until the acquisition step finds the unit
    // again (UnitReconnect). The handles stay for detach or that search to close.
    std::atomic<int32_t> UnitLost{0};
    // When the acquisition step last looked for a unit that does not answer (clock in force), to look again.
    int32_t ReconnectTried = 0;
    uint64_t ReconnectTriedMs = 0;
    std::array<uint32_t, 3> NetworkPorts{1234, 1235, 1236};
    // Registry NetworkSettings of the device; no IPAddress means no network connect.
    std::array<char, 64> IPAddress{};
    std::array<char, 64> IPSubnetMask{};
    std::array<char, 64> IPDefaultGateway{};
    uint32_t IPMethod = 0;
    uint32_t AttachTick = 0;
    void* TimerWindow = nullptr;
    std::array<char, 65> TimerWindowClass{};
    int16_t TimerEnableCount = 0;
    std::unique_ptr<SyncEvent> Usb2DoneEvent;

    // Folder and files.
    std::string UnitFolderDrive;
    std::string UnitFolderDir;
    Path256 DefaultSetupPath{};
    Path256 ProgramIniPath{};
    Path256 DefaultsPath{};
    Path256 SetupPath{};
    int32_t SkipOnboardSetup = 0;
    int32_t IdentityRead = 0;
    // Run identity for the data-file headers, collected at attach.
    std::string RunComputerName, RunUserName, RunModulePath, RunFileVersion;
    // Setup persistence: the text twins of the board values, page slot 0 (its page document and whether it
    // was loaded), the tsBeta that the setup writers store, the inverted light-switch flag, the identity copy.
    Text60 AddressText{}, OffsetVoltageText{}, IntegrationTimeText{}, ContSweepTimeText{};
    std::array<char, 258> PageFileName{};
    int32_t PageLoaded = 0;
    // Set when a page document replaced the one the setup named; a setup load clears it.
    int32_t SetupChanged = 0;
    double tsBetaStored = 0.0;
    int32_t LightSwitchDisabled = 0;
    UnitIdentityCopy Identity;

    // Board and interface.
    uint16_t BoardBase = 0x310;
    int32_t IsAdapterUnit = 0;
    uint16_t AdapterBase = 0;
    int16_t AdapterDevice = 0;
    int16_t AdapterTypeCode = 0;
    uint8_t AdapterStrobes = 0;
    int16_t NidaqStatus = 0;
    int32_t NidaqDev = 0;
    int32_t io16 = 0;
    int32_t NoBoard = 0;
    // Shadows of the write-only control registers A, B, C.
    uint8_t SAMode = 0x80;
    uint8_t SAMode2 = 0x03;
    uint8_t SAMode3 = 0x01;
    int32_t DAbias = 0, ADbias = 0, Sw1ActvLo = 0, iDACmsb = 0, Lamp2ActvLo = 0, iDACmsb2 = 0;

    // Detector.
    int32_t DetectorFamily = 0;  // [ReadOnly] DetectorType
    Text60 EPLDRev{};
    Text60 SerialNo{};
    int32_t SerialNumberValue = 0;
    int32_t BoardDateCode = 0;
    int32_t NumPix = kNumPixAtLoad;
    int32_t NumInputs = 0;
    int32_t NewFIFOs = 0;
    int32_t FifoSizeK = 0;
    int32_t FrameWords = 0;
    // Points per frame a library with its own detector table derived (0 without one): a setup stores this as
    // NumPix where the table rounded NumPix up for its layout.
    int32_t DetectorPoints = 0;
    // The pixel number the identity or setup gave such a library, before its table laid out a count of its own
    // (0 without one): the unit's information block stores this one.
    int32_t StoredPixels = 0;
    int32_t SyncSearchLimit = 1792;  // words searched for a frame start until the detector type sets it
    int32_t InterleaveOddEven = 0;
    float FramesPerBuffer = 17.0f;  // frames per high-speed transfer, as the block cycle counts them
    int32_t PeakWindowStart = 17;  // the family-0 peak window until the detector type sets it
    int32_t PeakWindowEnd = 1744;
    int32_t XdetTyp = 0;
    std::array<int32_t, 4> DarkGroup1{};
    std::array<int32_t, 4> DarkGroup2{};
    int32_t ExtraReadPixels = 0;
    int32_t FastReadout = 0;

    // Timing.
    float IntegrationTime = 0.1f;
    float OffsetVoltage = 7.4f;
    float ContSweepTime = 0.1f;
    float VoltsPerCount = 0.0001525f;
    float SecPerCountLow = 0.0000005f;
    float SecPerCountHigh = 0.001024f;
    float ManIntTimeOffset = 0.00001f, AutoIntTimeOffset = 0.00002f;
    float MIN_INT_TIME_IN_AUTO = 0.001754f, MAX_INT_TIME_IN_AUTO = 0.0f;
    float MIN_INT_TIME_IN_MAN = 0.0f, MAX_INT_TIME_IN_MAN = 0.0f;
    float Max_Int_No_Prescale = 0.0f;
    float AD_Cts_Per_DA_Ct = 0.0f, DA_VOLTS_PER_CT = 0.0f;
    int32_t ModeDelayPixels = 0;
    int32_t FastAreaClock = 0;
    int32_t AreaBinning = 1;
    int32_t AreaBinAllRows = 0;
    int32_t AreaClamp = 0;
    // Integration timer: the 16-bit count last computed, the clock-select bit before the last reprogramming,
    // and whether a timer preset has run since.
    uint16_t IntegrationCounts = 0;
    int32_t PreviousClockSelect = 0;
    int32_t TimerPresetDone = 0;

    // Acquisition.
    int32_t TriggerMode = 0;
    int32_t AcquisitionState = 0;
    int32_t ReadoutKind = 0;
    int32_t BoardTimed = 0;
    int32_t SingleFrameRead = 0;
    int32_t AverageFrames = 0;
    int32_t MultiFrameRead = 0;
    // Set by the direct readouts while they hold a frame; the packet reader clears it.
    int32_t ReadoutHeld = 0;
    float CycleTime = 0.0f;
    float RemainingTime = 0.0f;
    float PollInterval = 0.0f;
    float FrameCountdown = 0.0f;
    float BlockCountdown = 0.0f;
    int32_t FramesRead = 0;
    uint32_t LastTick = 0;
    uint32_t NowTick = 0;
    std::atomic<int32_t> Usb2ReadRunning{0};
    // One command and its reply are one exchange on the unit's channel: the acquisition steps, the exports,
    // the high-speed worker and the USB reading thread take turns here. Recursive: an exchange may be built
    // from others (a short command followed by its separate reply read).
    std::recursive_mutex ChannelLock;
    int32_t FreeRunning = 0;
    int32_t AutoSweep = 0;
    int32_t RearmPending = 0;
    std::atomic<int32_t> UsbThreadStop{0};
    float CurrentCcdTemp = 0.0f;
    float Buffer_Cap = 1.0f;
    int32_t DisplayBufferLoad = 0;
    int32_t DisplayBufferAvg = 0;

    // Averaging.
    int32_t AverageFlag = 0;
    float AvgN = 1.0f;
    float AvgSamples = 1.0f;
    int32_t LiveFlag = 0;

    // Capture and automatic adjustment.
    int32_t BgRequest = 0, RefRequest = 0, ReRefRequest = 0;
    int32_t CaptureArmed = 0, CaptureSkipCount = 0;
    int32_t LampOn = 0, SavedLampOn = 1;
    int32_t BgStored = 0, RefStored = 0;
    float BgMean = 0.0f, BgDeltaMean = 0.0f, RefMean = 0.0f, RefDeltaMean = 0.0f;
    int32_t ShowMessages = 0;
    int32_t SetupLoaded = 0;
    int32_t ProbeRefSkip = 0;
    int32_t AutoConfigureOn = 0, AutoDacBaselineOn = 0, AutoStepCounter = 0;
    // Runs of the automatic adjustments: started flags, steps left, the level aimed at, the DAC counts to
    // restore, and whether auto-configure switches the probe reference.
    int32_t AutoConfigureStarted = 0, AutoDacStarted = 0;
    int32_t AutoConfigureBudget = 0, AutoDacBudget = 0;
    float AutoTargetLevel = 0.0f;
    float SavedDacCounts = 0.0f;
    int32_t ProbeReferenceForAuto = 1;
    float DA_GAIN = 8192.0f, DA_INTCPT = 7.34375f;
    float MIN_OFFSET_VOLTAGE = 0.0f, MAX_OFFSET_VOLTAGE = 10.0f;
    float OffsetCounts = 0.0f;
    int32_t CalVersion = 0;
    int32_t m_BgWaitMsec = 0, m_RefWaitMsec = 0;

    // Auto-save.
    int32_t AutoSaveFlag = 0;
    int32_t SaveFileIntvl = 0;
    int32_t AutoSaveStarted = 0;
    uint32_t LastSaveTick = 0;
    Text60 SaveFileBegin{};
    int32_t AutoColorHdr = 0, AutoPeakHdr = 0, AutoInstHdr = 0, AutoTraceData = 0;
    // Number of the next auto-saved file and the base name it counts for.
    int32_t AutoSaveCounter = 0;
    Path256 AutoSaveBaseName{};

    // Accessories and housekeeping.
    uint16_t ProbeCommandRegister = 0x000F;
    int32_t ProbeRefEnabled = 0;
    int32_t ProbeMode = 0;
    int32_t PaddleEnabled = 0;
    int32_t LightSwitchEnabled = 0;
    float ArrayDegC = 0.0f, BoardDegC = 0.0f, TECA = 0.0f, ExtV = 0.0f;
    float VrefReading = 0.0f, AuxDegC = 0.0f, AuxRaw = 0.0f;
    int32_t TsBetaSamples = 0;
    double TsBetaSum = 0.0, TsBetaNominal = 0.0;
    int32_t TsVer = 0;
    double tsBeta = 0.0, tsOffset = 0.0, tsNumber = 0.0;
    int32_t fUseVref = 0;
    float TempCommand = 0.0f;
    int32_t CCDCoolerEnable = 0;
    float PgaGain = 1.0f;
    std::array<float, 8> mx{};  // mx0 .. mx7

    // Processing settings ([Setup] keys).
    Text60 Title{};
    int32_t Pix11 = 0, Pix12 = 0, Pix21 = 0, Pix22 = 0, Pix31 = 0, Pix32 = 0;
    int32_t iIndx1 = 0, iIndx2 = 0, iIndx3 = 0;
    int32_t NumPtsLive = 0;
    int32_t NumPtsUsed = 0;
    int32_t DarkFrameMode = 0, NocompensationFlag = 0, SubtractDarkFlag = 0, CCDDarkFlag = 0, ShowOffFlag = 0;
    int32_t ShowMinMax = 0, MultiPageTrig = 0, PaintMode = 0, AutoRedrawFlag = 0, GraphCoord = 0, ScreenCoord = 0;
    int16_t DefaultColor = 0;
    int32_t FFirstPoint = 0, FLastPoint = 0, FSkipFactor = 0, FType = 0, CompressFlag = 0, SmoothFlag = 0;
    int32_t GroupSizePix = 0, GroupAvgFlag = 0, MathOper = 0;
    double MC1 = 0.0, MC2 = 0.0;
    int32_t ndx1 = 0, ndx2 = 0, ndx3 = 0, MathOnlineFlag = 0;
    Text60 MathD1FileName{}, MathD2FileName{};
    int32_t NoCompFlag = 0, OffCompXRefFlag = 0, LiveOffsetComp = 0, TrackSensors = 0;
    int32_t NormAUFlag = 0, NormDBFlag = 0, NormMaxFlag = 0, NormBBFlag = 0, NormBBradFlag = 0, UseRawFlag = 0;
    float DegK = 3100.0f, Multiplier = 1.0f;
    int32_t NormFileFlag = 0, LUMO1 = 0, LUMO2 = 0, LUMO3 = 0, Spectrum1 = 0, Spectrum2 = 0, Spectrum3 = 0;
    float bias = 0.0f;
    int32_t DarkSensors = 0;
    float RefIntTime = 0.0f, Xinit = 0.0f, Xincr = 0.0f, Xstart = 0.0f, Xstop = 0.0f;
    int32_t LinearizeLive = 0, nPtsInt = 0, reqPts = 0, firstX = 0, lastX = 0, strtIndx = 0, OnlineSmooth = 0;
    Path256 RefFileName{};
    Path256 BinRefFileName{};
    int32_t CalMode = 0, BgndMode = 0, RefMode = 0, ShowRefTrace = 0, DualBeamMode = 0;
    int32_t MultiInputUnit = 0, DBUnit = 0, DoubleFiberUnit = 0, SN3 = 0, OutEnabled = 0, OpticSwitchEnabled = 0;
    float NoiseFactor = 0.0f, NoiseLimit = 0.0f;
    int32_t SA_DescendingOrder = 0;
    int32_t SA_LinearizePixels = 0;
    double PDA_c0 = 0.0, PDA_c1 = 0.0, PDA_c2 = 0.0;
    float RefInput_RefIntTime = 0.0f;
    // The integration time the stored background was taken at (s): set wherever a background is stored (a
    // capture, a load through the working arrays, a setup), and read back with it. The pipeline subtracts it
    // as it is, so one taken at another time than the present one is stale; 0 while none is known.
    float BackgroundIntTime = 0.0f;
    int32_t Xunits = 0;
    float BaseCm1 = 0.0f;
    int16_t MAX_DATA = kMaxDataAtLoad;
    Text60 partNumber{};

    // Colour.
    int32_t OnLineColor = 0, CIE_Observer = 0;
    int32_t Ref_Illum = 0;
    double ref_illum_degK = 5500.0;
    int32_t Online_CRI = 0, CRI_RefIll = 0;
    float CRI_RefDegK = 5500.0f;
    float RefL_star = 0.0f, Refa_star = 0.0f, Refb_star = 0.0f;

    // Peaks, centroid, band area.
    float PkThresh = 0.0f, PkNoise = 0.0f;
    int32_t PkSmoothPix = 0, PksOnline = 0;
    float pkMaxNm = 0.0f, pkMinNm = 0.0f;
    int32_t PkMarks = 0, BaseMarks = 0, BaselineType = 0;
    float BaseLevel = 0.0f;
    int32_t Online_Area = 0, LeftAreaIndex = 0, RightAreaIndex = 0, AreaTrace = 0;
    float AreaScaler = 0.0f;
    float CentroidRatio = 0.5f;
    int32_t CentroidNumPix = 1, CentroidInterp = 0;

    // Smoothing.
    int32_t SavGolayPoints = 25, SavGolayKind = 3, SavGolayEnabled = 0;

    // Amplitude calibration (coefficient sets "EvenCoeffs" and "OddCoeffs").
    std::array<double, 22> EvenCoeffs{}, OddCoeffs{};
    double EvenFPScaler = 0.0, OddFPScaler = 0.0;
    int32_t EvenCoeffCount = 1, OddCoeffCount = 1;
    int32_t EvenEqnMode = 0, OddEqnMode = 0;
    std::array<char, 64> EvenEqn{}, OddEqn{};
    // The sets a caller handed over last (Save Linear Amplitude Cal Data) and the detector gain selector they
    // were made at: while they are the sets in force, switching the linearization on takes them instead of
    // reloading the flash's.
    struct HandedEquations {
        bool held = false;
        int32_t muxCode = 0;
        std::array<double, 22> even{}, odd{};
    } HandedAmpCal;

    // Wavelength shift and auto-calibration ([Setup] wtc_* keys).
    float wtc_ShiftNm = 0.0f;
    int32_t wtc_Enable = 0;
    std::array<float, 10> wtc_pk{};  // wtc_pk0 .. wtc_pk2 persisted
    std::array<float, 10> wtc_nm{1013.975f, 1128.74f, 1529.582f};
    int32_t wtc_WarmupMsec = 30000;
    float wtc_StartIntTime = 0.02f, wtc_OffsetVolts = 100.0f;
    int32_t wtc_Averages = 32;
    int32_t wtc_epix = 5;
    float wtc_dydx = 10.0f, wtc_pkth = 500.0f;
    int32_t wtc_btyp = 0;
    float wtc_bth = 0.0f, wtc_bpct = 50.0f, wtc_nzp = 0.1f;
    int32_t wtc_mode = 1;
    double wtc_b = 0.0, wtc_m = 0.0;
    // Auto-calibration against the internal source. The worker and the polling caller share the stop flag,
    // the progress and the code; the five results are written before the done event is set and read after it
    // was seen set. AutoCalInitialised is also the stored-background flag of the calibrate routine.
    std::thread AutoCalThread;
    std::unique_ptr<SyncEvent> AutoCalEvent;
    int32_t AutoCalMode = 0;
    int32_t AutoCalInitialised = 0;
    int32_t AutoCalReserved = 0;
    std::atomic<int32_t> AutoCalStop{0};
    std::atomic<int32_t> AutoCalProgress{0};
    std::atomic<int32_t> AutoCalCode{0};
    // 1 while the worker's routine runs (a second worker is never started on the same state), 2 once it ended
    // until its results were read, else 0.
    std::atomic<int32_t> AutoCalRunning{0};
    // Starting, polling and ending the worker, from any of the caller's threads.
    std::mutex AutoCalControl;
    // Routines that hold the unit's layout and compensation: a started worker until its routine ends, and a
    // routine on the caller's thread. Read and written under the unit's lock (LayoutHeldByAutoCal).
    int32_t AutoCalHolds = 0;
    std::array<float, 5> AutoCalResults{};
    // Per line: found centre, found minus expected, centre found after the correction.
    std::array<float, 3> AutoCalMeasured{}, AutoCalDiff{}, AutoCalVerified{};
    int32_t AutoCalSampleCount = 0;
    // Integration time of the calibration frame being taken, and the working average count.
    float AutoCalIntTime = 0.0f;
    int32_t AutoCalAverages = 32;

    // Documents: only document 0 is allocated at attach.
    int32_t CurrentDocument = 0;
    std::array<std::unique_ptr<DocumentRecord>, 8> Documents;

    UnitArrays Arrays;

    // The on-line analysis records: Savitzky-Golay weights, the colour state, the peak table.
    SavGolayRecords SavGolay;
    ColorimetryState Colour;
    PeakTable Peaks{};

    // Processing pipeline: the trace that receives the result, the paint-mode first-spectrum flag, the dark
    // pixel pair means the board controls read, the board-summed averaging, the last band area.
    int32_t CurrentTraceIndex = 0;
    int32_t FirstFrameDone = 0;
    float DarkPairMean1 = 0.0f, DarkPairMean2 = 0.0f;
    int32_t FifoAveraging = 0;
    float BandArea = 0.0f;
    // The colour-rendering label texts of the last on-line colour rendering, "CRI_1(...) = ..." .. "CRI_a(...)".
    std::array<std::array<char, 81>, 9> CriTexts{};
    // Integration-counter constants of the detector type, read by the reference-time correction.
    float PixelReadTime = 1.28e-5f, PixelLagTime = 1.28e-5f;
    // Versions of the sources that kept derivations are made from. Every writer of a source bumps its version;
    // a derivation records the version it was made from, and one made from another version is not used.
    SourceVersions Versions;
    // Grid points the output-grid weights were computed for (0: none, resample without them), and what they
    // were computed from.
    int32_t ResampleWeightsPts = 0;
    KeptDerivation<ResampleInputs> ResampleWeightsMadeFrom;
    // The live axis as last built.
    KeptDerivation<LiveAxisInputs> LiveAxisMadeFrom;
    // Table index at the right end of each grid point's segment, found with the weights.
    std::vector<int32_t> ResampleSegments = std::vector<int32_t>(kArrayElements);
    // Running sums and the displayed background copy, in processing order.
    // Sized once with the state so they exist from load on, like the attach-time arrays.
    std::vector<float> LiveDataSum = std::vector<float>(kArrayElements);
    std::vector<float> WorkingSum = std::vector<float>(kArrayElements);
    std::vector<float> StoredBackgroundTrace = std::vector<float>(kArrayElements);
    // Cleared once the unit arrays were allocated: they are allocated once in the life of the loaded copy.
    int32_t FirstAllocation = 1;
};

// The one unit of this loaded copy.
UnitState& Unit();

// 1 on success, 0 on the first failure. The unit arrays are allocated once per load; document 0 each call.
int AllocateUnitArrays(UnitState& unit);
// Always 1.
int ReleaseUnitArrays(UnitState& unit);
// Every trace of document d gets the current x axis and y = 0.001. Returns 1.
int ResetDocumentTraces(UnitState& unit, int document);
// Every writer of the working wavelength table calls this after writing it: what was derived from the table
// before (the resampling weights, the live axis) is made again before it is used.
inline void WavelengthTableChanged(UnitState& unit) { unit.Versions.WavelengthTable.Changed(); }
// 1 when no channel is open, or the unit was lost (unplugged) since.
int IsUnitDisconnected(const UnitState& unit);
// Marks the data fields first..last of the current document as waiting for a refresh of their values.
void MarkDataFields(UnitState& unit, DataFieldId first, DataFieldId last);

// Copies text into a fixed buffer, cut to fit and always terminated.
template <size_t N>
void SetText(std::array<char, N>& target, const char* text) {
    size_t i = 0;
    if (text) {
        for (; i + 1 < N && text[i] != '\0'; ++i) target[i] = text[i];
    }
    target[i] = '\0';
}

// Integer parts that the unit stores in 16 bits wrap as the hardware does: through 64 bits, then truncated.
inline uint16_t TruncateTo16(double value) {
    if (!(value == value) || value >= 9.2e18 || value <= -9.2e18) return 0;
    return static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
}

}  // namespace vrn32
