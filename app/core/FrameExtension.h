#pragma once
// The parts of the program that add commands to the main frame (the calibration edition's): the frame makes
// them through the factory the program sets, and they register their commands on it when it is made.
#include <functional>
#include <memory>

class CMainFrame;
class CLumo32View;

class CFrameExtension {
  public:
    virtual ~CFrameExtension() = default;
    // The internal-source test with its log, when the scan loop's log time has come.
    virtual void RunAutocalLog(CLumo32View&) {}
    // Each new spectrum of a view whose "Log Cal Peaks" toggle is on.
    virtual void LogCalibrationSource(CLumo32View&) {}
};

// Set by the program before the main frame is made; unset, the frame has only its own commands.
extern std::function<std::unique_ptr<CFrameExtension>(CMainFrame&)> g_MakeFrameExtension;
// The auto-calibration commands (the calibration part's), made beside the edition's commands.
extern std::function<std::unique_ptr<CFrameExtension>(CMainFrame&)> g_MakeAutoCalCommands;
