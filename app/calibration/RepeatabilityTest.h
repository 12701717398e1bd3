#pragma once
// "Repeatability Test": device 0 measured over and over, each pass logging the temperatures, a dark, a
// reference and a sample spectrum as numbered files in a fresh test log folder, until the command is
// selected again. "Load Buffer File" reads a logged buffer file back.
#include <optional>
#include <string>

#include "LoggedBuffer.h"

class CMainFrame;
class CInstrumentTests;

class CRepeatabilityTest {
  public:
    CRepeatabilityTest(CMainFrame& frame, CInstrumentTests& tests);

    // Starts the loop, or (selected again while it runs) ends it after the current pass.
    void OnRepeatabilityTest();
    void RunRepeatabilityTest();
    void OnLoadBufferFile();

    int m_Running = 0;
    int m_Passes = 0;  // whole passes of the last run
    std::optional<calibration::LoggedBuffer> m_Buffer;  // the last logged buffer read

  private:
    // One pass; false when a step failed (the loop ends after it), and `stop` for a failed background
    // (the loop ends at once).
    bool Pass(bool& stop);

    CMainFrame& frame_;
    CInstrumentTests& tests_;
    std::string dark_, reference_, sample_;
};
