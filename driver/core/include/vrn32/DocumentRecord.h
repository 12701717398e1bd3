#pragma once
// One open graph-page document: up to four traces of x and y arrays and the page layout the document file
// carries (frames, axes, titles, legends, data fields, zoom ranges, drawing objects, cursors).
#include <array>
#include <cstdint>
#include <memory>

#include "vrn32/KeptDerivation.h"

namespace vrn32 {

constexpr int kTracesPerDocument = 4;
constexpr int kDocumentObjects = 26;
// The object type that ends a document's object list.
constexpr int32_t kObjectListEnd = 99;

// Texts of the page: 60 characters and a NUL.
using DocText = std::array<char, 61>;

struct TraceData {
    std::unique_ptr<float[]> x;
    std::unique_ptr<float[]> y;
    int32_t Points = 0;
    // Every writer of x marks it changed: the colour tables and the live axis are kept against it.
    SourceVersion Axis;
};

// Axis ranges of a graph page, with the text forms the document file stores.
struct GraphRange {
    float RangeXMin = 0, RangeXMax = 0, RangeYMin = 0, RangeYMax = 0;
    float XIntercept = 0, YIntercept = 0, XTickSpace = 0, YTickSpace = 0;
    int32_t XSmallTicks = 0, YSmallTicks = 0;
    char Text[10][61] = {};
    int32_t XLabelPrec = 0, YLabelPrec = 0;
    char PrecText[2][61] = {};
};

// Title, x title, y title.
struct TitleBlock {
    int16_t Col = 0, Siz = 0, Sty = 0;
    DocText Nam{}, Str{};
};

// Tick labels of an axis.
struct LabelBlock {
    int16_t For = 0, Pre = 0, Pos = 0, Flg = 0, Col = 0, Siz = 0, Sty = 0;
    DocText Txt{}, Nam{};
};

// Kind codes the loader gives the per-trace marks.
constexpr int32_t kLegendKind = 4;
constexpr int32_t kReferenceKind = 5;
constexpr int32_t kSymbolKind = 6;

struct LegendBlock {
    int32_t Kind = kLegendKind;
    int32_t Vis = 0;
    float X1 = 0, Y1 = 0;
    int16_t Col = 0, Siz = 0, Sty = 0;  // Col only in the x legend
    DocText Nam{}, Str{};
};

struct ReferenceMark {
    int32_t Kind = kReferenceKind;
    int32_t Vis = 0;
    float X1 = 0, Y1 = 0;
    DocText Str{};
};

struct SymbolMark {
    int32_t Kind = kSymbolKind;
    int32_t Vis = 0;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// A label-and-value text box on the page. Refresh: 0 = the value needs refreshing, -1 = current.
struct DataField {
    int32_t Vis = 0;
    float X1 = 0, Y1 = 0;
    int32_t Refresh = 0;
    int16_t Col = 0, Siz = 0, Sty = 0;
    DocText Nam{}, Str{};
};

// The data fields in the record's order; the document file names its sections after them.
enum DataFieldId : int {
    DIntTime,
    DCCDTemp,
    DOffsetCts,
    DOffCompMode,
    DGainCompMode,
    DFilter,
    DPeak,
    DFileName,
    DBgndFile,
    DRefFile,
    DGainFile,
    DL_star,
    Da_star,
    Db_star,
    Du_star,
    Dv_star,
    Dh_ab,
    DC_ab_star,
    Dh_uv_star,
    DC_uv_star,
    Dh_uv,
    Ds_uv,
    DtriX,
    DtriY,
    DtriZ,
    DdelEstarab,
    DTemp_c,
    Dc_r_i,
    DIll_temp,
    kDataFieldCount
};

// Drawing style of one trace and its marks.
struct TraceStyle {
    int32_t Vis = 0;
    int16_t Typ = 0, Wid = 0, Col = 0, Sty = 0;
    int32_t Fil = 0, Spl = 0;
    int16_t MCol = 0, MShp = 0, MSty = 0, MSiz = 0;
    LegendBlock Legend;
    ReferenceMark Reference;
    SymbolMark Symbol;
};

struct AxisStyle {
    int16_t Wid = 0, Col = 0, Sty = 0;
    int32_t Maj = 0;
    int16_t MajW = 0, MajC = 0, MajS = 0;
    int32_t Min = 0;
    int16_t MinW = 0, MinC = 0, MinS = 0;
};

// Page and plot frames and the axes.
struct GraphFrame {
    int16_t GrfC = 0;
    float GX1 = 0, GY1 = 0, GX2 = 0, GY2 = 0;
    int16_t PltC = 0;
    float PX1 = 0, PY1 = 0, PX2 = 0, PY2 = 0;
    AxisStyle X, Y;
};

struct CursorBlock {
    int32_t Type = 0, Vis = 0;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    int16_t Col = 0, Wid = 0, Sty = 0;
};

// A drawing object; which members a type uses is fixed by the document file's key sets.
struct DrawObject {
    int32_t Type = 0, Vis = 0;
    float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    int16_t Col = 0, Wid = 0, Sty = 0, Siz = 0;
    int16_t HWid = 0, Len = 0;
    int32_t Fil = 0, Beg = 0, End = 0;
    DocText Nam{}, Str{};
    int16_t BCol = 0, BWid = 0;
    int32_t Fill = 0, FCol = 0;
    std::array<char, 256> File{};
};

// Everything of a document that its file carries apart from the units.
struct DocumentLayout {
    GraphFrame Graph;
    TitleBlock Title, XTitle, YTitle;
    LabelBlock XLabel, YLabel;
    LegendBlock XLegend;
    ReferenceMark XReference;
    std::array<DataField, kDataFieldCount> Fields{};
    std::array<std::array<char, 257>, kTracesPerDocument> TraceFiles{};
    std::array<TraceStyle, kTracesPerDocument> TraceStyles{};
    GraphRange ZoomOut, ZoomIn, ZoomLast, ZoomCurrent;
    // Index of the object that ends the list.
    int32_t ObjectCount = 0;
    std::array<DrawObject, kDocumentObjects> Objects{};
    CursorBlock LeftCur, RightCur;

    DocumentLayout() { Objects[0].Type = kObjectListEnd; }
};

struct DocumentRecord {
    int32_t PageType = 1;
    int32_t HighestTrace = kTracesPerDocument - 1;
    std::array<TraceData, kTracesPerDocument> Traces;

    int32_t XUnits = 0;
    int32_t YUnits = 0;
    int32_t XFuncIndx = -1;
    int32_t YFuncIndx = -1;
    float BaseCm1 = 0.0f;
    float BaseYDb = 0.0f;

    DocumentLayout Layout;

    // Cleared when the traces are reset.
    int32_t Modified = 0;
    int32_t ModifiedFollow = 0;
};

}  // namespace vrn32
