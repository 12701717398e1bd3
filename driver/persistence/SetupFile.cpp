#include "vrn32/SetupFile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Compensation.h"
#include "WavelengthCalibration.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/IniHelpers.h"
#include "vrn32/SetupCompanionFiles.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"

namespace vrn32 {

namespace {

enum class Kind { Int, Int16, UInt8, Float, Double, Precise, Text };
// When a key is read: with the board values first, with the rest, quietly (no prompt, board-section
// fallback), with the coefficient sets, after the derived steps, or never (written only).
enum class Read { First, Main, Quiet, Coeff, Last, Never };

using Field = void* (*)(UnitState&);

struct SetupKey {
    const char* section;
    const char* key;
    Kind kind;
    Read read;
    Field field;
    int index = 0;        // element of an array member
    size_t textSize = 0;  // buffer of a text member
};

#define F(member) [](UnitState& u) -> void* { return &u.member; }
#define FA(member) [](UnitState& u) -> void* { return u.member.data(); }

size_t KindBytes(const SetupKey& k) {
    switch (k.kind) {
        case Kind::Int:
            return sizeof(int32_t);
        case Kind::Int16:
            return sizeof(int16_t);
        case Kind::UInt8:
            return sizeof(uint8_t);
        case Kind::Float:
            return sizeof(float);
        case Kind::Double:
        case Kind::Precise:
            return sizeof(double);
        case Kind::Text:
            return k.textSize;
    }
    return 0;
}

void* At(UnitState& u, const SetupKey& k) {
    return static_cast<uint8_t*>(k.field(u)) + size_t(k.index) * (k.kind == Kind::Text ? 0 : KindBytes(k));
}

template <typename T>
SetupKey TextKey(const char* section, const char* key, Read read, Field field) {
    return {section, key, Kind::Text, read, field, 0, std::tuple_size_v<T>};
}

constexpr const char* kCoeffLetters[22] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                           "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v"};
constexpr const char* kMxKeys[8] = {"mx0", "mx1", "mx2", "mx3", "mx4", "mx5", "mx6", "mx7"};

// clang-format off
// The Board keys and then every key from TriggerMode on, in the order the writer stores them.
std::vector<SetupKey> BuildKeys() {
    std::vector<SetupKey> k;
    auto ints = [&k](const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        for (const auto& [key, field] : list) k.push_back({section, key, Kind::Int, Read::Main, field});
    };
    auto floats = [&k](const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        for (const auto& [key, field] : list) k.push_back({section, key, Kind::Float, Read::Main, field});
    };
    auto doubles = [&k](const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        for (const auto& [key, field] : list) k.push_back({section, key, Kind::Double, Read::Main, field});
    };
    k.push_back({"Board", "OffsetVoltage", Kind::Float, Read::First, F(OffsetVoltage)});
    k.push_back({"Board", "IntegrationTime", Kind::Float, Read::First, F(IntegrationTime)});
    k.push_back({"Board", "ContSweepTime", Kind::Float, Read::First, F(ContSweepTime)});
    k.push_back({"Board", "VoltsPerCount", Kind::Float, Read::Quiet, F(VoltsPerCount)});
    k.push_back({"Board", "SecPerCountLow", Kind::Float, Read::Quiet, F(SecPerCountLow)});
    k.push_back({"Board", "SecPerCountHigh", Kind::Float, Read::Quiet, F(SecPerCountHigh)});
    k.push_back({"Setup", "TriggerMode", Kind::Int, Read::First, F(TriggerMode)});
    k.push_back({"Setup", "TempCommand", Kind::Float, Read::First, F(TempCommand)});
    k.push_back({"Setup", "CCDCoolerEnable", Kind::Int, Read::First, F(CCDCoolerEnable)});
    k.push_back({"Setup", "SAMode", Kind::UInt8, Read::First, F(SAMode)});
    k.push_back({"Setup", "SAMode2", Kind::UInt8, Read::First, F(SAMode2)});
    k.push_back({"Setup", "SAMode3", Kind::UInt8, Read::First, F(SAMode3)});
    ints("Setup", {{"Pix11", F(Pix11)}, {"Pix12", F(Pix12)}, {"Pix21", F(Pix21)}, {"Pix22", F(Pix22)},
                   {"Pix31", F(Pix31)}, {"Pix32", F(Pix32)}, {"iIndx1", F(iIndx1)}, {"iIndx2", F(iIndx2)},
                   {"iIndx3", F(iIndx3)}, {"NumPtsLive", F(NumPtsLive)}, {"DarkFrameMode", F(DarkFrameMode)},
                   {"NocompensationFlag", F(NocompensationFlag)}, {"SubtractDarkFlag", F(SubtractDarkFlag)},
                   {"CCDDarkFlag", F(CCDDarkFlag)}, {"ShowOffFlag", F(ShowOffFlag)}, {"ShowMinMax", F(ShowMinMax)},
                   {"MultiPageTrig", F(MultiPageTrig)}, {"PaintMode", F(PaintMode)}, {"LiveFlag", F(LiveFlag)},
                   {"AverageFlag", F(AverageFlag)}});
    floats("Setup", {{"AvgN", F(AvgN)}, {"AvgSamples", F(AvgSamples)}});
    ints("Setup", {{"AutoRedrawFlag", F(AutoRedrawFlag)}});
    k.push_back({"Setup", "AutoSweep", Kind::Int, Read::Never, F(AutoSweep)});
    ints("Setup", {{"GraphCoord", F(GraphCoord)}, {"ScreenCoord", F(ScreenCoord)}});
    k.push_back({"Setup", "DefaultColor", Kind::Int16, Read::Main, F(DefaultColor)});
    ints("Setup", {{"FFirstPoint", F(FFirstPoint)}, {"FLastPoint", F(FLastPoint)}, {"FSkipFactor", F(FSkipFactor)},
                   {"FType", F(FType)}, {"CompressFlag", F(CompressFlag)}, {"SmoothFlag", F(SmoothFlag)},
                   {"GroupSizePix", F(GroupSizePix)}, {"GroupAvgFlag", F(GroupAvgFlag)}, {"MathOper", F(MathOper)}});
    doubles("Setup", {{"MC1", F(MC1)}, {"MC2", F(MC2)}});
    ints("Setup", {{"ndx1", F(ndx1)}, {"ndx2", F(ndx2)}, {"ndx3", F(ndx3)}, {"MathOnlineFlag", F(MathOnlineFlag)}});
    k.push_back(TextKey<Text60>("Setup", "MathD1FileName", Read::Main, FA(MathD1FileName)));
    k.push_back(TextKey<Text60>("Setup", "MathD2FileName", Read::Main, FA(MathD2FileName)));
    ints("Setup", {{"NoCompFlag", F(NoCompFlag)}, {"OffCompXRefFlag", F(OffCompXRefFlag)},
                   {"LiveOffsetComp", F(LiveOffsetComp)}, {"TrackSensors", F(TrackSensors)},
                   {"NormAUFlag", F(NormAUFlag)}, {"NormDBFlag", F(NormDBFlag)}, {"NormMaxFlag", F(NormMaxFlag)},
                   {"NormBBFlag", F(NormBBFlag)}, {"NormBBradFlag", F(NormBBradFlag)}, {"UseRawFlag", F(UseRawFlag)}});
    floats("Setup", {{"DegK", F(DegK)}, {"Multiplier", F(Multiplier)}});
    ints("Setup", {{"NormFileFlag", F(NormFileFlag)}, {"LUMO1", F(LUMO1)}, {"LUMO2", F(LUMO2)}, {"LUMO3", F(LUMO3)},
                   {"Spectrum1", F(Spectrum1)}, {"Spectrum2", F(Spectrum2)}, {"Spectrum3", F(Spectrum3)}});
    floats("Setup", {{"bias", F(bias)}});
    ints("Setup", {{"DarkSensors", F(DarkSensors)}, {"OnLineColor", F(OnLineColor)},
                   {"CIE_Observer", F(CIE_Observer)}});
    floats("Setup", {{"RefIntTime", F(RefIntTime)}, {"Xinit", F(Xinit)}, {"Xincr", F(Xincr)}, {"Xstart", F(Xstart)},
                     {"Xstop", F(Xstop)}});
    ints("Setup", {{"LinearizeLive", F(LinearizeLive)}, {"nPtsInt", F(nPtsInt)}, {"reqPts", F(reqPts)},
                   {"firstX", F(firstX)}, {"lastX", F(lastX)}, {"strtIndx", F(strtIndx)},
                   {"OnlineSmooth", F(OnlineSmooth)}});
    k.push_back(TextKey<Path256>("Setup", "RefFileName", Read::Main, FA(RefFileName)));
    k.push_back(TextKey<Path256>("Setup", "BinRefFileName", Read::Main, FA(BinRefFileName)));
    ints("Setup", {{"CalMode", F(CalMode)}, {"BgndMode", F(BgndMode)}, {"RefMode", F(RefMode)},
                   {"NumPtsUsed", F(NumPtsUsed)}, {"ShowRefTrace", F(ShowRefTrace)},
                   {"DualBeamMode", F(DualBeamMode)}});
    ints("ReadOnly", {{"NoBoard", F(NoBoard)}, {"CalVersion", F(CalVersion)}, {"MultiInputUnit", F(MultiInputUnit)},
                      {"DBUnit", F(DBUnit)}, {"DoubleFiberUnit", F(DoubleFiberUnit)}, {"SN3", F(SN3)},
                      {"OutEnabled", F(OutEnabled)}});
    k.push_back({"ReadOnly", "OpticSwitchEnabled", Kind::Int, Read::Never, F(OpticSwitchEnabled)});
    floats("ReadOnly", {{"NoiseFactor", F(NoiseFactor)}, {"NoiseLimit", F(NoiseLimit)}});
    ints("Setup", {{"SA_DescendingOrder", F(SA_DescendingOrder)}, {"Ref_Illum", F(Ref_Illum)}});
    doubles("Setup", {{"ref_illum_degK", F(ref_illum_degK)}});
    ints("Setup", {{"Online_CRI", F(Online_CRI)}, {"CRI_RefIll", F(CRI_RefIll)}});
    floats("Setup", {{"CRI_RefDegK", F(CRI_RefDegK)}});
    ints("Setup", {{"AutoSaveFlag", F(AutoSaveFlag)}});
    k.push_back(TextKey<Text60>("Setup", "SaveFileBegin", Read::Main, FA(SaveFileBegin)));
    ints("Setup", {{"SaveFileIntvl", F(SaveFileIntvl)}, {"AutoColorHdr", F(AutoColorHdr)},
                   {"AutoPeakHdr", F(AutoPeakHdr)}, {"AutoInstHdr", F(AutoInstHdr)},
                   {"AutoTraceData", F(AutoTraceData)}});
    floats("Setup", {{"PkThresh", F(PkThresh)}, {"PkNoise", F(PkNoise)}});
    ints("Setup", {{"PkSmoothPix", F(PkSmoothPix)}, {"PksOnline", F(PksOnline)}});
    floats("Setup", {{"pkMaxNm", F(pkMaxNm)}, {"pkMinNm", F(pkMinNm)}});
    ints("Setup", {{"PkMarks", F(PkMarks)}, {"BaseMarks", F(BaseMarks)}, {"BaselineType", F(BaselineType)}});
    floats("Setup", {{"BaseLevel", F(BaseLevel)}});
    ints("Setup", {{"Online_Area", F(Online_Area)}, {"LeftAreaIndex", F(LeftAreaIndex)},
                   {"RightAreaIndex", F(RightAreaIndex)}, {"AreaTrace", F(AreaTrace)}});
    floats("Setup", {{"AreaScaler", F(AreaScaler)}});
    ints("Setup", {{"LightSwitchEnabled", F(LightSwitchEnabled)}});
    k.push_back({"Setup", "MAX_DATA", Kind::Int16, Read::Main, F(MAX_DATA)});
    ints("Setup", {{"TsVer", F(TsVer)}});
    doubles("Setup", {{"tsBeta", F(tsBeta)}});
    ints("Setup", {{"fUseVref", F(fUseVref)}});
    doubles("Setup", {{"tsOffset", F(tsOffset)}, {"tsNumber", F(tsNumber)}});
    ints("Setup", {{"DAbias", F(DAbias)}, {"ADbias", F(ADbias)}, {"NidaqDev", F(NidaqDev)}, {"Sw1ActvLo", F(Sw1ActvLo)},
                   {"io16", F(io16)}, {"iDACmsb", F(iDACmsb)}, {"Lamp2ActvLo", F(Lamp2ActvLo)}});
    doubles("Setup", {{"PDA_c0", F(PDA_c0)}, {"PDA_c1", F(PDA_c1)}, {"PDA_c2", F(PDA_c2)}});
    ints("Setup", {{"SA_LinearizePixels", F(SA_LinearizePixels)}});
    floats("Setup", {{"wtc_ShiftNm", F(wtc_ShiftNm)}});
    ints("Setup", {{"wtc_Enable", F(wtc_Enable)}});
    for (int i = 0; i < 3; ++i) {
        static const char* names[3] = {"wtc_pk0", "wtc_pk1", "wtc_pk2"};
        k.push_back({"Setup", names[i], Kind::Float, Read::Main, FA(wtc_pk), i});
    }
    ints("Setup", {{"Xunits", F(Xunits)}});
    floats("Setup", {{"BaseCm1", F(BaseCm1)}});
    ints("Setup", {{"wtc_WarmupMsec", F(wtc_WarmupMsec)}});
    floats("Setup", {{"wtc_StartIntTime", F(wtc_StartIntTime)}, {"wtc_OffsetVolts", F(wtc_OffsetVolts)}});
    ints("Setup", {{"wtc_Averages", F(wtc_Averages)}});
    floats("Setup", {{"PgaGain", F(PgaGain)}});
    for (int i = 0; i < 8; ++i) k.push_back({"Setup", kMxKeys[i], Kind::Float, Read::Main, FA(mx), i});
    ints("Setup", {{"ProbeMode", F(ProbeMode)}, {"m_BgWaitMsec", F(m_BgWaitMsec)},
                   {"m_RefWaitMsec", F(m_RefWaitMsec)}});
    for (int i = 0; i < 3; ++i) {
        static const char* names[3] = {"wtc_nm0", "wtc_nm1", "wtc_nm2"};
        k.push_back({"Setup", names[i], Kind::Float, Read::Main, FA(wtc_nm), i});
    }
    ints("Setup", {{"wtc_epix", F(wtc_epix)}});
    floats("Setup", {{"wtc_dydx", F(wtc_dydx)}, {"wtc_pkth", F(wtc_pkth)}});
    ints("Setup", {{"wtc_btyp", F(wtc_btyp)}});
    floats("Setup", {{"wtc_bth", F(wtc_bth)}, {"wtc_bpct", F(wtc_bpct)}, {"wtc_nzp", F(wtc_nzp)}});
    ints("Setup", {{"wtc_mode", F(wtc_mode)}});
    doubles("Setup", {{"wtc_b", F(wtc_b)}, {"wtc_m", F(wtc_m)}});
    ints("Setup", {{"iDACmsb2", F(iDACmsb2)}, {"XdetTyp", F(XdetTyp)}});
    floats("Setup", {{"RefInput_RefIntTime", F(RefInput_RefIntTime)}});
    for (const auto& [key, field] : std::initializer_list<std::pair<const char*, Field>>{
             {"Buffer_Cap", F(Buffer_Cap)}, {"Max_Int_No_Prescale", F(Max_Int_No_Prescale)},
             {"MIN_OFFSET_VOLTAGE", F(MIN_OFFSET_VOLTAGE)}, {"MAX_OFFSET_VOLTAGE", F(MAX_OFFSET_VOLTAGE)},
             {"MIN_INT_TIME_IN_AUTO", F(MIN_INT_TIME_IN_AUTO)}, {"MAX_INT_TIME_IN_AUTO", F(MAX_INT_TIME_IN_AUTO)},
             {"MIN_INT_TIME_IN_MAN", F(MIN_INT_TIME_IN_MAN)}, {"MAX_INT_TIME_IN_MAN", F(MAX_INT_TIME_IN_MAN)},
             {"AD_Cts_Per_DA_Ct", F(AD_Cts_Per_DA_Ct)}, {"DA_VOLTS_PER_CT", F(DA_VOLTS_PER_CT)},
             {"DA_GAIN", F(DA_GAIN)}, {"DA_INTCPT", F(DA_INTCPT)}, {"ManIntTimeOffset", F(ManIntTimeOffset)},
             {"AutoIntTimeOffset", F(AutoIntTimeOffset)}}) {
        k.push_back({"Setup", key, Kind::Float, Read::Quiet, field});
    }
    ints("ReadOnly", {{"NewFIFOs", F(NewFIFOs)}, {"FifoSizeK", F(FifoSizeK)}, {"DetectorType", F(DetectorFamily)}});
    k.push_back(TextKey<Text60>("ReadOnly", "SerialNo", Read::Main, FA(SerialNo)));
    k.push_back(TextKey<Text60>("ReadOnly", "EPLDRev", Read::Main, FA(EPLDRev)));
    ints("ReadOnly", {{"NumPix", F(NumPix)}, {"NumInputs", F(NumInputs)}});
    for (const char* section : {"EvenCoeffs", "OddCoeffs"}) {
        const bool even = section[0] == 'E';
        k.push_back({section, "FPScaler", Kind::Precise, Read::Coeff, even ? F(EvenFPScaler) : F(OddFPScaler)});
        k.push_back({section, "Eqn", Kind::Text, Read::Coeff, even ? FA(EvenEqn) : FA(OddEqn), 0,
                     std::tuple_size_v<decltype(UnitState::EvenEqn)>});
        for (int i = 0; i < 22; ++i) {
            k.push_back({section, kCoeffLetters[i], Kind::Precise, Read::Coeff,
                         even ? FA(EvenCoeffs) : FA(OddCoeffs), i});
        }
    }
    ints("Setup", {{"CentroidNumPix", F(CentroidNumPix)}, {"CentroidInterp", F(CentroidInterp)}});
    floats("Setup", {{"CentroidRatio", F(CentroidRatio)}});
    k.push_back(TextKey<Text60>("Setup", "partNumber", Read::Main, FA(partNumber)));
    ints("Setup", {{"DisplayBufferAvg", F(DisplayBufferAvg)}, {"DisplayBufferLoad", F(DisplayBufferLoad)}});
    for (size_t i = k.size() - 6; i < k.size(); ++i) k[i].read = Read::Last;
    return k;
}

// clang-format on
const std::vector<SetupKey>& Keys() {
    static const std::vector<SetupKey> keys = BuildKeys();
    return keys;
}

const SetupKey& Key(const char* name) {
    for (const SetupKey& k : Keys()) {
        if (std::strcmp(k.key, name) == 0) return k;
    }
    std::abort();  // a name below that the table lacks is a fault of this file
}

void CopyText(char* target, size_t size, const char* text) {
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(target, text, n);
    target[n] = '\0';
}

void ReadKey(UnitState& u, IniReads& reads, const char* path, const SetupKey& k) {
    void* at = At(u, k);
    switch (k.kind) {
        case Kind::Int:
            *static_cast<int32_t*>(at) = GetIntFromINI(reads, path, k.section, k.key);
            break;
        // Narrow fields keep the low bits of the decimal value.
        case Kind::Int16:
            *static_cast<int16_t*>(at) = int16_t(GetIntFromINI(reads, path, k.section, k.key));
            break;
        case Kind::UInt8:
            *static_cast<uint8_t*>(at) = uint8_t(GetIntFromINI(reads, path, k.section, k.key));
            break;
        case Kind::Float:
            *static_cast<float*>(at) = float(GetRealFromINI(reads, path, k.section, k.key));
            break;
        case Kind::Double:
        case Kind::Precise:
            *static_cast<double*>(at) = GetDoubleFromINI(reads, path, k.section, k.key);
            break;
        case Kind::Text: {
            if (reads.stop) break;
            char value[kIniValueChars + 1];
            GetStringFromINI(reads, path, k.section, k.key, value);
            CopyText(static_cast<char*>(at), k.textSize, value);
            break;
        }
    }
}

void WriteKey(UnitState& u, const char* path, const SetupKey& k) {
    void* at = At(u, k);
    // The writers store the second tsBeta, the one a read copies the value into.
    if (std::strcmp(k.key, "tsBeta") == 0) at = &u.tsBetaStored;
    switch (k.kind) {
        case Kind::Int:
            WriteToIniFile(path, k.section, k.key, *static_cast<int32_t*>(at));
            break;
        case Kind::Int16:
            WriteToIniFile(path, k.section, k.key, int32_t(*static_cast<int16_t*>(at)));
            break;
        case Kind::UInt8:
            WriteToIniFile(path, k.section, k.key, int32_t(*static_cast<uint8_t*>(at)));
            break;
        case Kind::Float:
            WriteToIniFile(path, k.section, k.key, *static_cast<float*>(at));
            break;
        case Kind::Double:
            WriteToIniFile(path, k.section, k.key, *static_cast<double*>(at));
            break;
        case Kind::Precise:
            WritePreciseToIniFile(path, k.section, k.key, *static_cast<double*>(at));
            break;
        case Kind::Text: {
            std::string text(static_cast<const char*>(at), strnlen(static_cast<const char*>(at), k.textSize));
            WriteToIniFile(path, k.section, k.key, text.c_str());
            break;
        }
    }
}

// What a refused file must not leave behind: every key's field and the values the read derives.
UnitFieldSnapshot SnapshotSetupFields(UnitState& u) {
    UnitFieldSnapshot snapshot;
    for (const SetupKey& k : Keys()) snapshot.Save(At(u, k), KindBytes(k));
    snapshot.SaveDerivedFields(u);
    return snapshot;
}

// The quiet keys in the order they are read; a missing time limit on an area board is derived instead.
void ReadQuietKeys(UnitState& u, IniReads& reads, const char* path, const std::string& board) {
    const bool area = board.find("area") != std::string::npos;
    for (const char* name :
         {"VoltsPerCount", "SecPerCountLow", "SecPerCountHigh", "Buffer_Cap", "MIN_OFFSET_VOLTAGE",
          "MAX_OFFSET_VOLTAGE", "ManIntTimeOffset", "AutoIntTimeOffset", "Max_Int_No_Prescale",
          "MIN_INT_TIME_IN_AUTO", "MAX_INT_TIME_IN_AUTO", "MIN_INT_TIME_IN_MAN", "MAX_INT_TIME_IN_MAN",
          "AD_Cts_Per_DA_Ct", "DA_VOLTS_PER_CT", "DA_GAIN", "DA_INTCPT"}) {
        const SetupKey& k = Key(name);
        // The two offsets come from the setup file or not at all.
        const bool offset =
            std::strcmp(name, "ManIntTimeOffset") == 0 || std::strcmp(name, "AutoIntTimeOffset") == 0;
        float* at = static_cast<float*>(At(u, k));
        if (ReadIniValueQuiet(reads, path, k.section, k.key, at, offset ? "" : board.c_str()) || !area)
            continue;
        const float low = u.SecPerCountLow, high = u.SecPerCountHigh;
        const float man = u.ManIntTimeOffset, autoOffset = u.AutoIntTimeOffset;
        if (at == &u.Max_Int_No_Prescale) {
            *at = 65535.0f * low + (man < autoOffset ? man : autoOffset);
        } else if (at == &u.MIN_INT_TIME_IN_AUTO) {
            *at = autoOffset + low;
        } else if (at == &u.MAX_INT_TIME_IN_AUTO) {
            *at = 65535.0f * high + autoOffset;
        } else if (at == &u.MIN_INT_TIME_IN_MAN) {
            *at = man + low;
        } else if (at == &u.MAX_INT_TIME_IN_MAN) {
            *at = 65535.0f * high + man;
        }
    }
}

}  // namespace

