#include "SourceTraces.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "IniReaders.h"
#include "ManualCalibration.h"
#include "TextFields.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace calibration {

namespace {

std::optional<std::string> LocateTrace(const std::string& path, const std::string& key) {
    plat::MessageBox("File: \"" + path +
                         "\" not found. \nPlease locate the trace containing the data for this "
                         "source : \"" +
                         key + "\".",
                     "problem", plat::MB_OK);
    plat::FileDialogRequest request;
    request.filter = kElementalTraceFilter;
    request.defaultExt.assign(1, '0');  // a one-letter literal assigned trips GCC 12's -Wrestrict
    request.fileName = path;
    return plat::Prompts().ChooseFile(request);
}

// The peak search the trace was taken with, from its setup file beside it; a trace saved without one (or a
// setup without these entries) keeps the view's search, without a question about entries it never had.
PeakSearchSettings TraceSetupPeakSearch(const std::string& tracePath, const PeakSearchSettings& kept) {
    const plat::PathParts parts = plat::SplitPath(tracePath);
    const std::string setup = plat::MakePath(parts.drive, parts.dir, parts.fname, "stp");
    int levelFound = 0, typeFound = 0;
    const float level = lumo32ini::ReadConfigDouble(levelFound, setup, "Setup", "BaseLevel", 0.0f);
    const int type = lumo32ini::ReadConfigInt(typeFound, setup, "Setup", "BaselineType", 0);
    PeakSearchSettings s = kept;
    if (levelFound) s.baselineThreshold = s.secondThreshold = s.peakThreshold = s.minSlope = level;
    if (typeFound) s.baselineMode = type;
    return s;
}

}  // namespace

std::optional<PeakTable> SourcePeakTable(CalibrationView& view, const SourceTraceNames& names,
                                         const std::string& sourceName, const PeakSearchSettings& kept) {
    const std::string key = ElementKey(sourceName);
    if (key.empty()) return std::nullopt;
    // The trace is named after the setup, in the setup's own case; whether the setup in use is this
    // source's own is a question of names, asked without case.
    const std::string stem = names.setupFolder + names.baseName + key;
    if (Lower(names.currentSetupPath).find(Lower(stem)) != std::string::npos) {
        view.SetPeakSearch(kept);
        view.UseLiveTrace();
        return view.BuildPeakTable();
    }
    std::string path = stem + ".0";
    for (;;) {
        if (!plat::FileExists(path)) {
            const std::optional<std::string> chosen = LocateTrace(path, key);
            if (!chosen) {
                plat::MessageBox("Lines from this source will not be available in the calibration", "error",
                                 plat::MB_OK);
                return std::nullopt;
            }
            path = *chosen;
            continue;
        }
        if (view.OpenTrace(path)) break;
        if (plat::MessageBox("This trace file does not appear to be valid. Would you like to try another?",
                             "error", plat::MB_YESNO) != plat::IDYES)
            return std::nullopt;
        const std::optional<std::string> chosen = LocateTrace(path, key);
        if (!chosen) return std::nullopt;
        path = *chosen;
    }
    view.SetPeakSearch(TraceSetupPeakSearch(path, kept));
    return view.BuildPeakTable();
}

SourcePeaks SourcePeaksOf(const PeakTable& table, PeakPositionMode mode, const std::vector<float>& axis,
                          const std::vector<int16_t>& pixelIndex) {
    // The peaks of a calibrated unit stand on its axis in nm; the search matches pixel numbers.
    const bool calibrated = AxisIsCalibrated(axis);
    const auto pixel = [&](double position) {
        return calibrated ? PixelAtPosition(axis, pixelIndex, position) : position;
    };
    SourcePeaks peaks;
    for (const PeakRecord& p : PeaksOf(table)) {
        peaks.positions.push_back(pixel(PeakPosition(p, mode)));
        peaks.maxima.push_back(pixel(p.xMax));
    }
    return peaks;
}

std::string SourceBaseName(const std::string& setupName, const HardwareDescriptor& read) {
    // A setup saved while one source was measured ("minehg") names the traces of the setup it was saved from
    // ("mine"): the source's key is added again to make each trace's name.
    // The key is matched in any case; the name keeps its own, as the files were saved under it.
    const std::string lower = Lower(setupName);
    for (int s = 0; s < read.CalSourceCount(); ++s) {
        const std::string key = ElementKey(read.calSourceNames[s]);
        if (!key.empty() && lower.size() > key.size() &&
            lower.compare(lower.size() - key.size(), key.size(), key) == 0)
            return setupName.substr(0, setupName.size() - key.size());
    }
    return setupName;
}

bool AxisIsCalibrated(const std::vector<float>& x) {
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i] - x[i - 1] != 1.0f) return true;
    }
    return false;
}

bool GetLinesFromSource(CalibrationView& view, const SourceTraceNames& names, const HardwareDescriptor& read,
                        const std::vector<float>& axis, const std::vector<int16_t>& pixelIndex,
                        LineCollection& lines) {
    const PeakSearchSettings kept = view.PeakSearch();
    const auto keptTable = std::make_unique<PeakTable>(view.CurrentPeakTable());
    if (AxisIsCalibrated(axis) && plat::MessageBox("This unit appears to already be calibrated. Continue?",
                                                   "", plat::MB_YESNO | plat::MB_DEFBUTTON2) != plat::IDYES)
        return false;
    if (!lines.points.empty() &&
        plat::MessageBox("Would you like to erase the current line data before proceeding?", "",
                         plat::MB_YESNO) == plat::IDYES)
        lines.points.clear();

    lines.storedTables.resize(kMaxLineSources);
    lines.tableAxis = axis;
    lines.tablePixels = pixelIndex;
    SourceTraceNames traces = names;
    traces.baseName = SourceBaseName(names.baseName, read);
    std::vector<SourcePeaks> peaks;
    for (int s = 0; s < read.CalSourceCount(); ++s) {
        // A source not found this time contributes no lines.
        lines.storedTables[s] = SourcePeakTable(view, traces, read.calSourceNames[s], kept);
        peaks.push_back(lines.storedTables[s]
                            ? SourcePeaksOf(*lines.storedTables[s], view.PositionMode(), axis, pixelIndex)
                            : SourcePeaks{});
    }
    GeometrySearchResult result;
    const bool found = MatchSourceLines(read, peaks, result);
    if (found) {
        lines.points = result.points;
        lines.best = result.best;
    }
    view.SetPeakSearch(kept);
    view.SetPeakTable(*keptTable);
    return found;
}

}  // namespace calibration
