#pragma once
// "Sample Stats": the results of the last timing test, as texts.
#include <cstdint>
#include <string>

#include "ui/Dialog.h"

class QLabel;
struct TimingTestResults;

class CTimingResultsDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CTimingResultsDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;

    // Samples, start and end time ("%H:%M:%S", local time), IBN counter and full counter.
    std::string m_Samples, m_StartTime, m_EndTime, m_IbnCounter, m_FullCounter;

    QLabel* SamplesText() const { return samples_; }
    QLabel* StartText() const { return start_; }
    QLabel* EndText() const { return end_; }
    QLabel* IbnText() const { return ibn_; }
    QLabel* FullText() const { return full_; }

  private:
    QLabel *samples_, *start_, *end_, *ibn_, *full_;
};

// The dialog's texts from the results; the counters only once the worker has finished.
void FillTimingResults(CTimingResultsDlg& dialog, const TimingTestResults& results);

// A time in seconds since 1970 as the local "%H:%M:%S".
std::string LocalClockText(int64_t seconds);