// Count of coefficients up to the last one that is not 0, and the equation kind of the set.
void DeriveCoefficientSet(const std::array<double, 22>& c, const char* eqn, int32_t& count, int32_t& mode) {
    count = 0;
    for (int i = 21; i >= 0; --i) {
        if (c[size_t(i)] != 0.0) {
            count = i + 1;
            break;
        }
    }
    if (!*eqn) {
        mode = -1;
    } else if (std::strstr(eqn, "Fourier")) {
        mode = 1;
    } else if (std::strstr(eqn, "Polynomial")) {
        mode = 0;
    } else {
        mode = 2;
    }
}

int ReadSetupFile(UnitState& u, const char* path, const BoardLink& board) {
    if (!path || !u.Arrays.WavelengthTable) return 0;
    SetText(u.DefaultsPath, plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "default", "s$$").c_str());
    const plat::PathParts parts = plat::SplitPath(path);
    if (!plat::FileExists(path)) return 0;

    UnitFieldSnapshot before = SnapshotSetupFields(u);
    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    IniReads reads{0, u.DefaultsPath.data()};
    GetStringFromINI(reads, path, "Document", "Title", u.Title.data());
    u.PageFileName[0] = '\0';
    char page[kIniValueChars + 1] = "";
    GetStringFromINI(reads, path, "Page", "Page0", page);
    const plat::PathParts pageParts = plat::SplitPath(page);
    if (!pageParts.fname.empty()) {
        // The page document is looked for beside the setup file, wherever it was saved.
        SetText(u.PageFileName,
                plat::MakePath(parts.drive, parts.dir, pageParts.fname, pageParts.ext).c_str());
    }
    if (reads.stop) return 0;

    for (const char* name : {"OffsetVoltage", "IntegrationTime", "ContSweepTime", "TriggerMode", "SAMode",
                             "SAMode2", "SAMode3", "TempCommand", "CCDCoolerEnable"})
        ReadKey(u, reads, path, Key(name));
    SetText(u.AddressText, plat::CrtFormat("%x", unsigned(u.BoardBase)).c_str());
    RefreshBoardTexts(u);

    for (const SetupKey& k : Keys()) {
        if (k.read != Read::Main) continue;
        ReadKey(u, reads, path, k);
        if (std::strcmp(k.key, "SA_DescendingOrder") == 0) u.OpticSwitchEnabled = 1;
        if (std::strcmp(k.key, "AutoRedrawFlag") == 0) u.AutoSweep = 0;
        if (std::strcmp(k.key, "tsBeta") == 0) u.tsBetaStored = u.tsBeta;
        if (std::strcmp(k.key, "LightSwitchEnabled") == 0) u.LightSwitchDisabled = !u.LightSwitchEnabled;
    }
    for (const SetupKey& k : Keys()) {
        if (k.read == Read::Coeff) ReadKey(u, reads, path, k);
    }
    DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);

    const std::string boardName = ConfigureForDetectorType(u, board);
    ReadQuietKeys(u, reads, path, boardName);
    if (u.DualBeamMode == 0) {
        u.NumPtsUsed = u.NumPtsLive;
        u.ShowRefTrace = 0;
    }
    if (!SetupCountsFit(u)) {
        before.Restore();
        return 0;
    }

    LoadSetupCompanionFiles(u, parts);
    DeriveSetupFileArrays(u);
    ApplyLoadedSetup(u, board);
    for (const SetupKey& k : Keys()) {
        if (k.read == Read::Last) ReadKey(u, reads, path, k);
    }
    // The Y-mode factors with the board's integration counter: the reference-time correction needs it.
    ComputeOffsetCompensation(u, board.integrationCounter);
    if (reads.stop) return 0;
    // From now on VRN_ShowMessages(0) silences the capture prompts.
    u.SetupLoaded = 1;
    return 1;
}

