// Build step: the setup files an installed system carries for the simulated default unit, made by the
// driver's own writers from a unit state configured for that unit, so every key the driver's readers ask
// for is present: "default.stp" (the unit's setup, which start-up loads when the configuration names none)
// with its companion files, "default.s$$" (the same keys plus the unit's board section) and the page
// document "Default0.r$$"; and the simulator's description of that unit, "sim/units.ini".
//
// usage: DefaultSetupFiles <output folder>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WavelengthCalibration.h"
#include "plat/Home.h"
#include "plat/Prompt.h"
#include "sim/CalibrationFile.h"
#include "sim/UnitConfig.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/SetupFile.h"
#include "vrn32/UnitState.h"

namespace {

namespace fs = std::filesystem;
using vrn32::UnitState;

// Files are written where an installation keeps them, so the stored paths read "c:\vrn32\...".
constexpr const char* kFolder = "c:\\vrn32\\";
constexpr int kTriggerIntMinBG = 2;
// Lines the driver's auto-calibration takes from the setup.
constexpr size_t kAutoCalLines = 3;

// A build step has nobody to ask: any question is a failure.
class NoQuestions : public plat::PromptProvider {
  public:
    int MessageBox(const std::string& text, const std::string& caption, plat::UINT) override {
        std::fprintf(stderr, "DefaultSetupFiles: unexpected message \"%s\" (%s)\n", text.c_str(),
                     caption.c_str());
        std::exit(1);
    }
    std::optional<std::string> ChooseFile(const plat::FileDialogRequest&) override { return std::nullopt; }
    std::optional<std::string> PromptValue(const plat::ValueRequest&) override { return std::nullopt; }
};

std::string InFolder(const char* name) {
    return std::string(kFolder) + name;
}

// The simulator's unit: identity, its board's constants, thermistor model and wavelength calibration. Returns
// the board name, or nothing when the calibration does not load.
std::optional<std::string> ConfigureForSimulatedUnit(UnitState& u, const sim::UnitConfig& unit) {
    vrn32::SetText(u.SerialNo, unit.serialNo.c_str());
    vrn32::SetText(u.EPLDRev, unit.epldRev.c_str());
    // The part number of the installed descriptor of this build (QZSIM2048_usb.hd).
    vrn32::SetText(u.partNumber, "QZSIM2048");
    u.DetectorFamily = unit.detectorType;
    u.NumPix = unit.numPix;
    u.NewFIFOs = unit.newFifos;
    u.FifoSizeK = unit.fifoSizeK;
    u.NumInputs = unit.numInputs;
    u.XdetTyp = unit.xdetTyp;
    u.Sw1ActvLo = unit.sw1ActiveLow ? 1 : 0;
    const std::string board = vrn32::ConfigureForDetectorType(u);
    u.TsVer = unit.thermal.tsVer;
    u.tsBeta = u.tsBetaStored = unit.thermal.tsBeta;
    u.tsOffset = unit.thermal.tsOffset;
    u.tsNumber = unit.thermal.tsNumber;
    u.ADbias = unit.thermal.adBias;
    u.DAbias = unit.thermal.daBias;

    // The driver reads the simulator's calibration file itself: segments, pixel index and wavelengths.
    const std::string calibration = plat::HomePath("sim.cal");
    if (!sim::WriteCalibrationFile(unit, calibration)) return std::nullopt;
    if (vrn32::LoadWavelengthCalibration(u, calibration.c_str(), 0) != 1) return std::nullopt;
    std::copy_n(u.Arrays.WavelengthTable.get(), vrn32::kArrayElements, u.Arrays.BaseWavelengthTable.get());

    // The auto-calibration looks for the unit's own source lines, recorded where its calibration puts them;
    // a line with a room-light line beside it would not show clean after the dark is taken away.
    std::vector<float> lines;
    for (double nm : unit.spectrum.calLinesNm) {
        const bool crowded = std::any_of(unit.spectrum.sceneLinesNm.begin(), unit.spectrum.sceneLinesNm.end(),
                                         [&](double scene) {
                                             return std::fabs(scene - nm) < unit.spectrum.calLineFwhmNm;
                                         });
        if (!crowded && lines.size() < kAutoCalLines) lines.push_back(static_cast<float>(nm));
    }
    for (size_t k = 0; k < u.wtc_nm.size(); ++k) u.wtc_nm[k] = u.wtc_pk[k] = k < lines.size() ? lines[k] : 0.0f;

    u.TriggerMode = kTriggerIntMinBG;
    u.IntegrationTime = u.ContSweepTime = 0.1f;
    u.SAMode = 0x80, u.SAMode2 = 0x00, u.SAMode3 = 0x01;
    u.LiveFlag = 1;
    u.AvgSamples = 1.0f;
    u.AvgN = 2.0f;
    u.NidaqDev = 0;
    return board;
}

// The quiet board constants, in the section named by the board, as the default setup file carries them.
void WriteBoardSection(const UnitState& u, const std::string& board, const std::string& file) {
    const struct {
        const char* key;
        float value;
    } constants[] = {
        {"VoltsPerCount", u.VoltsPerCount},
        {"SecPerCountLow", u.SecPerCountLow},
        {"SecPerCountHigh", u.SecPerCountHigh},
        {"Buffer_Cap", u.Buffer_Cap},
        {"MIN_OFFSET_VOLTAGE", u.MIN_OFFSET_VOLTAGE},
        {"MAX_OFFSET_VOLTAGE", u.MAX_OFFSET_VOLTAGE},
        {"Max_Int_No_Prescale", u.Max_Int_No_Prescale},
        {"MIN_INT_TIME_IN_AUTO", u.MIN_INT_TIME_IN_AUTO},
        {"MAX_INT_TIME_IN_AUTO", u.MAX_INT_TIME_IN_AUTO},
        {"MIN_INT_TIME_IN_MAN", u.MIN_INT_TIME_IN_MAN},
        {"MAX_INT_TIME_IN_MAN", u.MAX_INT_TIME_IN_MAN},
        {"AD_Cts_Per_DA_Ct", u.AD_Cts_Per_DA_Ct},
        {"DA_VOLTS_PER_CT", u.DA_VOLTS_PER_CT},
        {"DA_GAIN", u.DA_GAIN},
        {"DA_INTCPT", u.DA_INTCPT},
    };
    for (const auto& c : constants) vrn32::WriteToIniFile(file.c_str(), board.c_str(), c.key, c.value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DefaultSetupFiles <output folder>\n");
        return 2;
    }
    const fs::path output = fs::absolute(argv[1]);
    std::error_code ec;
    const fs::path scratch = output.string() + ".scratch";
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch / "c/vrn32", ec);
    if (ec || setenv("LUMO_HOME", scratch.c_str(), 1) != 0) return 1;
    NoQuestions noQuestions;
    plat::SetPromptProvider(&noQuestions);

