/*
 * Builds the table of setup keys that the file and image code walk to read and write the unit. A
 * row ties a section and key to a field of the unit, its storage type, the form of its value in an
 * image, and flags that decide when it is read or written. The order of the rows is that of the
 * image; where the file differs, links on the rows say which key they follow. Some settings are
 * made by a row's position, so a row added in the wrong place can move them to another key.
 */
#include "vrn32/Vrn32SetupKeys.h"

#include <initializer_list>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vrn32 {

namespace {

using Field = void* (*)(UnitState&);
using List = std::initializer_list<std::pair<const char*, Field>>;

// Collects the rows in the order of the calls. The helpers differ in the value type and storage
// they pair. That storage has to match the field's real type, because the accessor returns a plain
// void pointer and the compiler cannot check it.
struct Rows {
    std::vector<SetupKey> k;
    // The returned reference is good only until the next Add, since the vector may move its rows
    // when it grows. It is meant for setting one more member at once, as Text and Elements do.
    SetupKey& Add(const char* section, const char* key, SetupValue value, SetupStorage storage, Field field,
                  ImageForm form, uint16_t flags = 0) {
        SetupKey& row = k.emplace_back(SetupKey{section, key, value, storage, field, 0, 0, flags});
        row.imageForm = form;
        return row;
    }
    // For 32-bit fields only. Narrower ones, such as the SAMode bytes and the 16-bit DefaultColor,
    // are added through Add with their own storage. The form changes how the value looks in an
    // image, not how it is stored in the unit.
    void Ints(ImageForm form, const char* section, List list, uint16_t flags = 0) {
        for (const auto& [key, field] : list)
            Add(section, key, SetupValue::Int, SetupStorage::I32, field, form, flags);
    }
    // Single-precision values: ten digits in the file.
    void Reals(ImageForm form, const char* section, List list, uint16_t flags = 0) {
        for (const auto& [key, field] : list)
            Add(section, key, SetupValue::Real, SetupStorage::F32, field, form, flags);
    }
    void Doubles(ImageForm form, const char* section, List list) {
        for (const auto& [key, field] : list)
            Add(section, key, SetupValue::Double, SetupStorage::F64, field, form);
    }
    // Buffer serves only to give the size, which is not taken from the field itself. It must be
    // the type of the array that the accessor returns, or textSize will not match the room there.
    template <typename Buffer>
    void Text(const char* section, const char* key, Field field) {
        Add(section, key, SetupValue::Text, SetupStorage::Chars, field, ImageForm::WholeText).textSize =
            std::tuple_size_v<Buffer>;
    }
    // The rows share one accessor for the whole array and differ in their index, which is the
    // position in the list: "wtc_pk2" gets index 2. The order of the names is therefore the order
    // of the elements.
    void Elements(const char* section, std::initializer_list<const char*> keys, Field field) {
        int i = 0;
        for (const char* key : keys)
            Add(section, key, SetupValue::Real, SetupStorage::F32, field, ImageForm::Fixed).index = i++;
    }
    // The file stores each named row behind the one before it, the first behind `after`.
    void FileChain(const char* after, std::initializer_list<const char*> keys) {
        // With "wtc_m" and the list iDACmsb2, XdetTyp, the first is linked behind wtc_m and the
        // second behind iDACmsb2. The rows themselves do not move, so the image order stays as it
        // was.
        for (const char* key : keys) {
            // Compares the key name alone and does not stop at the first match, so a name used in
            // two sections would link both rows. A name that is not in the table sets no link.
            for (SetupKey& row : k) {
                if (std::string_view(row.key) == key) row.fileAfter = after;
            }
            after = key;
        }
    }
};

// An area detector's time limits that the setup leaves out follow from its counter periods and offsets.
float NoPrescaleLimit(const UnitState& u) {
    // The longest count at the low period plus the smaller of the two offsets, so the result is
    // above neither mode's own limit. With a period of 0.0000005 the count gives 0.0327675;
    // offsets of 0.001 and 0.002 make it 0.0337675.
    return 65535.0f * u.SecPerCountLow +
           (u.ManIntTimeOffset < u.AutoIntTimeOffset ? u.ManIntTimeOffset : u.AutoIntTimeOffset);
}
// The shortest time is a single count at the low period on top of the automatic offset.
float MinAuto(const UnitState& u) {
    return u.AutoIntTimeOffset + u.SecPerCountLow;
}
// The longest time uses the high period: 65535 counts of 0.001024 give 67.10784 before the offset
// is added.
float MaxAuto(const UnitState& u) {
    return 65535.0f * u.SecPerCountHigh + u.AutoIntTimeOffset;
}
// The manual counterpart of MinAuto; only the offset differs.
float MinManual(const UnitState& u) {
    return u.ManIntTimeOffset + u.SecPerCountLow;
}
// The manual counterpart of MaxAuto, again with the other offset.
float MaxManual(const UnitState& u) {
    return 65535.0f * u.SecPerCountHigh + u.ManIntTimeOffset;
}

// F stands for single fields and FA for arrays, such as texts and coefficient sets. Both stay
// defined to the end of the file, so neither can serve as an identifier below.
#define F VRN_FIELD
#define FA VRN_ARRAY

// clang-format off
std::vector<SetupKey> BuildKeys() {
    using enum ImageForm;
    // The Board rows have to open the table without a gap: the image writer takes rows until the
    // section changes and then puts in the page entries.
    Rows r;
    // The file keeps the port base for information; a read never moves it.
    r.Add("Board", "Address", SetupValue::Int, SetupStorage::U16, F(BoardBase), AsFile,
          kNotInImage | kFileWriteOnly);
    r.Reals(AsFile, "Board", {{"OffsetVoltage", F(OffsetVoltage)}, {"IntegrationTime", F(IntegrationTime)},
                              {"ContSweepTime", F(ContSweepTime)}}, kFileReadFirst);
    // Quiet rows are passed over by the ordinary read loops and taken by ReadQuietSetupKeys after
    // the detector configuration. Until then the fixed values that the loaders assign at the start
    // are in force.
    r.Reals(AsFile, "Board", {{"VoltsPerCount", F(VoltsPerCount)}, {"SecPerCountLow", F(SecPerCountLow)},
                              {"SecPerCountHigh", F(SecPerCountHigh)}}, kQuiet);
    r.Ints(Int, "Setup", {{"TriggerMode", F(TriggerMode)}}, kFileReadFirst);
    r.Reals(Float, "Setup", {{"TempCommand", F(TempCommand)}}, kFileReadFirst);
    r.Ints(Int, "Setup", {{"CCDCoolerEnable", F(CCDCoolerEnable)}}, kFileReadFirst);
    // These fields are single bytes. Stored through the 32-bit form of Ints, a read would write
    // over the members next to them.
    for (const auto& [key, field] : List{{"SAMode", F(SAMode)}, {"SAMode2", F(SAMode2)}, {"SAMode3", F(SAMode3)}})
        r.Add("Setup", key, SetupValue::Int, SetupStorage::U8, field, Int, kFileReadFirst);
    // A pair of pixel numbers and the iIndx value with the same digit describe one segment.
    // TakeImageArrays builds the pixel index from these when an image brings none of its own, so
    // they must be read before the arrays are taken.
    r.Ints(Int, "Setup", {{"Pix11", F(Pix11)}, {"Pix12", F(Pix12)}, {"Pix21", F(Pix21)}, {"Pix22", F(Pix22)},
        {"Pix31", F(Pix31)}, {"Pix32", F(Pix32)}, {"iIndx1", F(iIndx1)}, {"iIndx2", F(iIndx2)}, {"iIndx3", F(iIndx3)},
        {"NumPtsLive", F(NumPtsLive)}, {"DarkFrameMode", F(DarkFrameMode)}, {"NocompensationFlag", F(NocompensationFlag)},
        {"SubtractDarkFlag", F(SubtractDarkFlag)}, {"CCDDarkFlag", F(CCDDarkFlag)}, {"ShowOffFlag", F(ShowOffFlag)},
        {"ShowMinMax", F(ShowMinMax)}, {"MultiPageTrig", F(MultiPageTrig)}, {"PaintMode", F(PaintMode)},
        {"LiveFlag", F(LiveFlag)}, {"AverageFlag", F(AverageFlag)}});
    r.Reals(Float, "Setup", {{"AvgN", F(AvgN)}, {"AvgSamples", F(AvgSamples)}});
    r.Ints(Int, "Setup", {{"AutoRedrawFlag", F(AutoRedrawFlag)}});
    // Stored, but a load always leaves the sweep off.
    r.Ints(Int, "Setup", {{"AutoSweep", F(AutoSweep)}}, kForcedOnRead);
    r.Ints(Int, "Setup", {{"GraphCoord", F(GraphCoord)}, {"ScreenCoord", F(ScreenCoord)}});
    // A 16-bit field, hence the direct Add instead of Ints.
    r.Add("Setup", "DefaultColor", SetupValue::Int, SetupStorage::I16, F(DefaultColor), Int);
    // Long changes only the image form; the field behind it is still 32 bits wide.
    r.Ints(Long, "Setup", {{"FFirstPoint", F(FFirstPoint)}, {"FLastPoint", F(FLastPoint)}});
    r.Ints(Int, "Setup", {{"FSkipFactor", F(FSkipFactor)}, {"FType", F(FType)}, {"CompressFlag", F(CompressFlag)},
        {"SmoothFlag", F(SmoothFlag)}, {"GroupSizePix", F(GroupSizePix)}, {"GroupAvgFlag", F(GroupAvgFlag)},
        {"AutoSaveFlag", F(AutoSaveFlag)}});
    r.Text<Text60>("Setup", "SaveFileBegin", FA(SaveFileBegin));
    r.Ints(Long, "Setup", {{"SaveFileIntvl", F(SaveFileIntvl)}});
    r.Ints(Int, "Setup", {{"AutoColorHdr", F(AutoColorHdr)}, {"AutoPeakHdr", F(AutoPeakHdr)},
        {"AutoInstHdr", F(AutoInstHdr)}, {"AutoTraceData", F(AutoTraceData)}, {"MathOper", F(MathOper)}});
    r.Doubles(Fixed, "Setup", {{"MC1", F(MC1)}, {"MC2", F(MC2)}});
    r.Ints(Int, "Setup", {{"ndx1", F(ndx1)}, {"ndx2", F(ndx2)}, {"ndx3", F(ndx3)}, {"MathOnlineFlag", F(MathOnlineFlag)}});
    r.Text<Text60>("Setup", "MathD1FileName", FA(MathD1FileName));
    r.Text<Text60>("Setup", "MathD2FileName", FA(MathD2FileName));
    r.Ints(Int, "Setup", {{"NoCompFlag", F(NoCompFlag)}, {"OffCompXRefFlag", F(OffCompXRefFlag)},
        {"LiveOffsetComp", F(LiveOffsetComp)}, {"TrackSensors", F(TrackSensors)}, {"NormAUFlag", F(NormAUFlag)},
        {"NormDBFlag", F(NormDBFlag)}, {"NormMaxFlag", F(NormMaxFlag)}, {"NormBBFlag", F(NormBBFlag)},
        {"NormBBradFlag", F(NormBBradFlag)}, {"UseRawFlag", F(UseRawFlag)}});
    r.Reals(Fixed, "Setup", {{"DegK", F(DegK)}, {"Multiplier", F(Multiplier)}});
    r.Ints(Int, "Setup", {{"NormFileFlag", F(NormFileFlag)}, {"LUMO1", F(LUMO1)}, {"LUMO2", F(LUMO2)},
        {"LUMO3", F(LUMO3)}, {"Spectrum1", F(Spectrum1)}, {"Spectrum2", F(Spectrum2)}, {"Spectrum3", F(Spectrum3)}});
    // FillDarkRanges adds this to the dark mean of the raw copy. The row has no phase flag and is
    // therefore read before the arrays are derived.
    r.Reals(Float, "Setup", {{"bias", F(bias)}});
    r.Ints(Int, "Setup", {{"DarkSensors", F(DarkSensors)}, {"OnLineColor", F(OnLineColor)},
        {"CIE_Observer", F(CIE_Observer)}});
    r.Reals(Float, "Setup", {{"RefIntTime", F(RefIntTime)}, {"Xinit", F(Xinit)}, {"Xincr", F(Xincr)},
        {"Xstart", F(Xstart)}, {"Xstop", F(Xstop)}});
    r.Ints(Int, "Setup", {{"LinearizeLive", F(LinearizeLive)}});
    // reqPts is held to the load limit only while LinearizeLive, the row before these, is set.
    r.Ints(Long, "Setup", {{"nPtsInt", F(nPtsInt)}, {"reqPts", F(reqPts)}, {"firstX", F(firstX)},
        {"lastX", F(lastX)}, {"strtIndx", F(strtIndx)}});
    r.Ints(Int, "Setup", {{"OnlineSmooth", F(OnlineSmooth)}});
    // Paths get the Path256 buffer type, in contrast to the Text60 of the names above.
    r.Text<Path256>("Setup", "RefFileName", FA(RefFileName));
    r.Text<Path256>("Setup", "BinRefFileName", FA(BinRefFileName));
    // The stored NumPtsUsed and ShowRefTrace hold only for a dual beam setup. When DualBeamMode is
    // 0, the file load replaces the first with NumPtsLive and clears the second.
    r.Ints(Int, "Setup", {{"CalMode", F(CalMode)}, {"BgndMode", F(BgndMode)}, {"RefMode", F(RefMode)},
        {"NumPtsUsed", F(NumPtsUsed)}, {"ShowRefTrace", F(ShowRefTrace)}, {"DualBeamMode", F(DualBeamMode)},
        {"SA_DescendingOrder", F(SA_DescendingOrder)}});
    // The image never takes the board flag back: the unit it is stored on has a board.
    r.Ints(Int, "ReadOnly", {{"NoBoard", F(NoBoard)}}, kImageWriteOnly);
    r.Ints(Int, "ReadOnly", {{"CalVersion", F(CalVersion)}, {"MultiInputUnit", F(MultiInputUnit)},
        {"SN3", F(SN3)}, {"OutEnabled", F(OutEnabled)}});
    r.Ints(Int, "ReadOnly", {{"OpticSwitchEnabled", F(OpticSwitchEnabled)}}, kForcedOnRead);
    // Makes 1 the value that a read leaves in the field, whatever was stored. It addresses the row
    // just added, so no other row may come between the two statements.
    r.k.back().forced = 1;
    r.Reals(Float, "ReadOnly", {{"NoiseFactor", F(NoiseFactor)}, {"NoiseLimit", F(NoiseLimit)}});
    // The key DetectorType belongs to the field DetectorFamily; the identity block uses the same
    // pairing.
    r.Ints(Int, "ReadOnly", {{"NewFIFOs", F(NewFIFOs)}, {"FifoSizeK", F(FifoSizeK)},
        {"DetectorType", F(DetectorFamily)}});
    r.Text<Text60>("ReadOnly", "SerialNo", FA(SerialNo));
    r.Text<Text60>("ReadOnly", "EPLDRev", FA(EPLDRev));
    r.Ints(Int, "ReadOnly", {{"NumPix", F(NumPix)}, {"NumInputs", F(NumInputs)}});
    // Marks the four rows just added, SerialNo, EPLDRev, NumPix and NumInputs, as not part of the
    // setup image; FormatUnitInfoBlock stores these in the unit's own block. The loop counts back
    // from the end, so a row added in front of it would push SerialNo out of the marked group.
    for (size_t i = r.k.size() - 4; i < r.k.size(); ++i) r.k[i].flags |= kNotInImage;
    r.Ints(Int, "Setup", {{"Ref_Illum", F(Ref_Illum)}});
    r.Doubles(Fixed, "Setup", {{"ref_illum_degK", F(ref_illum_degK)}});
    r.Ints(Int, "ReadOnly", {{"DBUnit", F(DBUnit)}, {"DoubleFiberUnit", F(DoubleFiberUnit)}});
    r.Ints(Int, "Setup", {{"Online_CRI", F(Online_CRI)}, {"CRI_RefIll", F(CRI_RefIll)}});
    r.Reals(Fixed, "Setup", {{"CRI_RefDegK", F(CRI_RefDegK)}, {"PkThresh", F(PkThresh)}, {"PkNoise", F(PkNoise)}});
    r.Ints(Int, "Setup", {{"PkSmoothPix", F(PkSmoothPix)}, {"PksOnline", F(PksOnline)}});
    r.Reals(Fixed, "Setup", {{"pkMaxNm", F(pkMaxNm)}, {"pkMinNm", F(pkMinNm)}});
    r.Ints(Int, "Setup", {{"PkMarks", F(PkMarks)}, {"BaseMarks", F(BaseMarks)}, {"BaselineType", F(BaselineType)}});
    r.Reals(Fixed, "Setup", {{"BaseLevel", F(BaseLevel)}});
    r.Ints(Int, "Setup", {{"Online_Area", F(Online_Area)}, {"LeftAreaIndex", F(LeftAreaIndex)},
        {"RightAreaIndex", F(RightAreaIndex)}, {"AreaTrace", F(AreaTrace)}});
    r.Reals(Fixed, "Setup", {{"AreaScaler", F(AreaScaler)}});
    r.Ints(Int, "Setup", {{"LightSwitchEnabled", F(LightSwitchEnabled)}});
    // A 16-bit field. For an image its value must be at least 1 and not below NumPtsUsed, or
    // ImageCountsFit refuses the load.
    r.Add("Setup", "MAX_DATA", SetupValue::Int, SetupStorage::I16, F(MAX_DATA), Int);
    r.Ints(Int, "Setup", {{"TsVer", F(TsVer)}});
    // Both forms store the second tsBeta, the one a read copies the value into.
    r.Doubles(Fixed, "Setup", {{"tsBeta", F(tsBeta)}});
    // Applies to the tsBeta row just added, so it has to follow that row directly.
    r.k.back().written = F(tsBetaStored);
    r.Ints(Int, "Setup", {{"fUseVref", F(fUseVref)}});
    r.Doubles(Fixed, "Setup", {{"tsOffset", F(tsOffset)}, {"tsNumber", F(tsNumber)}});
    r.Ints(Int, "Setup", {{"DAbias", F(DAbias)}, {"ADbias", F(ADbias)}});
    // The image keeps the acquisition card number for information only.
    r.Ints(Int, "Setup", {{"NidaqDev", F(NidaqDev)}}, kImageWriteOnly);
    r.Ints(Int, "Setup", {{"Sw1ActvLo", F(Sw1ActvLo)}, {"io16", F(io16)}, {"iDACmsb", F(iDACmsb)},
        {"Lamp2ActvLo", F(Lamp2ActvLo)}});
    r.Doubles(Fixed, "Setup", {{"PDA_c0", F(PDA_c0)}, {"PDA_c1", F(PDA_c1)}, {"PDA_c2", F(PDA_c2)}});
    r.Ints(Int, "Setup", {{"SA_LinearizePixels", F(SA_LinearizePixels)}});
    r.Reals(Fixed, "Setup", {{"wtc_ShiftNm", F(wtc_ShiftNm)}});
    r.Ints(Int, "Setup", {{"wtc_Enable", F(wtc_Enable)}});
    r.Elements("Setup", {"wtc_pk0", "wtc_pk1", "wtc_pk2"}, FA(wtc_pk));
    r.Ints(Int, "Setup", {{"iDACmsb2", F(iDACmsb2)}});
    r.Ints(Long, "Setup", {{"XdetTyp", F(XdetTyp)}});
    r.Ints(Int, "Setup", {{"Xunits", F(Xunits)}});
    r.Reals(Fixed, "Setup", {{"BaseCm1", F(BaseCm1)}});
    r.Ints(Int, "Setup", {{"wtc_WarmupMsec", F(wtc_WarmupMsec)}});
    r.Reals(Fixed, "Setup", {{"wtc_StartIntTime", F(wtc_StartIntTime)}, {"wtc_OffsetVolts", F(wtc_OffsetVolts)}});
    r.Ints(Int, "Setup", {{"wtc_Averages", F(wtc_Averages)}});
    r.Reals(Fixed, "Setup", {{"PgaGain", F(PgaGain)}});
    // Eight keys over one array, with mx0 as element 0 and mx7 as element 7.
    r.Elements("Setup", {"mx0", "mx1", "mx2", "mx3", "mx4", "mx5", "mx6", "mx7"}, FA(mx));
    r.Ints(Long, "Setup", {{"ProbeMode", F(ProbeMode)}, {"m_BgWaitMsec", F(m_BgWaitMsec)},
        {"m_RefWaitMsec", F(m_RefWaitMsec)}});
    r.Elements("Setup", {"wtc_nm0", "wtc_nm1", "wtc_nm2"}, FA(wtc_nm));
    r.Ints(Long, "Setup", {{"wtc_epix", F(wtc_epix)}});
    r.Reals(Fixed, "Setup", {{"wtc_dydx", F(wtc_dydx)}, {"wtc_pkth", F(wtc_pkth)}});
    r.Ints(Long, "Setup", {{"wtc_btyp", F(wtc_btyp)}});
    r.Reals(Fixed, "Setup", {{"wtc_bth", F(wtc_bth)}, {"wtc_bpct", F(wtc_bpct)}, {"wtc_nzp", F(wtc_nzp)}});
    r.Ints(Long, "Setup", {{"wtc_mode", F(wtc_mode)}});
    r.Doubles(Fixed, "Setup", {{"wtc_b", F(wtc_b)}, {"wtc_m", F(wtc_m)}});
    r.Reals(Fixed, "Setup", {{"RefInput_RefIntTime", F(RefInput_RefIntTime)}});
    // The board constants: quiet, behind the board's own section of the default setup file. The image names
    // the board section for them.
    const size_t quiet = r.k.size();
    // The order within this list matters, because the derived limits below are attached by
    // position, counted from the first row here.
    r.Reals(Fixed, "Setup", {{"Buffer_Cap", F(Buffer_Cap)}, {"Max_Int_No_Prescale", F(Max_Int_No_Prescale)},
        {"MIN_OFFSET_VOLTAGE", F(MIN_OFFSET_VOLTAGE)}, {"MAX_OFFSET_VOLTAGE", F(MAX_OFFSET_VOLTAGE)},
        {"MIN_INT_TIME_IN_AUTO", F(MIN_INT_TIME_IN_AUTO)}, {"MAX_INT_TIME_IN_AUTO", F(MAX_INT_TIME_IN_AUTO)},
        {"MIN_INT_TIME_IN_MAN", F(MIN_INT_TIME_IN_MAN)}, {"MAX_INT_TIME_IN_MAN", F(MAX_INT_TIME_IN_MAN)},
        {"AD_Cts_Per_DA_Ct", F(AD_Cts_Per_DA_Ct)}, {"DA_VOLTS_PER_CT", F(DA_VOLTS_PER_CT)}, {"DA_GAIN", F(DA_GAIN)},
        {"DA_INTCPT", F(DA_INTCPT)}}, kQuiet);
    // The two offsets come from the setup itself or not at all.
    r.Reals(Fixed, "Setup", {{"ManIntTimeOffset", F(ManIntTimeOffset)}, {"AutoIntTimeOffset", F(AutoIntTimeOffset)}},
            kQuietOwnSectionOnly);
    // Covers the twelve constants and the two offsets. In the file they stay in the Setup section.
    for (size_t i = quiet; i < r.k.size(); ++i) r.k[i].imageSection = "Board";
    // Position 1 is Max_Int_No_Prescale. Positions 4 to 7 are the shortest and longest times,
    // first for automatic and then for manual mode. A row inserted among the first eight would
    // hand these functions to the wrong keys.
    r.k[quiet + 1].areaDefault = NoPrescaleLimit;
    r.k[quiet + 4].areaDefault = MinAuto;
    r.k[quiet + 5].areaDefault = MaxAuto;
    r.k[quiet + 6].areaDefault = MinManual;
    r.k[quiet + 7].areaDefault = MaxManual;
    // The two passes add groups of the same shape, 24 rows each: the scaler, the equation text and
    // 22 coefficients. Only the section and the fields differ.
    for (const bool even : {true, false}) {
        const char* section = even ? "EvenCoeffs" : "OddCoeffs";
        const size_t first = r.k.size();
        r.Add(section, "FPScaler", SetupValue::Coefficient, SetupStorage::F64, even ? F(EvenFPScaler) : F(OddFPScaler),
              AsFile);
        r.Text<decltype(UnitState::EvenEqn)>(section, "Eqn", even ? FA(EvenEqn) : FA(OddEqn));
        static constexpr const char* kLetters[22] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k",
                                                     "l", "m", "n", "o", "p", "q", "r", "s", "t", "u", "v"};
        // The letter gives the element: "a" is index 0, "c" is index 2 and "v" is index 21 of the
        // same array.
        for (int i = 0; i < 22; ++i) {
            r.Add(section, kLetters[i], SetupValue::Coefficient, SetupStorage::F64,
                  even ? FA(EvenCoeffs) : FA(OddCoeffs), Double).index = i;
        }
        // The image keeps both sets in its one section, the set's letter in front of each key.
        for (size_t i = first; i < r.k.size(); ++i) {
            // Both groups use the same key names and share one section in the image, so the prefix
            // is what keeps them apart: "a" becomes "ea" in the even set and "oa" in the odd one.
            r.k[i].imagePrefix = even ? 'e' : 'o';
            r.k[i].imageSection = "Setup";
        }
        // Gives the scaler the same image form as the lettered coefficients, in place of the one
        // it was added with.
        r.k[first].imageForm = Double;
    }
    // Remembers where the late rows begin. A row added between here and the loop below joins them
    // and is then read from a file only in the last phase. The image read does not look at the
    // phase flags and takes these rows in table order.
    const size_t last = r.k.size();
    r.Ints(Int, "Setup", {{"CentroidNumPix", F(CentroidNumPix)}, {"CentroidInterp", F(CentroidInterp)}});
    r.Reals(Fixed, "Setup", {{"CentroidRatio", F(CentroidRatio)}});
    r.Text<Text60>("Setup", "partNumber", FA(partNumber));
    r.Ints(Int, "Setup", {{"DisplayBufferAvg", F(DisplayBufferAvg)}, {"DisplayBufferLoad", F(DisplayBufferLoad)}});
    // The file takes these after the loaded setup was applied.
    for (size_t i = last; i < r.k.size(); ++i) r.k[i].flags |= kFileReadLast;