void WriteSetupFile(UnitState& u, const char* path) {
    if (!path) return;
    const plat::PathParts parts = plat::SplitPath(path);
    // A save that stops half way leaves the old file whole.
    WriteThroughTemporaryCopy(path, [&](const char* to) {
        WriteToIniFile(to, "Document", "Title", u.Title.data());

        SetText(u.AddressText, std::to_string(u.BoardBase).c_str());
        WriteToIniFile(to, "Board", "Address", u.AddressText.data());
        RefreshBoardTexts(u);
        const auto& keys = Keys();
        auto k = keys.begin();
        for (; k != keys.end() && std::strcmp(k->section, "Board") == 0; ++k) WriteKey(u, to, *k);

        const std::string defaultPage = plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "Default0", "r$$");
        const std::string slot0 = u.PageFileName[0] ? NameAndExtension(u.PageFileName.data()) : std::string();
        if (u.CurrentDocument != 0) WriteToIniFile(to, "Page", "Page1", slot0.c_str());
        // Only page slot 0 carries a name; another current page has none to store.
        const bool named = u.CurrentDocument == 0 && !slot0.empty();
        WriteToIniFile(to, "Page", "Page0", named ? slot0.c_str() : defaultPage.c_str());

        WriteToIniFile(to, "Setup", "Computername", u.RunComputerName.c_str());
        WriteToIniFile(to, "Setup", "Username", u.RunUserName.c_str());
        WriteToIniFile(to, "Setup", "DllPathname", u.RunModulePath.c_str());
        WriteToIniFile(to, "Setup", "DllVersion", u.RunFileVersion.c_str());
        WriteToIniFile(to, "Setup", "Date", SetupDateText().c_str());

        for (; k != keys.end(); ++k) {
            if (k->read == Read::Last && std::strcmp(k->key, "CentroidNumPix") == 0)
                SaveSetupCompanionFiles(u, parts);
            WriteKey(u, to, *k);
        }
    });
}

}  // namespace vrn32
