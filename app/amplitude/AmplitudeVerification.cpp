/*
 * Replays stored level and reference pairs through the driver and hands each processed trace to
 * the view as a numbered subset. The driver's own background and reference are read out first, the
 * background is zeroed for the replay, and both are loaded again at the end, even when the file
 * dialog is cancelled. Within a pair the reference goes in before the level, since the read that
 * follows processes the level against it.
 */
#include "AmplitudeVerification.h"

#include <algorithm>
#include <cstring>

#include "AmpCalSetFiles.h"
#include "DriverArrays.h"
#include "plat/Prompt.h"

namespace {

// The set files of a pair hold at most this many rows.
constexpr int kSetFileRows = 4096;
// Pairs 0 to 23 reach files 198 and 199, the last two of a 100-level set.
constexpr int kMaxPairs = 24;
constexpr int kSelectorBackground = 0, kSelectorReference = 1, kSelectorRawData = 2,
              kSelectorLinearReference = 16;

// The driver's arrays are typed int but carry float bit patterns, so 1.0f travels as 0x3F800000,
// not as 1. Short input is padded with zeros and longer input is cut.
std::vector<int> Bits(const std::vector<float>& values) {
    std::vector<int> bits(size_t(kDriverArrayElements), 0);
    std::memcpy(bits.data(), values.data(), std::min(values.size(), bits.size()) * sizeof(float));
    return bits;
}

// The set's pairs replayed: every tenth up to 180, then every second.
int PairStart(int pair) {
    // Starts stay even because a level has the even number and its reference the next odd one:
    // pair 18 gives 180, pair 19 gives 190, pair 20 gives 192.
    return pair < 19 ? 10 * pair : 190 + 2 * (pair - 19);
}

}  // namespace

int VerifyLinearAmplitudeCal(const AmpCalDriver& driver, AmpVerifyView& view) {
    if (view.AmplitudeUnit() != 1) view.SetAmplitudeUnit(1);

    driver.Call(&AmpCalDriver::VRN_ChangeNoBoard, 1);
    const std::vector<float> background = DriverArray(driver, kSelectorBackground);
    const std::vector<float> reference = DriverArray(driver, kSelectorReference);
    std::vector<int> zeros(size_t(kDriverArrayElements), 0);
    driver.Call(&AmpCalDriver::VRN_LoadInternalArray, zeros.data(), kSelectorBackground, nullptr);
    view.ReadDeviceSettings();

    plat::FileDialogRequest request;
    request.title = "Open Calibration Set";
    request.defaultExt = "000";
    request.fileName = "*.000";
    request.filter = "Trace (*.000)|*.000;|All Files (*.*)|*.*||";
    int shown = 0;
    if (const auto chosen = plat::Prompts().ChooseFile(request)) {
        const std::string base = AmpCalSetBase(*chosen);
        const auto timeOf = [&view](const std::string& file) {
            return static_cast<float>(SetFileIntTime(file).value_or(view.DeviceIntTime()));
        };
        for (int pair = 0; pair < kMaxPairs; ++pair) {
            const int k = PairStart(pair);
            const std::string referenceFile = AmpCalSetFileName(base, unsigned(k + 1));
            const auto ref = ReadAmpCalTrace(referenceFile, kSetFileRows);
            // A shorter set ends here: 20 levels fill files 0 to 39, so starts 0, 10, 20 and 30
            // are shown and 40 stops the loop.
            if (!ref) break;
            float time = timeOf(referenceFile), poll = 0.0f;
            driver.Call(&AmpCalDriver::VRN_ChangeIntTime, &time, &poll);
            std::vector<int> refBits = Bits(ref->y);
            int timeBits = 0;
            std::memcpy(&timeBits, &time, sizeof time);
            driver.Call(&AmpCalDriver::VRN_LoadInternalArray, refBits.data(), kSelectorLinearReference,
                        &timeBits);
            // Read back under the plain reference selector, so the view's copy is what the driver
            // now holds, not the file's values.
            const std::vector<float> loaded = DriverArray(driver, kSelectorReference);
            view.SetReferenceCopy(loaded);
            view.SetBackgroundCopy(std::vector<float>(loaded.size(), 0.0f));
            view.ReadDeviceSettings();

            const std::string levelFile = AmpCalSetFileName(base, unsigned(k));
            const auto level = ReadAmpCalTrace(levelFile, kSetFileRows);
            if (!level) break;
            time = timeOf(levelFile);
            std::vector<int> levelBits = Bits(level->y);
            driver.Call(&AmpCalDriver::VRN_LoadInternalArray, levelBits.data(), kSelectorRawData, nullptr);
            driver.Call(&AmpCalDriver::VRN_ChangeIntTime, &time, &poll);
            std::vector<float> x(kDriverArrayElements), y(kDriverArrayElements);
            int points = 0;
            driver.Call(&AmpCalDriver::VRN_ReadData, y.data(), x.data(), &points);
            view.ReadDeviceSettings();
            // The driver's count sizes both vectors, so it is held within the buffers it was
            // given.
            points = std::clamp(points, 0, kDriverArrayElements);
            x.resize(size_t(points));
            y.resize(size_t(points));
            view.PutCalibrationSubset(++shown, x, y, levelFile);
        }
        view.ShowCalibrationSubsets();
    }

    std::vector<int> backgroundBits = Bits(background), referenceBits = Bits(reference);
    driver.Call(&AmpCalDriver::VRN_LoadInternalArray, backgroundBits.data(), kSelectorBackground, nullptr);
    driver.Call(&AmpCalDriver::VRN_LoadInternalArray, referenceBits.data(), kSelectorReference, nullptr);
    view.SetBackgroundCopy(background);
    view.SetReferenceCopy(reference);
    driver.Call(&AmpCalDriver::VRN_ChangeNoBoard, 0);
    return shown;
}
