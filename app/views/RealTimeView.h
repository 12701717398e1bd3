#pragma once
// A strip chart of the configuration: after every document update it appends one sample per channel - the
// current device's diagnostic inputs, the statistics of the spectrum view's current trace, or the spectrum
// view's predicted constituents - to a time history of a chosen length.
#include <string>

#include "SecondaryViews.h"

// Eight statistics and diagnostic channels, or one per predicted constituent (up to ten).
constexpr int kRealTimeChannels = 10;

class CRealTimeView : public CChartView {
    Q_OBJECT
  public:
    CRealTimeView();
    const char* Shows() const override { return "Realtime"; }

    void OnInitialUpdate() override;
    void OnUpdate(ui::CView* sender, long hint, void* hintObject) override;

    int m_HistoryLength = 100;
    int m_ChannelCount = 4;
    int m_SampleCount = 0;
    int m_Device = 0;
    float m_X[kRealTimeChannels] = {};
    float m_Y[kRealTimeChannels] = {};
    int m_ShowDiagnostic = 0;
    int m_ShowStatistics = 0;
    int m_ShowPredicted = 1;

  private:
    void BuildChart();
    std::string ChannelLabels() const;
    // Constituents the spectrum view predicts now.
    int PredictedCount() const;
};
