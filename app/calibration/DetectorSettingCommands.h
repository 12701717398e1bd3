#pragma once
// The calibration edition's commands that change one detector setting of the active view's devices through
// their drivers: the amplitude-calibration delays, the programmable gain and the calibration-source switch.
// The reference paddle's commands are the spectrum view's own.
class CMainFrame;

class CDetectorSettingCommands {
  public:
    explicit CDetectorSettingCommands(CMainFrame& frame);

    // Background (true) or reference delay, in milliseconds, for every device of the view.
    void OnDelay(bool background);
    void OnProgrammableGain();
    void OnCalSourceSwitch();

  private:
    CMainFrame& frame_;
    int calSourceOn_ = 0;
};
