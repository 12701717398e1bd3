/*
 * Switches how live data are averaged, compensated and placed on the x axis, and keeps the labels
 * of the current document in step. Setters change the flags in the unit first and then the
 * matching field, whose text ReplaceValuePart rewrites behind its label. ApplyCompensation chooses
 * the reference, sets the flags for one calibration mode and, for modes other than raw counts,
 * ends by computing the offset compensation. LinearizeLiveData moves the traces onto an even grid
 * or back onto the wavelength table.
 */
#include "vrn32/LiveDataTitles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Colorimetry.h"
#include "Resample.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/ReferenceFile.h"

namespace vrn32 {

namespace {

// Gives null for an index out of range and for an empty slot, so callers can pass CurrentDocument
// unchecked but must test the result.
DocumentRecord* OpenDocument(UnitState& unit, int document) {
    if (document < 0 || document >= int(unit.Documents.size())) return nullptr;
    return unit.Documents[document].get();
}

// The label lives in the same text as the value and is what stands before the last colon: "Time:
// 5.0000" with the part ": 7.0000" becomes "Time: 7.0000". Text without a colon is kept whole and
// the part is added to it.
void ReplaceValuePart(UnitState& unit, int document, DataFieldId field, const std::string& part) {
    DocumentRecord* doc = OpenDocument(unit, document);
    if (!doc || field < 0 || field >= kDataFieldCount) return;
    DocText& text = doc->Layout.Fields[field].Str;
    // The length is bounded by the array, so a text that fills it without a terminator is not read
    // past its end.
    std::string label(text.data(), strnlen(text.data(), text.size()));
    const size_t colon = label.rfind(':');
    if (colon != std::string::npos) label.erase(colon);
    SetText(text, (label + part).c_str());
}

void SetCurrentYTitle(UnitState& unit, const char* title) {
    if (DocumentRecord* doc = OpenDocument(unit, unit.CurrentDocument))
        SetText(doc->Layout.YTitle.Str, title);
}

// Reference mode 1: the reference stored beside the setup, its time from the setup's own default file when
// the reference file cannot be read.
void LoadDefaultReference(UnitState& unit) {
    if (LoadBinaryReference(unit, SetupFolderFile(unit, "default", "ref").c_str())) return;
    IniReads reads{0, unit.DefaultsPath.data()};
    const std::string file = SetupFolderFile(unit, "default", "stp");
    unit.RefIntTime = float(GetRealFromINI(reads, file.c_str(), "Setup", "RefIntTime"));
    // The integration time is stored right behind the data: with 2048 points in use, elements 0 to
    // 2047 are data and 2048 holds the time, as long as the clamp allows it.
    unit.Arrays.ReferenceData[std::clamp<int>(unit.NumPtsUsed, 0, kMaxDataAtLoad)] = unit.RefIntTime;
}

// The given file when it exists, else the stored one when that exists; false when neither does.
bool TakeExistingFile(Path256& stored, const char* given) {
    // The stored name is replaced only once the new file is known to exist, so a bad name does not
    // lose the old one.
    if (given && *given && plat::FileExists(given)) {
        SetText(stored, given);
        return true;
    }
    return stored[0] && plat::FileExists(stored.data());
}

struct YMode {
    const char* axisTitle;  // null: unchanged
    const char* fieldText;  // null: unchanged
};

void ShowYMode(UnitState& unit, const YMode& mode) {
    if (mode.axisTitle) SetCurrentYTitle(unit, mode.axisTitle);
    if (mode.fieldText) SetDataFieldText(unit, unit.CurrentDocument, DGainCompMode, mode.fieldText);
}

// This is the index of the last trace to handle, not a count: 3 means traces 0 to 3, and 0 means
// the live trace alone.
int TracesToResample(const DocumentRecord& doc, int allTraces) {
    return allTraces ? std::clamp<int>(doc.HighestTrace, 0, kTracesPerDocument - 1) : 0;
}

// The tables are built from the trace's x axis, so they must be prepared again after each change
// of axis.
void PrepareColourOnAxis(UnitState& unit, const TraceData& trace, int count) {
    if (!unit.OnLineColor) return;
    PrepareColorTables(unit.Colour.tables, trace, count, unit.Ref_Illum, unit.ref_illum_degK);
}

struct TraceCopy {
    std::vector<float> x, y;
    int points = 0;
};

// Resampling writes back into the y array it would otherwise be reading from, so the source has to
// be a copy.
TraceCopy CopyTrace(const TraceData& trace) {
    TraceCopy copy;
    copy.points = std::clamp<int>(trace.Points, 0, kMaxDataAtLoad);
    copy.x.assign(trace.x.get(), trace.x.get() + copy.points);
    copy.y.assign(trace.y.get(), trace.y.get() + copy.points);
    return copy;
}

// The three floats come in the order step, stop, start; swapping them still compiles.
void LinearizeOn(UnitState& unit, DocumentRecord& doc, float step, float stop, float start, int allTraces) {
    const float before[4] = {unit.Xincr, unit.Xstop, unit.Xinit, unit.Xstart};
    const int32_t wasOn = unit.LinearizeLive, previousPts = unit.reqPts;
    // Puts back all six fields changed below, so a refused grid leaves the unit on the axis it
    // had.
    auto keepPreviousGrid = [&] {
        unit.Xincr = before[0], unit.Xstop = before[1], unit.Xinit = before[2], unit.Xstart = before[3];
        unit.LinearizeLive = wasOn, unit.reqPts = previousPts;
    };
    unit.LinearizeLive = 1;
    unit.Xincr = step;
    unit.Xstop = stop;
    unit.Xinit = unit.Xstart = start;

    // Both ends count: 400 to 700 in steps of 0.5 gives 601 points.
    const double points = (unit.Xstop - unit.Xinit) / unit.Xincr + 1.0;
    const int limit = std::clamp<int>(unit.MAX_DATA, 0, kMaxDataAtLoad);
    // A grid that ends before it starts, or whose size is not a number, has no points to resample to.
    if (!(points >= 1.0)) {
        keepPreviousGrid();
        return;
    }
    // The count is truncated later, so with a limit of 2048 a value of 2048.7 still passes and
    // yields 2048 points.
    if (points >= double(limit) + 1.0) {
        // Converting a double beyond the range of int is undefined, so the number shown is capped
        // first.
        const int shown = points < 2147483647.0 ? int(points) : 2147483647;
        plat::MessageBox(plat::CrtFormat("Not enough memory - %d floats", shown), "Error",
                         plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
        keepPreviousGrid();
        return;
    }
    const int reqPts = int(points);
    unit.reqPts = reqPts;

    std::vector<float> grid(static_cast<size_t>(reqPts));
    // The position is summed in double and narrowed for each point, which keeps rounding errors
    // from building up as they would in float.
    double x = unit.Xstart;
    for (int k = 0; k < reqPts; ++k, x += unit.Xincr) grid[size_t(k)] = float(x);

    // The grid's place in the wavelength table and its weights, the same ones the pipeline resamples with.
    ComputeResampleWeights(unit);
    SetupDualbeamTrace(unit, grid.data(), &reqPts, 0);
    TraceData& first = doc.Traces[0];
    // Clears the old curve, so a grid point the resampling does not write reads 0.
    std::fill(first.y.get(), first.y.get() + reqPts, 0.0f);
    ResampleOntoGrid(unit, unit.Arrays.WorkingData.get(), grid.data(), first.y.get(), reqPts);

    // Starts at 1 because trace 0 was just filled from WorkingData; the other traces have only
    // their own stored points as a source.
    for (int t = 1; t <= TracesToResample(doc, allTraces); ++t) {
        TraceData& trace = doc.Traces[t];
        if (!trace.x || !trace.y) continue;
        const TraceCopy copy = CopyTrace(trace);
        std::fill(trace.y.get(), trace.y.get() + reqPts, 0.0f);
        ResampleTrace(copy.x.data(), copy.y.data(), copy.points, nullptr, trace.y.get(), reqPts, grid.data());
        SetupDualbeamTrace(unit, grid.data(), &reqPts, t);
    }
    doc.Modified = 1;
    PrepareColourOnAxis(unit, doc.Traces[0], reqPts);
}

// Trace 0 is converted from its displayed points here, like the others. The grid fields such as
// Xincr keep their values; only LinearizeLive is cleared.
void LinearizeOff(UnitState& unit, DocumentRecord& doc, int allTraces) {
    unit.LinearizeLive = 0;
    const float* table = unit.Arrays.WavelengthTable.get();
    const int live = std::clamp<int>(unit.NumPtsLive, 0, kMaxDataAtLoad);
    for (int t = 0; t <= TracesToResample(doc, allTraces); ++t) {
        TraceData& trace = doc.Traces[t];
        if (!trace.x || !trace.y) continue;
        const TraceCopy copy = CopyTrace(trace);
        ResampleTrace(copy.x.data(), copy.y.data(), copy.points, nullptr, trace.y.get(), live, table);
        SetupDualbeamTrace(unit, table, &live, t);
    }
    PrepareColourOnAxis(unit, doc.Traces[0], live);
}

}  // namespace

// Uses the folder of the loaded setup, or the unit's own folder while no setup path is set.
std::string SetupFolderFile(const UnitState& unit, const char* name, const char* extension) {
    if (!unit.SetupPath[0]) return plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, name, extension);
    const plat::PathParts setup = plat::SplitPath(unit.SetupPath.data());
    return plat::MakePath(setup.drive, setup.dir, name, extension);
}

void SetDataFieldText(UnitState& unit, int document, DataFieldId field, const char* text) {
    ReplaceValuePart(unit, document, field, std::string(": ") + (text ? text : ""));
}

// Notes are set off by a semicolon where values use a colon.
void SetDataFieldNote(UnitState& unit, int document, DataFieldId field, const char* text) {
    ReplaceValuePart(unit, document, field, std::string("; ") + (text ? text : ""));
}

void SetDataFieldValue(UnitState& unit, int document, DataFieldId field, float value) {
    ReplaceValuePart(unit, document, field, plat::CrtFormat(": %.4f", double(value)));
}

// Zero, negative and NaN samples all become 1, which means live data. Going from 1 to 8 sets AvgN
// to 9; going on from 8 to 16 leaves AvgN as it is.
void SetupAveraging(UnitState& unit, float samples) {
    const float old = unit.AvgSamples;
    unit.AvgSamples = samples > 0.0f ? samples : 1.0f;
    std::string title;
    if (unit.AvgSamples != 1.0f) {
        // Only a change from live data restarts the count; a change between averages keeps it running.
        if (old == 1.0f) unit.AvgN = unit.AvgSamples + 1.0f;
        unit.AverageFlag = 1;
        unit.LiveFlag = 0;
        title = plat::CrtFormat("Average %2.0f Samples", double(unit.AvgSamples));
    } else {
        unit.AvgN = 2.0f;
        unit.AverageFlag = 0;
        unit.LiveFlag = 1;
        title = "Live Data";
    }
    SetDataFieldText(unit, unit.CurrentDocument, DFilter, title.c_str());
}

// Restarts at the value SetupAveraging uses when leaving live data, so 8 samples give 9.
void ResetAveraging(UnitState& unit) {
    unit.AvgN = unit.AvgSamples + 1.0f;
}

// Of the four offset flags exactly one stays set; the others must be cleared because
// OffsetModeText tests some of them before this one.
void SetOddEvenOffsetMode(UnitState& unit) {
    unit.SubtractDarkFlag = 1;
    unit.DarkFrameMode = 0;
    unit.NocompensationFlag = 0;
    unit.CCDDarkFlag = 0;
    SetDataFieldText(unit, unit.CurrentDocument, DOffCompMode, "Odd & Even Pixels");
}

void SetZeroOffsetMode(UnitState& unit) {
    unit.NocompensationFlag = 1;
    unit.DarkFrameMode = 0;
    unit.SubtractDarkFlag = 0;
    unit.CCDDarkFlag = 0;
    SetDataFieldText(unit, unit.CurrentDocument, DOffCompMode, "Zero Offset");
}

// The settings are stored before the reference is looked for. If refMode is 2 and no file exists,
// they stay changed while the previous mode flags remain in force.
void ApplyCompensation(UnitState& unit, float degK, float multiplier, int calMode, int bgndMode, int refMode,
                       const char* normFile, const char* binRefFile, IntegrationCounter counter) {
    if (!unit.Arrays.ReferenceData) return;
    unit.DegK = degK;
    unit.Multiplier = multiplier;
    unit.CalMode = calMode;
    unit.BgndMode = bgndMode;
    unit.RefMode = refMode;

    // Other values of refMode load nothing and keep the reference already in memory.
    if (refMode == 1) {
        LoadDefaultReference(unit);
    } else if (refMode == 2) {
        if (!TakeExistingFile(unit.BinRefFileName, binRefFile)) return;
        LoadBinaryReference(unit, unit.BinRefFileName.data());
    }

    // All are cleared together so that at most one is set afterwards; GainModeText would otherwise
    // show whichever it tests first.
    unit.NoCompFlag = unit.NormMaxFlag = unit.NormAUFlag = unit.NormDBFlag = 0;
    unit.NormBBFlag = unit.NormFileFlag = unit.NormBBradFlag = 0;

    switch (calMode) {
        case 0:
            unit.NoCompFlag = 1;
            unit.TrackSensors = 0;
            SetZeroOffsetMode(unit);
            ShowYMode(unit, {"A/D Counts", "A/D Counts"});
            return;
        // Counts without normalization but with a background: bgndMode 0 selects the dark frame, 1
        // the odd and even pixels, and 2 the dark frame with TrackSensors on. Like mode 0 it
        // returns before the compensation is computed.
        case 1:
            unit.NoCompFlag = 1;
            if (bgndMode == 0) {
                unit.TrackSensors = 0;
                unit.DarkFrameMode = 1, unit.SubtractDarkFlag = 0, unit.NocompensationFlag = 0;
            } else if (bgndMode == 1) {
                unit.TrackSensors = 0;
                SetOddEvenOffsetMode(unit);
            } else if (bgndMode == 2) {
                unit.DarkFrameMode = 1, unit.SubtractDarkFlag = 0, unit.NocompensationFlag = 0;
                unit.TrackSensors = 1;
            }
            ShowYMode(unit, {"A/D Counts", "A/D Counts"});
            return;
        case 2:
            unit.NormMaxFlag = 1;
            ShowYMode(unit, {"Percent", "Percent = 100*(sample/ref)"});
            break;
        case 3:
            unit.NormAUFlag = 1;
            ShowYMode(unit, {"Absorbance Units (AU)", "AU = log(ref/sample)"});
            break;
        case 4:
            unit.NormDBFlag = 1;
            ShowYMode(unit, {"dB", "dB = 10log(sample/ref)"});
            break;
        case 5:
            unit.NormBBFlag = 1;
            ShowYMode(unit, {"Counts", "Calibrated to Blackbody"});
            break;
        case 6:
            // Without a reference curve the mode stays off.
            if (!TakeExistingFile(unit.RefFileName, normFile)) return;
            unit.NormFileFlag = 1;
            LoadAsciiReference(unit, unit.RefFileName.data());
            SetDataFieldNote(unit, unit.CurrentDocument, DRefFile, unit.RefFileName.data());
            break;
        case 7:
            unit.NormBBradFlag = 1;
            ShowYMode(unit, {"Watts/sq m", "Calibrated to Blackbody Radiator"});
            break;
        default:
            break;
    }

    // Both are cleared first, so a bgndMode outside 0 to 2 leaves them off.
    unit.LiveOffsetComp = 0;
    unit.TrackSensors = 0;
    if (bgndMode == 0) {
        unit.bias = 0.0f;
    } else if (bgndMode == 1) {
        unit.LiveOffsetComp = 1;
        SetOddEvenOffsetMode(unit);
    } else if (bgndMode == 2) {
        unit.TrackSensors = 1;
    }
    // Comes last, when the reference, the mode flags and the background choice are all in place.
    ComputeOffsetCompensation(unit, counter);
}

// Mode 1 returns to the wavelength table and every other value turns the grid on. Without a
// current document, its first trace or the wavelength table, nothing changes.
void LinearizeLiveData(UnitState& unit, int mode, float step, float stop, float start, int allTraces) {
    DocumentRecord* doc = OpenDocument(unit, unit.CurrentDocument);
    if (!doc || !doc->Traces[0].x || !doc->Traces[0].y || !unit.Arrays.WavelengthTable) return;
    if (mode != 1) {
        LinearizeOn(unit, *doc, step, stop, start, allTraces);
    } else {
        LinearizeOff(unit, *doc, allTraces);
    }
}

}  // namespace vrn32
