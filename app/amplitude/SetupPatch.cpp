#include "SetupPatch.h"

#include "IniReaders.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

namespace {

struct Constant {
    const char* section;
    const char* key;
    float value;
};

// The corrected values, in the order they are written; OffsetVoltage first and only on YES.
constexpr Constant kCorrected[] = {
    {"Board", "OffsetVoltage", 2.1713989f},
    {"Board", "VoltsPerCount", 0.000076293945f},
    {"Board", "SecPerCountLow", 0.00001f},
    {"Board", "SecPerCountHigh", 0.00256f},
    {"Setup", "MIN_OFFSET_VOLTAGE", -2.5f},
    {"Setup", "MAX_OFFSET_VOLTAGE", 2.5f},
    {"Setup", "MIN_INT_TIME_IN_AUTO", 0.001572f},
    {"Setup", "MAX_INT_TIME_IN_AUTO", 167.77475f},
    {"Setup", "MIN_INT_TIME_IN_MAN", 0.00003f},
    {"Setup", "MAX_INT_TIME_IN_MAN", 167.77475f},
    {"Setup", "AD_Cts_Per_DA_Ct", 1.0f},
    {"Setup", "DA_VOLTS_PER_CT", 0.000076293945f},
    {"Setup", "DA_GAIN", -13107.2f},
    {"Setup", "DA_INTCPT", 1.675f},
    {"Setup", "Max_Int_No_Prescale", 0.65536f},
};

// The lines shown, with the precision each is shown at; the seconds-per-count values are read but not shown.
struct Shown {
    const char* section;
    const char* key;
    const char* format;
};
constexpr Shown kShown[] = {
    {"Board", "OffsetVoltage", "OffsetVoltage = %.6f"},
    {"Board", "VoltsPerCount", "VoltsPerCount = %.6f"},
    {"Setup", "MIN_OFFSET_VOLTAGE", "MIN_OFFSET_VOLTAGE = %.3f"},
    {"Setup", "MAX_OFFSET_VOLTAGE", "MAX_OFFSET_VOLTAGE = %.3f"},
    {"Setup", "MIN_INT_TIME_IN_AUTO", "MIN_INT_TIME_IN_AUTO = %.6f"},
    {"Setup", "MAX_INT_TIME_IN_AUTO", "MAX_INT_TIME_IN_AUTO = %.6f"},
    {"Setup", "MIN_INT_TIME_IN_MAN", "MIN_INT_TIME_IN_MAN = %.6f"},
    {"Setup", "MAX_INT_TIME_IN_MAN", "MAX_INT_TIME_IN_MAN = %.6f"},
    {"Setup", "AD_Cts_Per_DA_Ct", "AD_Cts_Per_DA_Ct = %.6f"},
    {"Setup", "DA_VOLTS_PER_CT", "DA_VOLTS_PER_CT = %.6f"},
    {"Setup", "DA_GAIN", "DA_GAIN = %.6f"},
    {"Setup", "DA_INTCPT", "DA_INTCPT = %.6f"},
    {"Setup", "Max_Int_No_Prescale", "Max_Int_No_Prescale = %.6f"},
};

// The corrected values, OffsetVoltage too when `withOffset`, written into the setup as one: a setup the user
// may not write is left whole and said once, naming it.
void WriteCorrected(const std::string& path, bool withOffset) {
    const auto failure = lumo32ini::EditConfigFile(path, "WriteToIniFile", [&] {
        bool written = true;
        for (size_t i = 0; i < std::size(kCorrected); ++i) {
            if (i == 0 && !withOffset) continue;
            const Constant& c = kCorrected[i];
            written = lumo32ini::WriteConfigDouble(path, c.section, c.key, c.value) && written;
        }
        return written;
    });
    if (!failure) return;
    plat::MessageBeep(plat::MB_ICONEXCLAMATION);
    plat::MessageBox(*failure, "WriteToIniFile", plat::MB_OK | plat::MB_ICONEXCLAMATION | plat::MB_TASKMODAL);
}

}  // namespace

int PatchSetupFile() {
    plat::FileDialogRequest request;
    request.title = "Open Setup File";
    request.filter = "Setup (*.stp)|*.stp|All Files (*.*)|*.*||";
    const auto path = plat::Prompts().ChooseFile(request);
    if (!path) return plat::IDCANCEL;
    return PatchSetupFile(*path);
}

int PatchSetupFile(const std::string& path) {
    // A file of another kind, or a setup cut short, is neither asked about key by key nor given guessed
    // values: it is refused once and left as it was.
    if (const auto fault = lumo32ini::NotAWholeSetupFile(path)) {
        lumo32ini::RefuseAsSetupFile(path, *fault, "File not changed.");
        return plat::IDCANCEL;
    }
    bool stop = false;
    std::string text =
        "DllVersion = " + lumo32ini::GetStringFromINI(stop, path, "Setup", "DllVersion") + "\r\n";
    // Every value is read, as the readers ask about each missing one, before anything is shown.
    float values[std::size(kCorrected)];
    for (size_t i = 0; i < std::size(kCorrected); ++i)
        values[i] = lumo32ini::GetFloatFromINI(stop, path, kCorrected[i].section, kCorrected[i].key);
    // "No" at a missing entry ends the patch: values that were never read are neither shown nor corrected.
    if (stop) return plat::IDCANCEL;
    for (const Shown& s : kShown) {
        for (size_t i = 0; i < std::size(kCorrected); ++i) {
            if (std::string(kCorrected[i].key) == s.key)
                text += plat::CrtFormat(s.format, double(values[i])) + "\r\n";
        }
    }
    text += "\r\n";
    text += "Select YES to write ALL corrected values, including OffsetVoltage (estimate).\r\n";
    text += "Select NO to write corrected values EXCEPT OffsetVoltage (keep existing value).\r\n";
    text += "Select CANCEL to exit without writing any values\r\n\r\n";
    const int answer = plat::MessageBox(text, "Correct Setup Variables", plat::MB_YESNOCANCEL);
    if (answer == plat::IDCANCEL) return answer;
    WriteCorrected(path, answer == plat::IDYES);
    return answer;
}
