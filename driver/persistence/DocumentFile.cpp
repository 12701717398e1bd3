/*
 * Loads and saves page documents as INI text, one section per title, trace, cursor, data field or
 * drawn object. Most key lists are templates that take either a Reader or a Writer, which keeps
 * the two directions on the same keys. Loading reads into a PageValues copy of the document,
 * checks the unit and conversion indices, and only then copies the result back, taking the page's
 * x units into the unit as well. Saving passes WritePage to WriteIniFileWhole as a callback.
 */
#include "vrn32/DocumentFile.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Profile.h"
#include "plat/Prompt.h"
#include "vrn32/DamagedFiles.h"

namespace vrn32 {

// Subscripted with the field constants from DIntTime to DIll_temp, as is the layout's Fields
// array, so the order here has to follow them. The texts are the section names in the file: after
// renaming one, pages saved before lack that field's entries.
const char* const kDataFieldSections[kDataFieldCount] = {
    "DIntTime",   "DCCDTemp",    "DOffsetCts", "DOffCompMode", "DGainCompMode", "DFilter",
    "DPeak",      "DFileName",   "DBgndFile",  "DRefFile",     "DGainFile",     "DL_star",
    "Da_star",    "Db_star",     "Du_star",    "Dv_star",      "Dh_ab",         "DC_ab_star",
    "Dh_uv_star", "DC_uv_star",  "Dh_uv",      "Ds_uv",        "DtriX",         "DtriY",
    "DtriZ",      "DdelEstarab", "DTemp_c",    "Dc_r_i",       "DIll_temp"};

namespace {

// Highest index of the x-unit and y-unit conversion tables; -1 means no conversion.
constexpr int32_t kLastConversion = 5;
// XUnits may run from 0 to this value and YUnits from 0 to the next one; UnitsExist refuses a page
// outside them.
constexpr int32_t kLastXUnits = 2;
constexpr int32_t kLastYUnits = 1;

// What the file fills, apart from the traces: read into a copy so that a refused file changes nothing.
struct PageValues {
    int32_t XUnits = 0, YUnits = 0, XFuncIndx = -1, YFuncIndx = -1;
    float BaseCm1 = 0, BaseYDb = 0;
    // Set when the page brought its own x units, which the unit then takes over.
    bool ownXUnits = false;
    DocumentLayout Layout;
};

// Null for an index outside Documents as well as for an empty slot. Both loading and saving test
// for it before they do anything.
DocumentRecord* OpenDocument(UnitState& unit, int document) {
    if (document < 0 || document >= int(unit.Documents.size())) return nullptr;
    return unit.Documents[document].get();
}

// Builds numbered section names: "Data" and 3 give "Data3".
std::string Indexed(const char* name, int i) {
    return name + std::to_string(i);
}

// Drops the folder and keeps the extension. A path without a file name gives an empty text, not a
// lone extension.
std::string BareName(const char* path) {
    const plat::PathParts parts = plat::SplitPath(path);
    return parts.fname.empty() ? std::string() : parts.fname + parts.ext;
}

// Reads of one document. A read that the user stops at the prompt, every read after it, and a read of an
// entry a quiet sequence misses, leaves its member as it was.
class Reader {
  public:
    // Keeps a reference and a pointer, not copies: the IniReads and the file name must outlive the
    // Reader.
    Reader(IniReads& reads, const char* file) : reads_(reads), file_(file) {}
    bool stopped() const { return reads_.stop != 0; }
    int missing() const { return reads_.missing; }

