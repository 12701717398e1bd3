#pragma once
// "Sample Stats": what the timing test counted, when it started and ended, and the driver's two transfer
// counters.
#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class QLabel;
struct TimingTestResults;

class CTimingResultsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTimingResultsDlg(QWidget* parent = nullptr);
    void DoDataExchange(ui::CDataExchange* pDX) override;

    // Fills the five texts from the results (times as local "%H:%M:%S").
    void Fill(const TimingTestResults& results);

    QLabel* Label(int id) const;

    std::string m_Samples, m_StartTime, m_EndTime, m_IbnCounter, m_FullCounter;

  private:
    QLabel* samples_;
    QLabel* start_;
    QLabel* end_;
    QLabel* ibn_;
    QLabel* full_;
};

// A time in seconds since 1970 as the local "%H:%M:%S".
std::string LocalClockText(int64_t seconds);
