#pragma once
// "Dark Noise Test" and "Light Noise Test": the light noise and the dark noise of the current device of the
// active view. The light is first brought to 60,000 counts by the integration time; then 128 samples with the
// shutter open and 128 with it closed give the noise of the difference of the even and the odd samples' mean.
// Each test is titled by its own name and reports its own noise first.
class CMainFrame;

enum class NoiseTestKind { Dark, Light };

struct NoiseTestResult {
    bool completed = false;  // false: cancelled, or the unit delivered no spectrum
    double light = 0, dark = 0;
};

NoiseTestResult RunNoiseTest(CMainFrame& frame, NoiseTestKind kind);