    void Int(const std::string& s, const char* k, int16_t& v) {
        if (reads_.stop) return;
        // The number of missing entries is noted before the call. If it has grown afterwards the
        // entry was not there, and Found keeps the returned value away from v.
        const int missing = reads_.missing;
        const int32_t value = GetIntFromINI(reads_, file_, s.c_str(), k);
        if (Found(missing)) v = int16_t(value);
    }
    // Two widths are needed because v is bound by reference, which takes exactly its own type; one
    // int32_t version could not fill int16_t members.
    void Int(const std::string& s, const char* k, int32_t& v) {
        if (reads_.stop) return;
        const int missing = reads_.missing;
        const int32_t value = GetIntFromINI(reads_, file_, s.c_str(), k);
        if (Found(missing)) v = value;
    }
    void Real(const std::string& s, const char* k, float& v) {
        if (reads_.stop) return;
        const int missing = reads_.missing;
        const double value = GetRealFromINI(reads_, file_, s.c_str(), k);
        if (Found(missing)) v = float(value);
    }
    template <size_t N>
    void Text(const std::string& s, const char* k, std::array<char, N>& v) {
        if (reads_.stop) return;
        const int missing = reads_.missing;
        char value[kIniValueChars + 1] = "";
        GetStringFromINI(reads_, file_, s.c_str(), k, value);
        if (Found(missing)) SetText(v, value);
    }
    void Range(const char* s, GraphRange& range) {
        if (reads_.stop) return;
        const int missing = reads_.missing;
        // Ranges differ from the other reads: one that is not read completely becomes the default
        // range, not its former values. Reading into a second copy keeps a half-filled range out
        // of the document. After a stop, the check above leaves the range untouched.
        range = DefaultPageRange();
        GraphRange read = range;
        ReadGraphRange(reads_, file_, s, read);
        if (Found(missing)) range = read;
    }

  private:
    // Relies on the count in reads_ only growing, so it must be given the count taken directly
    // before the read in question.
    bool Found(int missingBefore) const { return !reads_.stop && reads_.missing == missingBefore; }

    IniReads& reads_;
    const char* file_;
};

// Writes of one document into a working copy of its file; counts the entries that failed.
class Writer {
  public:
    explicit Writer(std::string file) : file_(std::move(file)) {}

    void Int(const std::string& s, const char* k, int32_t v) { Put(s, k, std::to_string(v)); }
    void Real(const std::string& s, const char* k, float v) { Put(s, k, TenDigitText(v)); }
    template <size_t N>
    void Text(const std::string& s, const char* k, const std::array<char, N>& v) {
        // strnlen bounds the length by the array size, so a text that fills its array without a
        // closing zero is still written correctly.
        Put(s, k, std::string(v.data(), strnlen(v.data(), N)));
    }
    void Text(const std::string& s, const char* k, const std::string& v) { Put(s, k, v); }
    // The range's texts are refreshed from its numbers first, as the range writer does.
    void Range(const char* s, GraphRange& r) {
        const float values[8] = {r.RangeXMin,  r.RangeXMax,  r.RangeYMin,  r.RangeYMax,
                                 r.XIntercept, r.YIntercept, r.XTickSpace, r.YTickSpace};
        const int32_t ints[4] = {r.XSmallTicks, r.YSmallTicks, r.XLabelPrec, r.YLabelPrec};
        static const char* const keys[12] = {"RangeXMin",   "RangeXMax",   "RangeYMin",  "RangeYMax",
                                             "XIntercept",  "YIntercept",  "XTickSpace", "YTickSpace",
                                             "XSmallTicks", "YSmallTicks", "XLabelPrec", "YLabelPrec"};
        // The twelve keys come from three places. Entries 0-7 are real numbers and 8-11 integers,
        // while the texts sit in Text for 0-9 and in PrecText for the last two. For i = 10 the key
        // is XLabelPrec, the text PrecText[0] and the value ints[2].
        for (int i = 0; i < 12; ++i) {
            char* text = i < 10 ? r.Text[i] : r.PrecText[i - 10];
            const std::string value = i < 8 ? TenDigitText(values[i]) : std::to_string(ints[i - 8]);
            // Cuts the value to kIniValueChars; the target text needs room for one character more,
            // the closing zero.
            const size_t n = std::min(value.size(), kIniValueChars);
            value.copy(text, n);
            text[n] = '\0';
            Put(s, keys[i], text);
        }
    }

  private:
    // The one way out to the file for the writing methods above; numbers arrive here already
    // turned into text.
    void Put(const std::string& s, const char* k, const std::string& value) {
        WriteToIniFile(file_.c_str(), s.c_str(), k, value.c_str());
    }

