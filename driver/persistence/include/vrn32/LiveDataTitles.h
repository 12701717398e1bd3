#pragma once
// The driver's display and processing modes and the page texts that name them: averaging (live data or an
// average of n samples), the compensation or Y mode with its reference, the offset mode, and the live
// linearization onto an evenly spaced x grid.
#include <string>

#include "Compensation.h"
#include "vrn32/UnitState.h"

namespace vrn32 {

// Value part of a data field of document `document`: everything from the last ":" on becomes ": " and the
// text (Text), "; " and the text (Note) or ": " and the value as "%.4f" (Value). A field without ":" gets the
// new part appended. Nothing when the document is not open.
void SetDataFieldText(UnitState& unit, int document, DataFieldId field, const char* text);
void SetDataFieldNote(UnitState& unit, int document, DataFieldId field, const char* text);
void SetDataFieldValue(UnitState& unit, int document, DataFieldId field, float value);

// Averages `samples` spectra (live data for 1 or fewer) and names the mode in the filter field.
void SetupAveraging(UnitState& unit, float samples);
// Restarts the running average.
void ResetAveraging(UnitState& unit);

// Y mode by calMode, reference by refMode (1: "default.ref" beside the setup file, 2: the binary reference
// file binRefFile or the stored one), offset mode by bgndMode; the page's y title and mode fields follow.
// normFile is the external ASCII reference of calibration mode 6. counter is the board's integration counter
// for the reference-time correction (null: no correction).
void ApplyCompensation(UnitState& unit, float degK, float multiplier, int calMode, int bgndMode, int refMode,
                       const char* normFile, const char* binRefFile, IntegrationCounter counter);

// Offset from the odd and even dark pixels, or none.
void SetOddEvenOffsetMode(UnitState& unit);
void SetZeroOffsetMode(UnitState& unit);

// mode 1 switches live linearization off and returns the traces to the wavelength table; any other mode
// resamples the live trace (and with allTraces every trace of the current page) onto start, start + step, ...
// up to stop. A grid of more than MAX_DATA points is refused with a message and the previous grid stays.
void LinearizeLiveData(UnitState& unit, int mode, float step, float stop, float start, int allTraces);

// A file in the folder the unit's setup was loaded from (the unit's folder before a setup is loaded): where the
// unit's own files are kept, never the folder the process was started from.
std::string SetupFolderFile(const UnitState& unit, const char* name, const char* extension);

}  // namespace vrn32
