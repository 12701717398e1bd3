/*
 * Puts one CLumo32View behind two interfaces, so calls made through either base reach the same
 * view and share the one subsets_ value.
 */
#pragma once
// The spectrum view and its current device as the amplitude linearization and its verification see them.
#include "AmplitudeLinearization.h"
#include "AmplitudeVerification.h"

class CLumo32View;
struct DeviceState;

class CViewAmplitude : public AmpCalProcessHost, public AmpVerifyView {
  public:
    explicit CViewAmplitude(CLumo32View& view);

    int AmplitudeUnit() override;
    void SetAmplitudeUnit(int unit) override;
    void EditLinearizationPoints(std::vector<double>& x, std::vector<double>& y) override;
    void CreateTrace(const std::vector<float>& x, const std::vector<float>& y) override;
    // An empty optional means there are no settings, so test it before passing the value to
    // PrepareAmpCalFiles, which takes a plain reference.
    std::optional<LinearizationDataPixels> AskLinearizationDataPixels() override;
    int PrepareAmpCalFiles(const std::string& startPath, const LinearizationDataPixels& settings) override;

    void ReadDeviceSettings() override;
    float DeviceIntTime() override;
    void SetBackgroundCopy(const std::vector<float>& background) override;
    void SetReferenceCopy(const std::vector<float>& reference) override;
    void PutCalibrationSubset(int subset, const std::vector<float>& x, const std::vector<float>& y,
                              const std::string& file) override;
    void ShowCalibrationSubsets() override;

  private:
    // No device pointer is stored as a member. Being const does not protect the device, since the
    // returned pointer allows changes to it.
    DeviceState* Device() const;

    // Held by reference and not owned, so the view must outlive this object.
    CLumo32View& view_;
    int subsets_ = 0;
};
