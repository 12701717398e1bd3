#pragma once
// The analysis state of one spectrum view and its commands: peak labels and the peak table, the colorimetry
// table with its settings, and identification against the Rexid basis with the match display.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AnalysisBlocks.h"
#include "LineVerification.h"
#include "ViewExtension.h"

struct DeviceState;
class CPlsPrediction;
namespace plat {
struct IDispatch;
}
namespace ui {
class CDialog;
}

constexpr int kRexidTargets = 10;

// Rows of the colorimetry table, in table order; CRI 1 to 8 share one flag.
enum class ColourRow {
    ChrX,
    ChrY,
    ChrZ,
    TriX,
    TriY,
    TriZ,
    ChrU,
    ChrUp,
    ChrV,
    ChrVp,
    RefIllum,
    ColorTemp,
    CriAvg,
    Cri1to8,
    CriRefIllum,
    L,
    A,
    B,
    U,
    V,
    Cab,
    Cuv,
    Hab,
    Huv,
    HuvStar,
    Suv,
    DeltaE,
    Lumens,
    Count
};
constexpr int kColourRows = static_cast<int>(ColourRow::Count);

// A spectrum's saturation: 1 at the first value above 65000, -1 at the first value of 0, else 0 with the
// largest value stored; -2 when there is nowhere to store it.
int CheckSaturation(const float* values, int count, float* maximum);

// Where a test stands in for the user at the analysis displays' modal steps; unset, the program's own way.
struct AnalysisSeams {
    // Fills and closes a dialog in place of its modal loop.
    std::function<int(ui::CDialog&)> runDialog;
    // Takes the prediction's results grid over the recordset in place of its dialog.
    std::function<void(plat::IDispatch* recordset)> showPlsGrid;
};

// The analysis displays of a new view, with their commands registered: the program's view extension.
std::unique_ptr<CViewExtension> MakeViewAnalysis(CAnalysisHost& view, AnalysisSeams seams = {});

class CViewAnalysis : public CViewExtension {
  public:
    explicit CViewAnalysis(CAnalysisHost& view, AnalysisSeams seams = {});
    ~CViewAnalysis() override;
    // Runs a dialog of the analysis commands modally (or through the seam).
    int RunDialog(ui::CDialog& dialog);
    // The prediction's results grid over `recordset`.
    void ShowPlsGrid(plat::IDispatch* recordset);
    // Puts the analysis commands into the view's command map.
    void AddCommands();
    // The view's first update: loads the basis named by the Basis setting.
    void OnFirstUpdate() override;
    // Every view update: online matching, peak labels, colorimetry read-back.
    void OnViewUpdate() override;
    // A saved graph's colorimetry table: its shown flag, text size, colour and rows become the view's.
    void OnGraphFileLoaded() override;
    // The peak labels and table a graph file brings, of the spectrum it was saved with, taken away.
    void ClearLoadedPeakDisplay();
    // Peak labels and the peak table drawn from a trace whose data has changed since (a new scan, another
    // trace in its place) are found again on it before the chart is drawn again; a deleted trace takes them.
    void BeforeChartRedraw() override;
    void AnalyseTraceForSave(int trace, bool peaks, bool colorimetry, TraceHeader& header) override;
    const PeakBlock* Peaks() const override { return &m_PeakBlock; }
    bool RenderingIndices(std::array<float, 9>& out) const override;
    const PlsResults* Prediction() const override;
    bool PredictionSectionWanted() const override;
    void PredictTraceForSave(int trace, TraceHeader& header) override;

    // Peaks.
    bool ComputePeaks(int trace, PeakBlock& block);
    // The driver's peak search on a spectrum of `count` points, x step `step` (-1: a non-uniform axis).
    bool ComputePeaksOn(const float* x, const float* y, int count, float step, PeakBlock& block);
    // Gives device entry k's driver the view's peak search settings.
    void SetupPeakSearch(int k);
    void AnnotatePeaks(int selector, bool clearFirst);
    void BuildPeakTable();
    void OnPeakDetection();
    // "Process Peaks" (ProcessPeaks.cpp): a selection of trace files measured against the xenon lines.
    void OnProcessPeaks();

    // Colorimetry.
    int ShowColorimetry(const ColorimetryRecord* block, int column, int labelRows);
    void SetupColorimetryTable();
    void AnnotateColorimetry();
    void OnCieColorimetry();
    void OnColorRenderingIndex();
    void OnLabColorimetry();
    // The colorimetry of a stored trace into the view's own record, on device 0, before the trace is saved.
    void PrepareTraceColorimetry(int trace, bool updateTable);

