#include "vrn32/OnboardSetupImage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Compensation.h"
#include "WavelengthCalibration.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "vrn32/DetectorConfig.h"
#include "vrn32/DetectorMux.h"
#include "vrn32/ImageRecord.h"
#include "vrn32/SetupFile.h"
#include "vrn32/SetupLoadGuard.h"
#include "vrn32/SetupLoadSteps.h"

namespace vrn32 {

namespace {

// How a line is stored: text, "%d", "%dL", "%.10g", "%.10f", "%.16g", or the 10-digit text of a board value.
enum class Form { Text, Int, Long, Float, Fixed, Double, BoardText };
enum class Type { I32, I16, U8, F32, F64, Chars };
// Read with the other keys in table order, quietly at the marker (board section; image only), or never.
enum class Read { Main, Quiet, QuietImageOnly, Never };

using Field = void* (*)(UnitState&);

struct ImageKey {
    const char* key;
    Form form;
    Type type;
    const char* section;
    Read read;
    Field field;
    int index = 0;
    size_t textSize = 0;
};

#define F(member) [](UnitState& u) -> void* { return &u.member; }
#define FA(member) [](UnitState& u) -> void* { return u.member.data(); }

size_t TypeBytes(const ImageKey& k) {
    switch (k.type) {
        case Type::I32:
            return 4;
        case Type::I16:
            return 2;
        case Type::U8:
            return 1;
        case Type::F32:
            return 4;
        case Type::F64:
            return 8;
        case Type::Chars:
            return k.textSize;
    }
    return 0;
}

void* At(UnitState& u, const ImageKey& k) {
    return static_cast<uint8_t*>(k.field(u)) + (k.type == Type::Chars ? 0 : size_t(k.index) * TypeBytes(k));
}

constexpr const char* kLetters = "abcdefghijklmnopqrstuv";

// clang-format off
// Every line after Title and the page lines, in the order the image stores them.
std::vector<ImageKey> BuildKeys() {
    std::vector<ImageKey> k;
    auto add = [&k](Form form, Type type, const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        for (const auto& [key, field] : list) k.push_back({key, form, type, section, Read::Main, field});
    };
    auto text = [&k](const char* key, const char* section, Field field, size_t size) {
        k.push_back({key, Form::Text, Type::Chars, section, Read::Main, field, 0, size});
    };
    auto quiet = [&k](const char* key, Form form, Field field, Read read) {
        k.push_back({key, form, Type::F32, "Board", read, field});
    };
    add(Form::BoardText, Type::F32, "Board", {{"OffsetVoltage", F(OffsetVoltage)}, {"IntegrationTime", F(IntegrationTime)},
                                              {"ContSweepTime", F(ContSweepTime)}});
    quiet("VoltsPerCount", Form::BoardText, F(VoltsPerCount), Read::Never);
    quiet("SecPerCountLow", Form::BoardText, F(SecPerCountLow), Read::Never);
    quiet("SecPerCountHigh", Form::BoardText, F(SecPerCountHigh), Read::Never);
    add(Form::Int, Type::I32, "Setup", {{"TriggerMode", F(TriggerMode)}});
    add(Form::Float, Type::F32, "Setup", {{"TempCommand", F(TempCommand)}});
    add(Form::Int, Type::I32, "Setup", {{"CCDCoolerEnable", F(CCDCoolerEnable)}});
    add(Form::Int, Type::U8, "Setup", {{"SAMode", F(SAMode)}, {"SAMode2", F(SAMode2)}, {"SAMode3", F(SAMode3)}});
    add(Form::Int, Type::I32, "Setup", {{"Pix11", F(Pix11)}, {"Pix12", F(Pix12)}, {"Pix21", F(Pix21)}, {"Pix22", F(Pix22)},
        {"Pix31", F(Pix31)}, {"Pix32", F(Pix32)}, {"iIndx1", F(iIndx1)}, {"iIndx2", F(iIndx2)}, {"iIndx3", F(iIndx3)},
        {"NumPtsLive", F(NumPtsLive)}, {"DarkFrameMode", F(DarkFrameMode)}, {"NocompensationFlag", F(NocompensationFlag)},
        {"SubtractDarkFlag", F(SubtractDarkFlag)}, {"CCDDarkFlag", F(CCDDarkFlag)}, {"ShowOffFlag", F(ShowOffFlag)},
        {"ShowMinMax", F(ShowMinMax)}, {"MultiPageTrig", F(MultiPageTrig)}, {"PaintMode", F(PaintMode)},
        {"LiveFlag", F(LiveFlag)}, {"AverageFlag", F(AverageFlag)}});
    add(Form::Float, Type::F32, "Setup", {{"AvgN", F(AvgN)}, {"AvgSamples", F(AvgSamples)}});
    add(Form::Int, Type::I32, "Setup", {{"AutoRedrawFlag", F(AutoRedrawFlag)}});
    k.push_back({"AutoSweep", Form::Int, Type::I32, "Setup", Read::Never, F(AutoSweep)});
    add(Form::Int, Type::I32, "Setup", {{"GraphCoord", F(GraphCoord)}, {"ScreenCoord", F(ScreenCoord)}});
    add(Form::Int, Type::I16, "Setup", {{"DefaultColor", F(DefaultColor)}});
    add(Form::Long, Type::I32, "Setup", {{"FFirstPoint", F(FFirstPoint)}, {"FLastPoint", F(FLastPoint)}});
    add(Form::Int, Type::I32, "Setup", {{"FSkipFactor", F(FSkipFactor)}, {"FType", F(FType)}, {"CompressFlag", F(CompressFlag)},
        {"SmoothFlag", F(SmoothFlag)}, {"GroupSizePix", F(GroupSizePix)}, {"GroupAvgFlag", F(GroupAvgFlag)},
        {"AutoSaveFlag", F(AutoSaveFlag)}});
    text("SaveFileBegin", "Setup", FA(SaveFileBegin), sizeof(Text60));
    add(Form::Long, Type::I32, "Setup", {{"SaveFileIntvl", F(SaveFileIntvl)}});
    add(Form::Int, Type::I32, "Setup", {{"AutoColorHdr", F(AutoColorHdr)}, {"AutoPeakHdr", F(AutoPeakHdr)},
        {"AutoInstHdr", F(AutoInstHdr)}, {"AutoTraceData", F(AutoTraceData)}, {"MathOper", F(MathOper)}});
    add(Form::Fixed, Type::F64, "Setup", {{"MC1", F(MC1)}, {"MC2", F(MC2)}});
    add(Form::Int, Type::I32, "Setup", {{"ndx1", F(ndx1)}, {"ndx2", F(ndx2)}, {"ndx3", F(ndx3)}, {"MathOnlineFlag", F(MathOnlineFlag)}});
    text("MathD1FileName", "Setup", FA(MathD1FileName), sizeof(Text60));
    text("MathD2FileName", "Setup", FA(MathD2FileName), sizeof(Text60));
    add(Form::Int, Type::I32, "Setup", {{"NoCompFlag", F(NoCompFlag)}, {"OffCompXRefFlag", F(OffCompXRefFlag)},
        {"LiveOffsetComp", F(LiveOffsetComp)}, {"TrackSensors", F(TrackSensors)}, {"NormAUFlag", F(NormAUFlag)},
        {"NormDBFlag", F(NormDBFlag)}, {"NormMaxFlag", F(NormMaxFlag)}, {"NormBBFlag", F(NormBBFlag)},
        {"NormBBradFlag", F(NormBBradFlag)}, {"UseRawFlag", F(UseRawFlag)}});
    add(Form::Fixed, Type::F32, "Setup", {{"DegK", F(DegK)}, {"Multiplier", F(Multiplier)}});
    add(Form::Int, Type::I32, "Setup", {{"NormFileFlag", F(NormFileFlag)}, {"LUMO1", F(LUMO1)}, {"LUMO2", F(LUMO2)},
        {"LUMO3", F(LUMO3)}, {"Spectrum1", F(Spectrum1)}, {"Spectrum2", F(Spectrum2)}, {"Spectrum3", F(Spectrum3)}});
    add(Form::Float, Type::F32, "Setup", {{"bias", F(bias)}});
    add(Form::Int, Type::I32, "Setup", {{"DarkSensors", F(DarkSensors)}, {"OnLineColor", F(OnLineColor)},
        {"CIE_Observer", F(CIE_Observer)}});
    add(Form::Float, Type::F32, "Setup", {{"RefIntTime", F(RefIntTime)}, {"Xinit", F(Xinit)}, {"Xincr", F(Xincr)},
        {"Xstart", F(Xstart)}, {"Xstop", F(Xstop)}});
    add(Form::Int, Type::I32, "Setup", {{"LinearizeLive", F(LinearizeLive)}});
    add(Form::Long, Type::I32, "Setup", {{"nPtsInt", F(nPtsInt)}, {"reqPts", F(reqPts)}, {"firstX", F(firstX)},
        {"lastX", F(lastX)}, {"strtIndx", F(strtIndx)}});
    add(Form::Int, Type::I32, "Setup", {{"OnlineSmooth", F(OnlineSmooth)}});
    text("RefFileName", "Setup", FA(RefFileName), sizeof(Path256));
    text("BinRefFileName", "Setup", FA(BinRefFileName), sizeof(Path256));
    add(Form::Int, Type::I32, "Setup", {{"CalMode", F(CalMode)}, {"BgndMode", F(BgndMode)}, {"RefMode", F(RefMode)},
        {"NumPtsUsed", F(NumPtsUsed)}, {"ShowRefTrace", F(ShowRefTrace)}, {"DualBeamMode", F(DualBeamMode)},
        {"SA_DescendingOrder", F(SA_DescendingOrder)}});
    k.push_back({"NoBoard", Form::Int, Type::I32, "ReadOnly", Read::Never, F(NoBoard)});
    add(Form::Int, Type::I32, "ReadOnly", {{"CalVersion", F(CalVersion)}, {"MultiInputUnit", F(MultiInputUnit)},
        {"SN3", F(SN3)}, {"OutEnabled", F(OutEnabled)}});
    k.push_back({"OpticSwitchEnabled", Form::Int, Type::I32, "ReadOnly", Read::Never, F(OpticSwitchEnabled)});
    add(Form::Float, Type::F32, "ReadOnly", {{"NoiseFactor", F(NoiseFactor)}, {"NoiseLimit", F(NoiseLimit)}});
    add(Form::Int, Type::I32, "ReadOnly", {{"NewFIFOs", F(NewFIFOs)}, {"FifoSizeK", F(FifoSizeK)},
        {"DetectorType", F(DetectorFamily)}});
    add(Form::Int, Type::I32, "Setup", {{"Ref_Illum", F(Ref_Illum)}});
    add(Form::Fixed, Type::F64, "Setup", {{"ref_illum_degK", F(ref_illum_degK)}});
    add(Form::Int, Type::I32, "ReadOnly", {{"DBUnit", F(DBUnit)}, {"DoubleFiberUnit", F(DoubleFiberUnit)}});
    add(Form::Int, Type::I32, "Setup", {{"Online_CRI", F(Online_CRI)}, {"CRI_RefIll", F(CRI_RefIll)}});
    add(Form::Fixed, Type::F32, "Setup", {{"CRI_RefDegK", F(CRI_RefDegK)}, {"PkThresh", F(PkThresh)}, {"PkNoise", F(PkNoise)}});
    add(Form::Int, Type::I32, "Setup", {{"PkSmoothPix", F(PkSmoothPix)}, {"PksOnline", F(PksOnline)}});
    add(Form::Fixed, Type::F32, "Setup", {{"pkMaxNm", F(pkMaxNm)}, {"pkMinNm", F(pkMinNm)}});
    add(Form::Int, Type::I32, "Setup", {{"PkMarks", F(PkMarks)}, {"BaseMarks", F(BaseMarks)}, {"BaselineType", F(BaselineType)}});
    add(Form::Fixed, Type::F32, "Setup", {{"BaseLevel", F(BaseLevel)}});
    add(Form::Int, Type::I32, "Setup", {{"Online_Area", F(Online_Area)}, {"LeftAreaIndex", F(LeftAreaIndex)},
        {"RightAreaIndex", F(RightAreaIndex)}, {"AreaTrace", F(AreaTrace)}});
    add(Form::Fixed, Type::F32, "Setup", {{"AreaScaler", F(AreaScaler)}});
    add(Form::Int, Type::I32, "Setup", {{"LightSwitchEnabled", F(LightSwitchEnabled)}});
    add(Form::Int, Type::I16, "Setup", {{"MAX_DATA", F(MAX_DATA)}});
    add(Form::Int, Type::I32, "Setup", {{"TsVer", F(TsVer)}});
    add(Form::Fixed, Type::F64, "Setup", {{"tsBeta", F(tsBeta)}});
    add(Form::Int, Type::I32, "Setup", {{"fUseVref", F(fUseVref)}});
    add(Form::Fixed, Type::F64, "Setup", {{"tsOffset", F(tsOffset)}, {"tsNumber", F(tsNumber)}});
    add(Form::Int, Type::I32, "Setup", {{"DAbias", F(DAbias)}, {"ADbias", F(ADbias)}});
    k.push_back({"NidaqDev", Form::Int, Type::I32, "Setup", Read::Never, F(NidaqDev)});
    add(Form::Int, Type::I32, "Setup", {{"Sw1ActvLo", F(Sw1ActvLo)}, {"io16", F(io16)}, {"iDACmsb", F(iDACmsb)},
        {"Lamp2ActvLo", F(Lamp2ActvLo)}});
    add(Form::Fixed, Type::F64, "Setup", {{"PDA_c0", F(PDA_c0)}, {"PDA_c1", F(PDA_c1)}, {"PDA_c2", F(PDA_c2)}});
    add(Form::Int, Type::I32, "Setup", {{"SA_LinearizePixels", F(SA_LinearizePixels)}});
    add(Form::Fixed, Type::F32, "Setup", {{"wtc_ShiftNm", F(wtc_ShiftNm)}});
    add(Form::Int, Type::I32, "Setup", {{"wtc_Enable", F(wtc_Enable)}});
    for (int i = 0; i < 3; ++i) {
        static const char* const names[3] = {"wtc_pk0", "wtc_pk1", "wtc_pk2"};
        k.push_back({names[i], Form::Fixed, Type::F32, "Setup", Read::Main, FA(wtc_pk), i});
    }
    add(Form::Int, Type::I32, "Setup", {{"iDACmsb2", F(iDACmsb2)}});
    add(Form::Long, Type::I32, "Setup", {{"XdetTyp", F(XdetTyp)}});
    add(Form::Int, Type::I32, "Setup", {{"Xunits", F(Xunits)}});
    add(Form::Fixed, Type::F32, "Setup", {{"BaseCm1", F(BaseCm1)}});
    add(Form::Int, Type::I32, "Setup", {{"wtc_WarmupMsec", F(wtc_WarmupMsec)}});
    add(Form::Fixed, Type::F32, "Setup", {{"wtc_StartIntTime", F(wtc_StartIntTime)}, {"wtc_OffsetVolts", F(wtc_OffsetVolts)}});
    add(Form::Int, Type::I32, "Setup", {{"wtc_Averages", F(wtc_Averages)}});
    add(Form::Fixed, Type::F32, "Setup", {{"PgaGain", F(PgaGain)}});
    for (int i = 0; i < 8; ++i) {
        static const char* const names[8] = {"mx0", "mx1", "mx2", "mx3", "mx4", "mx5", "mx6", "mx7"};
        k.push_back({names[i], Form::Fixed, Type::F32, "Setup", Read::Main, FA(mx), i});
    }
    add(Form::Long, Type::I32, "Setup", {{"ProbeMode", F(ProbeMode)}, {"m_BgWaitMsec", F(m_BgWaitMsec)},
        {"m_RefWaitMsec", F(m_RefWaitMsec)}});
    for (int i = 0; i < 3; ++i) {
        static const char* const names[3] = {"wtc_nm0", "wtc_nm1", "wtc_nm2"};
        k.push_back({names[i], Form::Fixed, Type::F32, "Setup", Read::Main, FA(wtc_nm), i});
    }
    add(Form::Long, Type::I32, "Setup", {{"wtc_epix", F(wtc_epix)}});
    add(Form::Fixed, Type::F32, "Setup", {{"wtc_dydx", F(wtc_dydx)}, {"wtc_pkth", F(wtc_pkth)}});
    add(Form::Long, Type::I32, "Setup", {{"wtc_btyp", F(wtc_btyp)}});
    add(Form::Fixed, Type::F32, "Setup", {{"wtc_bth", F(wtc_bth)}, {"wtc_bpct", F(wtc_bpct)}, {"wtc_nzp", F(wtc_nzp)}});
    add(Form::Long, Type::I32, "Setup", {{"wtc_mode", F(wtc_mode)}});
    add(Form::Fixed, Type::F64, "Setup", {{"wtc_b", F(wtc_b)}, {"wtc_m", F(wtc_m)}});
    add(Form::Fixed, Type::F32, "Setup", {{"RefInput_RefIntTime", F(RefInput_RefIntTime)}});
    quiet("Buffer_Cap", Form::Fixed, F(Buffer_Cap), Read::Quiet);
    quiet("Max_Int_No_Prescale", Form::Fixed, F(Max_Int_No_Prescale), Read::Quiet);
    quiet("MIN_OFFSET_VOLTAGE", Form::Fixed, F(MIN_OFFSET_VOLTAGE), Read::Quiet);
    quiet("MAX_OFFSET_VOLTAGE", Form::Fixed, F(MAX_OFFSET_VOLTAGE), Read::Quiet);
    quiet("MIN_INT_TIME_IN_AUTO", Form::Fixed, F(MIN_INT_TIME_IN_AUTO), Read::Quiet);
    quiet("MAX_INT_TIME_IN_AUTO", Form::Fixed, F(MAX_INT_TIME_IN_AUTO), Read::Quiet);
    quiet("MIN_INT_TIME_IN_MAN", Form::Fixed, F(MIN_INT_TIME_IN_MAN), Read::Quiet);
    quiet("MAX_INT_TIME_IN_MAN", Form::Fixed, F(MAX_INT_TIME_IN_MAN), Read::Quiet);
    quiet("AD_Cts_Per_DA_Ct", Form::Fixed, F(AD_Cts_Per_DA_Ct), Read::Quiet);
    quiet("DA_VOLTS_PER_CT", Form::Fixed, F(DA_VOLTS_PER_CT), Read::Quiet);
    quiet("DA_GAIN", Form::Fixed, F(DA_GAIN), Read::Quiet);
    quiet("DA_INTCPT", Form::Fixed, F(DA_INTCPT), Read::Quiet);
    quiet("ManIntTimeOffset", Form::Fixed, F(ManIntTimeOffset), Read::QuietImageOnly);
    quiet("AutoIntTimeOffset", Form::Fixed, F(AutoIntTimeOffset), Read::QuietImageOnly);
    for (const bool even : {true, false}) {
        static const char* const evenKeys[24] = {"eFPScaler", "eEqn", "ea", "eb", "ec", "ed", "ee", "ef", "eg", "eh", "ei", "ej",
                                                 "ek", "el", "em", "en", "eo", "ep", "eq", "er", "es", "et", "eu", "ev"};
        static const char* const oddKeys[24] = {"oFPScaler", "oEqn", "oa", "ob", "oc", "od", "oe", "of", "og", "oh", "oi", "oj",
                                                "ok", "ol", "om", "on", "oo", "op", "oq", "or", "os", "ot", "ou", "ov"};
        const char* const* keys = even ? evenKeys : oddKeys;
        k.push_back({keys[0], Form::Double, Type::F64, "Setup", Read::Main, even ? F(EvenFPScaler) : F(OddFPScaler)});
        text(keys[1], "Setup", even ? FA(EvenEqn) : FA(OddEqn), sizeof(UnitState::EvenEqn));
        for (int i = 0; i < 22; ++i)
            k.push_back({keys[2 + i], Form::Double, Type::F64, "Setup", Read::Main, even ? FA(EvenCoeffs) : FA(OddCoeffs), i});
    }
    add(Form::Int, Type::I32, "Setup", {{"CentroidNumPix", F(CentroidNumPix)}, {"CentroidInterp", F(CentroidInterp)}});
    add(Form::Fixed, Type::F32, "Setup", {{"CentroidRatio", F(CentroidRatio)}});
    text("partNumber", "Setup", FA(partNumber), sizeof(Text60));
    add(Form::Int, Type::I32, "Setup", {{"DisplayBufferAvg", F(DisplayBufferAvg)}, {"DisplayBufferLoad", F(DisplayBufferLoad)}});
    return k;
}
// clang-format on

const std::vector<ImageKey>& Keys() {
    static const std::vector<ImageKey> keys = BuildKeys();
    return keys;
}

int32_t IntegerValue(UnitState& u, const ImageKey& k) {
    const void* at = At(u, k);
    switch (k.type) {
        case Type::I16:
            return *static_cast<const int16_t*>(at);  // sign-extended, as the unit's 16-bit fields are stored
        case Type::U8:
            return *static_cast<const uint8_t*>(at);
        default:
            return *static_cast<const int32_t*>(at);
    }
}

double RealValue(UnitState& u, const ImageKey& k) {
    const void* at = At(u, k);
    return k.type == Type::F64 ? *static_cast<const double*>(at) : double(*static_cast<const float*>(at));
}

void WriteKey(UnitState& u, ImageText& image, const ImageKey& k) {
    // The image stores the second tsBeta, the one a read copies the value into.
    if (std::strcmp(k.key, "tsBeta") == 0) {
        AppendImageFixed(image, k.key, u.tsBetaStored);
        return;
    }
    switch (k.form) {
        case Form::Text: {
            const char* text = static_cast<const char*>(At(u, k));
            AppendImageString(image, k.key, std::string(text, strnlen(text, k.textSize)).c_str());
            break;
        }
        case Form::Int:
            AppendImageInt(image, k.key, IntegerValue(u, k));
            break;
        case Form::Long:
            AppendImageLong(image, k.key, IntegerValue(u, k));
            break;
        case Form::Float:
            AppendImageFloat(image, k.key, float(RealValue(u, k)));
            break;
        case Form::Fixed:
            if (k.type == Type::F64)
                AppendImageFixed(image, k.key, RealValue(u, k));
            else
                AppendImageFixed(image, k.key, float(RealValue(u, k)));
            break;
        case Form::Double:
            AppendImageDouble(image, k.key, RealValue(u, k));
            break;
        case Form::BoardText:
            AppendImageString(image, k.key, TenDigitText(RealValue(u, k)).c_str());
            break;
    }
}

void StoreInteger(UnitState& u, const ImageKey& k, int32_t value) {
    void* at = At(u, k);
    switch (k.type) {
        case Type::I16:
            *static_cast<int16_t*>(at) = int16_t(value);
            break;
        case Type::U8:
            *static_cast<uint8_t*>(at) = uint8_t(value);
            break;
        default:
            *static_cast<int32_t*>(at) = value;
            break;
    }
}

void StoreReal(UnitState& u, const ImageKey& k, double value) {
    if (k.type == Type::F64)
        *static_cast<double*>(At(u, k)) = value;
    else
        *static_cast<float*>(At(u, k)) = float(value);
}

void ReadKey(UnitState& u, IniReads& reads, const char* label, const char* text, const ImageKey& k) {
    switch (k.form) {
        case Form::Text: {
            if (reads.stop) return;
            char value[kIniValueChars + 1] = "";
            GetStringFromINI(reads, label, k.section, k.key, value, text);
            const size_t n = std::min(std::strlen(value), k.textSize - 1);
            char* target = static_cast<char*>(At(u, k));
            std::memcpy(target, value, n);
            target[n] = '\0';
            break;
        }
        case Form::Int:
        case Form::Long:
            StoreInteger(u, k, GetIntFromINI(reads, label, k.section, k.key, text));
            break;
        case Form::Float:
            StoreReal(u, k, GetFloatFromINI(reads, label, k.section, k.key, text));
            break;
        case Form::Fixed:
        case Form::BoardText:
            StoreReal(u, k, GetRealFromINI(reads, label, k.section, k.key, text));
            break;
        case Form::Double:
            StoreReal(u, k, GetDoubleFromINI(reads, label, k.section, k.key, text));
            break;
    }
}

// What a refused image must not leave behind: the fields the text part sets.
UnitFieldSnapshot SnapshotImageFields(UnitState& u) {
    UnitFieldSnapshot snapshot;
    for (const ImageKey& k : Keys()) snapshot.Save(At(u, k), TypeBytes(k));
    snapshot.SaveDerivedFields(u);
    return snapshot;
}

void AppendBytes(ImageText& image, const void* bytes, size_t count) {
    if (image.full || !image.pos || size_t(image.end - image.pos) < count) {
        image.full = true;
        return;
    }
    if (count) std::memcpy(image.pos, bytes, count);
    image.pos += count;
}

const ImageKey& KeyNamed(const char* name) {
    return *std::find_if(Keys().begin(), Keys().end(),
                         [name](const ImageKey& key) { return std::strcmp(key.key, name) == 0; });
}

// What follows the read of some keys: the inverted light-switch flag, the second tsBeta, and each coefficient
// set's count and equation kind once its last coefficient is in.
void AfterKeyRead(UnitState& u, const ImageKey& k) {
    if (std::strcmp(k.key, "LightSwitchEnabled") == 0) u.LightSwitchDisabled = !u.LightSwitchEnabled;
    if (std::strcmp(k.key, "tsBeta") == 0) u.tsBetaStored = u.tsBeta;
    if (std::strcmp(k.key, "ev") == 0)
        DeriveCoefficientSet(u.EvenCoeffs, u.EvenEqn.data(), u.EvenCoeffCount, u.EvenEqnMode);
    if (std::strcmp(k.key, "ov") == 0)
        DeriveCoefficientSet(u.OddCoeffs, u.OddEqn.data(), u.OddCoeffCount, u.OddEqnMode);
}

// The time limits a board section may leave out are derived on area boards.
void ReadQuietKeys(UnitState& u, IniReads& reads, const char* label, const char* text,
                   const std::string& board) {
    const bool area = board.find("area") != std::string::npos;
    for (const char* name :
         {"VoltsPerCount", "SecPerCountLow", "SecPerCountHigh", "Buffer_Cap", "MIN_OFFSET_VOLTAGE",
          "MAX_OFFSET_VOLTAGE", "ManIntTimeOffset", "AutoIntTimeOffset", "Max_Int_No_Prescale",
          "MIN_INT_TIME_IN_AUTO", "MAX_INT_TIME_IN_AUTO", "MIN_INT_TIME_IN_MAN", "MAX_INT_TIME_IN_MAN",
          "AD_Cts_Per_DA_Ct", "DA_VOLTS_PER_CT", "DA_GAIN", "DA_INTCPT"}) {
        const ImageKey* k = &KeyNamed(name);
        float* at = static_cast<float*>(At(u, *k));
        const char* fallback = k->read == Read::QuietImageOnly ? "" : board.c_str();
        if (ReadIniValueQuiet(reads, label, k->section, k->key, at, fallback, text) || !area) continue;
        const float low = u.SecPerCountLow, high = u.SecPerCountHigh;
        const float man = u.ManIntTimeOffset, autoOffset = u.AutoIntTimeOffset;
        if (at == &u.Max_Int_No_Prescale)
            *at = 65535.0f * low + (man < autoOffset ? man : autoOffset);
        else if (at == &u.MIN_INT_TIME_IN_AUTO)
            *at = autoOffset + low;
        else if (at == &u.MAX_INT_TIME_IN_AUTO)
            *at = 65535.0f * high + autoOffset;
        else if (at == &u.MIN_INT_TIME_IN_MAN)
            *at = man + low;
        else if (at == &u.MAX_INT_TIME_IN_MAN)
            *at = 65535.0f * high + man;
    }
}

}  // namespace

bool ImageHasFileReference(const UnitState& u, int8_t alwaysIncludeFileReference) {
    return u.NewFIFOs >= 3 || alwaysIncludeFileReference < 0;
}

bool ImageHasPixelIndex(const UnitState& u) {
    return u.NewFIFOs >= 3 || ((u.DetectorFamily == 1 || u.DetectorFamily == 3) && SerialNumberOf(u) > 2);
}

int FormatOnboardSetup(UnitState& u, ImageText& image, int8_t alwaysIncludeFileReference) {
    const UnitArrays& a = u.Arrays;
    // An image whose arrays cannot be taken from the unit is not written at all.
    if (u.NumPtsUsed < 0 || u.NumPtsUsed > kMaxDataAtLoad || !a.BaseWavelengthTable || !a.BackgroundData ||
        !a.ReferenceData || !a.FileReference || !a.PixelIndexArray) {
        image.full = true;
        return 1;
    }
    AppendImageString(image, "Title", u.Title.data());
    const auto& keys = Keys();
    auto k = keys.begin();
    for (; std::strcmp(k->section, "Board") == 0; ++k) WriteKey(u, image, *k);

    const std::string defaultPage = plat::MakePath(u.UnitFolderDrive, u.UnitFolderDir, "Default0", "r$$");
    if (u.CurrentDocument != 0) AppendImageString(image, "Page1", u.PageFileName.data());
    const bool named = u.CurrentDocument == 0 && u.PageFileName[0];
    AppendImageString(image, "Page0", named ? u.PageFileName.data() : defaultPage.c_str());
    for (; k != keys.end(); ++k) WriteKey(u, image, *k);
    AppendImageArraysMarker(image);

    const size_t n = size_t(u.NumPtsUsed);
    AppendBytes(image, a.BaseWavelengthTable.get(), n * sizeof(float));
    AppendBytes(image, a.BackgroundData.get(), n * sizeof(float));
    AppendBytes(image, a.ReferenceData.get(), (n + 1) * sizeof(float));
    if (ImageHasFileReference(u, alwaysIncludeFileReference))
        AppendBytes(image, a.FileReference.get(), n * sizeof(float));
    if (ImageHasPixelIndex(u)) {
        // 2N entries; those past the unit's array are stored as 0.
        std::vector<int16_t> index(2 * n, 0);
        std::copy_n(a.PixelIndexArray.get(), std::min<size_t>(index.size(), kArrayElements), index.begin());
        AppendBytes(image, index.data(), index.size() * sizeof(int16_t));
    }
    return 1;
}

int ParseOnboardSetup(UnitState& u, IniReads& reads, const uint8_t* record, uint32_t length,
                      int8_t alwaysIncludeFileReference, const BoardLink& board) {
    UnitArrays& a = u.Arrays;
    if (!record || length < 9 || record[length - 1] != 0 || !a.WavelengthTable || !a.PixelIndexArray)
        return 0;
    const char* text = reinterpret_cast<const char*>(record + 4);
    const char* label = u.DefaultsPath.data();
    UnitFieldSnapshot before = SnapshotImageFields(u);

    u.OffsetVoltage = 7.4f, u.IntegrationTime = 0.1f, u.ContSweepTime = 0.1f;
    SetText(u.OffsetVoltageText, "7.4");
    SetText(u.IntegrationTimeText, "0.1");
    SetText(u.ContSweepTimeText, ".1");
    u.VoltsPerCount = 0.0001525f, u.SecPerCountLow = 0.0000005f, u.SecPerCountHigh = 0.001024f;

    // The title opens the text with no line break in front, where the key lookup cannot see it.
    constexpr const char* kTitleKey = "Title=";
    if (std::strncmp(text, kTitleKey, std::strlen(kTitleKey)) == 0) {
        const char* value = text + std::strlen(kTitleKey);
        SetText(u.Title, std::string(value, std::strcspn(value, "\r")).c_str());
    } else {
        char title[kIniValueChars + 1] = "";
        GetStringFromINI(reads, label, "Document", "Title", title, text);
        if (!reads.stop) SetText(u.Title, title);
    }
    char page[kIniValueChars + 1] = "";
    if (!FindKeyInImage(text, "Page0", page, sizeof page)) page[0] = '\0';
    SetText(u.PageFileName, page);
    if (reads.stop) return 0;

    for (const ImageKey& k : Keys()) {
        if (k.read != Read::Main) {
            if (std::strcmp(k.key, "AutoSweep") == 0) u.AutoSweep = 0;
            if (std::strcmp(k.key, "OpticSwitchEnabled") == 0) u.OpticSwitchEnabled = 1;
            continue;
        }
        ReadKey(u, reads, label, text, k);
        if (reads.stop) return 0;
        AfterKeyRead(u, k);
    }
    SetText(u.OffsetVoltageText, TenDigitText(u.OffsetVoltage).c_str());
    SetText(u.IntegrationTimeText, TenDigitText(u.IntegrationTime).c_str());
    SetText(u.ContSweepTimeText, TenDigitText(u.ContSweepTime).c_str());

    // The image's own counts size every copy below; they must fit the unit's arrays and the record.
    if (!ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    const auto arrays = LocateImageArrays(u, record, length, text,
                                          ImageHasFileReference(u, alwaysIncludeFileReference),
                                          ImageHasPixelIndex(u));
    if (!arrays) {
        before.Restore();
        return 0;
    }
    if (!arrays->at) return 1;

    const std::string boardName = ConfigureForDetectorType(u, board);
    ReadQuietKeys(u, reads, label, text, boardName);
    // The detector's layout replaces the image's segments.
    if (!ImageCountsFit(u)) {
        before.Restore();
        return 0;
    }
    TakeImageArrays(u, *arrays);
    ApplyLoadedSetup(u, board);
    ComputeOffsetCompensation(u, board.integrationCounter);
    return 1;
}

LinearizationSelector ReadLinearizationSelector(const UnitState& u, IniReads& reads, const char* text) {
    if (!text) return {};
    const char* label = u.DefaultsPath.data();
    auto integer = [&](const char* key) {
        return GetIntFromINI(reads, label, KeyNamed(key).section, key, text);
    };
    LinearizationSelector found;
    const int32_t controlB = integer("SAMode2");
    const int32_t controlC = integer("SAMode3");
    found.linearizePixels = integer("SA_LinearizePixels");
    for (size_t i = 0; i < found.mx.size(); ++i) {
        const std::string key = "mx" + std::to_string(i);
        found.mx[i] = float(GetRealFromINI(reads, label, KeyNamed(key.c_str()).section, key.c_str(), text));
    }
    if (reads.stop) return {};
    found.selector = DetectorMuxDecode(uint8_t(controlB), uint8_t(controlC));
    return found;
}

int LoadLinearizationCoefficients(UnitState& u, IniReads& reads, const char* text) {
    if (!text) return 0;
    std::vector<std::string> names = {"XdetTyp", "SA_LinearizePixels", "PDA_c0", "PDA_c1", "PDA_c2"};
    for (int i = 0; i < 8; ++i) names.push_back("mx" + std::to_string(i));
    for (const char set : {'e', 'o'}) {
        names.push_back(std::string(1, set) + "FPScaler");
        names.push_back(std::string(1, set) + "Eqn");
        for (const char* c = kLetters; *c; ++c) names.push_back(std::string(1, set) + *c);
    }
    for (const std::string& name : names) {
        const ImageKey& k = KeyNamed(name.c_str());
        ReadKey(u, reads, u.DefaultsPath.data(), text, k);
        if (reads.stop) return 0;
        AfterKeyRead(u, k);
    }
    return 1;
}

}  // namespace vrn32
