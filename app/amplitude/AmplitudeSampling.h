#pragma once
// "SMART Sample Linear Amplitude Cal...": records, for one device, a ladder of backgrounds and then sample
// levels at falling integration times, each level followed by a reference at the full time, as the numbered
// data files of an amplitude calibration set (level 0, its reference, level 1, its reference, ...).
#include <optional>
#include <string>
#include <vector>

#include "AmpCalDriver.h"
#include "AmpCalSetFiles.h"
#include "NumberedFileName.h"

// The "Amplitude Linearization Cal Data" dialog's values.
struct AmpCalSamplingSettings {
    unsigned levels = 100;          // "Number of Levels to Sample"
    bool resampleReference = true;  // "Resample Referece for Every Level"
};

// What the sampling needs of the main frame, for the view's current device.
class AmpCalFrame {
  public:
    virtual ~AmpCalFrame() = default;
    // The settings dialog; nothing on Cancel.
    virtual std::optional<AmpCalSamplingSettings> AskSamplingSettings() = 0;
    // Folder of the open configuration, where the set is proposed.
    virtual std::string ConfigurationFolder() = 0;
    // The integration time auto-configuration left in the device's record.
    virtual float AutoConfiguredIntTime() = 0;
    // The device's X start, stop and increment.
    virtual void XRange(float& start, float& stop, float& increment) = 0;
    virtual void UpdateAllViews() = 0;
    virtual void StopScanTimer() = 0;
    virtual void AbortScan() = 0;
    // 1 open, 0 closed.
    virtual void SetShutter(int mode) = 0;
    virtual void ClearLightSourceStable() = 0;
    virtual bool AcquireBackground() = 0;
    virtual bool AcquireReference() = 0;
    // One complete averaged sample; false when it did not complete.
    virtual bool SampleSignalLevel(int showProgress) = 0;
    virtual void SetCalUnits(int unit) = 0;
    // The device's spectrum in counts (the unit's y values) as the last sample left it.
    virtual std::vector<float> LiveSpectrum() = 0;
    // The device's raw A/D counts (the driver's live counts, before any background is taken off) as the last
    // sample left them: what saturation is judged on.
    virtual std::vector<float> RawCounts() = 0;
    // The device record's copy of the background the driver was given.
    virtual void SetBackgroundCopy(const std::vector<float>& background) = 0;
    // The progress dialog.
    virtual void ProgressOpen(int lower, int upper, const std::string& status) = 0;
    virtual void ProgressStatus(const std::string& status) = 0;
    virtual void ProgressStep() = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual bool ProgressCancelPressed() = 0;
    virtual void ProgressClose() = 0;
};

class AmplitudeSampling {
  public:
    // Frames of the set are at most this many points.
    static constexpr int kLevelPoints = 4096;
    // SMART sampling keeps the numbered-file limit at this many files.
    static constexpr int kFileLimit = 100;

    AmplitudeSampling(const AmpCalDriver& driver, AmpCalFrame& frame, SequenceFileNames& files)
        : driver_(driver), frame_(frame), files_(files) {}

    // The whole command; false when it was cancelled before sampling or sampling failed for memory.
    bool SampleAmpCalSet();
    // Samples `n` levels into files named from `base`; 1 when the run ended (also after a cancel or a
    // saturation stop), 0 when the level arrays could not be allocated.
    int SampleAmpCalLevels(unsigned n, const AmpCalSamplingSettings& settings, const std::string& base);

    // False when the run stopped early (failure, saturation or a confirmed cancel).
    bool Completed() const { return !failed_; }

  private:
    float ResetIntTime(float seconds);
    bool TwoQuietSamples();
    bool ConfirmCancel();
    // True when the raw counts of the last sample reach neither end of the detector's range; otherwise shows
    // "<what> %d Saturated HIGH/LOW". `copy` takes the live spectrum.
    bool CheckSaturation(const char* what, unsigned index, std::vector<float>* copy = nullptr);
    void LoadBackground(const std::vector<float>& background);
    // The next numbered file of the set saved by the driver; nothing when it could not be written (the driver
    // said so).
    std::optional<std::string> SaveDataFile(const std::string& base);

    const AmpCalDriver& driver_;
    AmpCalFrame& frame_;
    SequenceFileNames& files_;
    float intTime_ = 0.0f;
    bool failed_ = false;
    bool cancelled_ = false;
};
