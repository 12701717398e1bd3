/*
 * Writes the fit as tab-separated text for reading, not for loading back. Both reports evaluate
 * the model anew at the position of each point, so their errors belong to the coefficients passed
 * in. The automatic report adds the spreads, the formula, the coefficients and two geometries; its
 * read and best descriptors must both be set.
 */
#include "FitReport.h"

#include "plat/NumberText.h"

namespace calibration {

namespace {

// Serves both descriptors, so their blocks have the same rows and can be compared line by line.
std::string Geometry(const HardwareDescriptor& r, int firstPixel, const std::string& end) {
    return plat::CrtFormat("firstPixel = %d", firstPixel) + end +
           plat::CrtFormat("pitch = %d", int(r.pitch)) + end + plat::CrtFormat("focal = %.4f", r.focal) +
           end + plat::CrtFormat("grating = %.4f", r.grating) + end +
           plat::CrtFormat("angle = %.4f", r.angle) + end + plat::CrtFormat("order = %d", int(r.order)) +
           end + plat::CrtFormat("offAxis = %.4f", r.offAxis) + end +
           plat::CrtFormat("displacement = %.4f", r.displacement) + end;
}

}  // namespace

std::string AutomaticFitReport(const AutomaticFitReportInputs& in, const char* lineEnd) {
    const std::string end = lineEnd;
    const HardwareDescriptor& read = *in.read;
    const HardwareDescriptor& best = *in.best;
    const CalCoefficients& k = in.k;
    std::string text = "pixel\ttheory\tfit\terror\tweight" + end;
    for (const CalPoint& p : *in.points) {
        const double fit = EvalCalibration(p.pixel, k);
        // The error is fit minus theory: a line at 546.000 fitted at 546.025 shows 0.0250, so a
        // positive error means the fit lies too high.
        text += plat::CrtFormat("%.3f\t%.3f\t%.3f\t%.4f\t%.3f", p.pixel, p.wavelength, fit,
                                fit - p.wavelength, p.weight) +
                end;
    }
    // The names assume that the dispersion is larger at the last pixel; the two values are not
    // compared.
    text += end + plat::CrtFormat("MaxSpread\t%.6f", IdealDispersion(read, in.lastPixel)) + end +
            plat::CrtFormat("MinSpread\t%.6f", IdealDispersion(read, in.firstPixel)) + end +
            plat::CrtFormat("SlitSize\t%.4f", read.slitSize) + end;
    // The formula is plain text and has to be kept in step with what EvalCalibration computes.
    text += end +
            plat::CrtFormat("Y = %.6f + %.6f*x + %.6f*sin(x/896) + %.6f*cos(x/896)", k.a, k.b, k.c, k.d) +
            end;
    text += end + "Coefficients:" + end + plat::CrtFormat("a = %.6f", k.a) + end +
            plat::CrtFormat("b = %.6f", k.b) + end + plat::CrtFormat("c = %.6f", k.c) + end +
            plat::CrtFormat("d = %.6f", k.d) + end;
    // Any word other than 0 prints as 1, and both geometry blocks show this value instead of a
    // field of their own descriptor.
    const int firstPixel = in.firstPixelWord != 0 ? 1 : 0;
    text += end + "Best estimated Hardware Descriptor:" + end + Geometry(best, firstPixel, end);
    text += end + "Ideal Hardware Descriptor:" + end + Geometry(read, firstPixel, end);
    // Focal and angle are relative to the read value, the displacement is a plain difference: a
    // focal of 102 against 100 gives 2.0000.
    text += end + "Deviations from ideal:" + end +
            plat::CrtFormat("focal = %.4f %% millimeters", (best.focal - read.focal) / read.focal * 100.0) +
            end + plat::CrtFormat("angle = %.4f %% degrees", (best.angle - read.angle) / read.angle * 100.0) +
            end + plat::CrtFormat("displacement = %.4f microns", best.displacement - read.displacement) + end;
    return text;
}

std::string ManualFitPreview(const std::vector<CalPoint>& lines, const std::vector<bool>& used,
                             const CalCoefficients& k) {
    std::string text = "pixel\ttheory\tfit\terror\tused\r\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        const double fit = EvalCalibration(lines[i].pixel, k);
        // Lines beyond the end of a shorter `used` list count as not used.
        const bool isUsed = i < used.size() && used[i];
        text += plat::CrtFormat("%.6f\t%.6f\t%.6f\t%.6f\t%s\r\n", lines[i].pixel, lines[i].wavelength, fit,
                                fit - lines[i].wavelength, isUsed ? "Used" : "Not Used");
    }
    return text;
}

}  // namespace calibration
