#pragma once
// The noise of the instrument from the fill buffer: for every pixel, the standard deviation of the newest N
// buffered spectra of the current device (N the population size), plotted against wavelength. The curve is
// computed again whenever N new spectra have arrived since the last computation.
#include <memory>
#include <string>

#include "TraceHeader.h"

#include "SecondaryViews.h"

inline constexpr const char* kBufferViewMemoryMessage = "Could not allocate memory for BufferView members.";

class CBufferView : public CChartView {
    Q_OBJECT
  public:
    CBufferView();
    const char* Shows() const override { return "Statistics"; }

    void OnInitialUpdate() override;
    void OnUpdate(ui::CView* sender, long hint, void* hintObject) override;
    void OnResetStats();
    void OnChangePopulationSize();
    // The reference curve "noise spec.dat" of the program's folder as the next subset; a missing or unreadable
    // file is said in a box naming it.
    void AddNoiseSpec();
    void OnOpenTrace();
    // Removes the last subset; the measured curve always stays.
    void OnCloseTrace();
    // The measured curve as a headed ASCII trace file; before the first curve it says what it waits for.
    void OnSaveTrace();

    std::unique_ptr<float[]> m_X, m_Y;
    int m_Points = 0x4000;
    int m_SubsetCount = 1;
    int m_ChartBuilt = 0;
    int m_Population = 32;
    int m_LastCount = 0;
    int m_SeenCount = 0;
    int m_Device = 0;
    TraceHeaderVector m_Headers;

  private:
    // Why the window shows no graph, said when its menu is picked.
    std::string m_NoGraph =
        "The Statistics window has no graph: the device has no fill buffer to take statistics of.";
    // The current device when its fill buffer holds what its counts say; null otherwise.
    const DeviceState* FillDevice();
    void ComputeCurve(const DeviceState& device);
    void BuildChart();
    void SendData();
    // Subset count and points as the chart now holds them.
    void TakeChartCounts();
    // Shows how many of the population's spectra are in over the empty graph, while no curve is drawn.
    void SayWaiting(int spectraIn);
    void CurveDrawn();
    bool m_CurveShown = false;
};
