#pragma once
// The record the configuration document keeps for each configured device: where its setup comes from, what
// its driver reported when the settings were read back, and the spectrum buffers the program owns.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "NoValue.h"
#include "OwnedBuffer.h"

constexpr size_t kSpectrumPoints = 4194304;  // 16 MiB of floats
// The driver's array length: its array exports write as many values as the unit uses, up to this.
constexpr size_t kInternalArrayPoints = 16385;
constexpr size_t kPixelIndexPoints = 16385;
constexpr int kInternalArrays = 8;
constexpr size_t kNameChars = 260;
constexpr int16_t kDefaultBoardAddress = 784;  // 0x310, until the registry's address is taken
// Unit class of the hardware information when no hardware answered.
constexpr int kNoHardwareClass = 10000;
// Peak table of the driver: set-up, up to 150 records of 29 values, count; kept with room to spare.
constexpr size_t kPeakBlockValues = 8192;

// Trigger modes in which the program, not the unit, starts every acquisition.
inline bool InternalTriggerMode(int mode) {
    return mode == 2 || mode == 4 || mode == 6 || (mode >= 23 && mode <= 26);
}
// The temperature VRN_Read8bitMuxADC gives for a reading the unit has no sensor for.
constexpr float kNoSensorReading = 9999.0f;
constexpr size_t kColorimetryValues = 64;
constexpr size_t kRenderingValues = 32;
// The status text VRN_Convert writes, without its terminator.
constexpr int kStatusTextChars = 260;

// The five values of VRN_GetUnitInfo / VRN_GetHWInfo in their argument order.
struct UnitInfo {
    int serial = 0;
    int revision = 0;
    int fifoSizeK = 0;
    int unitClass = 0;
    int lineSize = 0;
};

// The longest wait for the light source to stabilise before a background or reference: an hour.
constexpr int kLongestStabilisationMsec = 3600000;

// Changes a device's setup file keeps, unsaved until the setup is saved.
enum SetupChange : unsigned {
    kSetupChangeCalibration = 1u,  // an accepted wavelength calibration
    kSetupChangeUnit = 2u,         // the amplitude unit
    kSetupChangeRefBg = 4u,        // a background or reference taken
    kSetupChangeAnalysis = 8u,     // the peak search or the online colorimetry settings
};

struct DeviceState {
    // Takes the buffers below, the spectra filled with the no-value marker; false when the memory for one the
    // device cannot run without is not there. The fill buffer is optional. The spectra of a test's stand-in
    // unit may be shorter.
    bool AllocateBuffers(size_t spectrumPoints = kSpectrumPoints);

    // The program's own spectrum (buffered spectra follow each other in it) and the live spectrum VRN_Init
    // receives, each kSpectrumPoints long once allocated (empty before): the driver writes into them.
    std::span<float> Spectrum() { return spectrum_.Span(); }
    std::span<const float> Spectrum() const { return spectrum_.Span(); }
    std::span<float> LiveSpectrum() { return liveSpectrum_.Span(); }
    std::span<const float> LiveSpectrum() const { return liveSpectrum_.Span(); }
    // The NumPoints values of the first spectrum in use, never past either buffer.
    std::span<const float> SpectrumPoints() const { return Spectrum().first(PointsInUse()); }
    std::span<const float> LiveSpectrumPoints() const { return LiveSpectrum().first(PointsInUse()); }
    size_t PointsInUse() const {
        return std::min({static_cast<size_t>(std::max(NumPoints, 0)), spectrum_.Span().size(),
                         liveSpectrum_.Span().size()});
    }

    // The spectra the acquisition loop collects one after another, as long as the spectra; empty when the
    // memory was not there (the device runs without it).
    std::span<float> FillBuffer() { return fillBuffer_.Span(); }
    std::span<const float> FillBuffer() const { return fillBuffer_.Span(); }
    // The driver's peak table (kPeakBlockValues values).
    std::span<float> PeakBlock() { return peakBlock_.Span(); }
    std::span<const float> PeakBlock() const { return peakBlock_.Span(); }
    // The driver's pixel index array, and the count it reported, never past the array.
    std::span<int16_t> PixelIndex() { return pixelIndex_.Span(); }
    std::span<const int16_t> PixelIndex() const { return pixelIndex_.Span(); }
    int PixelIndexCount() const { return pixelIndexCount_; }
    void SetPixelIndexCount(int count) {
        pixelIndexCount_ = std::clamp(count, 0, static_cast<int>(pixelIndex_.Span().size()));
    }

    // The driver's internal arrays 0 to 7, each as long as the driver writes (empty before allocation), and
    // the count the driver last reported for each, never past its array.
    std::span<float> InternalArray(int selector) { return internalArrays_[selector].Span(); }
    std::span<const float> InternalArray(int selector) const { return internalArrays_[selector].Span(); }
    int InternalArrayCount(int selector) const { return internalArrayCounts_[selector]; }
    void SetInternalArrayCount(int selector, int count);
    // Keeps `values` as internal array `selector`, as many as it holds, with their count; nothing before allocation.
    void StoreInternalArray(int selector, std::span<const float> values);
    // The values of an internal array the driver reported.
    std::span<const float> InternalArrayValues(int selector) const {
        return InternalArray(selector).first(static_cast<size_t>(internalArrayCounts_[selector]));
    }
    // Internal array 9 (the dual-beam reference) and a spare array of the same length.
    std::span<float> DualbeamReference() { return dualbeamReference_.Span(); }
    std::span<float> SpareArray() { return spareArray_.Span(); }

