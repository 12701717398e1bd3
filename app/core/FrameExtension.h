#pragma once
// The parts of the program that add commands to the main frame (the calibration edition's): the frame makes
// them through the factories the program was assembled with (ProgramParts), and they register their commands
// on it when it is made.
#include <memory>

class CMainFrame;
class CLumo32View;

// The Acquire menu's instrument procedures as the frame's own loop reaches them: each complete sample of an
// amplitude-calibration run, the autocal log switch, the timing test the frame stops when it closes, and the
// boards' kinetic collectors, which own their devices while they run.
class CFrameProcedures {
  public:
    virtual ~CFrameProcedures() = default;
    virtual void AmpCalStep(CLumo32View& view) = 0;
    virtual bool AutocalLogging() const = 0;
    virtual void StopTimingTest() = 0;
    // The collector of configured device `index` runs ("Start Kinetic Sample", and the board has not said
    // that it ended).
    virtual bool KineticCollecting(int index) const {
        (void)index;
        return false;
    }
    // Ends the running collectors without their files, as "Abort Kinetic Sample" does.
    virtual void AbortKineticSampling() {}
};

class CFrameExtension {
  public:
    virtual ~CFrameExtension() = default;
    // The internal-source test with its log, when the scan loop's log time has come.
    virtual void RunAutocalLog(CLumo32View&) {}
    // Each new spectrum of a view whose "Log Cal Peaks" toggle is on.
    virtual void LogCalibrationSource(CLumo32View&) {}
};
