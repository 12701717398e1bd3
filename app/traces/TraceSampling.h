#pragma once
// What the trace writers record about the acquisition: the view's settings and, per device of the view, the
// values read back from its driver. The spectrum view fills these from its document and device records.
#include <array>
#include <optional>
#include <string>
#include <vector>

// One device of the view, as its DeviceState holds it.
struct DeviceSampling {
    int deviceNumber = 0;
    // Unit information of the setup: serial number (first value), buffer kilobytes (third), unit class
    // (fourth), line size (fifth).
    int serialNumber = 0;
    int unitBufferK = 0;
    int unitClass = 0;
    int lineSize = 0;
    std::string setupFile;
    float boardDegC = 0;
    float arrayDegC = 0;
    float teca = 0;
    float opticC = 0;  // the fourth read-out, shown as "OpticC"
    float dacOffset = 0;
    float intTime = 0;  // seconds
    int amplitudeUnit = 0;
    std::string ampCalFile;  // amplitude-calibration file; its "Units" names amplitude unit 6
    int triggerMode = 0;
    int sampleAvg = 0;
    bool usbHighSpeed = false;
    int transferBufferSize = 0;
    int xUnits = 0;
    // First value of the live-linearisation settings: 1 = the X array below, 0 = the regular grid.
    int linearizeLive = 0;
    std::vector<float> xValues;
    float gridStart = 0, gridEnd = 0, gridStep = 0;
};

// The view's settings and the program's identity.
struct TraceSampling {
    std::string userName;
    std::string computerName;
    std::string softwareVersion;  // "%d,%d,%d,%d"
    std::string dateText;         // the user's short-date form of today
    std::string serialText;       // the chart's main title
    bool processingOn = false;
    int processingKind = 0;
    int processingPoints = 0;
    int observer = 0;  // 0: 1931 2 deg, else 1964 10 deg
    int refIllum = 0;
    int criRefIllum = 0;
    float criRefDegK = 0;
    std::array<float, 9> R_i{};
    std::vector<DeviceSampling> devices;  // the view's device list, current device first
};

// "TM_SynchRead" .. "TM_Manual_Ext_All" for 0-30, else nothing.
std::optional<std::string> TriggerModeName(int mode);
// "RI_None" .. "RI_Other" for 0-17, else nothing.
std::optional<std::string> IlluminantName(int index);
// The processing description, "none" when off or of an unknown kind.
std::string ProcessingText(bool on, int kind, int points);
// The x axis's unit as a header states it: "nm" (0), "wavenumbers(cm-1)" (1), "Raman Shift(cm-1)" (2).
std::string WaveUnitsText(int xUnits);
// The unit code of a header's WaveUnits text: 1 and 2 for the texts above, else the number it holds ("nm": 0).
float WaveUnitsCode(const std::string& text);
// The amplitude unit (0 to 4) a unit name of CalUnitsText stands for; none for "Counts" and any other text.
std::optional<int> AmplitudeUnitNamed(const std::string& name);
// The amplitude unit's name; unit 6 takes "Units" from the calibration file's header, else "Counts".
std::string CalUnitsText(const DeviceSampling& device);
// Prefix of the serial number by unit class; nothing for a class above 5.
std::optional<std::string> SerialPrefix(int unitClass, int lineSize);
// Samples averaged times the spectra per hardware buffer in the averaging buffer modes.
int ScansAveraged(const DeviceSampling& device);
