#pragma once
// The auto-calibration worker: runs one routine by mode on its own thread while the caller polls progress and
// may cancel. One worker per unit at a time; it is joined when it is forgotten, restarted or the library
// ends.
#include "AutoCalUnit.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Modes of the worker.
constexpr int kAutoCalCalibrate = 0;
constexpr int kAutoCalInitialise = 1;
constexpr int kAutoCalBackground = 2;
constexpr int kAutoCalSpectrum = 3;

// VRN_CalSourceThreadStatus returns this once the routine has ended.
constexpr int kAutoCalFinished = 100;
// How long VRN_EndCalSourceThread waits for a cancelled routine.
constexpr uint32_t kAutoCalEndWaitMs = 3000;

// 0 started; -1 the thread could not be started or a worker still runs; -2 no done event.
int StartAutoCalThread(UnitState& unit, AutoCalUnit& hw, int mode);
// VRN_InitCalSourceThreaded: mode 1 also marks the unit initialised, modes other than 1..3 clear it and start
// nothing (0).
int InitCalSourceThreaded(UnitState& unit, AutoCalUnit& hw, int mode);
// VRN_CalSourceThreaded(RESERVED): the calibrate routine with the extra argument.
int CalSourceThreaded(UnitState& unit, AutoCalUnit& hw, int reserved);
// 100 with the results and the code written (each pointer may be null) once the routine has ended, which
// re-arms the event; else the progress.
int CalSourceThreadStatus(UnitState& unit, float* out1, float* out2, float* out3, float* out4, float* out5,
                          int* code);
// -2 no worker; -1 the routine did not end within the wait; 0 it ended and the worker is gone.
int EndCalSourceThread(UnitState& unit);
// Before the unit's state goes away: asks the routine to stop and joins the worker. Every wait inside a
// routine is bounded and the stop flag is read between them, so the join ends.
void StopAutoCalThread(UnitState& unit);

}  // namespace vrn32
