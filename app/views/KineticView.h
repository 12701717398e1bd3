#pragma once
// Time histories of a kinetic measurement: the signal at up to four chosen wavelengths against time, from a
// binary kinetic data file written by the board driver's kinetic sampling (read frame by frame) or from a
// numbered series of ASCII trace files. Each spectrum may first be
// smoothed or differentiated by the driver's Savitzky-Golay routine, and the processed file may be written
// out as one tab-separated text file. All the work happens when the view is first shown.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KineticDataFile.h"
#include "SecondaryViews.h"
#include "plat/ChosenName.h"

inline constexpr const char* kKineticViewMemoryMessage = "Could not allocate memory for KineticView members.";
constexpr int kKineticWavelengths = 4;

// The start time as year/month/day hour:minute:second:millisecond.
std::string KineticStartText(uint32_t low, uint32_t high);
// The axis index of each wavelength (-1 = not found): the point nearest to it (the first of two as near), for a
// wavelength within the axis. A point is followed once: a wavelength whose point an earlier one took is not
// found.
void FindKineticChannels(const float* axis, int points, const float wavelengths[kKineticWavelengths],
                         int channels[kKineticWavelengths]);
// The chart labels of the subsets: "Trace %i, %.3f nm" with the subset and the wavelength it follows, for the
// wavelengths found in their order.
std::vector<std::string> KineticSubsetLabels(const float wavelengths[kKineticWavelengths],
                                             const int channels[kKineticWavelengths]);
// One time history as x-y text lines, the points without a time left out.
std::string TimeHistoryText(const float* x, const float* y, int points);
// The chart title for a Savitzky-Golay method.
std::string KineticTitle(int method);

class CKineticView : public CChartView {
    Q_OBJECT
  public:
    CKineticView();
    const char* Shows() const override { return "Kinetic Data"; }

    void OnInitialUpdate() override;
    void OnUpdate(ui::CView*, long, void*) override {}
    void OnDataCursor();
    void OnSaveTrace();
    // Fit XY (x too) and Auto Y: every time history in sight, with room above and below, so a trace at the
    // lowest or highest value does not lie on the axis line. The chart is built so.
    void OnFitScales(bool x);

    int m_DataCursor = 0;
    std::unique_ptr<float[]> m_X, m_Y;
    int m_PointsPerSubset = 0;
    int m_SubsetCount = 0;
    int m_Channels[kKineticWavelengths] = {-1, -1, -1, -1};
    std::string m_FileName;
    int m_SavGolayPoints = 25;
    int m_SavGolayMethod = -1;
    float m_Wavelengths[kKineticWavelengths] = {};
    std::string m_OutputFile;
    plat::ChosenName m_OutputChosen;  // what the output's file dialog returned, having asked about it
    std::string m_StartText;
    float m_Interval = 0;
    int m_DataFormat = 0;      // 0 single binary file, 1 multiple ASCII files
    int m_AsciiFileCount = 0;  // 0: every file of the series

  private:
    // What kept the last read from giving data, naming the file.
    std::string m_ReadFault;
    bool ReadBinaryFile();
    void RefuseData();
    // The numbered series "%06d" from the chosen file on; false when a file is missing or does not fit.
    bool ReadAsciiSeries();
    void ShowData();
    void BuildChart();
};
