/*
 * Checks the search that pairs measured lamp peaks with a spectrometer's known lines when its real
 * geometry differs a little from its descriptor. Each search case starts from one sound
 * descriptor, picks lines as fractions of its wavelength span and turns them into peak pixels by
 * inverting the ideal model. The search takes one peak list per source, in the order of the
 * descriptor's line lists, and its matched points go on to the fit and the report. Missing lines
 * and impossible geometry must end in a message and a false return.
 */
#include "GeometrySearch.h"

#include <gtest/gtest.h>

#include <cmath>

#include "FitReport.h"
#include "ScriptedPrompt.h"

namespace calibration {
namespace {

HardwareDescriptor Build() {
    HardwareDescriptor r;
    r.firstPixel = true;
    r.numPix = 1024, r.pitch = 25, r.focal = 100, r.grating = 600, r.angle = 10, r.order = 1, r.offAxis = 20;
    r.displacement = 2, r.aveDisp = 0.4;
    // The limits come from the model itself, so the geometry fields above must be set first.
    r.minWave = IdealWavelength(r, 1);
    r.maxWave = IdealWavelength(r, 1024);
    r.calSourceNames = {"HgAr", "Xe"};
    return r;
}

// The pixel at which a geometry puts a wavelength (the model rises with the pixel).
double PixelOf(const HardwareDescriptor& r, double nm) {
    // Bisection between bounds outside the 1,024 pixels, so a line near the edge of a shifted unit
    // still gets a position. A wavelength beyond the bounds ends at the nearer bound instead of
    // failing.
    double lo = -200, hi = 1300;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (IdealWavelength(r, mid) < nm ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Peaks where the unit's true geometry puts the lines, with a stray peak between them.
SourcePeaks PeaksFor(const HardwareDescriptor& truth, const std::vector<float>& lines) {
    SourcePeaks p;
    for (float line : lines) {
        p.positions.push_back(PixelOf(truth, line));
        // The maximum is a whole pixel and the position a fraction, so the two differ by up to
        // half a pixel, which gives the points unequal weights.
        p.maxima.push_back(std::round(p.positions.back()));
    }
    // Needs at least two lines. For lines at 0.1 and 0.3 of the span the stray lands near 0.2, far
    // from both. After this insertion positions[1] is the stray, which the next line copies to
    // keep both lists the same length.
    p.positions.insert(p.positions.begin() + 1, 0.5 * (p.positions[0] + p.positions[1]));
    p.maxima.insert(p.maxima.begin() + 1, p.positions[1]);
    return p;
}

TEST(GeometrySearch, FindsEveryLineOfAUnitBuiltOffItsDescriptor) {
    HardwareDescriptor read = Build();
    const double lo = read.minWave, span = read.maxWave - read.minWave;
    read.calLines = {{float(lo + 0.1 * span), float(lo + 0.3 * span), float(lo + 0.55 * span)},
                     {float(lo + 0.7 * span), float(lo + 0.9 * span)}};
    // The unit differs from its descriptor in three fields at once. Its displacement is 3.3
    // against the descriptor's 2, so a search that returned the descriptor unchanged would miss
    // the tolerance of 1.0 checked below.
    HardwareDescriptor truth = read;
    truth.displacement += 1.3;
    truth.focal *= 1.012;
    truth.angle *= 0.995;
    const std::vector<SourcePeaks> peaks{PeaksFor(truth, read.calLines[0]),
                                         PeaksFor(truth, read.calLines[1])};

    GeometrySearchResult result;
    plat::testing::ScriptedPrompt none;
    ASSERT_TRUE(MatchSourceLines(read, peaks, result));
    EXPECT_EQ(result.matched, 5);
    ASSERT_EQ(result.points.size(), 5u);
    EXPECT_DOUBLE_EQ(result.points[0].pixel, peaks[0].positions[0]);
    EXPECT_FLOAT_EQ(float(result.points[0].wavelength), read.calLines[0][0]);
    // Points run source by source: the first source fills 0 to 2, so point 3 is the second
    // source's first line. The stray peaks take no place in the table.
    EXPECT_DOUBLE_EQ(result.points[3].pixel, peaks[1].positions[0]);
    // The weight grows with the distance between the peak's maximum and its position: 1 when they
    // agree, about 1.65 at half a pixel.
    EXPECT_NEAR(result.points[0].weight, std::exp(std::fabs(peaks[0].maxima[0] - peaks[0].positions[0])),
                1e-12);
    // The best geometry explains the peaks better than the descriptor's own.
    EXPECT_NEAR(result.best.displacement, truth.displacement, 1.0);

    // The fit over the points reproduces the lines; the report carries both geometries.
    const auto k = SolveCalibration(result.points, true);
    ASSERT_TRUE(k);
    for (const CalPoint& p : result.points) EXPECT_NEAR(EvalCalibration(p.pixel, *k), p.wavelength, 0.05);
    AutomaticFitReportInputs in{&result.points, *k, 1, 1024, 1, &read, &result.best};
    const std::string report = AutomaticFitReport(in, "\r\n");
    EXPECT_EQ(report.rfind("pixel\ttheory\tfit\terror\tweight\r\n", 0), 0u);
    EXPECT_NE(report.find("\r\n\r\nBest estimated Hardware Descriptor:\r\nfirstPixel = 1\r\npitch = 25\r\n"),
              std::string::npos);
    EXPECT_NE(
        report.find("\r\nIdeal Hardware Descriptor:\r\nfirstPixel = 1\r\npitch = 25\r\nfocal = 100.0000\r\n"),
        std::string::npos);
    // Build sets no slit size, so the report shows zero.
    EXPECT_NE(report.find("SlitSize\t0.0000\r\n"), std::string::npos);
}

TEST(GeometrySearch, AMissingLineFailsWithItsClosestPeak) {
    HardwareDescriptor read = Build();
    const double lo = read.minWave, span = read.maxWave - read.minWave;
    read.calLines = {{float(lo + 0.2 * span), float(lo + 0.6 * span)}, {float(lo + 0.8 * span)}};
    SourcePeaks hg;
    hg.positions = {PixelOf(read, read.calLines[0][0]), PixelOf(read, read.calLines[0][1])};
    hg.maxima = hg.positions;
    // Xe has no peaks at all while both HgAr lines have exact ones, so the message must name Xe
    // alone.
    const std::vector<SourcePeaks> peaks{hg, SourcePeaks{}};
    plat::testing::ScriptedPrompt prompts;
    prompts.ExpectMessage("The following Xe lines were not found:\n");
    GeometrySearchResult result;
    // A point put in beforehand tells an untouched table from a cleared one.
    result.points = {{1, 2, 3}};
    EXPECT_FALSE(MatchSourceLines(read, peaks, result));
    EXPECT_EQ(result.points.size(), 1u);  // a failed search leaves the table as it was
    EXPECT_EQ(prompts.Seen().at(0).caption, "error");
}

// A damaged or nonsensical geometry number is refused before any trial: a pitch of 0 made the tolerance
// infinite so every trial "matched", a subnormal focal length or angle no longer changed under the search's
// step factor so its loop never ended, a NaN made every comparison pass, and the model divides by the order.
TEST(GeometrySearch, ADescriptorOutsideThePhysicalRangeIsRefusedWithAMessage) {
    // The subnormal is about 99 times the smallest double, so a factor within half a percent of 1
    // rounds back to the same value.
    const double nan = std::nan(""), tiny = 4.9e-322;
    const struct {
        const char* key;
        double HardwareDescriptor::*field;
        double value;
    } cases[] = {
        {"pitch", &HardwareDescriptor::pitch, 0},
        {"pitch", &HardwareDescriptor::pitch, nan},
        {"focal", &HardwareDescriptor::focal, tiny},
        {"focal", &HardwareDescriptor::focal, nan},
        {"angle", &HardwareDescriptor::angle, tiny},
        {"angle", &HardwareDescriptor::angle, HUGE_VAL},
        {"aveDisp", &HardwareDescriptor::aveDisp, nan},
        {"numPix", &HardwareDescriptor::numPix, -5},
        {"minWave", &HardwareDescriptor::minWave, nan},
        {"order", &HardwareDescriptor::order, 0},
        {"order", &HardwareDescriptor::order, 0.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + std::to_string(c.value));
        HardwareDescriptor read = Build();
        const double lo = read.minWave, span = read.maxWave - read.minWave;
        read.calLines = {{float(lo + 0.2 * span)}, {float(lo + 0.8 * span)}};
        SourcePeaks hg, xe;
        hg.positions = hg.maxima = {PixelOf(read, read.calLines[0][0])};
        xe.positions = xe.maxima = {PixelOf(read, read.calLines[1][0])};
        // The field is spoilt last: lines and peaks come from the sound geometry, which leaves
        // this value as the one reason to refuse.
        read.*c.field = c.value;

        plat::testing::ScriptedPrompt prompts;
        prompts.ExpectMessage(std::string("The hardware descriptor's ") + c.key);
        GeometrySearchResult result;
        EXPECT_FALSE(MatchSourceLines(read, {hg, xe}, result));
        EXPECT_TRUE(result.points.empty());
        // The search must also refuse when called directly, without the matching step in front of
        // it.
        EXPECT_FALSE(SearchGeometry(read, {hg, xe}).found);
    }
}

// Case does not matter, a name holding both Hg and Ar counts as mercury, and an element without a
// key gives an empty string.
TEST(GeometrySearch, ElementKeysOfSourceNames) {
    const std::pair<const char*, const char*> cases[] = {{"HgAr", "hg"},  {"Argon", "ar"}, {"Sodium", ""},
                                                         {"XENON", "xe"}, {"Neon", "ne"},  {"Krypton", "kr"}};
    for (const auto& [name, key] : cases) EXPECT_EQ(ElementKey(name), key) << name;
}

}  // namespace
}  // namespace calibration
