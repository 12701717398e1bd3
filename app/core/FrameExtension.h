#pragma once
// The parts of the program that add commands to the main frame (the calibration edition's): the frame makes
// them through the factory the program sets, and they register their commands on it when it is made.
#include <functional>
#include <memory>

class CMainFrame;

class CFrameExtension {
  public:
    virtual ~CFrameExtension() = default;
};

// Set by the program before the main frame is made; unset, the frame has only its own commands.
extern std::function<std::unique_ptr<CFrameExtension>(CMainFrame&)> g_MakeFrameExtension;