    int DeviceNum = 0;
    int16_t BoardAddress = kDefaultBoardAddress;
    std::string SetupFilename;
    int FlashFileNum = -1;

    int HiSpeed = 0;
    int TransferBufferSize = 0;

    UnitInfo SetupInfo;
    UnitInfo HardwareInfo;
    int FlashVersion = 0;
    int DetectorID = 0;

    float WavelengthStart = 0, WavelengthStop = 0, WavelengthStep = 1.0f;

    // The points of one spectrum in use, as the driver last reported them; the spectra below are longer.
    int NumPoints = 0;
    float IntegrationTime = 0;
    float SecondTime = 0;
    // The time the last successful auto-configuration chose (0: none yet); the user may change the current
    // one afterwards, the amplitude calibration sampling starts from this one.
    float AutoConfiguredIntTime = 0;
    float CycleTime = 0;  // the second time value, copied last when the settings are read back
    float ShowoffOffset = 0;
    int16_t TriggerMode = 0;

    float DegK = 0, Multiplier = 0;
    int16_t CalMode = 0, BgndMode = 0, RefMode = 0;
    std::string RefFile, BinRefFile, ExtraName;

    int ReferenceExtra = 0;  // what selector 1 reports beside its array

    float ArrayC = 0, BoardC = 0, TECA = 0, OpticC = 0;

    float CCDTempCommand = 0;
    int CCDTempEnable = 0;
    int16_t AvgSamples = 0;
    char LinearizeStatus[2] = {};
    float Xincr = 0, Xstop = 0, Xinit = 0;
    int LinearizePoints = 0;
    int SavGolayKind = 0, SavGolayPoints = 0, SavGolayEnable = 0;
    int MiscFlags[8] = {};
    int AutoConfigure = 0, AutoDacBaseline = 0;
    int16_t DualbeamMode = 0;
    int AreaClamp = 0, AreaBinning = 0;
    // Settings the device commands keep: area read-out, external trigger sensor, free-running mode, analog
    // offset, the integration time of the dual-beam reference input (milliseconds). With the sensor on, the
    // scan waits for the unit's trigger before each sample.
    int AreaBinAllRows = 0;
    int ExtTriggerSensor = 0;
    int FreeRunning = 0;
    int OffsetCounts = 0;
    int RefInputIntTime = 0;
    double Colorimetry[kColorimetryValues] = {};
    int16_t ColorOn = 0, Observer = 0, CriOn = 0, CriIlluminant = 0;
    float CriTemperature = 0;
    float RenderingValues[kRenderingValues] = {};
    int16_t AmplitudeUnit = 0;
    int Xunits = 0;
    float LaserWavelength = 0;
    int ProbeMode = 0, ProbeCmndReg = 0;
    int BgWaitMsec = 0, RefWaitMsec = 0;  // 0 .. kLongestStabilisationMsec
    std::string PartNumber;

    // Fill-buffer bookkeeping of the acquisition loop (the buffer is FillBuffer() above).
    int FillPosition = 0, FillCount = 0, FillFlag = 1;
    int BufferFull[2] = {};
    // The two words last given to VRN_BufferFifoData and VRN_AvgBufferFifoData: the view's fill display
    // follows them.
    int FifoBuffering = 0, FifoAveraging = 0;

    // What the last acquisition step reported, and the acquisition loop's flags.
    std::string StatusText;
    int Ready = 0;
    // The trigger the scan waits for (ExtTriggerSensor) came, and its sample is not complete yet.
    int Triggered = 0;
    int NewSample = 0;

    // 2 while a setup loads; then the VRN_Init result, or 2 while "ConfigSaved" is below 1.
    int16_t SetupStatus = 0;
    // What the setup keeps that changed since it was loaded or saved (SetupChange bits): it lives only in the
    // driver until the setup is saved. Commands mark it; closing the configuration asks about all of it at
    // once.
    unsigned UnsavedSetup = 0;
    // Why the device cannot run ("Device 1 does not scan: it has no valid setup file."); empty when it runs.
    // Its acquisition steps report this instead of calling the driver, and the scan does not wait for it.
    std::string NotRunning;
    // The unit stopped answering (or was not there at the load): the scan says so and does not wait for it,
    // and its view is not titled as a live trace of the unit, until a step finds the unit answering again.
    bool NotResponding = false;

private:
    OwnedBuffer<float> spectrum_;
    OwnedBuffer<float> fillBuffer_;
    OwnedBuffer<float> peakBlock_;
    OwnedBuffer<int16_t> pixelIndex_;
    int pixelIndexCount_ = 0;
    OwnedBuffer<float> liveSpectrum_;
    OwnedBuffer<float> internalArrays_[kInternalArrays];
    int internalArrayCounts_[kInternalArrays] = {};
    OwnedBuffer<float> dualbeamReference_;
    OwnedBuffer<float> spareArray_;
};
