#pragma once
// The "Manual Calibration" dialog: from the peaks of the spectrum the view shows, the user names one peak
// and its line; the lines of the chosen table are paired with further peaks, edited, fitted, verified,
// saved as .out and .cal files and applied to the device.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CalibrationFile.h"
#include "ManualCalibration.h"
#include "SourceTraces.h"
#include "VerificationCommands.h"
#include "chart/Chart.h"
#include "ui/Dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace calibration {

// What the dialog takes of the device: its live spectrum, pixel list and board.
struct ManualCalDevice {
    std::vector<float> x, y;
    std::vector<int16_t> pixelIndex;
    // The x value of each pixel-index entry (the driver's wavelength array): peak positions become pixels.
    std::vector<float> pixelAxis;
    int boardType = 0;  // 2 PCI-6503, 4 USB
    std::string setupPath;
    CalFileLayout layout;
};

// The spectrum resampled onto 16,380 points from the integer part of (first x + 1) in equal steps to the
// integer part of the last x; the width test looks at this grid.
struct ResampledSpectrum {
    std::vector<float> x, y;
};
constexpr int kManualGridPoints = 16380;
ResampledSpectrum ResampleForWidthTest(const std::vector<float>& x, const std::vector<float>& y);

// The view's peaks as the pairing walk sees them: positions by the view's mode, amplitudes, and their
// boundaries as indices on the resampled grid.
std::vector<ManualPeak> ManualPeaksOf(const std::vector<PeakRecord>& peaks, PeakPositionMode mode,
                                      const ResampledSpectrum& grid);

// The chart annotation of each line whose peak is in the table (position within 0.5).
void AnnotateManualLines(ChartHandle chart, const std::vector<ManualLine>& lines,
                         const std::vector<ManualPeak>& peaks);

}  // namespace calibration

// What the manual calibration keeps for the whole program run.
struct ManualCalKept {
    bool spreadsFromBoard = false;  // set once, at the first opening
    float minSpread = 0.01f, maxSpread = 100.0f;
    int crop = 0;
    float cropStart = 0.0f, cropEnd = 4000.0f;
    int tableKind = 0;  // 0 HgAr, 1 Xenon, 2 Custom
    int peakIndex = 0, lineIndex = 0;
    std::vector<calibration::LineRow> custom;
    std::vector<calibration::ManualLine> lines;
};
ManualCalKept& ManualKept();

class CManualCalDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CManualCalDlg(calibration::CalibrationView& view, calibration::ManualCalDevice device,
                  QWidget* parent = nullptr);

    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;

    // Shows a text in the text dialog; true on OK (the text may have been edited).
    calibration::ShowReport showText;
    // Applies a calibration file to the device (the view's ChangeCalibration).
    std::function<void(const std::string& calPath)> apply;
    // The view's chart, for the line annotations; the view's peak section for the output file.
    ChartHandle chart = nullptr;

    void OnSelectSource(int kind);
    void OnSelectPeak(int index);
    void OnSelectLine(int index);
    void OnViewTable();
    void OnGetLines();
    bool OnEditLines();
    void OnPreview();
    void OnVerification();
    void OnCalibrate();

    QComboBox* Sources() const { return sources_; }
    QComboBox* Peaks() const { return peaks_; }
    QComboBox* Lines() const { return lines_; }
    QPushButton* TableButton() const { return tableButton_; }
    QLineEdit* MinSpread() const { return minSpread_; }
    QLineEdit* MaxSpread() const { return maxSpread_; }
    QCheckBox* Crop() const { return crop_; }
    QLineEdit* CropStart() const { return cropStart_; }
    QLineEdit* CropEnd() const { return cropEnd_; }
    const calibration::CalCoefficients& Coefficients() const { return k_; }

  private:
    const std::vector<calibration::LineRow>& Table() const;
    void FillLines();
    bool Fit();
    // The calibration lines with their positions as pixel numbers, as the model is fitted.
    std::vector<calibration::ManualLine> LinesOnPixels() const;
    std::vector<calibration::CalPoint> Points() const;
    // Asks before writing when a used line lies far from the fit; false when the user stops.
    bool AcceptResiduals() const;
    // Each used line left out of the fit in turn, over the device's pixels.
    calibration::ManualFitTrust AssessFit() const;
    // Says why the fit is no calibration (lines out of order, an axis at or below 0 nm); false when it is
    // one.
    bool Refused() const;
    // Before anything is written: a fit that bends outside its lines is applied only when the user says so.
    bool AcceptBends() const;
    std::vector<bool> Used() const;
    bool StoreKept();
    // Writes a file chosen in a save dialog; false when cancelled or not written.
    bool SaveAs(const char* title, const char* filter, const char* ext, const std::string& name,
                const std::string& text);

    calibration::CalibrationView& view_;
    calibration::ManualCalDevice device_;
    calibration::ResampledSpectrum grid_;
    std::unique_ptr<calibration::PeakTable> table_;
    std::vector<calibration::ManualPeak> manualPeaks_;
    calibration::CalCoefficients k_;
    std::string chosenPath_;  // the file the last save dialog wrote
    QComboBox* sources_;
    QComboBox* peaks_;
    QComboBox* lines_;
    QPushButton* tableButton_;
    QLineEdit* minSpread_;
    QLineEdit* maxSpread_;
    QCheckBox* crop_;
    QLineEdit* cropStart_;
    QLineEdit* cropEnd_;
};
