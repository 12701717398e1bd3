/*
 * Builds the table that ties each named setup value to a member of the unit state, with its text
 * kind, its storage type and flags for how the file and the image treat it. A small builder
 * appends rows in groups; the position of a row is its place in the image, while rows that stand
 * elsewhere in the file name the key they follow. Some rows are adjusted right after they are
 * added, through the returned reference or the last element, so the order of these calls matters.
 * The finished list is built once and serves later calls too.
 */
#include "BoardSetupKeys.h"

#include <vector>

namespace vrn32nt {

namespace {

using vrn32::SetupKey;
using vrn32::SetupStorage;
using vrn32::SetupValue;
using Field = void* (*)(vrn32::UnitState&);

// Collects the rows. The helpers differ in the pair of text kind and storage type they set, and
// the storage type must match the member behind the field, since the accessor returns an untyped
// pointer.
struct Rows {
    std::vector<SetupKey> k;
    // The returned reference holds only until the next row is added, as the vector may then move
    // its elements. Set extra properties on it at once.
    SetupKey& Add(const char* section, const char* key, SetupValue value, SetupStorage storage, Field field,
                  uint16_t flags = 0) {
        return k.emplace_back(SetupKey{section, key, value, storage, field, 0, 0, flags});
    }
    void Ints(const char* section, std::initializer_list<std::pair<const char*, Field>> list,
              uint16_t flags = 0) {
        for (const auto& [key, field] : list)
            Add(section, key, SetupValue::Int, SetupStorage::I32, field, flags);
    }
    // Reals and Floats both store 32-bit floats; they differ in the text kind alone, Real or
    // Float.
    void Reals(const char* section, std::initializer_list<std::pair<const char*, Field>> list,
               uint16_t flags = 0, SetupValue value = SetupValue::Real) {
        for (const auto& [key, field] : list) Add(section, key, value, SetupStorage::F32, field, flags);
    }
    void Floats(const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        Reals(section, list, 0, SetupValue::Float);
    }
    void Doubles(const char* section, std::initializer_list<std::pair<const char*, Field>> list) {
        for (const auto& [key, field] : list) Add(section, key, SetupValue::Double, SetupStorage::F64, field);
    }
    // Buffer serves only to supply the capacity through tuple_size, so it must be the type of the
    // member itself. A larger type would announce more room than the member has.
    template <typename Buffer>
    SetupKey& Text(const char* section, const char* key, Field field, uint16_t flags = 0) {
        SetupKey& row = Add(section, key, SetupValue::Text, SetupStorage::Chars, field, flags);
        row.textSize = std::tuple_size_v<Buffer>;
        return row;
    }
    // Elements of an array member under numbered keys.
    void Elements(const char* section, std::initializer_list<const char*> keys, SetupValue value,
                  Field field) {
        // The rows share one accessor and differ by index, counted from 0 in list order: "wtc_pk2"
        // is element 2 of wtc_pk. The list must not be longer than the array.
        int i = 0;
        for (const char* key : keys) Add(section, key, value, SetupStorage::F32, field).index = i++;
    }
    // Moves the file position of the rows added since `from` behind `after`, each behind the one before.
    void FileAfter(size_t from, const char* after) {
        // Runs to the end of the table, so it must be called before any unrelated row is added.
        // For DBUnit and DoubleFiberUnit placed behind MultiInputUnit, DBUnit names MultiInputUnit
        // and DoubleFiberUnit names DBUnit, which keeps the group together and in order.
        for (size_t i = from; i < k.size(); ++i) k[i].fileAfter = i == from ? after : k[i - 1].key;
    }
};

using vrn32::kFileReadFirst;
using vrn32::kFileReadLast;
using vrn32::kForcedOnRead;
using vrn32::kImageWriteOnly;
using vrn32::kNotInImage;

// Short forms for the accessors of unit members: F is used for single values, FA for text buffers
// and numeric arrays.
#define F VRN_FIELD
#define FA VRN_ARRAY

constexpr uint16_t kFirst = kFileReadFirst;

// Adding, removing or moving a row here changes the line order of the image. Where a row should
// move in the file alone, use FileAfter instead.
std::vector<SetupKey> BuildBoardKeys() {
    Rows r;
    // Stored as 16 bits unsigned, so it cannot go through Ints, which declares 32-bit storage.
    r.Add("Board", "Address", SetupValue::Int, SetupStorage::U16, F(BoardBase), kNotInImage | kFirst);
    r.Reals("Board",
            {{"OffsetVoltage", F(OffsetVoltage)},
             {"IntegrationTime", F(IntegrationTime)},
             {"ContSweepTime", F(ContSweepTime)},
             {"VoltsPerCount", F(VoltsPerCount)},
             {"SecPerCountLow", F(SecPerCountLow)},
             {"SecPerCountHigh", F(SecPerCountHigh)}},
            kFirst);
    r.Ints("Setup", {{"TriggerMode", F(TriggerMode)}}, kFirst);
    r.Reals("Setup", {{"TempCommand", F(TempCommand)}}, kFirst);
    r.Ints("Setup", {{"CCDCoolerEnable", F(CCDCoolerEnable)}}, kFirst);
    // These three are single bytes. Ints would declare them as 32-bit values, and an access of
    // that width would reach into the members beside them.
    for (const auto& [key, field] : std::initializer_list<std::pair<const char*, Field>>{
             {"SAMode", F(SAMode)}, {"SAMode2", F(SAMode2)}, {"SAMode3", F(SAMode3)}})
        r.Add("Setup", key, SetupValue::Int, SetupStorage::U8, field, kFirst);
    r.Ints("Setup",
           {{"Pix11", F(Pix11)},
            {"Pix12", F(Pix12)},
            {"Pix21", F(Pix21)},
            {"Pix22", F(Pix22)},
            {"Pix31", F(Pix31)},
            {"Pix32", F(Pix32)},
            {"iIndx1", F(iIndx1)},
            {"iIndx2", F(iIndx2)},
            {"iIndx3", F(iIndx3)},
            {"NumPtsLive", F(NumPtsLive)}},
           kFirst);
    // From here the flags vary from row to row, which is why neighbouring keys are split over
    // several calls: a call gives one flag value to its whole list.
    r.Ints("Setup", {{"DarkFrameMode", F(DarkFrameMode)},
                     {"NocompensationFlag", F(NocompensationFlag)},
                     {"SubtractDarkFlag", F(SubtractDarkFlag)},
                     {"CCDDarkFlag", F(CCDDarkFlag)},
                     {"ShowOffFlag", F(ShowOffFlag)},
                     {"ShowMinMax", F(ShowMinMax)},
                     {"MultiPageTrig", F(MultiPageTrig)},
                     {"PaintMode", F(PaintMode)},
                     {"LiveFlag", F(LiveFlag)},
                     {"AverageFlag", F(AverageFlag)}});
    r.Reals("Setup", {{"AvgN", F(AvgN)}, {"AvgSamples", F(AvgSamples)}});
    r.Ints("Setup", {{"AutoRedrawFlag", F(AutoRedrawFlag)}});
    // No forced value is set here, so the row keeps the default of its type, unlike
    // OpticSwitchEnabled below, which sets 1.
    r.Ints("Setup", {{"AutoSweep", F(AutoSweep)}}, kForcedOnRead);
    r.Ints("Setup", {{"GraphCoord", F(GraphCoord)}, {"ScreenCoord", F(ScreenCoord)}});
    // A 16-bit member, hence a direct Add with its own storage type.
    r.Add("Setup", "DefaultColor", SetupValue::Int, SetupStorage::I16, F(DefaultColor));
    r.Ints("Setup", {{"FFirstPoint", F(FFirstPoint)},
                     {"FLastPoint", F(FLastPoint)},
                     {"FSkipFactor", F(FSkipFactor)},
                     {"FType", F(FType)},
                     {"CompressFlag", F(CompressFlag)},
                     {"SmoothFlag", F(SmoothFlag)},
                     {"GroupSizePix", F(GroupSizePix)},
                     {"GroupAvgFlag", F(GroupAvgFlag)}});
    // The auto-save settings: here in the image, behind the colour-rendering keys in the file.
    const size_t autoSave = r.k.size();
    // First of the seven rows that move together in the file; the index taken just before marks
    // where the group starts.
    r.Ints("Setup", {{"AutoSaveFlag", F(AutoSaveFlag)}});
    r.Text<vrn32::Text60>("Setup", "SaveFileBegin", FA(SaveFileBegin));
    r.Ints("Setup", {{"SaveFileIntvl", F(SaveFileIntvl)},
                     {"AutoColorHdr", F(AutoColorHdr)},
                     {"AutoPeakHdr", F(AutoPeakHdr)},
                     {"AutoInstHdr", F(AutoInstHdr)},
                     {"AutoTraceData", F(AutoTraceData)}});
    // CRI_RefDegK is added only further down, which works because the position is kept as a key
    // name, not as an index. AutoSaveFlag follows that key, SaveFileBegin follows AutoSaveFlag,
    // and so on to AutoTraceData. The call has to stay ahead of MathOper, or that row would join
    // the chain.
    r.FileAfter(autoSave, "CRI_RefDegK");
    r.Ints("Setup", {{"MathOper", F(MathOper)}});
    r.Doubles("Setup", {{"MC1", F(MC1)}, {"MC2", F(MC2)}});
    r.Ints("Setup",
           {{"ndx1", F(ndx1)}, {"ndx2", F(ndx2)}, {"ndx3", F(ndx3)}, {"MathOnlineFlag", F(MathOnlineFlag)}});
    r.Text<vrn32::Text60>("Setup", "MathD1FileName", FA(MathD1FileName));
    r.Text<vrn32::Text60>("Setup", "MathD2FileName", FA(MathD2FileName));
    r.Ints("Setup", {{"NoCompFlag", F(NoCompFlag)},
                     {"OffCompXRefFlag", F(OffCompXRefFlag)},
                     {"LiveOffsetComp", F(LiveOffsetComp)},
                     {"TrackSensors", F(TrackSensors)},
                     {"NormAUFlag", F(NormAUFlag)},
                     {"NormDBFlag", F(NormDBFlag)},
                     {"NormMaxFlag", F(NormMaxFlag)},
                     {"NormBBFlag", F(NormBBFlag)},
                     {"NormBBradFlag", F(NormBBradFlag)},
                     {"UseRawFlag", F(UseRawFlag)}});
    r.Floats("Setup", {{"DegK", F(DegK)}, {"Multiplier", F(Multiplier)}});
    // This library names the three spectrum selectors SPEC1 to SPEC3.
    r.Ints("Setup", {{"NormFileFlag", F(NormFileFlag)},
                     {"SPEC1", F(LUMO1)},
                     {"SPEC2", F(LUMO2)},
                     {"SPEC3", F(LUMO3)},
                     {"Spectrum1", F(Spectrum1)},
                     {"Spectrum2", F(Spectrum2)},
                     {"Spectrum3", F(Spectrum3)}});
    r.Reals("Setup", {{"bias", F(bias)}}, kFirst);
    r.Ints("Setup", {{"DarkSensors", F(DarkSensors)},
                     {"OnLineColor", F(OnLineColor)},
                     {"CIE_Observer", F(CIE_Observer)}});
    // Listed apart from its neighbours because it carries the read-first flag and they do not.
    r.Reals("Setup", {{"RefIntTime", F(RefIntTime)}}, kFirst);
    r.Reals("Setup", {{"Xinit", F(Xinit)}, {"Xincr", F(Xincr)}, {"Xstart", F(Xstart)}, {"Xstop", F(Xstop)}});
    r.Ints("Setup", {{"LinearizeLive", F(LinearizeLive)}});
    r.Ints("Setup", {{"nPtsInt", F(nPtsInt)}}, kFirst);
    r.Ints("Setup", {{"reqPts", F(reqPts)}});
    r.Ints("Setup", {{"firstX", F(firstX)}, {"lastX", F(lastX)}, {"strtIndx", F(strtIndx)}}, kFirst);
    r.Ints("Setup", {{"OnlineSmooth", F(OnlineSmooth)}});
    r.Text<vrn32::Path256>("Setup", "RefFileName", FA(RefFileName));
    r.Text<vrn32::Path256>("Setup", "BinRefFileName", FA(BinRefFileName));
    r.Ints("Setup", {{"CalMode", F(CalMode)}, {"BgndMode", F(BgndMode)}, {"RefMode", F(RefMode)}});
    r.Ints("Setup", {{"NumPtsUsed", F(NumPtsUsed)}}, kFirst);
    r.Ints("Setup", {{"ShowRefTrace", F(ShowRefTrace)}, {"DualBeamMode", F(DualBeamMode)}});
    r.Ints("Setup", {{"SA_DescendingOrder", F(SA_DescendingOrder)}}, kFirst);
    // The image names the board presence but a load never takes it from there.
    r.Ints("ReadOnly", {{"NoBoard", F(NoBoard)}}, kImageWriteOnly);
    // Remembers where this group starts, so that a later step can find MultiInputUnit by its
    // offset.
    const size_t units = r.k.size();
    // MultiInputUnit must stay second in this list: the fibre rows below look it up as the start
    // index plus 1.
    r.Ints("ReadOnly", {{"CalVersion", F(CalVersion)},
                        {"MultiInputUnit", F(MultiInputUnit)},
                        {"SN3", F(SN3)},
                        {"OutEnabled", F(OutEnabled)}});
    // The forced value is set on the reference Add returns, before another row can invalidate it.
    // The row carries both the forced and the read-first flag.
    r.Add("ReadOnly", "OpticSwitchEnabled", SetupValue::Int, SetupStorage::I32, F(OpticSwitchEnabled),
          kForcedOnRead | kFirst)
        .forced = 1;
    r.Reals("ReadOnly", {{"NoiseFactor", F(NoiseFactor)}, {"NoiseLimit", F(NoiseLimit)}}, kFirst);
    // The key DetectorType is backed by the member DetectorFamily, so the key's text and the
    // member's name differ here.
    r.Ints("ReadOnly",
           {{"NewFIFOs", F(NewFIFOs)}, {"FifoSizeK", F(FifoSizeK)}, {"DetectorType", F(DetectorFamily)}},
           kFirst);
    r.Ints("Setup", {{"Ref_Illum", F(Ref_Illum)}});
    r.Doubles("Setup", {{"ref_illum_degK", F(ref_illum_degK)}});
    const size_t fibre = r.k.size();
    r.Ints("ReadOnly", {{"DBUnit", F(DBUnit)}, {"DoubleFiberUnit", F(DoubleFiberUnit)}});
    // Both rows are in the ReadOnly section, like the key they follow, so the move stays inside
    // one section. In the image they keep their place behind ref_illum_degK.
    r.FileAfter(fibre, r.k[units + 1].key);  // behind MultiInputUnit in the file
    r.Ints("Setup", {{"Online_CRI", F(Online_CRI)}, {"CRI_RefIll", F(CRI_RefIll)}});
    r.Floats("Setup", {{"CRI_RefDegK", F(CRI_RefDegK)}, {"PkThresh", F(PkThresh)}, {"PkNoise", F(PkNoise)}});
    r.Ints("Setup", {{"PkSmoothPix", F(PkSmoothPix)}});
    r.Ints("Setup", {{"PksOnline", F(PksOnline)}}, kForcedOnRead);
    r.Floats("Setup", {{"pkMaxNm", F(pkMaxNm)}, {"pkMinNm", F(pkMinNm)}});
    r.Ints("Setup",
           {{"PkMarks", F(PkMarks)}, {"BaseMarks", F(BaseMarks)}, {"BaselineType", F(BaselineType)}});
    r.Floats("Setup", {{"BaseLevel", F(BaseLevel)}});
    r.Ints("Setup", {{"Online_Area", F(Online_Area)},
                     {"LeftAreaIndex", F(LeftAreaIndex)},
                     {"RightAreaIndex", F(RightAreaIndex)},
                     {"AreaTrace", F(AreaTrace)}});
    r.Floats("Setup", {{"AreaScaler", F(AreaScaler)}});
    r.Ints("Setup", {{"LightSwitchEnabled", F(LightSwitchEnabled)}});
    // A 16-bit member, so it is added with I16 storage and not through Ints.
    r.Add("Setup", "MAX_DATA", SetupValue::Int, SetupStorage::I16, F(MAX_DATA));
    r.Ints("Setup", {{"TsVer", F(TsVer)}});
    r.Doubles("Setup", {{"tsBeta", F(tsBeta)}, {"tsOffset", F(tsOffset)}, {"tsNumber", F(tsNumber)}});
    r.Ints("Setup", {{"DAbias", F(DAbias)}, {"ADbias", F(ADbias)}});
    // Carries the same flag as NoBoard: the value goes into the image but is not taken back from
    // it.
    r.Ints("Setup", {{"NidaqDev", F(NidaqDev)}}, kImageWriteOnly);
    r.Ints("Setup", {{"Sw1ActvLo", F(Sw1ActvLo)}, {"io16", F(io16)}, {"iDACmsb", F(iDACmsb)}});
    r.Doubles("Setup", {{"PDA_c0", F(PDA_c0)}, {"PDA_c1", F(PDA_c1)}, {"PDA_c2", F(PDA_c2)}});
    r.Ints("Setup", {{"SA_LinearizePixels", F(SA_LinearizePixels)}});
    r.Floats("Setup", {{"wtc_ShiftNm", F(wtc_ShiftNm)}});
    r.Ints("Setup", {{"wtc_Enable", F(wtc_Enable)}});
    // Three rows over the single array wtc_pk, with indexes 0 to 2 taken from the order of the
    // keys.
    r.Elements("Setup", {"wtc_pk0", "wtc_pk1", "wtc_pk2"}, SetupValue::Float, FA(wtc_pk));
    r.Ints("Setup", {{"iDACmsb2", F(iDACmsb2)}, {"XdetTyp", F(XdetTyp)}, {"Xunits", F(Xunits)}});
    r.Floats("Setup", {{"BaseCm1", F(BaseCm1)}});
    r.Ints("Setup", {{"wtc_WarmupMsec", F(wtc_WarmupMsec)}});
    r.Floats("Setup", {{"wtc_StartIntTime", F(wtc_StartIntTime)}, {"wtc_OffsetVolts", F(wtc_OffsetVolts)}});
    r.Ints("Setup", {{"wtc_Averages", F(wtc_Averages)}});
    // The eight keys map to elements 0 to 7 of mx in this order, so swapping two names would swap
    // the stored values.
    r.Elements("Setup", {"mx0", "mx1", "mx2", "mx3", "mx4", "mx5", "mx6", "mx7"}, SetupValue::Float, FA(mx));
    r.Ints("Setup", {{"ProbeMode", F(ProbeMode)},
                     {"m_BgWaitMsec", F(m_BgWaitMsec)},
                     {"m_RefWaitMsec", F(m_RefWaitMsec)}});
    r.Elements("Setup", {"wtc_nm0", "wtc_nm1", "wtc_nm2"}, SetupValue::Float, FA(wtc_nm));
    r.Ints("Setup", {{"wtc_epix", F(wtc_epix)}});
    r.Floats("Setup", {{"wtc_dydx", F(wtc_dydx)}, {"wtc_pkth", F(wtc_pkth)}});
    r.Ints("Setup", {{"wtc_btyp", F(wtc_btyp)}});
    r.Floats("Setup", {{"wtc_bth", F(wtc_bth)}, {"wtc_bpct", F(wtc_bpct)}, {"wtc_nzp", F(wtc_nzp)}});
    r.Ints("Setup", {{"wtc_mode", F(wtc_mode)}});
    r.Doubles("Setup", {{"wtc_b", F(wtc_b)}, {"wtc_m", F(wtc_m)}});
    const size_t refInput = r.k.size();
    r.Floats("Setup", {{"RefInput_RefIntTime", F(RefInput_RefIntTime)}});
    // The single row added since the mark goes behind XdetTyp in the file, although the image has
    // it here, after wtc_m.
    r.FileAfter(refInput, "XdetTyp");
    // The identity is the flash's information block's, not the image's.
    r.Text<vrn32::Text60>("ReadOnly", "SerialNo", FA(SerialNo), kNotInImage | kFirst);
    r.Text<vrn32::Text60>("ReadOnly", "EPLDRev", FA(EPLDRev), kNotInImage | kFirst);
    // Must remain the last row added before the next statement, which attaches its hook to the end
    // of the table.
    r.Ints("ReadOnly", {{"NumPix", F(NumPix)}}, kNotInImage | kFirst);
    // The points the detector table derived, once it has run.
    r.k.back().written = [](vrn32::UnitState& u) -> void* {
        // Chooses the source when the value is written: DetectorPoints if it is above 0, otherwise
        // NumPix. With DetectorPoints 0 and NumPix 512, 512 is written. The row's own field
        // remains NumPix, so the hook does not redirect what is read. The two members must have
        // the same type, as the row has one storage type.
        return u.DetectorPoints > 0 ? &u.DetectorPoints : &u.NumPix;
    };
    r.Ints("ReadOnly", {{"NumInputs", F(NumInputs)}}, kNotInImage | kFirst);
    // Adds 24 rows for each side, even first: the scaler, the equation text and 22 coefficients.
    // Both sides use the same key names, so the section tells them apart in the file and the
    // prefix, 'e' or 'o', in the image.
    for (const bool even : {true, false}) {
        const char* section = even ? "EvenCoeffs" : "OddCoeffs";
        const char prefix = even ? 'e' : 'o';
        r.Add(section, "FPScaler", SetupValue::Coefficient, SetupStorage::F64,
              even ? F(EvenFPScaler) : F(OddFPScaler))
            .imagePrefix = prefix;
        // The capacity comes from EvenEqn for both sides, so OddEqn must be a buffer of the same
        // size.
        r.Text<decltype(vrn32::UnitState::EvenEqn)>(section, "Eqn", even ? FA(EvenEqn) : FA(OddEqn))
            .imagePrefix = prefix;
        static constexpr const char* kLetters[22] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                                     "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v"};
        // The bound must agree with the letter list and with both coefficient arrays. At i = 2 the
        // row has key "c" and index 2.
        for (int i = 0; i < 22; ++i) {
            // The reference is used only within this pass, before the next Add can move the rows.
            SetupKey& row = r.Add(section, kLetters[i], SetupValue::Coefficient, SetupStorage::F64,
                                  even ? FA(EvenCoeffs) : FA(OddCoeffs));
            row.index = i;
            row.imagePrefix = prefix;
        }
    }
    r.Ints("Setup", {{"CentroidNumPix", F(CentroidNumPix)}, {"CentroidInterp", F(CentroidInterp)}},
           kFileReadLast);
    r.Floats("Setup", {{"CentroidRatio", F(CentroidRatio)}});
    // Floats takes no flags, so the flag is added afterwards, and to the last row only. A second
    // key in the list above would leave the first one without it.
    r.k.back().flags |= kFileReadLast;
    r.Text<vrn32::Text60>("Setup", "partNumber", FA(partNumber), kFileReadLast);
    r.Ints("Setup", {{"DisplayBufferAvg", F(DisplayBufferAvg)}, {"DisplayBufferLoad", F(DisplayBufferLoad)}},
           kFileReadLast);
    return r.k;
}

}  // namespace

// The static is initialised on the first call, once even if several threads arrive together, and
// lives until the program ends or the library is unloaded. The rows hold accessors and not
// addresses, so the table does not depend on a unit existing when it is built.
vrn32::SetupKeyTable BoardSetupKeys() {
    static const std::vector<SetupKey> keys = BuildBoardKeys();
    return keys;
}

}  // namespace vrn32nt