    std::string file_;
};

// Used for writing only, since ReadPage reads titles through its own readTitle. A new title key
// therefore has to be added in both places, while the key lists below serve both directions.
template <class IO, class Block>
void TitleKeys(IO& io, const char* s, Block& b) {
    io.Int(s, "Col", b.Col);
    io.Int(s, "Siz", b.Siz);
    io.Int(s, "Sty", b.Sty);
    io.Text(s, "Nam", b.Nam);
    io.Text(s, "Str", b.Str);
}

template <class IO, class Block>
void LabelKeys(IO& io, const char* s, Block& b) {
    io.Int(s, "For", b.For);
    io.Int(s, "Pre", b.Pre);
    io.Int(s, "Pos", b.Pos);
    io.Int(s, "Flg", b.Flg);
    io.Int(s, "Col", b.Col);
    io.Int(s, "Siz", b.Siz);
    io.Int(s, "Sty", b.Sty);
    io.Text(s, "Txt", b.Txt);
    io.Text(s, "Nam", b.Nam);
}

// The x legend carries a colour, the trace legends do not.
template <class IO, class Block>
void LegendKeys(IO& io, const std::string& s, Block& b, bool withColour) {
    io.Int(s, "Vis", b.Vis);
    io.Real(s, "X1", b.X1);
    io.Real(s, "Y1", b.Y1);
    if (withColour) io.Int(s, "Col", b.Col);
    io.Int(s, "Siz", b.Siz);
    io.Int(s, "Sty", b.Sty);
    io.Text(s, "Nam", b.Nam);
    io.Text(s, "Str", b.Str);
}

template <class IO, class Block>
void ReferenceKeys(IO& io, const std::string& s, Block& b) {
    io.Int(s, "Vis", b.Vis);
    io.Real(s, "X1", b.X1);
    io.Real(s, "Y1", b.Y1);
    io.Text(s, "Str", b.Str);
}

template <class IO, class Block>
void SymbolKeys(IO& io, const std::string& s, Block& b) {
    io.Int(s, "Vis", b.Vis);
    io.Real(s, "X1", b.X1);
    io.Real(s, "Y1", b.Y1);
    io.Real(s, "X2", b.X2);
    io.Real(s, "Y2", b.Y2);
}

// Refresh is not among the keys: ReadPage sets it itself after reading a field.
template <class IO, class Block>
void DataFieldKeys(IO& io, const char* s, Block& f) {
    io.Int(s, "Vis", f.Vis);
    io.Real(s, "X1", f.X1);
    io.Real(s, "Y1", f.Y1);
    io.Int(s, "Col", f.Col);
    io.Int(s, "Siz", f.Siz);
    io.Int(s, "Sty", f.Sty);
    io.Text(s, "Nam", f.Nam);
    io.Text(s, "Str", f.Str);
}

// Covers the trace's own section only. Its legend, reference and symbol have sections with the
// same number, so Data3 goes with Legend3, Reference3 and Symbol3.
template <class IO, class Style>
void TraceKeys(IO& io, const std::string& s, Style& t) {
    io.Int(s, "Typ", t.Typ);
    io.Int(s, "Col", t.Col);
    io.Int(s, "Wid", t.Wid);
    io.Int(s, "Sty", t.Sty);
    io.Int(s, "Fil", t.Fil);
    io.Int(s, "Spl", t.Spl);
    io.Int(s, "MCol", t.MCol);
    io.Int(s, "MShp", t.MShp);
    io.Int(s, "MSty", t.MSty);
    io.Int(s, "MSiz", t.MSiz);
    io.Int(s, "Vis", t.Vis);
}

// Both axes live in the Graph section and are told apart by the prefix: Maj is stored as XMaj for
// one and YMaj for the other.
template <class IO, class Axis>
void AxisKeys(IO& io, const char* s, const char* axis, Axis& a) {
    const std::string x(axis);
    io.Int(s, (x + "Col").c_str(), a.Col);
    io.Int(s, (x + "Wid").c_str(), a.Wid);
    io.Int(s, (x + "Sty").c_str(), a.Sty);
    io.Int(s, (x + "Maj").c_str(), a.Maj);
    io.Int(s, (x + "MajW").c_str(), a.MajW);
    io.Int(s, (x + "MajC").c_str(), a.MajC);
    io.Int(s, (x + "MajS").c_str(), a.MajS);
    io.Int(s, (x + "Min").c_str(), a.Min);
    io.Int(s, (x + "MinW").c_str(), a.MinW);
    io.Int(s, (x + "MinC").c_str(), a.MinC);
    io.Int(s, (x + "MinS").c_str(), a.MinS);
}

template <class IO, class Frame>
void GraphKeys(IO& io, Frame& g) {
    const char* s = "Graph";
    io.Int(s, "GrfC", g.GrfC);
    io.Real(s, "GX1", g.GX1);
    io.Real(s, "GY1", g.GY1);
    io.Real(s, "GX2", g.GX2);
    io.Real(s, "GY2", g.GY2);
    io.Int(s, "PltC", g.PltC);
    io.Real(s, "PX1", g.PX1);
    io.Real(s, "PY1", g.PY1);
    io.Real(s, "PX2", g.PX2);
    io.Real(s, "PY2", g.PY2);
    AxisKeys(io, s, "X", g.X);
    AxisKeys(io, s, "Y", g.Y);
}

template <class IO, class Cursor>
void CursorKeys(IO& io, const char* s, Cursor& c) {
    io.Int(s, "Type", c.Type);
    io.Int(s, "Vis", c.Vis);
    io.Real(s, "X1", c.X1);
    io.Real(s, "Y1", c.Y1);
    io.Real(s, "X2", c.X2);
    io.Real(s, "Y2", c.Y2);
    io.Int(s, "Col", c.Col);
    io.Int(s, "Wid", c.Wid);
    io.Int(s, "Sty", c.Sty);
}

// The keys after Type of an object above 0.
template <class IO, class Object>
void ObjectKeys(IO& io, const std::string& s, Object& o) {
    io.Int(s, "Vis", o.Vis);
    io.Real(s, "X1", o.X1);
    io.Real(s, "Y1", o.Y1);
    io.Real(s, "X2", o.X2);
    io.Real(s, "Y2", o.Y2);
    // Type selects the keys, so it has to be read or written before this function is called. Types
    // ten apart share a set in the pairs 1/11, 2/12, 3/13 and 7/17.
    switch (o.Type) {
        case 1:
        case 11:
            io.Int(s, "Col", o.Col);
            io.Int(s, "Wid", o.Wid);
            io.Int(s, "Sty", o.Sty);
            break;
        case 2:
        case 12:
            io.Int(s, "Col", o.Col);
            io.Int(s, "Wid", o.Wid);
            io.Int(s, "Sty", o.Sty);
            io.Int(s, "HWid", o.HWid);
            io.Int(s, "Len", o.Len);
            io.Int(s, "Fil", o.Fil);
            io.Int(s, "Beg", o.Beg);
            io.Int(s, "End", o.End);
            break;
        case 3:
        case 13:
            io.Int(s, "Col", o.Col);
            io.Int(s, "Siz", o.Siz);
            io.Int(s, "Sty", o.Sty);
            io.Text(s, "Nam", o.Nam);
            io.Text(s, "Str", o.Str);
            break;
        case 7:
        case 17:
            io.Int(s, "BCol", o.BCol);
            io.Int(s, "BWid", o.BWid);
            io.Int(s, "Fill", o.Fill);
            io.Int(s, "FCol", o.FCol);
            break;
        case 18:
            io.Text(s, "File", o.File);
            break;
        // A type not listed stores only its visibility and the coordinates above.
        default:
            break;
    }
}

// Accepts XUnits 0 to 2, YUnits 0 to 1 and conversion indices -1 to 5, where -1 is the valid value
// for no conversion.
bool UnitsExist(const PageValues& p) {
    return p.XUnits >= 0 && p.XUnits <= kLastXUnits && p.YUnits >= 0 && p.YUnits <= kLastYUnits &&
           p.XFuncIndx >= -1 && p.XFuncIndx <= kLastConversion && p.YFuncIndx >= -1 &&
           p.YFuncIndx <= kLastConversion;
}

// Expects p to hold the document's present values, because an entry that is not found leaves its
// member alone. The trace legends are an exception: they are preset to "Trace 0", "Trace 1" and so
// on, so a page without a legend text gets that name instead of the previous one.
void ReadPage(UnitState& unit, Reader& in, const char* file, PageValues& p) {
    DocumentLayout& l = p.Layout;
    for (int i = 0; i < kTracesPerDocument; ++i)
        SetText(l.TraceStyles[i].Legend.Str, Indexed("Trace ", i).c_str());

    in.Int("Page", "YUnits", p.YUnits);
    in.Int("Page", "XFuncIndx", p.XFuncIndx);
    in.Int("Page", "YFuncIndx", p.YFuncIndx);
    in.Real("Page", "BaseYDb", p.BaseYDb);
    // A default page (".r$$") follows the unit's x units; any other page brings its own.
    if (plat::FileExists(file) && strcasecmp(plat::SplitPath(file).ext.c_str(), ".r$$") != 0) {
        const int missing = in.missing();
        in.Int("Page", "XUnits", p.XUnits);
        in.Real("Page", "BaseCm1", p.BaseCm1);
        // Both entries must have been found. A page with XUnits but no BaseCm1 still uses the
        // XUnits it read, but does not pass its units on to the unit.
        p.ownXUnits = !in.stopped() && in.missing() == missing;
    } else {
        p.XUnits = unit.Xunits;
        p.BaseCm1 = unit.BaseCm1;
    }

    // Titles are read text first.
    auto readTitle = [&in](const char* s, TitleBlock& b) {
        in.Text(s, "Str", b.Str);
        in.Text(s, "Nam", b.Nam);
        in.Int(s, "Col", b.Col);
        in.Int(s, "Siz", b.Siz);
        in.Int(s, "Sty", b.Sty);
    };
    readTitle("Title", l.Title);
    readTitle("XTitle", l.XTitle);
    LabelKeys(in, "XLabel", l.XLabel);
    readTitle("YTitle", l.YTitle);
    LabelKeys(in, "YLabel", l.YLabel);

    for (int i = 0; i < kTracesPerDocument; ++i) {
        const std::string s = Indexed("Data", i);
        // Starts from the present name, so a page without the entry keeps it. BareName then
        // removes any folder, whether the name was just read or was there before.
        std::array<char, 257> name = l.TraceFiles[i];
        in.Text(s, "File", name);
        SetText(l.TraceFiles[i], BareName(name.data()).c_str());
        TraceKeys(in, s, l.TraceStyles[i]);
    }

    in.Range("ZoomIn", l.ZoomIn);
    in.Range("ZoomOut", l.ZoomOut);
    in.Range("ZoomLast", l.ZoomLast);
    in.Range("ZoomCurrent", l.ZoomCurrent);

    GraphKeys(in, l.Graph);
    CursorKeys(in, "LeftCur", l.LeftCur);
    CursorKeys(in, "RightCur", l.RightCur);
    LegendKeys(in, "XLegend", l.XLegend, true);
    ReferenceKeys(in, "XReference", l.XReference);
    for (int i = 0; i < kTracesPerDocument; ++i) {
        TraceStyle& t = l.TraceStyles[i];
        LegendKeys(in, Indexed("Legend", i), t.Legend, false);
        ReferenceKeys(in, Indexed("Reference", i), t.Reference);
        SymbolKeys(in, Indexed("Symbol", i), t.Symbol);
        // Kind is not stored in the file, so it is set here after the legend, reference and symbol
        // have been read.
        t.Legend.Kind = kLegendKind;
        t.Reference.Kind = kReferenceKind;
        t.Symbol.Kind = kSymbolKind;
    }

    for (int f = 0; f < kDataFieldCount; ++f) {
        DataFieldKeys(in, kDataFieldSections[f], l.Fields[f]);
        // The file holds the texts as they were saved; their values are refreshed from the unit.
        l.Fields[f].Refresh = 0;
    }

    // Stands only if the loop runs through every slot without meeting an end; otherwise it is
    // replaced by the index at which the list ended.
    l.ObjectCount = kDocumentObjects - 1;
    for (int i = 0; i < kDocumentObjects; ++i) {
        const std::string s = Indexed("Object", i);
        DrawObject& o = l.Objects[i];
        // Taken anew for each object, so that entries missing earlier in the page do not end the
        // list.
        const int missing = in.missing();
        in.Int(s, "Type", o.Type);
        // A list without its end marker ends at the first object that is not there.
        if (in.stopped() || in.missing() != missing || o.Type == kObjectListEnd) {
            l.ObjectCount = i;
            break;
        }
        // A slot of type 0 has no further keys, and the loop goes on to the next one.
        if (o.Type > 0) ObjectKeys(in, s, o);
    }
}

// Takes the layout without const because writing a range refreshes the range's texts. The Type
// entry under Page is not read back; loading sets PageType to 1 by itself.
void WritePage(Writer& out, const DocumentRecord& doc, DocumentLayout& l) {
    out.Int("Page", "Type", doc.PageType);
    out.Int("Page", "XUnits", doc.XUnits);
    out.Int("Page", "YUnits", doc.YUnits);
    out.Int("Page", "XFuncIndx", doc.XFuncIndx);
    out.Int("Page", "YFuncIndx", doc.YFuncIndx);
    out.Real("Page", "BaseCm1", doc.BaseCm1);
    out.Real("Page", "BaseYDb", doc.BaseYDb);
    TitleKeys(out, "Title", l.Title);
    TitleKeys(out, "XTitle", l.XTitle);
    LabelKeys(out, "XLabel", l.XLabel);
    TitleKeys(out, "YTitle", l.YTitle);
    LabelKeys(out, "YLabel", l.YLabel);
    LegendKeys(out, "XLegend", l.XLegend, true);
    ReferenceKeys(out, "XReference", l.XReference);

    // The file fields are stored gain, reference, background after the page's own name.
    static constexpr int kFieldWriteOrder[kDataFieldCount] = {
        DIntTime,  DCCDTemp,    DOffsetCts, DOffCompMode, DGainCompMode, DFilter, DPeak,   DFileName,
        DGainFile, DRefFile,    DBgndFile,  DL_star,      Da_star,       Db_star, Du_star, Dv_star,
        Dh_ab,     DC_ab_star,  Dh_uv_star, DC_uv_star,   Dh_uv,         Ds_uv,   DtriX,   DtriY,
        DtriZ,     DdelEstarab, DTemp_c,    Dc_r_i,       DIll_temp};
    for (int f : kFieldWriteOrder) DataFieldKeys(out, kDataFieldSections[f], l.Fields[f]);

    // HighestTrace is an index, and -1 means that there are no traces: the loop then writes none.
    // A loaded page has it at the last trace, so saving that page writes all of them.
    const int highest = std::clamp<int>(doc.HighestTrace, -1, kTracesPerDocument - 1);
    for (int i = 0; i <= highest; ++i) {
        const std::string data = Indexed("Data", i);
        out.Text(data, "File", BareName(l.TraceFiles[i].data()));
        TraceKeys(out, data, l.TraceStyles[i]);
        LegendKeys(out, Indexed("Legend", i), l.TraceStyles[i].Legend, false);
        ReferenceKeys(out, Indexed("Reference", i), l.TraceStyles[i].Reference);
        SymbolKeys(out, Indexed("Symbol", i), l.TraceStyles[i].Symbol);
    }

    out.Range("ZoomOut", l.ZoomOut);
    out.Range("ZoomIn", l.ZoomIn);
    out.Range("ZoomLast", l.ZoomLast);
    out.Range("ZoomCurrent", l.ZoomCurrent);
    GraphKeys(out, l.Graph);
    CursorKeys(out, "LeftCur", l.LeftCur);
    CursorKeys(out, "RightCur", l.RightCur);

    // An empty slot inside the list keeps its Type, so that the list reads back without a "Not found".
    const int last = std::clamp<int>(l.ObjectCount, 0, kDocumentObjects - 1);
    // Runs up to and including the slot at ObjectCount, where a list that was read to its marker
    // has that marker. With three objects, Object0 to Object2 are followed by Object3 holding the
    // end type, at which ReadPage stops.
    for (int i = 0; i <= last; ++i) {
        DrawObject& o = l.Objects[i];
        const std::string s = Indexed("Object", i);
        out.Int(s, "Type", o.Type);
        if (o.Type > 0) ObjectKeys(out, s, o);
    }
}

}  // namespace

GraphRange DefaultPageRange() {
    // A spectrum page over the detectors' wavelength span and the full A/D range.
    GraphRange r;
    r.RangeXMin = 200.0f, r.RangeXMax = 1100.0f, r.RangeYMin = 0.0f, r.RangeYMax = 65535.0f;
    r.XIntercept = 200.0f, r.YIntercept = 0.0f, r.XTickSpace = 100.0f, r.YTickSpace = 10000.0f;
    r.XSmallTicks = 4, r.YSmallTicks = 4, r.XLabelPrec = 0, r.YLabelPrec = 0;
    // The same order as in Writer::Range: eight real numbers in Text[0] to Text[7], the small
    // ticks in Text[8] and Text[9], the label precisions in PrecText. Numbers and texts have to
    // agree, so a changed default is entered once above and formatted here.
    const float values[8] = {r.RangeXMin,  r.RangeXMax,  r.RangeYMin,  r.RangeYMax,
                             r.XIntercept, r.YIntercept, r.XTickSpace, r.YTickSpace};
    for (int i = 0; i < 8; ++i)
        std::snprintf(r.Text[i], sizeof r.Text[i], "%s", TenDigitText(values[i]).c_str());
    std::snprintf(r.Text[8], sizeof r.Text[8], "%d", r.XSmallTicks);
    std::snprintf(r.Text[9], sizeof r.Text[9], "%d", r.YSmallTicks);
    std::snprintf(r.PrecText[0], sizeof r.PrecText[0], "%d", r.XLabelPrec);
    std::snprintf(r.PrecText[1], sizeof r.PrecText[1], "%d", r.YLabelPrec);
    return r;
}

// Returns 1 when the page was loaded and 0 otherwise. An absent document, name or file gives 0
// without a message, while a fault found by IniFileFault is reported first. In these cases the
// document stays as it was.
int LoadDocumentFile(UnitState& unit, const char* fileName, int document) {
    DocumentRecord* doc = OpenDocument(unit, document);
    if (!doc || !fileName) return 0;
    // A page that is not there has no entries to read: it is not loaded, and its callers say so.
    if (!plat::FileExists(fileName)) return 0;
    if (const auto fault =
            IniFileFault(fileName, {"Page", "Title", "XTitle", "YTitle", "Graph", "Data0", "ZoomCurrent"})) {
        ReportDamagedFile("LoadDocumentFile", "Page document", fileName, *fault, "The page is not loaded.");
        return 0;
    }
    // Has to be set before reads is built, which receives a pointer to this text and not a copy;
    // the path must not change while entries are being read.
    SetText(unit.DefaultsPath,
            plat::MakePath(unit.UnitFolderDrive, unit.UnitFolderDir, "default1", "r$$").c_str());
    IniReads reads{0, unit.DefaultsPath.data()};
    // A page lacking entries keeps the values it had for them, and says so once.
    reads.quiet = true;

    auto page = std::make_unique<PageValues>();
    // The copy starts from the document's present values, and these are what remain for entries
    // the page lacks.
    page->XUnits = doc->XUnits, page->YUnits = doc->YUnits;
    page->XFuncIndx = doc->XFuncIndx, page->YFuncIndx = doc->YFuncIndx;
    page->BaseCm1 = doc->BaseCm1, page->BaseYDb = doc->BaseYDb;
    page->Layout = doc->Layout;
    Reader in(reads, fileName);
    ReadPage(unit, in, fileName, *page);
    // Conversion indices pick routines from fixed tables and units pick labels; unknown ones refuse the file.
    if (!UnitsExist(*page)) return 0;

    // From here on the document changes, so any check that can refuse the page has to come before
    // this point.
    doc->PageType = 1;
    doc->HighestTrace = kTracesPerDocument - 1;
    doc->XUnits = page->XUnits, doc->YUnits = page->YUnits;
    doc->XFuncIndx = page->XFuncIndx, doc->YFuncIndx = page->YFuncIndx;
    doc->BaseCm1 = page->BaseCm1, doc->BaseYDb = page->BaseYDb;
    doc->Layout = page->Layout;
    // Reaches beyond this document: the unit's own x units and BaseCm1 follow the page. A default
    // page, or one lacking either entry, leaves them alone.
    if (page->ownXUnits) {
        unit.Xunits = page->XUnits;
        unit.BaseCm1 = page->BaseCm1;
    }
    // One message with the total replaces a prompt per entry; missing entries alone do not make
    // the load fail.
    if (reads.missing)
        plat::MessageBox(plat::CrtFormat("Page document %s lacks %d of its entries; they keep the values in use.",
                                         plat::ResolvePath(fileName).c_str(), reads.missing),
                         "LoadDocumentFile", plat::MB_OK | plat::MB_TASKMODAL);
    return reads.stop ? 0 : 1;
}

// Does nothing for an absent document or an empty name. Saving also touches the document in
// memory, since the texts of its four zoom ranges are rewritten from their numbers.
void SaveDocumentFile(UnitState& unit, const char* fileName, int document) {
    DocumentRecord* doc = OpenDocument(unit, document);
    if (!doc || !fileName || !*fileName) return;
    WriteIniFileWhole("SaveDocumentFile", fileName, [&] {
        Writer out(fileName);
        WritePage(out, *doc, doc->Layout);
    });
}

}  // namespace vrn32
