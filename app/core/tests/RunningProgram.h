#pragma once
// What every whole-program test holds: its own home, the manual clock, the scripted prompts, and the
// application of type App with its main frame and active spectrum view once started.
#include <gtest/gtest.h>

#include <memory>

#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Clock.h"
#include "ui/DocTemplate.h"
#include "ui/WinApp.h"

// What a test changed in the setups (a background or reference taken, a unit, a calibration) is not the
// user's to save: closing the program asks nothing about it.
inline void ForgetTakenRefBg(ui::CWinApp& app) {
    for (const auto& docTemplate : app.DocTemplates())
        for (ui::CDocument* document : docTemplate->Documents())
            if (auto* doc = dynamic_cast<CLumo32Doc*>(document))
                for (int i = 0; i < kMaxConfiguredDevices; ++i) doc->Device(i)->UnsavedSetup = 0;
}

template <typename App>
class RunningProgram : public ::testing::Test {
  protected:
    // Runs start-up on `app` and finds the frame and view; held timers leave the scan and status ticks to
    // the test.
    void InitProgram(bool holdTimers) {
        ASSERT_TRUE(app->InitInstance());
        frame = dynamic_cast<CMainFrame*>(app->m_pMainWnd);
        ASSERT_NE(frame, nullptr);
        if (holdTimers) frame->HoldTimers(true);
        view = frame->GetActiveLumo32View();
        ASSERT_NE(view, nullptr);
    }

    // The open configuration's driver table of device `device`, into which tests script entry points.
    DriverTable& Driver(int device) const { return *frame->GetActiveLumo32Doc()->Driver(device); }

    plat::testing::TempHome home;
    plat::ManualClock clock;
    plat::ScopedClock scopedClock{clock};
    plat::testing::ScriptedPrompt prompts;
    std::unique_ptr<App> app;
    CMainFrame* frame = nullptr;
    CLumo32View* view = nullptr;
};
