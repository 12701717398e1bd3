#pragma once
// The profile settings of Lumo32 (sections "Settings" and "Probe" of the application's registry key), read
// once at start-up with their built-in defaults, and the writers that store single values back.
#include <string>

namespace ui {
class CWinApp;
}

struct AppSettings {
    std::string Basis;
    int ConfigSaved = 0;
    int InitialScaleSaved = 0;
    int HideGraph = 0;
    int AutoShutter = 0;
    int AutoCal = 0;
    int InitRef = 0;
    std::string PredictConfig;
    int Calversion = 0;
    int ShowDualbeamMenu = 0;
    int ShowExtMenu = 0;
    int AutoIntegrateOnSample = 0;
    int SilentAutocal = 0;
    int ReferenceMode = 0;
    int AutoConfigMode = 0;
    float Xmin = 0, Xmax = 0, Ymin = 0, Ymax = 0;
    // Section "Probe".
    float IntTimeMaxRatio = 1.5f;
    float IntTimeMinRatio = 0.5f;
    float TECAmax = 1.4f;
    float WavelengthMax = 1.5f;
    float NoiseMax = 1.4f;
    std::string LocalSpcLogDir = "c:\\Vrn32\\Log\\";
    int MinLampCounts = 5000;
    float IntTimeMax = 0.2f;
    float RefCkMinWL = 1000.0f;
    float RefCkMaxWL = 1600.0f;
    float RefCkRawAuMin = 0.1f;
    int MaxDarkCounts = 5000;
};

// The calibration edition of the program.
constexpr int kCalibrationEdition = 100;

AppSettings ReadAppSettings(const ui::CWinApp& app);

// Writers used when other parts of the program change a setting.
void WriteBasisSetting(ui::CWinApp& app, AppSettings& settings, const std::string& basis);
void WriteHideGraph(ui::CWinApp& app, AppSettings& settings, int hideGraph);
void WriteInitialScale(ui::CWinApp& app, AppSettings& settings, float xmin, float xmax, float ymin,
                       float ymax);
// "File1" of HKEY_CURRENT_USER\Software\Vrn Lumo32\Lumo32\Recent File List, at most 256 characters;
// 1 written, 0 when the key cannot be created or the value not written.
int WriteRecentFile(const std::string& path);
