/*
 * Loads the program's settings from its profile into one AppSettings and stores single values
 * back. The writers change the caller's copy along with the profile, so both agree without another
 * read. File names are converted to a home-relative form when stored, and floats are kept as text.
 * The recent file goes straight to its own registry key instead of through the application object.
 */
#include "AppSettings.h"

#include "plat/Home.h"
#include "plat/NumberText.h"
#include "plat/Registry.h"
#include "ui/WinApp.h"

namespace {

constexpr const char* kSettings = "Settings";
constexpr const char* kProbe = "Probe";
constexpr size_t kRecentFileChars = 256;

// The default is text too, so a stored value and a default go through the same conversion: "1.50"
// gives 1.5f.
float FloatSetting(const ui::CWinApp& app, const char* section, const char* entry, const char* defaultText) {
    return static_cast<float>(plat::AtoF(app.GetProfileString(section, entry, defaultText).c_str()));
}

}  // namespace

// The defaults passed here repeat the initialisers of AppSettings; a default changed in one place
// has to be changed in the other.
AppSettings ReadAppSettings(const ui::CWinApp& app) {
    AppSettings s;
    // Undoes the home-relative form that WriteBasisSetting stores, so the rest of the program sees
    // a full name.
    s.Basis = plat::FromHomeRelativeName(app.GetProfileString(kSettings, "Basis", ""));
    s.ConfigSaved = app.GetProfileInt(kSettings, "ConfigSaved", 0);
    s.InitialScaleSaved = app.GetProfileInt(kSettings, "InitialScaleSaved", 0);
    s.HideGraph = app.GetProfileInt(kSettings, "HideGraph", 0);
    s.AutoShutter = app.GetProfileInt(kSettings, "AutoShutter", 0);
    s.AutoCal = app.GetProfileInt(kSettings, "AutoCal", 0);
    s.InitRef = app.GetProfileInt(kSettings, "InitRef", 0);
    s.PredictConfig = app.GetProfileString(kSettings, "PredictConfig", "");
    s.Calversion = app.GetProfileInt(kSettings, "Calversion", 0);
    // The entry's name differs from the field's; renaming it to match would lose the value users
    // already have stored.
    s.ShowDualbeamMenu = app.GetProfileInt(kSettings, "m_fShowDualbeamMenu", 0);
    s.ShowExtMenu = app.GetProfileInt(kSettings, "ShowExtMenu", 0);
    s.AutoIntegrateOnSample = app.GetProfileInt(kSettings, "AutoIntegrateOnSample", 0);
    s.SilentAutocal = app.GetProfileInt(kSettings, "SilentAutocal", 0);
    s.ReferenceMode = app.GetProfileInt(kSettings, "ReferenceMode", 0);
    s.AutoConfigMode = app.GetProfileInt(kSettings, "AutoConfigMode", 0);
    s.Xmin = FloatSetting(app, kSettings, "Xmin", "0.00");
    s.Xmax = FloatSetting(app, kSettings, "Xmax", "0.00");
    s.Ymin = FloatSetting(app, kSettings, "Ymin", "0.00");
    s.Ymax = FloatSetting(app, kSettings, "Ymax", "0.00");
    s.IntTimeMaxRatio = FloatSetting(app, kProbe, "IntTimeMaxRatio", "1.50");
    s.IntTimeMinRatio = FloatSetting(app, kProbe, "IntTimeMinRatio", "0.50");
    s.TECAmax = FloatSetting(app, kProbe, "TECAmax", "1.40");
    s.WavelengthMax = FloatSetting(app, kProbe, "WavelengthMax", "1.50");
    s.NoiseMax = FloatSetting(app, kProbe, "NoiseMax", "1.40");
    s.LocalSpcLogDir = app.GetProfileString(kProbe, "LocalSpcLogDir", "c:\\Vrn32\\Log\\");
    s.MinLampCounts = app.GetProfileInt(kProbe, "MinLampCounts", 5000);
    s.IntTimeMax = FloatSetting(app, kProbe, "IntTimeMax", "0.20");
    s.RefCkMinWL = FloatSetting(app, kProbe, "RefCkMinWL", "1000.0");
    s.RefCkMaxWL = FloatSetting(app, kProbe, "RefCkMaxWL", "1600.0");
    s.RefCkRawAuMin = FloatSetting(app, kProbe, "RefCkRawAuMin", "0.10");
    s.MaxDarkCounts = app.GetProfileInt(kProbe, "MaxDarkCounts", 5000);
    return s;
}

// The name stays as given in memory; just the stored copy is made home-relative.
void WriteBasisSetting(ui::CWinApp& app, AppSettings& settings, const std::string& basis) {
    settings.Basis = basis;
    app.WriteProfileString(kSettings, "Basis", plat::HomeRelativeName(basis));
}

void WriteHideGraph(ui::CWinApp& app, AppSettings& settings, int hideGraph) {
    settings.HideGraph = hideGraph;
    app.WriteProfileInt(kSettings, "HideGraph", hideGraph);
}

void WriteInitialScale(ui::CWinApp& app, AppSettings& settings, float xmin, float xmax, float ymin,
                       float ymax) {
    settings.Xmin = xmin;
    settings.Xmax = xmax;
    settings.Ymin = ymin;
    settings.Ymax = ymax;
    // Eight significant digits hide the float's binary tail: 0.1f, held as about 0.10000000149, is
    // stored as "0.1".
    app.WriteProfileString(kSettings, "Xmin", plat::CrtFormat("%.8g", static_cast<double>(xmin)));
    app.WriteProfileString(kSettings, "Xmax", plat::CrtFormat("%.8g", static_cast<double>(xmax)));
    app.WriteProfileString(kSettings, "Ymin", plat::CrtFormat("%.8g", static_cast<double>(ymin)));
    app.WriteProfileString(kSettings, "Ymax", plat::CrtFormat("%.8g", static_cast<double>(ymax)));
    // The flag follows the four limits, so it is not raised in the profile before they have been
    // written.
    settings.InitialScaleSaved = 1;
    app.WriteProfileInt(kSettings, "InitialScaleSaved", 1);
}

int WriteRecentFile(const std::string& path) {
    plat::HKEY key = nullptr;
    plat::DWORD disposition = 0;
    if (plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, "Software\\Vrn Lumo32\\Lumo32\\Recent File List", 0,
                             plat::KEY_ALL_ACCESS, &key, &disposition) != plat::ERROR_SUCCESS) {
        return 0;
    }
    // The cut comes after the name is made home-relative, so the limit counts the characters
    // really stored.
    std::string value = plat::HomeRelativeName(path).substr(0, kRecentFileChars);
    // The size of a REG_SZ value includes its closing null: a name of 256 characters is stored as
    // 257 bytes.
    plat::LONG rc = plat::RegSetValueEx(key, "File1", plat::REG_SZ, value.c_str(),
                                        static_cast<plat::DWORD>(value.size() + 1));
    // Closed before the result is looked at, so a failed write releases the key too.
    plat::RegCloseKey(key);
    return rc == plat::ERROR_SUCCESS ? 1 : 0;
}
