/*
 * Turns a descriptor INI file into a HardwareDescriptor and evaluates the grating equation on it.
 * The work is split into independent steps: one checks that the entries exist, one converts them,
 * one tests the numbers against ranges, and none of them calls another. The two model functions
 * test nothing themselves and divide by focal, order and grating, so the range test belongs
 * between reading a record and computing wavelengths from it.
 */
#include "HardwareDescriptor.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "IniReaders.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace calibration {

namespace {

struct RequiredSection {
    const char* name;
    std::vector<const char*> keys;
};

// Sections and keys are checked in this order, so it also decides which missing key the user is
// told about first.
const RequiredSection kRequired[] = {
    {"Build",
     {"firstPixel",
      "numPix",
      "pitch",
      "focal",
      "grating",
      "angle",
      "order",
      "offAxis",
      "displacement",
      "slitSize",
      "assem",
      "array",
      "optic",
      "rtmirror",
      "curvemirror",
      "gratingpn",
      "fiber",
      "filter",
      "minWave",
      "maxWave",
      "aveDisp",
      "filterAssem",
      "filterAssemFilters",
      "holder",
      "autocal",
      "Pcbused",
      "productID",
      "deviceID"}},
    {"Accept",
     {"2mmHigh", "2mmLow", "strayLightFilter", "highDarkNoise", "highLightNoise", "lowDarkNoise",
      "lowLightNoise", "highGainLinLeft", "highGainLinRight", "highGainLinTop", "highGainLinBottom",
      "lowGainLinLeft", "lowGainLinRight", "lowGainLinTop", "lowGainLinBottom", "deltaT", "tecaMax",
      "tempSetPoint"}},
    {"CalLines", {"sources", "HgAr", "Xe", "Ne", "Kr", "Ar", "Na"}},
    {"CheckLines", {"checkLines", "HgAr", "Xe", "Ne", "Kr", "Ar", "Na"}},
    {"Fwhm", {"fwhmCheck", "HgAr", "Xe", "Ne", "Kr", "Ar", "Na"}},
};

constexpr double kDegToRad = 0.017453292519943295;
constexpr int kNameChars = 15;  // source names are kept in 16-character slots

// The names serve later as the INI keys of the line lists, so the cut to 15 characters applies to
// the lookup as well. Words after the sixth are dropped, and a name given twice is kept twice.
std::vector<std::string> SourceNames(const std::string& text) {
    std::vector<std::string> names;
    for (std::string& word : SplitDescriptorWords(text)) {
        if (int(names.size()) == kMaxLineSources) break;
        names.push_back(word.substr(0, kNameChars));
    }
    return names;
}

// A line list may be far longer than the INI readers' 255 characters: cutting it there would cut a wavelength
// in the middle, so the whole value is taken and only a missing entry goes through the asking reader.
std::vector<float> ReadLineList(bool& stop, const std::string& path, const std::string& section,
                                const std::string& key) {
    // Once an entry has been declined, the remaining lists come back empty without another
    // question.
    if (stop) return {};
    std::optional<std::string> text = plat::ReadProfileValue(plat::ResolvePath(path), section, key);
    if (!text) text = lumo32ini::GetStringFromINI(stop, path, section, key);
    std::vector<float> lines;
    for (const std::string& word : SplitDescriptorWords(*text)) {
        if (int(lines.size()) == kMaxLinesPerSource) break;
        // A word that does not begin with a number converts to 0 and still takes a place in the
        // list.
        lines.push_back(static_cast<float>(std::strtod(word.c_str(), nullptr)));
    }
    return lines;
}

}  // namespace

std::vector<std::string> SplitDescriptorWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (c == '\t' || c == ' ' || c == ',') {
            // Only a non-empty word is stored, so a run of separators counts as one: "HgAr,, Xe"
            // gives two words.
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no separator behind it and would be lost without this.
    if (!word.empty()) words.push_back(word);
    return words;
}

bool ValidateHardwareDescriptor(const std::string& path) {
    for (const RequiredSection& section : kRequired) {
        for (const char* key : section.keys) {
            char value[512] = {};
            // The default text marks a missing entry, so a value that itself contains BADERROR
            // counts as missing too.
            plat::GetPrivateProfileString(section.name, key, "BADERROR", value, sizeof value, path.c_str());
            if (std::string(value).find("BADERROR") != std::string::npos) {
                plat::MessageBox("Failed to validate as a Hardware descriptor file.\nFile:" + path +
                                     "\nSection:" + section.name + "\nKey:" + key,
                                 "error", plat::MB_ICONWARNING);
                return false;
            }
        }
    }
    return true;
}

