/*
 * Translates the numeric type codes of an SPC header into readable names and back, and reads and
 * writes the custom axis labels packed into that header. The name lookups work on constant tables
 * indexed by code and touch no engine state. The label methods share one flag in the header's flag
 * byte and one text field that holds the labels one after another, each followed by one byte. An
 * axis caption takes the custom label first and falls back to the name of the axis's type code.
 */
#include "datrix/AxisLabels.h"

#include <array>

#include "datrix/NumberText.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// clang-format off
constexpr std::array<const char*, 32> kXNames = {
    "Arbitrary",        "Wavenumber (cm-1)", "Microns",         "Nanometers",      "Seconds",
    "Minutes",          "Hertz",             "Kilohertz",       "Megahertz",       "Mass (M/z)",
    "Parts per Million", "Days",             "Years",           "Raman Shift (cm-1)", "eV",
    "",                 "Diode Number",      "Channel",         "Degrees",         "Temperature (F)",
    "Temperature (C)",  "Temperature (K)",   "Data Points",     "Milliseconds",    "Microseconds",
    "Nanoseconds",      "Gigahertz",         "Centimeters",     "Meters",          "Millimeters",
    "Hours",            "Angstroms"};
// clang-format on
constexpr int kXDoubleIgram = 255;

// clang-format off
constexpr std::array<const char*, 31> kYNames = {
    "Arbitrary",   "Interferogram",      "Absorbance",         "Kubelka-Munk",       "Counts",
    "Volts",       "Degrees",            "Milliamps",          "Millimeters",        "Millivolts",
    "Log(1/R)",    "Percent",            "Intensity",          "Relative Intensity", "Energy",
    "",            "Decibel",            "Abundance",          "Relative Abundance", "Temperature (F)",
    "Temperature (C)", "Temperature (K)", "Index of Refraction", "Extinction Coeff.", "Real",
    "Imaginary",   "Complex",            "Milligrams",         "Grams",              "Kilograms",
    "Specific Rotation"};
// clang-format on
constexpr std::array<const char*, 4> kYHighNames = {"Transmission", "Reflectance", "Single Beam", "Emission"};
// The high Y codes run from here without gaps, so 128 to 131 map to indexes 0 to 3 of the table
// above.
constexpr int kYHighFirst = 128;

// The position in the table is the technique code, so entries must not be reordered. Codes without
// a name keep an empty pair to hold their place.
struct TechniqueNames {
    const char* longName;
    const char* shortName;
};
// clang-format off
constexpr std::array<TechniqueNames, 24> kTechniques = {{
    {"Unknown", "General"},
    {"Gas Chromatogram", "GC"},
    {"Chromatogram", "Chrom"},
    {"HPLC Chromatogram", "HPLC"},
    {"FT-IR, FT-NIR or FT-Raman", "IR"},
    {"NIR Spectrum", "NIR"},
    {"", ""},
    {"UV-VIS Spectrum", "UV/VIS/NIR"},
    {"X-ray Spectrum", "XRD"},
    {"Mass Spectrum", "MS"},
    {"NMR Spectrum or FID", "NMR"},
    {"Raman Spectrum", "Raman"},
    {"Fluorescence Spectrum", "Fluor"},
    {"Atomic Spectrum", "Atomic"},
    {"Chromatography Diode Array Spectra", "DAD"},
    {"Thermal Analysis", "Thermal"},
    {"Circular Dichroism", "CD"},
    {"", ""},
    {"", ""},
    {"", ""},
    {"C13 NMR Spectrum", "CNMR"},
    {"H1 NMR Spectrum", "HNMR"},
    {"DEPT NMR Spectrum", "DNMR"},
    {"APT NMR Spectrum", "ANMR"},
}};
// clang-format on

// The custom labels start at the comment's last byte so that a long comment still ends inside its field.
constexpr size_t kCommentLastByte = hdr::fcatxt - 1;
constexpr size_t kLabelMaxChars = 19;
constexpr size_t kLabelInputLimit = 20;
// Shared by the three labels. With one byte after each label, the field uses at most 27 + 3 = 30
// bytes.
constexpr size_t kLabelsTotalChars = 27;

}  // namespace

// An empty result means the code has no name: it is outside the table, or it is 15, whose entry is
// blank.
std::string SpcXTypeName(int code) {
    if (code >= 0 && code < static_cast<int>(kXNames.size())) return kXNames[code];
    return code == kXDoubleIgram ? "Double Igram" : "";
}

std::string SpcYTypeName(int code) {
    if (code >= 0 && code < static_cast<int>(kYNames.size())) return kYNames[code];
    // For example, 130 passes this test and gives index 2, "Single Beam"; 132 fails it and gives
    // an empty name.
    if (code >= kYHighFirst && code < kYHighFirst + static_cast<int>(kYHighNames.size()))
        return kYHighNames[code - kYHighFirst];
    return "";
}

