#pragma once
// The calibration edition's commands that change one detector setting of the active view's devices through
// their drivers: the amplitude-calibration delays, the programmable gain, the calibration-source switch and
// the serial reference paddle.
class CMainFrame;

class CDetectorSettingCommands {
  public:
    explicit CDetectorSettingCommands(CMainFrame& frame);

    // Background (true) or reference delay, in milliseconds, for every device of the view.
    void OnDelay(bool background);
    void OnProgrammableGain();
    void OnCalSourceSwitch();
    void OnRefPaddle();
    void OnEnableSerialRefPaddle();

  private:
    CMainFrame& frame_;
    int calSourceOn_ = 0;
    int paddleEnabled_ = 0;
    int paddleOn_ = 0;
};
