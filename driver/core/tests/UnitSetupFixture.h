#pragma once
// A setup file for a simulated unit, made by the driver's own setup writer from a unit state configured for
// the unit's detector: what the installer's default setup would hold for it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/DocumentFile.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupForms.h"
#include "vrn32/UnitState.h"

namespace vrn32::testing {

struct UnitSetup {
    const char* serial = "SIM1001";
    const char* epldRev = "QZ20050614 SIPDA";
    int family = 2;
    int numPix = 2048;
    int newFifos = 1;
    int fifoSizeK = 64;
    int triggerMode = 2;
    float integrationTime = 0.1f;
    int noBoard = 0;
    int averageFlag = 0;
    float avgSamples = 1.0f;
    int nidaqDev = 0;
    int calMode = 0;
    int baselineType = 0;
    float baseLevel = 0.0f;
    float pkThresh = 0.0f;
    int refIllum = 0;
    double refIllumDegK = 5500.0;
    // Auto-save of every result into numbered files of this base name (a Windows path) when set.
    int autoSaveFlag = 0;
    const char* saveFileBegin = "";
    // Auto-saved files carry the peak table header.
    int autoPeakHdr = 0;
    // Trace arithmetic on-line: trace ndx3 = MC1 x A + MC2 x B (operation 0), operand A stored as
    // md1 = mdBase + i when mathOnline.
    int mathOnline = 0;
    int ndx1 = 0, ndx2 = 0, ndx3 = 0;
    double mc1 = 0.0, mc2 = 0.0;
    float mdBase = 0.0f;
    int probeMode = 0;
    // The cooler's sensor model and DAC bias; tsVer 0 keeps what the detector type configures.
    int tsVer = 0;
    double tsBeta = 0.0, tsOffset = 0.0, tsNumber = 0.0;
    int daBias = 0;
    // The setup keys of a library that has its own (the board library); empty: this driver's.
    SetupKeyTable keys{};
};

// Writes the setup to `windowsPath`, as the default setup file to `defaultsPath`, and the default page document
// "Default0.r$$" beside them (all in c:\vrn32\).
inline void WriteUnitSetupFiles(const UnitSetup& s, const std::string& windowsPath, const std::string& defaultsPath) {
    plat::testing::ScriptedPrompt quiet;
    quiet.AnswerAllMessages(plat::IDOK);
    auto u = std::make_unique<UnitState>();
    AllocateUnitArrays(*u);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    SetText(u->SerialNo, s.serial);
    SetText(u->EPLDRev, s.epldRev);
    u->DetectorFamily = s.family, u->NumPix = s.numPix, u->NewFIFOs = s.newFifos, u->FifoSizeK = s.fifoSizeK;
    u->NumInputs = 1;
    ConfigureForDetectorType(*u);
    u->TriggerMode = s.triggerMode;
    u->IntegrationTime = s.integrationTime;
    u->ContSweepTime = s.integrationTime;
    u->SAMode = 0x80, u->SAMode2 = 0x00, u->SAMode3 = 0x01;
    u->NoBoard = s.noBoard;
    u->AverageFlag = s.averageFlag;
    u->LiveFlag = s.averageFlag ? 0 : 1;
    u->AvgSamples = s.avgSamples;
    u->AvgN = s.avgSamples + 1.0f;
    u->iIndx1 = u->iIndx2 = u->iIndx3 = -1;
    u->NumPtsLive = u->NumPtsUsed = s.numPix;
    u->DegK = 2856.0f, u->Multiplier = 1.0f;
    u->NidaqDev = s.nidaqDev;
    u->Sw1ActvLo = 0;  // as the simulated units switch their lamp
    u->CalMode = s.calMode;
    u->BaselineType = s.baselineType;
    u->BaseLevel = s.baseLevel;
    u->PkThresh = s.pkThresh;
    u->Ref_Illum = s.refIllum;
    u->ref_illum_degK = s.refIllumDegK;
    u->AutoSaveFlag = s.autoSaveFlag;
    SetText(u->SaveFileBegin, s.saveFileBegin);
    u->AutoPeakHdr = s.autoPeakHdr;
    u->MathOnlineFlag = s.mathOnline;
    u->ndx1 = s.ndx1, u->ndx2 = s.ndx2, u->ndx3 = s.ndx3;
    u->MathOper = 0;
    u->MC1 = s.mc1, u->MC2 = s.mc2;
    u->ProbeMode = s.probeMode;
    if (s.tsVer != 0) {
        u->TsVer = s.tsVer;
        u->tsBeta = u->tsBetaStored = s.tsBeta;
        u->tsOffset = s.tsOffset, u->tsNumber = s.tsNumber;
        u->DAbias = s.daBias;
    }
    UnitArrays& a = u->Arrays;
    for (int i = 0; i < kArrayElements; ++i) {
        a.BaseWavelengthTable[i] = 850.0f + 0.42f * float(i + 1);
        a.WavelengthTable[i] = a.BaseWavelengthTable[i];
        a.PixelIndexArray[i] = int16_t(i < s.numPix ? i + 1 : 0);
        for (auto& math : a.TraceMathArrays) math[i] = 0.0f;
        a.TraceMathArrays[0][i] = s.mdBase + float(i);
    }
    SaveDocumentFile(*u, "c:\\vrn32\\Default0.r$$", 0);
    // The board library's setup file names "Default1.r$$", the document defaults of an installed folder. A page
    // file does not name itself, so it is a copy: the profile writer rewrites the whole file for every key,
    // seconds a file under the sanitizers.
    if (!s.keys.empty())
        std::filesystem::copy_file(plat::ResolvePath("c:\\vrn32\\Default0.r$$"),
                                   plat::ResolvePath("c:\\vrn32\\Default1.r$$"),
                                   std::filesystem::copy_options::overwrite_existing);
    for (const std::string& path : {defaultsPath, windowsPath}) {
        if (s.keys.empty())
            WriteSetupFile(*u, path.c_str());
        else
            WriteSetupFile(*u, path.c_str(), s.keys);
    }
}

// The same files into <home>/c/vrn32/. The profile writer syncs every key, so each variant is made once per
// process in a scratch data root and copied from memory afterwards.
inline void WriteUnitSetup(const UnitSetup& s, const std::string& windowsPath, const std::string& defaultsPath) {
    namespace fs = std::filesystem;
    using Files = std::vector<std::pair<std::string, std::string>>;
    static std::map<std::string, Files> made;
    std::ostringstream key;
    key << s.serial << '|' << s.epldRev << '|' << s.family << '|' << s.numPix << '|' << s.newFifos << '|'
        << s.fifoSizeK << '|' << s.triggerMode << '|' << s.integrationTime << '|' << s.noBoard << '|'
        << s.averageFlag << '|' << s.avgSamples << '|' << s.nidaqDev << '|' << s.calMode << '|'
        << s.baselineType << '|' << s.baseLevel << '|' << s.refIllum << '|' << s.refIllumDegK << '|' << s.autoSaveFlag << '|' << s.saveFileBegin << '|' << s.autoPeakHdr << '|' << s.pkThresh << '|' << s.mathOnline << '|' << s.ndx1 << '|' << s.ndx2 << '|'
        << s.ndx3 << '|' << s.mc1 << '|' << s.mc2 << '|' << s.mdBase << '|' << s.probeMode << '|' << s.tsVer << '|' << s.tsBeta << '|' << s.tsOffset << '|' << s.tsNumber << '|' << s.daBias << '|' << static_cast<const void*>(s.keys.data()) << '|'
        << windowsPath << '|' << defaultsPath;
    const std::string home = std::getenv("LUMO_HOME");
    Files& files = made[key.str()];
    if (files.empty()) {
        plat::testing::TempHome scratch;
        WriteUnitSetupFiles(s, windowsPath, defaultsPath);
        for (const auto& entry : fs::directory_iterator(scratch / "c/vrn32")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files.emplace_back(entry.path().filename().string(), bytes.str());
        }
    }
    fs::create_directories(home + "/c/vrn32");
    for (const auto& [name, bytes] : files) {
        std::ofstream out(home + "/c/vrn32/" + name, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
}

}  // namespace vrn32::testing
