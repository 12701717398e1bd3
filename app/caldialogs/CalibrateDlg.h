#pragma once
// The "Calibrate..." dialog: the unit type (hardware descriptor) chosen from the descriptor folder, the lines
// of its calibration sources gathered and matched, edited, fitted, checked, previewed and saved; the result
// goes back to the caller (1 calibrated, 6 revert to pixels, 2 nothing).
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AutomaticCalibration.h"
#include "DescriptorFolder.h"
#include "DriverTable.h"
#include "SourceTraces.h"
#include "VerificationCommands.h"
#include "ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// What the dialog keeps for the next opening, for the whole program run.
struct CalibrateDlgKept {
    int unitTypeIndex = -1;  // none chosen yet: the unit's own type is offered
    int promptToSave = 1;
    int crop = 0;
    std::string cropStart = "0.00", cropEnd = "4000.00";
    calibration::HardwareDescriptor read;
    calibration::LineCollection lines;
};
CalibrateDlgKept& CalibrateKept();

class CCalibrateDlg : public ui::CDialog {
    Q_OBJECT
  public:
    static constexpr int kResultCalibrated = 1;
    static constexpr int kResultClose = 2;
    static constexpr int kResultRevert = 6;
    static constexpr const char* kRevertQuestion =
        "Revert to Pixels drops the unit's wavelength calibration: its axis becomes the pixel numbers.\n"
        "Revert to pixels?";

    CCalibrateDlg(calibration::CalibrationView& view, const DriverTable& driver, QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    // What the caller hands over: the unit's part number, the trace names, the pixel list and the file layout
    // of the device.
    std::string partNumber;
    calibration::SourceTraceNames names;
    calibration::PixelList pixels;
    int numPix = 0;
    calibration::CalFileLayout layout;
    // The folder picker (the caller's folder dialog); nothing when cancelled.
    std::function<std::optional<std::string>()> chooseFolder;
    // Sends a command to the main frame ("View All Peak Data").
    std::function<void(unsigned)> sendCommand;
    // Shows a text in the text dialog; true on OK.
    calibration::ShowReport showText;

    // The result for the caller after "Calibrate".
    calibration::AutomaticCalibrationResult result;

    void OnSelectUnitType(int index);
    void OnGetLines();
    void OnEditLines();
    void OnChangeFolder();
    void OnCalibrate();
    void OnRevert();
    void OnOutputVerification();
    void OnPreview();
    void OnViewPeakData();

    QComboBox* UnitTypes() const { return unitTypes_; }
    QLabel* Assem() const { return assem_; }
    QCheckBox* PromptToSave() const { return promptToSave_; }
    QCheckBox* Crop() const { return crop_; }
    QLineEdit* CropStart() const { return cropStart_; }
    QLineEdit* CropEnd() const { return cropEnd_; }

  private:
    // The opening steps after a folder was (re)chosen; false when the user gave up.
    bool OpenFolder();
    bool AskForFolder();
    static void SayNoDescriptor(const std::string& folder);
    void StoreKept();
    void FetchAxis();
    // The descriptor of the kept unit type; null when the kept index is outside the folder's list.
    const calibration::DescriptorEntry* SelectedDescriptor() const;

    calibration::CalibrationView& view_;
    const DriverTable& driver_;
    std::vector<float> axis_;
    std::string folder_;
    std::vector<calibration::DescriptorEntry> list_;
    QComboBox* unitTypes_;
    QLabel* assem_;
    QCheckBox* promptToSave_;
    QCheckBox* crop_;
    QLineEdit* cropStart_;
    QLineEdit* cropEnd_;
};
