/*
 * Turns acquisition settings and device codes into the texts and numbers of a trace header, and
 * two of those texts back into codes. The functions share no changing state. The reverse lookups
 * compare with the very texts the forward functions give, so rewording one also changes which
 * header texts are recognised. Codes outside a table give an empty optional or a fallback text.
 */
#include "TraceSampling.h"

#include <cstdint>

#include "TraceFile.h"
#include "plat/NumberText.h"
#include "vrn32/ModeNames.h"

namespace {

constexpr const char* kIlluminants[] = {
    "RI_None", "RI_A",  "RI_B",  "RI_C",  "RI_D65", "RI_F1",  "RI_F2",  "RI_F3",  "RI_F4",
    "RI_F5",   "RI_F6", "RI_F7", "RI_F8", "RI_F9",  "RI_F10", "RI_F11", "RI_F12", "RI_Other",
};

}  // namespace

std::optional<std::string> TriggerModeName(int mode) {
    if (const char* name = vrn32::TriggerModeNameOf(mode)) return name;
    return std::nullopt;
}

std::optional<std::string> IlluminantName(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kIlluminants))) return std::nullopt;
    // The position in the table is the code, so entries must keep their order.
    return kIlluminants[index];
}

std::string ProcessingText(bool on, int kind, int points) {
    if (!on || kind < 0 || kind >= vrn32::kProcessingNameCount) return "none";
    return plat::CrtFormat("%s, %i points", vrn32::kProcessingNames[kind], points);
}

namespace {
constexpr const char* kWaveUnitsTexts[] = {"nm", "wavenumbers(cm-1)", "Raman Shift(cm-1)"};
}

std::string WaveUnitsText(int xUnits) {
    // Any code other than 1 or 2 falls back to "nm".
    return kWaveUnitsTexts[xUnits == 1 || xUnits == 2 ? xUnits : 0];
}

float WaveUnitsCode(const std::string& text) {
    for (int code : {1, 2})
        if (text == kWaveUnitsTexts[code]) return static_cast<float>(code);
    // Text without a leading number, "nm" included, converts to 0.
    return static_cast<float>(plat::AtoF(text.c_str()));
}

std::string CalUnitsText(const DeviceSampling& device) {
    switch (device.amplitudeUnit) {
        case 0: return "Raw A/D Counts";
        case 1: return "A/D Counts (Subtract Background)";
        case 2: return "Percent";
        case 3: return "Absorbance Units (AU)";
        case 4: return "Decibels (dB)";
        case 6: {
            std::string units;
            // The file is opened on each call for unit 6; a missing file name or key ends in
            // "Counts".
            if (!device.ampCalFile.empty() && FindHeaderValue(device.ampCalFile, "Units", units)) return units;
            return "Counts";
        }
        default: return "Counts";
    }
}

std::optional<int> AmplitudeUnitNamed(const std::string& name) {
    // Units 0 to 4 have fixed names of their own. Unit 6 is not tried because its name comes from
    // a file.
    constexpr int kNamedUnits = 5;
    for (int unit = 0; unit < kNamedUnits; ++unit) {
        DeviceSampling d;
        d.amplitudeUnit = unit;
        // The match is exact, case included: "Percent" gives 2, "percent" nothing.
        if (CalUnitsText(d) == name) return unit;
    }
    return std::nullopt;
}

std::optional<std::string> SerialPrefix(int unitClass, int lineSize) {
    switch (unitClass) {
        case 0: return "SN0";
        case 2:
        case 4: return "SNKT0";
        case 5: return "SNGM0";
        case 1:
        case 3: return lineSize == 128 ? "SNGN0" : "SNQN0";
        default: return std::nullopt;
    }
}

int ScansAveraged(const DeviceSampling& device) {
    int m = 1;
    const int mode = device.triggerMode;
    if (mode == 1 || mode == 11 || mode == 12 || mode == 13) {
        if (device.usbHighSpeed) {
            m = device.transferBufferSize;
        } else if (device.lineSize > 0) {
            // Spectra that fit in the unit's buffer: 64 K with a line size of 512 gives 65536 /
            // 512 = 128, and a sample average of 4 then makes 512. The product is formed in 64
            // bits because it passes the int range from 2097152 K on.
            m = static_cast<int>(static_cast<int64_t>(device.unitBufferK) * 1024 / device.lineSize);
        }  // a unit information block without a line size counts each scan once

    }
    return device.sampleAvg * m;
}