    // Where the file's order within a section differs from the image's.
    r.FileChain("DualBeamMode", {"NoBoard", "CalVersion", "MultiInputUnit", "DBUnit", "DoubleFiberUnit", "SN3",
                                 "OutEnabled", "OpticSwitchEnabled", "NoiseFactor", "NoiseLimit"});
    // In the file these seven follow CRI_RefDegK, although the image has them well before it.
    r.FileChain("CRI_RefDegK", {"AutoSaveFlag", "SaveFileBegin", "SaveFileIntvl", "AutoColorHdr", "AutoPeakHdr",
                                "AutoInstHdr", "AutoTraceData"});
    // XdetTyp hangs on iDACmsb2 and not on wtc_m directly, so the two stay together in this order.
    r.FileChain("wtc_m", {"iDACmsb2", "XdetTyp"});
    // The file read takes the acquisition modes before the cooler settings.
    for (SetupKey& row : r.k) {
        // fileReadAfter concerns the reading order alone. Together the two links give SAMode3,
        // TempCommand, CCDCoolerEnable, while the table and the image keep the cooler keys in
        // front of the modes.
        if (std::string_view(row.key) == "TempCommand") row.fileReadAfter = "SAMode3";
        if (std::string_view(row.key) == "CCDCoolerEnable") row.fileReadAfter = "TempCommand";
    }
    // Puts the rows that identify the unit behind AutoIntTimeOffset, the last of the quiet rows.
    // Four of these seven are left out of the image, so for them this is the order that counts.
    r.FileChain("AutoIntTimeOffset", {"NewFIFOs", "FifoSizeK", "DetectorType", "SerialNo", "EPLDRev", "NumPix",
                                      "NumInputs"});
    return r.k;
}
// clang-format on

}  // namespace

// The table is built on the first call and shared by later ones. The language makes this
// initialization happen once even when threads arrive together, and the rows are const afterwards,
// so callers can keep the result and walk it without a lock.
SetupKeyTable Vrn32SetupKeys() {
    static const std::vector<SetupKey> keys = BuildKeys();
    return keys;
}

}  // namespace vrn32