bool ReadHardwareDescriptor(HardwareDescriptor& r, const std::string& path) {
    // The opened file is not kept; this is only a test, made before the record is touched, so a
    // failure here leaves the record as it was.
    if (!plat::OpenUserFile(plat::ResolvePath(path))) return false;
    r.path = path;
    bool stop = false;
    r.firstPixel = lumo32ini::GetIntFromINI(stop, path, "Build", "firstPixel") != 0;
    // Paired by index with the key names below: a new number must go to the same place in both
    // arrays.
    double* const numbers[] = {&r.numPix,  &r.pitch,        &r.focal,    &r.grating, &r.angle,   &r.order,
                               &r.offAxis, &r.displacement, &r.slitSize, &r.minWave, &r.maxWave, &r.aveDisp};
    const char* const keys[] = {"numPix",  "pitch",        "focal",    "grating", "angle",   "order",
                                "offAxis", "displacement", "slitSize", "minWave", "maxWave", "aveDisp"};
    for (size_t i = 0; i < std::size(keys); ++i)
        *numbers[i] = lumo32ini::GetDoubleFromINI(stop, path, "Build", keys[i]);
    r.assem = lumo32ini::GetStringFromINI(stop, path, "Build", "assem");
    r.sources = lumo32ini::GetStringFromINI(stop, path, "CalLines", "sources");
    r.checkLines = lumo32ini::GetStringFromINI(stop, path, "CheckLines", "checkLines");
    // The names must be split before the lists are read, because each name is the key of its list.
    // Entry i of calLines then belongs to entry i of calSourceNames, and likewise for the check
    // sources.
    r.calSourceNames = SourceNames(r.sources);
    r.checkSourceNames = SourceNames(r.checkLines);
    // Cleared first so that reading into a used record does not append to its old lists.
    r.calLines.clear();
    for (const std::string& name : r.calSourceNames)
        r.calLines.push_back(ReadLineList(stop, path, "CalLines", name));
    r.checkLineLists.clear();
    for (const std::string& name : r.checkSourceNames)
        r.checkLineLists.push_back(ReadLineList(stop, path, "CheckLines", name));
    return !stop;
}

// Both bounds are inclusive and the first failure ends the check. The order's range of -10 to 10
// still admits 0 or 0.5, which is why its size is tested separately after the loop.
std::string DescriptorGeometryFault(const HardwareDescriptor& r) {
    // Pixels, micrometres, millimetres, lines per mm, degrees, nm, nm per pixel.
    const struct {
        const char* key;
        double value, low, high;
    } ranges[] = {
        {"numPix", r.numPix, 2, 16384},     {"pitch", r.pitch, 1, 1000},
        {"focal", r.focal, 1, 10000},       {"grating", r.grating, 1, 10000},
        {"angle", r.angle, 0.01, 89},       {"order", r.order, -10, 10},
        {"offAxis", r.offAxis, -89, 89},    {"displacement", r.displacement, -16384, 16384},
        {"slitSize", r.slitSize, 0, 10000}, {"minWave", r.minWave, 0, 100000},
        {"maxWave", r.maxWave, 0, 100000},  {"aveDisp", r.aveDisp, 1e-6, 1000},
    };
    const std::string where = "\nFile:" + r.path + "\nSection:Build\nKey:";
    for (const auto& range : ranges) {
        // Written so that a NaN fails too.
        if (!(range.value >= range.low && range.value <= range.high))
            return plat::ShownFormat("The hardware descriptor's %s (%g) is outside %g .. %g.", range.key,
                                     range.value, range.low, range.high) +
                   where + range.key;
    }
    // The model divides by the order: an order below 1 in size gives no wavelength at all.
    if (!(std::fabs(r.order) >= 1))
        return plat::ShownFormat(
                   "The hardware descriptor's order (%g) is no diffraction order: it must be 1 to 10 "
                   "or -1 to -10.",
                   r.order) +
               where + "order";
    return {};
}

double IdealWavelength(const HardwareDescriptor& r, double x) {
    // Offset in pixels from the middle of the array, with the first pixel numbered 1. For 1024
    // pixels and no displacement, x = 1 gives -511.5, x = 512.5 gives 0 and x = 1024 gives 511.5.
    const double u = r.displacement + x - 1.0 - (r.numPix - 1.0) * 0.5;
    // The pitch is in micrometres and the focal length in millimetres, hence the 1000.
    const double beta = std::atan(u * r.pitch / 1000.0 / r.focal);
    // Lines per mm times 0.001 is lines per micrometre, so the quotient is in micrometres and the
    // leading 1000 makes it nm. At the centre with angle 10, offAxis 0, order 1 and 600 lines per
    // mm: 1000 * 0.3473 / 0.6 = 578.8 nm.
    return 1000.0 * (std::sin(beta + r.angle * kDegToRad) + std::sin((r.angle + r.offAxis) * kDegToRad)) /
           (r.order * r.grating * 0.001);
}

double IdealDispersion(const HardwareDescriptor& r, double x) {
    // A forward difference over 1e-7 pixel, scaled back to one pixel. A much smaller step would
    // drown in rounding: near 1000 nm doubles lie about 1e-13 apart, which the factor already
    // raises to about 1e-6 nm per pixel.
    return (IdealWavelength(r, x + 1e-7) - IdealWavelength(r, x)) * 1e7;
}

}  // namespace calibration