std::string SpcTechniqueName(int code, bool shortName) {
    if (code < 0 || code >= static_cast<int>(kTechniques.size())) return "";
    return shortName ? kTechniques[code].shortName : kTechniques[code].longName;
}

std::optional<int> SpcXTypeFromName(const std::string& text) {
    // Without this check an empty text would match the blank entry and return code 15.
    if (text.empty()) return std::nullopt;
    for (int c = 0; c < static_cast<int>(kXNames.size()); ++c)
        if (CompareNoCase(text.c_str(), kXNames[c]) == 0) return c;
    if (CompareNoCase(text.c_str(), "Double Igram") == 0) return kXDoubleIgram;
    return std::nullopt;
}

std::optional<int> SpcYTypeFromName(const std::string& text) {
    if (text.empty()) return std::nullopt;
    for (int c = 0; c < static_cast<int>(kYNames.size()); ++c)
        if (CompareNoCase(text.c_str(), kYNames[c]) == 0) return c;
    // The index is shifted back into the high range, so "Reflectance" at index 1 returns 129.
    for (int i = 0; i < static_cast<int>(kYHighNames.size()); ++i)
        if (CompareNoCase(text.c_str(), kYHighNames[i]) == 0) return kYHighFirst + i;
    return std::nullopt;
}

std::array<std::string, 3> SpcEngine::CustomLabels() const {
    std::array<std::string, 3> labels;
    if (!(header_.U8(hdr::ftflgs) & kFlagCustomLabels)) return labels;
    size_t off = 0;
    for (auto& label : labels) {
        // Keeps the remaining length below from wrapping around when earlier labels have used up
        // the field; later labels then stay empty.
        if (off >= hdr::fcatxtBytes) break;
        label = header_.Text(hdr::fcatxt + off, hdr::fcatxtBytes - off);
        off += label.size() + 1;
    }
    return labels;
}

// Replaces one label but rewrites all three, because a change in one length moves those behind it.
// An axis outside 0 to 2 is ignored.
void SpcEngine::SpcSetCustomLabels(int axis, const std::string& text) {
    if (axis < 0 || axis > 2) return;
    std::array<std::string, 3> labels;
    if (header_.U8(hdr::ftflgs) & kFlagCustomLabels) {
        labels = CustomLabels();
    } else {
        // With no custom labels set there is nothing to clear, so the header, comment included,
        // stays untouched.
        if (text.empty()) return;
        header_.SetU8(kCommentLastByte, 0);
    }
    labels[axis] = text.size() > kLabelInputLimit ? text.substr(0, kLabelMaxChars) : text;

    // Earlier labels take precedence for space. Three labels of 19 characters end up as 19, 27 -
    // 19 = 8 and 27 - 19 - 8 = 0, so a longer first label can shorten or empty the others. The
    // subtractions cannot go below zero, since each label is cut before its length is used.
    labels[0].resize(std::min(labels[0].size(), kLabelMaxChars));
    labels[1].resize(std::min({labels[1].size(), kLabelMaxChars, kLabelsTotalChars - labels[0].size()}));
    labels[2].resize(std::min(
        {labels[2].size(), kLabelMaxChars, kLabelsTotalChars - labels[0].size() - labels[1].size()}));
    size_t off = hdr::fcatxt;
    for (const auto& label : labels) {
        header_.SetText(off, label.size(), label);
        off += label.size() + 1;
    }
    // Clearing the last label that holds text also clears the flag; the other flag bits are kept.
    const bool any = !labels[0].empty() || !labels[1].empty() || !labels[2].empty();
    uint8_t flags = header_.U8(hdr::ftflgs);
    header_.SetU8(hdr::ftflgs, any ? flags | kFlagCustomLabels : flags & ~kFlagCustomLabels);
}

std::string SpcEngine::SpcAxisLabel(int axis, bool customOnly) const {
    static constexpr size_t kTypeOffsets[] = {hdr::fxtype, hdr::fytype, hdr::fztype, hdr::fwtype};
    if (axis < 0 || axis > 3) return "";
    // Axis 3 has a type code but no custom label, and the label array has only three entries.
    if (axis < 3) {
        const std::string custom = CustomLabels()[axis];
        if (!custom.empty()) return custom;
        if (customOnly) return "";
    } else if (customOnly) {
        return "";
    }
    const int code = header_.U8(kTypeOffsets[axis]);
    // Only axis 1 uses the Y names; the other three share the X table.
    std::string name = axis == 1 ? SpcYTypeName(code) : SpcXTypeName(code);
    return name.empty() ? "Arbitrary" : name;
}

}  // namespace datrix
