#include "TraceSampling.h"

#include <cstdint>

#include "TraceFile.h"
#include "plat/NumberText.h"

namespace {

constexpr const char* kTriggerModes[] = {
    "TM_SynchRead",      "TM_AvgBuffer",      "TM_IntMinBG",       "TM_ExtMinBG",       "TM_IntFast",
    "TM_ExtFast",        "TM_IntPixRst",      "TM_ExtPixRst",      "TM_MultiBegin",     "TM_MultiMid",
    "TM_MultiEnd",       "TM_MultiBeginAvg",  "TM_MultiMidAvg",    "TM_MultiEndAvg",    "TM_DispBuffer",
    "TM_Auto_Int_Bin",   "TM_Auto_Int_Row",   "TM_Auto_Int_Avg",   "TM_Auto_Int_All",   "TM_Auto_Ext_Bin",
    "TM_Auto_Ext_Row",   "TM_Auto_Ext_Avg",   "TM_Auto_Ext_All",   "TM_Manual_Int_Bin", "TM_Manual_Int_Row",
    "TM_Manual_Int_Avg", "TM_Manual_Int_All", "TM_Manual_Ext_Bin", "TM_Manual_Ext_Row", "TM_Manual_Ext_Avg",
    "TM_Manual_Ext_All",
};

constexpr const char* kIlluminants[] = {
    "RI_None", "RI_A",  "RI_B",  "RI_C",  "RI_D65", "RI_F1",  "RI_F2",  "RI_F3",  "RI_F4",
    "RI_F5",   "RI_F6", "RI_F7", "RI_F8", "RI_F9",  "RI_F10", "RI_F11", "RI_F12", "RI_Other",
};

constexpr const char* kProcessing[] = {
    "Smooth, Degree 2 or 3, %i points",
    "Smooth, Degree 4 or 5, %i points",
    "First Derivative, Degree 2, %i points",
    "First Derivative, Degree 3 or 4, %i points",
    "First Derivative, Degree 5 or 6, %i points",
    "Second Derivative, Degree 2 or 3, %i points",
    "Second Derivative, Degree 4 or 5, %i points",
};

}  // namespace

std::optional<std::string> TriggerModeName(int mode) {
    if (mode < 0 || mode >= static_cast<int>(std::size(kTriggerModes))) return std::nullopt;
    return kTriggerModes[mode];
}

std::optional<std::string> IlluminantName(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kIlluminants))) return std::nullopt;
    return kIlluminants[index];
}

std::string ProcessingText(bool on, int kind, int points) {
    if (!on || kind < 0 || kind >= static_cast<int>(std::size(kProcessing))) return "none";
    return plat::CrtFormat(kProcessing[kind], points);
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
            if (!device.ampCalFile.empty() && FindHeaderValue(device.ampCalFile, "Units", units)) return units;
            return "Counts";
        }
        default: return "Counts";
    }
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
            m = static_cast<int>(static_cast<int64_t>(device.unitBufferK) * 1024 / device.lineSize);
        }  // a unit information block without a line size counts each scan once

    }
    return device.sampleAvg * m;
}
