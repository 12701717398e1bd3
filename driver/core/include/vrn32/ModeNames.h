#pragma once
// The names the trace headers give the trigger modes and the Savitzky-Golay processing kinds, as the data
// files and the main program write them.
namespace vrn32 {

constexpr int kTriggerModeNameCount = 31;
inline constexpr const char* kTriggerModeNames[kTriggerModeNameCount] = {
    "TM_SynchRead",      "TM_AvgBuffer",      "TM_IntMinBG",       "TM_ExtMinBG",       "TM_IntFast",
    "TM_ExtFast",        "TM_IntPixRst",      "TM_ExtPixRst",      "TM_MultiBegin",     "TM_MultiMid",
    "TM_MultiEnd",       "TM_MultiBeginAvg",  "TM_MultiMidAvg",    "TM_MultiEndAvg",    "TM_DispBuffer",
    "TM_Auto_Int_Bin",   "TM_Auto_Int_Row",   "TM_Auto_Int_Avg",   "TM_Auto_Int_All",   "TM_Auto_Ext_Bin",
    "TM_Auto_Ext_Row",   "TM_Auto_Ext_Avg",   "TM_Auto_Ext_All",   "TM_Manual_Int_Bin", "TM_Manual_Int_Row",
    "TM_Manual_Int_Avg", "TM_Manual_Int_All", "TM_Manual_Ext_Bin", "TM_Manual_Ext_Row", "TM_Manual_Ext_Avg",
    "TM_Manual_Ext_All",
};

// Savitzky-Golay kinds 0..6: smoothing, first and second derivatives.
constexpr int kProcessingNameCount = 7;
inline constexpr const char* kProcessingNames[kProcessingNameCount] = {
    "Smooth, Degree 2 or 3",           "Smooth, Degree 4 or 5",           "First Derivative, Degree 2",
    "First Derivative, Degree 3 or 4", "First Derivative, Degree 5 or 6", "Second Derivative, Degree 2 or 3",
    "Second Derivative, Degree 4 or 5"};

// The name of a trigger mode; null outside 0..30.
inline const char* TriggerModeNameOf(int mode) {
    return mode >= 0 && mode < kTriggerModeNameCount ? kTriggerModeNames[mode] : nullptr;
}

}  // namespace vrn32