    // The saturation annotation, redrawn on every view update while its state or other labels call for it.
    void AnnotateSaturation();
    // "Show Results": the match statistics on the graph, or nothing.
    void ToggleShowResults();
    int m_SaturationShown = 0;
    int m_ResultsShown = 0;

    // Identification.
    bool RexidLoaded() const;
    // The document's identification library; one with nothing loaded without a document.
    const RexidEntryPoints& Rexid() const;
    void RefreshTargetNames();
    void OnLoadBasis();
    void OnSaveBasis();
    void OnBasisSettings();
    // The peak search and colorimetry settings the current device's setup keeps become the view's.
    void TakeDeviceSettings();
    void OnFindMatch();
    void OnAddTrace();
    void OnRemoveTrace();
    void OnShowGraph();
    void FindMatch(const float* y, int count);
    void DrawMatchDisplay();

    CAnalysisHost& m_View;
    AnalysisSeams m_Seams;

    // Peak labels, peak table and peak search.
    int m_PeakLabelCount = 0;
    int m_PeakPositionMode = 0;
    int m_PeakContentMode = 0;
    int m_AnnotationColour = 0xFFFFFF;
    int m_PeakLabelTextSize = 100;
    int m_TableTextSize = 100;
    int m_PeakTableRows = 0;
    int m_BaselineMode = 0;
    float m_BaselineThreshold = 0, m_SecondThreshold = 0, m_PeakThreshold = 0, m_MinSlope = 0;
    int m_OnlinePeaks = 0;
    int m_PeakTrace = 0;
    PeakBlock m_PeakBlock;
    // The trace m_PeakBlock was last computed from.
    int m_PeakBlockTrace = 0;
    // The lines matched by the last line verification, or in the last trace "Process Peaks" measured.
    std::vector<calibration::VerifyRow> m_LineMatches;
    int m_PlsTableShown = 0;
    // PLS prediction (PlsPredict.cpp).
    std::unique_ptr<CPlsPrediction> m_Pls;

    // Colorimetry.
    std::array<int, kColourRows> m_RowFlags{};
    int m_ColourTableShown = 0;
    int m_ColourTableColour = 0x0000FA;
    int m_ColourTextSize = 100;
    int16_t m_CieOn = 0, m_Observer = 0, m_CieIlluminant = 0, m_CriOn = 0, m_CriIlluminant = 0;
    float m_CieTemperature = 6500.0f, m_CriTemperature = 6500.0f;
    float m_RefL = 0, m_RefA = 0, m_RefB = 0;
    std::array<float, 9> m_CriValues{};
    // Whether the colour values and the rendering indices were computed since the view started: until
    // then the table shows no numbers.
    bool m_ColourMeasured = false, m_CriMeasured = false;
    int m_OnlineColorimetry = 0, m_OnlineCri = 0;
    int16_t m_SelectedTrace = 0;
    ColorimetryRecord m_Colorimetry;

    // Identification.
    std::array<std::string, kRexidTargets> m_TargetNames;
    int m_TargetCount = 0;
    int m_MatchDisplayOn = 0;
    int m_MatchResult = -1;
    float m_Amplitude = 0, m_Noise = 0, m_Snra = 0, m_Snre = 0;
    // The last matched trace held no signal: no target was fitted to it.
    bool m_MatchNoSignal = false;
    int m_GraphShown = 1;
    int m_GraphMode = 1;

  private:
    // What the peak labels and the peak table were drawn from: the trace (-1: nothing drawn), its data's
    // fingerprint then, whether they show the view's own peak block, and the label texts drawn.
    struct LabelledTrace {
        int trace = -1;
        uint64_t fingerprint = 0;
        bool ownBlock = false;
        std::vector<std::string> texts;
    };
    LabelledTrace m_Labelled;
    uint64_t TraceFingerprint(int trace) const;
    // Device entry k's peaks on its own trace k into its device record, with the view's settings; false when
    // that trace holds nothing.
    bool ComputeDevicePeaks(int k);
    bool Saturated() const;
    // The driver table and device record of entry `k` of the view's device list; null when out of range.
    DeviceState* Device(int k) const;
    const DriverTable* Driver(int k) const;
    // The devices a command evaluates: every device of a kind 3 view, else the first.
    int EvaluatedDevices() const;
    void RedrawChart();
    void RunColorimetry(int command);
    void ColorimetryOfTrace(int device, int trace, ColorimetryRecord& block, bool withCri);
    // A trace on its own wavelength axis: the driver's axis and colorimetry state are restored after.
    void ColorimetryOnOwnAxis(int trace, ColorimetryRecord& out);
    void RestoreDeviceAxis();
    void ApplyBasisSavGol();
    void SetMatchGraphScale();
};
