/*
 * Turns peak tables into wavelength check reports, one per source. VerifyAllLines has
 * SourcePeakTable fetch each check source's table through the view and places the peaks on the
 * calibrated axis, while OutputVerificationFiles takes the tables an earlier line search stored
 * and places them through a new fit. Both hand their rows to ReportSourceVerification and ignore
 * the path it returns, so a cancelled dialog or failed save does not stop the sources after it.
 */
#include "VerificationCommands.h"

#include <cerrno>

#include "FileText.h"
#include "ManualCalibration.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace calibration {

std::string ReportSourceVerification(const std::string& sourceName, const std::vector<VerifyRow>& rows,
                                     const ShowReport& show) {
    std::string text = SourceScreenReport(sourceName, rows);
    if (!show("Verify " + sourceName + " Peaks", text)) return {};
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save " + sourceName + " Line Wavelength Check Data";
    request.filter = "Wavelength Check (*.txt)|*.txt;|All Files (*.*)|*.*||";
    request.fileName = "*.txt";
    request.defaultExt = "txt";
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return {};
    // Cleared first, so that a write that fails without setting errno does not report the error of
    // some earlier call.
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*path), SourceFileText(sourceName, rows, ReportTimeNow()))) {
        plat::MessageBox(NotWrittenMessage("The wavelength check data could not be saved.", *path, errno), "error",
                         plat::MB_OK);
        return {};
    }
    return *path;
}

SourceTraceNames VerifyTraceNames(const std::string& setupPath) {
    const plat::PathParts parts = plat::SplitPath(setupPath);
    SourceTraceNames names;
    names.setupFolder = parts.drive + parts.dir;
    // "minehg" gives "mine". A one-letter name needs the test: its unsigned size minus 2 would
    // wrap to a huge count and keep the whole name.
    names.baseName = parts.fname.substr(0, parts.fname.size() < 2 ? 0 : parts.fname.size() - 2);
    names.currentSetupPath = setupPath;
    return names;
}

int VerifyAllLines(CalibrationView& view, const SourceTraceNames& names, const HardwareDescriptor& descriptor,
                   const std::vector<float>& axis, const ShowReport& show) {
    // front() and back() below need at least one entry.
    if (axis.empty()) return 0;
    int reported = 0;
    for (int k = 0; k < descriptor.CheckSourceCount(); ++k) {
        const std::string& name = descriptor.checkSourceNames[k];
        const std::optional<PeakTable> table = SourcePeakTable(view, names, name, view.PeakSearch());
        if (!table) continue;
        const std::vector<LinePeak> peaks = LinePeaksOnAxis(PeaksOf(*table), view.PositionMode(), axis);
        ReportSourceVerification(
            name, VerifySourceLines(descriptor.checkLineLists[k], peaks, axis.front(), axis.back()), show);
        // Counts reports made, whether or not they were saved.
        ++reported;
    }
    return reported;
}

bool OutputVerificationFiles(const LineCollection& lines, PeakPositionMode mode, const HardwareDescriptor& descriptor,
                             int lastPixel, const ShowReport& show) {
    const std::optional<CalCoefficients> k = FitAutomatic(lines.points);
    if (!k) return false;
    // The fit is over pixels: the peaks of a calibrated unit stand on its axis in nm.
    std::function<double(double)> toPixel;
    // On a plain pixel axis toPixel stays empty, as the positions are pixels already.
    if (AxisIsCalibrated(lines.tableAxis))
        toPixel = [&lines](double at) { return PixelAtPosition(lines.tableAxis, lines.tablePixels, at); };
    const std::vector<std::optional<PeakTable>>& stored = lines.storedTables;
    // storedTables is empty until a line search has sized it, so its size limits the index too.
    const int sources = std::min<int>(descriptor.CalSourceCount(), int(stored.size()));
    for (int s = 0; s < sources && s < descriptor.CheckSourceCount(); ++s) {
        if (!stored[s]) continue;
        const std::vector<LinePeak> peaks = LinePeaksThroughFit(PeaksOf(*stored[s]), mode, *k, toPixel);
        // The model's wavelengths at pixel 0 and lastPixel stand in for the axis ends.
        const auto rows = VerifySourceLines(descriptor.checkLineLists[s], peaks, EvalCalibration(0, *k),
                                            EvalCalibration(lastPixel, *k));
        ReportSourceVerification(descriptor.checkSourceNames[s], rows, show);
    }
    return true;
}

}  // namespace calibration
