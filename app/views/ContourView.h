#pragma once
// A matrix of values as an area plot: wavelength against spectrum number, coloured by value. Sources: the
// acquisition memory (shown when the view opens and refreshed on every document update), a tab-separated
// matrix file of a bandwidth scan, and the difference of two square matrix files in dB between two cut-offs.
// The matrix can be saved as a square matrix file.
#include <string>
#include <vector>

#include "SecondaryViews.h"

constexpr int kDifferenceSide = 256;

class CContourView : public CChartView {
    Q_OBJECT
  public:
    CContourView();
    const char* Shows() const override { return "3D View"; }

    void OnInitialUpdate() override;
    void OnUpdate(ui::CView* sender, long hint, void* hintObject) override;
    void OnSaveSquareMatrix();
    void OnOpenBandwidthScan();
    void OnShowDifferenceMatrix();
    void OnShowCursor();

    // Reads a bandwidth-scan matrix of `columns` spectra; false on a read error (nothing changes then).
    // Reads the matrix of `columns` spectra; false with `why` (words that follow the file's name) when it cannot.
    bool ReadMatrixFile(const std::string& path, int columns, std::string& why);
    // The difference of two square matrix files' 256 by 256 cells; false, with `why` naming the file, when
    // either is missing or does not hold them all.
    bool ReadDifference(const std::string& first, const std::string& second, std::string& why);
    // The square matrix file text: padding rows, the matrix rows, padding rows.
    std::string SquareMatrixText() const;
    // The chart of the matrix read: the area plot of a bandwidth scan, or the plot of a difference.
    void BuildAreaPlot();
    void BuildDifferencePlot();

    std::string m_MatrixFile;
    std::string m_DifferenceFiles[2];
    std::vector<float> m_X, m_Y, m_Z, m_Display;
    float m_MaxDifference = 0;
    float m_MinDifference = 0;
    int m_Cursor = 0;
    int m_Rows = 0;
    int m_Columns = 0;
    int m_Cells = 0;
    float m_Minimum = 100000.0f;
    float m_Maximum = -100000.0f;
    int m_PadBefore = 0;
    int m_PadAfter = 0;
    bool m_PaddingSet = false;
    // The acquisition memory last taken from the spectrum view; its pixel count is also the row count of a
    // bandwidth scan.
    FrameMemoryRecord m_FrameMemory;
    // Set while the plot shows the acquisition memory: only then do document updates refill it.
    bool m_Live = false;

  private:
    bool TakeLiveMatrix();
    void FillLiveCells();
    void Allocate(int rows, int columns);
};
