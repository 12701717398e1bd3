#include "AmplitudeSampling.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "AmpCalSetOutputs.h"
#include "RawSaturation.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"
#include "plat/UserFileOpen.h"

namespace {

constexpr const char* kCaption = "Lumo32";
constexpr unsigned kShortPauseMs = 20, kSettleMs = 100, kLongPauseMs = 500;

// The files of an earlier set at `base`: every numbered file there, wherever their run breaks (a reader stops
// at the first gap, the new set's files do not), and the tables made from them.
std::vector<std::string> EarlierSetFiles(const std::string& base) {
    std::vector<std::string> files;
    for (unsigned k = 0; k < 1000; ++k) {
        const std::string name = plat::ResolvePath(AmpCalSetFileName(base, k));
        if (plat::FileExists(name)) files.push_back(name);
    }
    for (const std::string& table : AmpCalTableFiles(base))
        if (plat::FileExists(table)) files.push_back(table);
    return files;
}

// An earlier set under the name goes whole once the user agrees, so that none of its files is read as part of
// the new one; one of its files the user may not replace keeps all of them. False when the set stays.
bool TakeAwayEarlierSet(const std::string& base, const std::string& caption) {
    const std::vector<std::string> earlier = EarlierSetFiles(base);
    if (earlier.empty()) return true;
    constexpr const char* kNotReplaced = "Unable to replace the amplitude set: ";
    if (!MayWriteAll(earlier, kNotReplaced, "", kCaption)) return false;
    if (!plat::AskToReplace(earlier.front(), caption)) return false;
    for (const std::string& file : earlier) {
        std::error_code error;
        if (std::filesystem::remove(file, error) || !error) continue;
        plat::MessageBox(kNotReplaced + file + ": " + error.message() + ".", kCaption,
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    return true;
}

// The reference file copied whole under the next name; a copy that cannot be made is said, naming it.
bool CopyWholeFile(const std::string& from, const std::string& to) {
    errno = 0;
    const std::optional<std::string> bytes = plat::ReadUserFile(plat::ResolvePath(from));
    if (bytes && plat::SavePlan::WriteOne(plat::ResolvePath(to), *bytes)) return true;
    plat::MessageBox(
        "Unable to save " + plat::ResolvePath(to) + ": " +
            (bytes ? std::strerror(errno ? errno : EIO) : "its reference " + from + " cannot be read") + ".",
        kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

}  // namespace

float AmplitudeSampling::ResetIntTime(float seconds) {
    float poll = 0.0f;
    driver_.Call(&AmpCalDriver::VRN_ResetIntTime, &seconds, &poll);
    return seconds;
}

bool AmplitudeSampling::TwoQuietSamples() {
    if (!frame_.SampleSignalLevel(0)) return false;
    plat::Sleep(kSettleMs);
    return frame_.SampleSignalLevel(0);
}

bool AmplitudeSampling::ConfirmCancel() {
    if (!frame_.ProgressCancelPressed()) return false;
    if (plat::MessageBox("Are you sure you want to Cancel?", kCaption,
                         plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
        return false;
    cancelled_ = true;
    return true;
}

bool AmplitudeSampling::CheckSaturation(const char* what, unsigned index, std::vector<float>* copy) {
    if (copy) {
        std::vector<float> live = frame_.LiveSpectrum();
        if (live.size() > size_t(kLevelPoints)) live.resize(size_t(kLevelPoints));
        std::fill(copy->begin(), copy->end(), 0.0f);
        std::copy(live.begin(), live.end(), copy->begin());
    }
    const RawCountsScan scan = ScanRawSaturation(frame_.RawCounts(), kLadderSaturationCeiling);
    if (scan.first == Saturation::None) return true;
    plat::MessageBox(
        plat::CrtFormat("%s %u Saturated %s", what, index, scan.first == Saturation::High ? "HIGH" : "LOW"),
        kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
    return false;
}

void AmplitudeSampling::LoadBackground(const std::vector<float>& background) {
    // The driver reads as many points as the device has, which may be more than a level array holds.
    std::vector<int> bits(size_t(kDriverArrayElements), 0);
    std::memcpy(bits.data(), background.data(), std::min(background.size(), bits.size()) * sizeof(float));
    driver_.Call(&AmpCalDriver::VRN_LoadInternalArray, bits.data(), 0, nullptr);
    frame_.SetBackgroundCopy(background);
}

std::optional<std::string> AmplitudeSampling::SaveDataFile(const std::string& base) {
    std::string name = files_.Next(base);
    driver_.Call(&AmpCalDriver::VRN_SaveDataFile, name.data(), nullptr, 1, 0, 1);
    // The driver says a file it could not write; the set ends there, as no later level can stand without it.
    if (!plat::FileExists(plat::ResolvePath(name))) return std::nullopt;
    return name;
}

bool AmplitudeSampling::SampleAmpCalSet() {
    const auto settings = frame_.AskSamplingSettings();
    if (!settings) return false;
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Amp Cal BG";
    request.filter = "Amp Cal (*.000)|*.000;|All Files (*.*)|*.*||";
    request.defaultExt = "000";
    request.fileName = "$ampcal$";
    request.initialDir = frame_.ConfigurationFolder();
    const auto chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return false;
    // The set lands beside the file the chosen name reaches (a link's target).
    const std::string base = AmpCalSetBase(plat::SavePlan::LandsAt(plat::ResolvePath(*chosen)));
    if (!TakeAwayEarlierSet(base, request.title)) return false;

    files_.running = false;
    files_.SetLimit(kFileLimit);
    intTime_ = frame_.AutoConfiguredIntTime();
    files_.ResetCount();
    driver_.Call(&AmpCalDriver::VRN_LinearizeResponse, 0);
    float start = 0, stop = 0, increment = 0;
    frame_.XRange(start, stop, increment);
    // Mode 0 turns the linear X axis on (1 turns it off).
    driver_.Call(&AmpCalDriver::VRN_LinearizeLive, int16_t(0), &increment, &stop, &start, 0);
    frame_.UpdateAllViews();
    frame_.StopScanTimer();
    float time = intTime_, poll = 0.0f;
    driver_.Call(&AmpCalDriver::VRN_ChangeIntTime, &time, &poll);
    plat::Sleep(kShortPauseMs);
    driver_.Call(&AmpCalDriver::VRN_ResetAverage);

    cancelled_ = false;
    if (!SampleAmpCalLevels(settings->levels, *settings, base)) {
        plat::MessageBox("Sampling FAILED.", kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return false;
    }
    // A run the user stopped is not left to look finished.
    if (cancelled_) plat::MessageBox("Sampling cancelled: the set is not complete.", kCaption, plat::MB_OK);
    return true;
}

int AmplitudeSampling::SampleAmpCalLevels(unsigned n, const AmpCalSamplingSettings& settings,
                                          const std::string& base) {
    frame_.AbortScan();
    plat::Sleep(kLongPauseMs);
    std::vector<std::vector<float>> backgrounds;
    std::vector<float> times;
    try {
        backgrounds.assign(n, std::vector<float>(size_t(kLevelPoints), 0.0f));
        times.assign(n, 0.0f);
    } catch (const std::exception&) {  // bad_alloc, or a count past what a vector can hold
        plat::MessageBox("Not enough memory.", "malloc error", plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return 0;
    }
    failed_ = false;
    const float T = intTime_;

    ResetIntTime(T);
    plat::Sleep(kShortPauseMs);
    driver_.Call(&AmpCalDriver::VRN_ProbeReference, 1);
    driver_.Call(&AmpCalDriver::VRN_ShowMessages, int16_t(0));
    driver_.Call(&AmpCalDriver::VRN_ResetAverage);
    plat::Sleep(kShortPauseMs);
    frame_.SetShutter(0);
    frame_.ClearLightSourceStable();
    if (!frame_.AcquireBackground()) failed_ = true;
    driver_.Call(&AmpCalDriver::VRN_ResetAverage);
    plat::Sleep(kShortPauseMs);
    frame_.SetCalUnits(0);
    driver_.Call(&AmpCalDriver::VRN_ProbeReference, 1);
    frame_.SetShutter(0);

    // Backgrounds, one per level at its own integration time.
    frame_.ProgressOpen(0, int(n), "Sampling Backgrounds...");
    for (unsigned j = 0; j < n && !failed_; ++j) {
        ResetIntTime(static_cast<float>((1.0 - double(j) / double(n)) * T));
        float poll = 0.0f;
        driver_.Call(&AmpCalDriver::VRN_GetIntegrateTime, &times[j], &poll);
        driver_.Call(&AmpCalDriver::VRN_ResetAverage);
        plat::Sleep(kSettleMs);
        if (!TwoQuietSamples()) failed_ = true;
        frame_.UpdateAllViews();
        frame_.ProgressStatus(plat::CrtFormat("Sampling Background %u, IntTime= %.6f", j, double(times[j])));
        frame_.ProgressStep();
        if (ConfirmCancel()) failed_ = true;
        if (failed_) break;
        if (!CheckSaturation("Background", j, &backgrounds[j])) failed_ = true;
    }
    frame_.ProgressPos(int(n));
    frame_.ProgressStatus("Background Sampling complete.");
    plat::Sleep(kLongPauseMs);
    frame_.ProgressClose();

    ResetIntTime(T);
    driver_.Call(&AmpCalDriver::VRN_ProbeReference, 1);
    frame_.SetShutter(1);
    frame_.ClearLightSourceStable();
    if (!failed_ && !frame_.AcquireReference()) failed_ = true;
    frame_.SetCalUnits(1);

    if (!failed_) {
        frame_.ProgressOpen(0, int(2 * n), "Sampling Levels...");
        driver_.Call(&AmpCalDriver::VRN_ProbeReference, 1);
        std::string lastReference;
        for (unsigned j = 0; j < n && !failed_; ++j) {
            ResetIntTime(times[j]);
            driver_.Call(&AmpCalDriver::VRN_ResetAverage);
            plat::Sleep(kSettleMs);
            frame_.ProgressStatus(plat::CrtFormat("Sampling Level %u, IntTime= %.6f", j, double(times[j])));
            if (ConfirmCancel()) {
                failed_ = true;
                break;
            }
            LoadBackground(backgrounds[j]);
            if (!TwoQuietSamples()) {
                failed_ = true;
                break;
            }
            frame_.UpdateAllViews();
            if (!SaveDataFile(base)) {
                failed_ = true;
                break;
            }
            frame_.ProgressStep();
            if (!CheckSaturation("Level", j)) {
                failed_ = true;
                break;
            }

            if (settings.resampleReference || j == 0) {
                ResetIntTime(T);
                driver_.Call(&AmpCalDriver::VRN_ResetAverage);
                plat::Sleep(kSettleMs);
                // Background 0 was taken at the full time the reference is sampled at.
                LoadBackground(backgrounds[0]);
                frame_.ProgressStatus(
                    plat::CrtFormat("Sampling Reference %u, IntTime= %.6f", j, double(times[j])));
                if (ConfirmCancel() || !TwoQuietSamples()) {
                    failed_ = true;
                    break;
                }
                frame_.UpdateAllViews();
                const std::optional<std::string> saved = SaveDataFile(base);
                if (!saved) {
                    failed_ = true;
                    break;
                }
                lastReference = *saved;
                if (!CheckSaturation("Reference", j)) failed_ = true;
            } else {
                // The reference is not taken again: its file stands for this level's too.
                if (!CopyWholeFile(lastReference, files_.Next(base))) {
                    failed_ = true;
                    break;
                }
            }
            frame_.ProgressStep();
        }
        frame_.ProgressPos(int(2 * n));
        frame_.ProgressStatus("Level Sampling complete.");
        plat::Sleep(kLongPauseMs);
        frame_.ProgressClose();
    }
    return 1;
}
