#pragma once
// What "View Statistics..." sets up before the buffer view opens: the active spectrum view fills the buffer
// with averaged spectra, its averages are chosen so that one buffer holds about three seconds, live
// linearisation is on and the fill starts from the beginning.
class CMainFrame;

// False, with nothing changed, when the unit refuses the buffer mode at its question.
bool SetUpStatistics(CMainFrame& frame);
