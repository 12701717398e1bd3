/*
 * Turns the collected calibration points into a checked fit, and after that into a new pixel list
 * and saved files. CalibrateAutomatic counts the pixels on a copy of the caller's list and stores
 * it back once the last check has passed, so a refusal leaves both that list and the result
 * untouched. The save helpers then ask for a path, write the text and hand back the path. An empty
 * path means cancelled or not written and does not make the calibration fail.
 */
#include "AutomaticCalibration.h"

#include <cctype>
#include <cerrno>

#include "FileText.h"
#include "ManualCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/SavePlan.h"

namespace calibration {

namespace {

std::optional<std::string> ChooseSaveFile(const char* title, const char* filter, const char* ext,
                                          const std::string& folder, const std::string& name) {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = title;
    request.filter = filter;
    request.defaultExt = ext;
    request.initialDir = folder;
    request.fileName = name;
    return plat::Prompts().ChooseFile(request);
}

// The calibration file of the pixel list; the chosen path, or empty when cancelled or not written.
std::string SaveCalibrationFile(const AutomaticCalibrationInputs& in, const CalCoefficients& k,
                                const std::string& name) {
    // The text is built before the question, so a pixel list that gives no file text ends here
    // without a dialog.
    const std::optional<std::string> text = CalibrationFileText(*in.pixels, k, in.layout);
    if (!text) return {};
    const auto path = ChooseSaveFile("Save Calibration File", "Calibration (*.CAL);All Files (*.*)|*.*||",
                                     "cal", in.folder, name + ".cal");
    if (!path) return {};
    // Cleared so that the message below cannot show an error number left by an earlier call.
    errno = 0;
    if (!WriteCalibrationFile(*path, *text)) {
        plat::MessageBox(NotWrittenMessage("Failed to write the calibration file.", *path, errno), "error",
                         plat::MB_OK);
        return {};
    }
    return *path;
}

std::string SaveOutputFile(const AutomaticCalibrationInputs& in, const CalCoefficients& k,
                           const std::string& name) {
    const auto path =
        ChooseSaveFile("Save Output File", "Output from Calibration (*.out)|*.out|All Files (*.*)|*.*||",
                       "out", in.folder, name + ".out");
    if (!path) return {};
    // The report takes its pixel range from the list as it is now. CalibrateAutomatic calls this
    // before it crops, so the range is the uncropped one.
    const std::vector<int>& retained = in.pixels->retained;
    AutomaticFitReportInputs report{in.points,
                                    k,
                                    retained.empty() ? 0 : retained.front(),
                                    retained.empty() ? 0 : retained.back(),
                                    in.pixels->firstPixel,
                                    in.read,
                                    in.best};
    errno = 0;
    if (!plat::SavePlan::WriteOne(plat::ResolvePath(*path), AutomaticFitReport(report, "\r\n"))) {
        plat::MessageBox(NotWrittenMessage("Failed to open the output file for write access", *path, errno), "error",
                         plat::MB_OK);
        return {};
    }
    return *path;
}

}  // namespace

bool CalibrateAutomatic(const AutomaticCalibrationInputs& in, AutomaticCalibrationResult& result) {
    const std::vector<CalPoint>& points = *in.points;
    // The message names 5 in its own text, so it has to change together with kMinFitPoints.
    if (int(points.size()) < kMinFitPoints) {
        plat::MessageBox(
            plat::CrtFormat("Your calibrations so far have only produced %d usable lines.\nYou need at "
                            "least 5 to produce a fit.\nThis requires either another line source or a "
                            "change in configuration.",
                            int(points.size())),
            "error", plat::MB_OK);
        return false;
    }
    const std::optional<CalCoefficients> k = FitAutomatic(points);
    if (!k) return false;
    PixelList counted = *in.pixels;
    CountPixelList(counted, in.numPix);
    if (!CheckFit(points, *k, counted.retained)) return false;
    // A fit off the lines it was given, or bending where none holds it, is said before it is saved or applied.
    constexpr double kLimitPixels = 1.0;
    const double first = counted.retained.empty() ? 0 : counted.retained.front();
    const double last = counted.retained.empty() ? 0 : counted.retained.back();
    if (!AcceptResidualsOver(ResidualsOver(points, *k, kLimitPixels)) ||
        !AcceptFitTrust(AssessFit(points, *k, first, last)))
        return false;
    *in.pixels = std::move(counted);

    result = AutomaticCalibrationResult{};
    result.k = *k;
    // A base name "Unit7" gives unit7a.cal and unit7a.out for the uncropped list.
    std::string name = in.baseName + "a";
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (in.promptToSave) {
        // Both files have to be saved before the crop below, which shortens the same list they
        // read.
        result.calPath = SaveCalibrationFile(in, *k, name);
        result.outPath = SaveOutputFile(in, *k, name);
    }
    if (in.crop) {
        CropPixelList(*in.pixels, *k, in.cropStart, in.cropEnd);
        // Without the "a" the cropped file gets a name of its own, unit7.cal next to unit7a.cal.
        name.pop_back();
        if (in.promptToSave) result.croppedCalPath = SaveCalibrationFile(in, *k, name);
    }
    return true;
}

}  // namespace calibration