    auto unit = std::make_unique<UnitState>();
    if (vrn32::AllocateUnitArrays(*unit) != 1) return 1;
    unit->UnitFolderDrive = "c:";
    unit->UnitFolderDir = "\\vrn32\\";
    const std::optional<std::string> board = ConfigureForSimulatedUnit(*unit, sim::EmbeddedUnit());
    if (!board) return 1;

    vrn32::SaveDocumentFile(*unit, InFolder("Default0.r$$").c_str(), 0);
    vrn32::WriteSetupFile(*unit, InFolder("default.s$$").c_str());
    WriteBoardSection(*unit, *board, InFolder("default.s$$"));
    // The board library names the spectrum selectors SPEC1-3: with them here it reads these setups unasked.
    const std::pair<const char*, int32_t> selectors[] = {
        {"SPEC1", unit->LUMO1}, {"SPEC2", unit->LUMO2}, {"SPEC3", unit->LUMO3}};
    for (const auto& [key, value] : selectors)
        vrn32::WriteToIniFile(InFolder("default.s$$").c_str(), "Setup", key, value);
    // Written last, so the companion files "default.*" are the unit setup's.
    vrn32::WriteSetupFile(*unit, InFolder("default.stp").c_str());

    // The shipped folder holds other parts' files too (Rexid's fallback entries): only these files are
    // replaced, never the folder.
    fs::create_directories(output, ec);
    for (const fs::directory_entry& entry : fs::directory_iterator(scratch / "c/vrn32")) {
        fs::copy_file(entry.path(), output / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
        if (ec) return 1;
    }
    fs::remove_all(scratch, ec);
    // The simulator's description of the unit these files are for, installed with them on a fresh machine.
    fs::create_directories(output / "sim", ec);
    std::ofstream units(output / "sim" / "units.ini", std::ios::binary);
    units << sim::EmbeddedUnitDescription();
    units.close();
    return ec || !units ? 1 : 0;
}
