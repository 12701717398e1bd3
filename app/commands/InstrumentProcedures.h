#pragma once
// The main frame's multi-step instrument procedures on the devices of the active spectrum view: the
// reference initialisation of start-up, references at the reference integration time, the linear
// amplitude-calibration sampling run the scan loop steps, kinetic sampling of board devices, the USB timing
// test on its own thread and the no-board switch.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <QTimer>

#include "FrameExtension.h"
#include "ui/CmdTarget.h"

class CMainFrame;
class CLumo32View;
class CTimingTestThread;
class SequenceFileNames;
struct DeviceState;
struct DriverTable;

class CInstrumentProcedures : public CFrameProcedures {
  public:
    explicit CInstrumentProcedures(CMainFrame& frame);
    // Stops and joins the timing test's worker.
    ~CInstrumentProcedures() override;

    // "Initialize Reference": 1 when the reference was taken and scanning started again.
    int OnInitializeReference();
    // What the last Initialize Reference left changed for the reference it took, in the user's words.
    std::string m_InitRefLeftChanged;
    // The reference at the reference integration time of the view's first device (dual beam: of internal
    // array 9); 0 without memory or a device, or when the background or the reference was not taken.
    int AcquireRefAtRefIntTime(bool dualBeam);
    void OnAmpCalSampling();
    void OnSampleDelay();
    // The next amplitude-calibration step after a complete sample, on the document's first device.
    void AmpCalStep(CLumo32View& view) override;
    bool AutocalLogging() const override { return m_AutocalLogging != 0; }
    void OnKineticMode();
    void OnKineticSampling(bool start);
    void OnTimingTest();
    // Asks the worker to end and joins it.
    void StopTimingTest() override;
    // While the timing test runs: its progress in the status bar; once it has ended, its results.
    void WatchTimingTest();
    bool KineticCollecting(int index) const override;
    void AbortKineticSampling() override;
    void OnSetNoBoard();

    // Frame values of the procedures.
    int m_BgAtRefTimeTaken = 0;
    int m_AlwaysResampleBg = 1;
    int m_SampleDelaySeconds = 0;
    int m_AutocalLogging = 0;
    int m_NoBoard = 0;  // set by "Set Noboard Flag": the view's units are not read
    // Amplitude-calibration sampling.
    int m_AmpCalStep = 0;
    int m_AmpCalSteps = 200;
    float m_AmpCalBaseTime = 0;
    std::string m_AmpCalBaseName;
    // Kinetic sampling per configured device.
    int m_Kinetic[16] = {};

  private:
    QTimer m_TimingWatch;
    uint64_t m_WatchedTimingRun = 0;
    int m_TimingSamplesSeen = 0;
    uint64_t m_TimingLastProgressMs = 0;

    void AddCommands();
    bool HasHardware(CLumo32View*& view) const;
    void SetIntegrationTime(DeviceState& d, const DriverTable& t, float time);

    CMainFrame& frame_;
    std::vector<float> bgAtRefTime_;
    // The boards whose collector "Start Kinetic Sample" started and that have not reported its end.
    mutable bool collecting_[16] = {};
    std::unique_ptr<SequenceFileNames> ampCalFiles_;
};
