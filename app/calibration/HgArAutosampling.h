#pragma once
// "HgAr Autosampling": the integration time at which the mercury-argon lines the unit looks at are balanced
// (the strongest line in the first 200 pixels near full scale and the strongest further on no stronger),
// then a background at that time and the view's "Save Setup" for the calibration run.
class CMainFrame;

struct HgArAutosamplingResult {
    bool balanced = false;
    float integrationTime = 0;
    int rounds = 0;
};

HgArAutosamplingResult RunHgArAutosampling(CMainFrame& frame);
