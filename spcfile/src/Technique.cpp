// Naming the technique of a spectrum: the stored code, the NMR rule, and inference from axes and log keys.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "datrix/AxisLabels.h"
#include "datrix/NumberText.h"
#include "datrix/SpcEngine.h"

namespace datrix {
namespace {

// Settles on one technique code for a spectrum. SpcDetermineTechnique is the entry: it takes the
// code stored in the header when the file version allows, sends a stored NMR code to SpcTechNmr to
// be narrowed, and turns to SpcInferTechnique when no code is stored. Inference branches on the X
// type and asks the log keys before it judges by Y type and axis range. A rule that cannot decide
// returns nullopt, so its caller can try the next one or fall back.
enum Technique {
    kTechUnknown = 0,
    kTechChromatogram = 2,
    kTechFtir = 4,
    kTechNir = 5,
    kTechUvVis = 7,
    kTechXray = 8,
    kTechMass = 9,
    kTechNmr = 10,
    kTechRaman = 11,
    kTechFluorescence = 12,
    kTechDiodeArray = 14,
    kTechCircularDichroism = 16,
    kTechC13Nmr = 20,
    kTechH1Nmr = 21,
};

bool AbsorbanceLike(int y) {
    return y == 2 || y == 3 || y == 10 || y == 14 || (y >= 128 && y <= 131);
}

// NaN, infinity and magnitudes from 1e9 up give 0, since converting them to int could be
// undefined; -2048.7 gives 2048.
int TruncatedMagnitude(float v) {
    const double t = std::fabs(std::trunc(static_cast<double>(v)));
    return t < 1e9 ? static_cast<int>(t) : 0;
}

}  // namespace

std::string SpcEngine::SpcTechniqueLabel() const {
    // Names the raw header byte without inference, so it can say Unknown where
    // SpcDetermineTechnique finds a technique.
    const std::string name = SpcTechniqueName(header_.U8(hdr::fexper), false);
    return name.empty() ? "Unknown" : name;
}

double SpcEngine::LogKeyValue(const char* key) const {
    const auto value = SpcGetLogKey(key, 1024);
    // A missing key and a key holding zero look the same here; HasLogKey tells them apart.
    return value ? TextToDouble(value->c_str()) : 0.0;
}

std::optional<int> SpcEngine::RamanKeys() const {
    // RAMANFREQ must be above zero to count, while the other two count by being present.
    if ((HasLogKey("RAMANFREQ") && LogKeyValue("RAMANFREQ") > 0) || HasLogKey("RAMANWL") ||
        HasLogKey("RAMANSHIFT"))
        return kTechRaman;
    return std::nullopt;
}

std::optional<int> SpcEngine::InterferometerKeys() const {
    if (HasLogKey("LWN") || HasLogKey("BSPLITTER") || HasLogKey("IGRAMDIR") || HasLogKey("IGRAMSIDE"))
        return kTechFtir;
    return std::nullopt;
}

std::optional<int> SpcEngine::FluorescenceKeys() const {
    if (HasLogKey("EX_WL") || HasLogKey("EM_WL")) return kTechFluorescence;
    return std::nullopt;
}

std::optional<int> SpcEngine::MonochromatorKeys() const {
    if (HasLogKey("SLIT1") || HasLogKey("SRCCHG") || HasLogKey("GRTCHG")) return kTechUvVis;
    return std::nullopt;
}

std::optional<int> SpcEngine::SpcTechNmr() const {
    std::optional<int> result;
    double w = 0;
    if (HasLogKey("NUCFREQ")) {
        result = kTechNmr;
        const double f = LogKeyValue("NUCFREQ");
        if (const auto nucleus = SpcGetLogKey("NUCLEUS", 1024)) {
            for (char c : *nucleus) {
                const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (u == 'C' || u == 'H') return kTechC13Nmr;
            }
        }
        w = LogKeyValue("SW_PPM");
        // SW_HZ 6000 with NUCFREQ 300 gives a width of 20, which the ranges below take as proton.
        // A zero frequency gives width 0 and leaves plain NMR.
        if (w == 0) w = f != 0 ? std::fabs(LogKeyValue("SW_HZ") / f) : 0;
    } else {
        const int marker = TruncatedMagnitude(header_.F32(hdr::fspare + 4 * 1));
        if (marker == 2048 || marker == 2049 || (marker >= 4050 && marker <= 4073)) result = kTechNmr;
        const double m = header_.F32(hdr::fspare + 4 * 2) * 0.000001;
        w = header_.F32(hdr::fspare + 4 * 6);
        const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
        if (w == 0 && header_.U8(hdr::fxtype) == 6) w = -(std::max(f, l) - std::min(f, l));
        // Avoids dividing by zero below; the marker alone then decides.
        if (m == 0) return result;
        w = std::fabs(w / m);
    }
    // Both ranges exclude their ends. A width outside them, say 100, keeps the earlier result:
    // plain NMR, or nullopt without a marker.
    if (w > 150 && w < 400) result = kTechC13Nmr;
    if (w > 5 && w < 30) result = kTechH1Nmr;
    return result;
}

std::optional<int> SpcEngine::SpcInferTechnique() const {
    const double f = header_.F64(hdr::ffirst), l = header_.F64(hdr::flast);
    const double lo = std::min(f, l), hi = std::max(f, l);
    const int x = header_.U8(hdr::fxtype), y = header_.U8(hdr::fytype), z = header_.U8(hdr::fztype);
    if (x == 255 || y == 1) return kTechFtir;
    auto firstOf = [](std::initializer_list<std::optional<int>> rules) -> std::optional<int> {
        // Every rule in the list has already run by now; their order decides only which answer
        // wins.
        for (const auto& r : rules)
            if (r) return r;
        return std::nullopt;
    };
    switch (x) {
        case 1:
            if (auto r = firstOf({RamanKeys(), InterferometerKeys()})) return r;
            if (lo < -10) return kTechRaman;
            if (y == 0) return std::nullopt;
            if ((y >= 1 && y <= 3) || y == 10 || y == 14 || (y >= 128 && y <= 131)) return kTechFtir;
            return std::nullopt;
        case 2:
            if (auto r =
                    firstOf({RamanKeys(), FluorescenceKeys(), InterferometerKeys(), MonochromatorKeys()}))
                return r;
            if (!AbsorbanceLike(y)) return std::nullopt;
            // The order matters, as 2.5 to 25 would also pass the NIR test. 0.4 to 0.8 is UV-Vis,
            // 1.2 to 2.4 is NIR, and 0.8 to 1.8 stays undecided.
            if (lo >= 2.5) return kTechFtir;
            if (hi <= 1.0) return kTechUvVis;
            if (lo > 1.0 || hi > 2.0) return kTechNir;
            return std::nullopt;
        case 3:
            if (auto r =
                    firstOf({RamanKeys(), FluorescenceKeys(), InterferometerKeys(), MonochromatorKeys()}))
                return r;
            if (y == 6 || y == 30) return kTechCircularDichroism;
            if (header_.U32(hdr::fnsub) > 1) {
                if (z == 3) return kTechFluorescence;
                if (z == 4 || z == 5) return kTechDiodeArray;
            }
            if (!AbsorbanceLike(y)) return std::nullopt;
            // 200 to 800 is UV-Vis, 400 to 2500 is NIR through its upper end, and 400 to 1100
            // stays undecided.
            if (hi <= 1000) return kTechUvVis;
            if (lo >= 1000 || hi >= 2000) return kTechNir;
            return std::nullopt;
        case 4:
            // NMR evidence wins; without it the spectrum is judged like type 5, by its Y type
            // alone.
            if (auto r = SpcTechNmr()) return r;
            [[fallthrough]];
        case 5:
            if (y == 0 || y == 2 || y == 4 || y == 5 || y == 9) return kTechChromatogram;
            return std::nullopt;
        case 6:
        case 10:
            return SpcTechNmr();
        case 9:
            return kTechMass;
        case 13:
            return kTechRaman;
        case 16:
        case 17:
            return RamanKeys();
        case 18:
            if (y == 4 || y == 8) return kTechXray;
            return std::nullopt;
        case 22:
            return firstOf({SpcTechNmr(), InterferometerKeys()});
        default:
            return std::nullopt;
    }
}

int SpcEngine::SpcDetermineTechnique() const {
    // In other versions the byte is ignored and the spectrum counts as having no stored code.
    const int stored =
        header_.U8(hdr::fversn) == kVersionLsbFirst ? header_.U8(hdr::fexper) : int{kTechUnknown};
    // A stored NMR code is not inferred anew: it stays plain NMR when no nucleus can be told.
    if (stored == kTechNmr) return SpcTechNmr().value_or(int{kTechNmr});
    if (stored != kTechUnknown) return stored;
    return SpcInferTechnique().value_or(int{kTechUnknown});
}

}  // namespace datrix
