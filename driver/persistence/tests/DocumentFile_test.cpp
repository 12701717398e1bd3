/*
 * Saves a unit's document as a text page file and reads it back, checking what the file holds and
 * what loading changes in the document and in the unit. NewUnit allocates a unit, FillDocument
 * gives document 0 known values, and SavedPage saves that document once and keeps the text. The
 * tests place this text, an edited form of it or a hand-written page below a temporary home and
 * load it. The code gets paths such as c:\vrn32\lamp.dcm; the tests reach the same file as
 * c/vrn32/lamp.dcm below the home.
 */
#include "vrn32/DocumentFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <tuple>

#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "plat/Paths.h"

namespace vrn32 {
namespace {

using plat::testing::ReadTextFile;
using plat::testing::ScriptedPrompt;
using plat::testing::TempHome;
using plat::testing::WriteTextFile;

constexpr const char* kPage = "c:\\vrn32\\lamp.dcm";

// The tests use Documents[0] right away, so the arrays are allocated first. An ASSERT would need a
// function returning void, so a failed allocation is reported here but does not stop the function.
// Drive and folder are those of kPage.
std::unique_ptr<UnitState> NewUnit() {
    auto u = std::make_unique<UnitState>();
    EXPECT_EQ(AllocateUnitArrays(*u), 1);
    u->UnitFolderDrive = "c:";
    u->UnitFolderDir = "\\vrn32\\";
    return u;
}

// A document that uses every kind of entry the file carries.
void FillDocument(DocumentRecord& d) {
    d.XUnits = 1, d.YUnits = 1, d.XFuncIndx = 0, d.YFuncIndx = 2, d.BaseCm1 = 18797.0f, d.BaseYDb = 2.5f;
    DocumentLayout& l = d.Layout;
    l.Graph.GrfC = 7, l.Graph.GX1 = 0.05f, l.Graph.PY2 = 0.9f, l.Graph.X.Maj = 1, l.Graph.Y.MinS = -2;
    SetText(l.Title.Str, "Lamp spectrum"), SetText(l.Title.Nam, "Arial"), l.Title.Siz = 12;
    SetText(l.XTitle.Str, "Wavelength (nm)"), SetText(l.YTitle.Str, "A/D Counts");
    l.XLabel.For = 2, l.XLabel.Pre = 1, SetText(l.XLabel.Txt, "%.1f"), l.YLabel.Flg = -1;
    l.XLegend.Vis = 1, l.XLegend.Col = 4, SetText(l.XLegend.Str, "nm");
    l.XReference.X1 = 546.07f, SetText(l.XReference.Str, "Hg");
    SetText(l.Fields[DIntTime].Str, "Int Time: 0.1000");
    SetText(l.Fields[DGainFile].Str, "Gain: none");
    l.Fields[DRefFile].Vis = 1, l.Fields[DBgndFile].Y1 = 0.75f, l.Fields[DIll_temp].Col = 9;
    SetText(l.TraceFiles[0], "C:\\LUMO\\DATA\\trace1.dat");  // stored as the bare name
    l.TraceStyles[1].Wid = 3, l.TraceStyles[1].Spl = 1, l.TraceStyles[2].MShp = 5, l.TraceStyles[3].Vis = 1;
    SetText(l.TraceStyles[2].Legend.Str, "Reference"), l.TraceStyles[2].Legend.X1 = 0.5f;
    l.TraceStyles[1].Symbol.Y2 = 1e-7f, SetText(l.TraceStyles[0].Reference.Str, "peak");
    l.ZoomIn.RangeXMin = 400.0f, l.ZoomIn.RangeXMax = 700.0f, l.ZoomIn.XSmallTicks = 3;
    l.ZoomCurrent.YTickSpace = 0.25f, l.ZoomCurrent.YLabelPrec = 2;
    l.LeftCur.Vis = 1, l.LeftCur.X1 = 450.5f, l.RightCur.Col = 12;
    l.Objects[0] = DrawObject{};
    l.Objects[0].Type = 2, l.Objects[0].X2 = 10.0f, l.Objects[0].HWid = 4, l.Objects[0].End = 1;
    l.Objects[1].Type = 0;  // an empty slot
    l.Objects[2].Type = 13, SetText(l.Objects[2].Str, "note"), l.Objects[2].Siz = 10;
    l.Objects[3].Type = 17, l.Objects[3].FCol = 0x00FF8040, l.Objects[3].Fill = 1;
    l.Objects[4].Type = 18, SetText(l.Objects[4].File, "logo.bmp");
    // The end marker takes the slot after the last object and is not counted: objects 0 to 4,
    // including the empty slot 1, give ObjectCount 5, with the marker at index 5.
    l.Objects[5].Type = kObjectListEnd;
    l.ObjectCount = 5;
}

// Floats are compared exactly, so the number text in the file must bring back the same value, even
// for 1e-7. The memcmp blocks also cover the bytes behind a string's terminator, so both records
// must start from the same cleared state. PageType, HighestTrace, Refresh and the Kind of a trace
// legend are not compared; the round-trip test looks at those itself.
void ExpectSameLayout(const DocumentRecord& a, const DocumentRecord& b) {
    EXPECT_EQ(a.XUnits, b.XUnits);
    EXPECT_EQ(a.YUnits, b.YUnits);
    EXPECT_EQ(a.XFuncIndx, b.XFuncIndx);
    EXPECT_EQ(a.YFuncIndx, b.YFuncIndx);
    EXPECT_EQ(a.BaseCm1, b.BaseCm1);
    EXPECT_EQ(a.BaseYDb, b.BaseYDb);
    const DocumentLayout& x = a.Layout;
    const DocumentLayout& y = b.Layout;
    EXPECT_EQ(std::memcmp(&x.Graph, &y.Graph, sizeof x.Graph), 0);
    EXPECT_EQ(std::memcmp(&x.Title, &y.Title, sizeof x.Title), 0);
    EXPECT_EQ(std::memcmp(&x.XLabel, &y.XLabel, sizeof x.XLabel), 0);
    EXPECT_EQ(std::memcmp(&x.YLabel, &y.YLabel, sizeof x.YLabel), 0);
    EXPECT_EQ(std::memcmp(&x.XLegend, &y.XLegend, sizeof x.XLegend), 0);
    EXPECT_EQ(std::memcmp(&x.XReference, &y.XReference, sizeof x.XReference), 0);
    for (int f = 0; f < kDataFieldCount; ++f) {
        EXPECT_STREQ(x.Fields[f].Str.data(), y.Fields[f].Str.data()) << kDataFieldSections[f];
        EXPECT_EQ(x.Fields[f].Vis, y.Fields[f].Vis) << kDataFieldSections[f];
        EXPECT_EQ(x.Fields[f].Y1, y.Fields[f].Y1) << kDataFieldSections[f];
        EXPECT_EQ(x.Fields[f].Col, y.Fields[f].Col) << kDataFieldSections[f];
    }
    for (int t = 0; t < kTracesPerDocument; ++t) {
        const TraceStyle& p = x.TraceStyles[t];
        const TraceStyle& q = y.TraceStyles[t];
        EXPECT_EQ(std::tie(p.Vis, p.Typ, p.Wid, p.Col, p.Sty, p.Fil, p.Spl, p.MCol, p.MShp, p.MSty, p.MSiz),
                  std::tie(q.Vis, q.Typ, q.Wid, q.Col, q.Sty, q.Fil, q.Spl, q.MCol, q.MShp, q.MSty, q.MSiz))
            << t;
        EXPECT_EQ(std::tie(p.Legend.Vis, p.Legend.X1, p.Legend.Y1, p.Legend.Siz, p.Legend.Sty),
                  std::tie(q.Legend.Vis, q.Legend.X1, q.Legend.Y1, q.Legend.Siz, q.Legend.Sty))
            << t;
        EXPECT_STREQ(p.Legend.Str.data(), q.Legend.Str.data());
        EXPECT_STREQ(p.Reference.Str.data(), q.Reference.Str.data());
        EXPECT_EQ(std::memcmp(&p.Symbol, &q.Symbol, sizeof p.Symbol), 0) << t;
    }
    for (const auto& [r, s] : {std::pair{&x.ZoomIn, &y.ZoomIn}, {&x.ZoomCurrent, &y.ZoomCurrent}}) {
        EXPECT_EQ(r->RangeXMin, s->RangeXMin);
        EXPECT_EQ(r->RangeXMax, s->RangeXMax);
        EXPECT_EQ(r->XSmallTicks, s->XSmallTicks);
        EXPECT_EQ(r->YTickSpace, s->YTickSpace);
        EXPECT_EQ(r->YLabelPrec, s->YLabelPrec);
    }
    EXPECT_EQ(std::memcmp(&x.LeftCur, &y.LeftCur, sizeof x.LeftCur), 0);
    EXPECT_EQ(std::memcmp(&x.RightCur, &y.RightCur, sizeof x.RightCur), 0);
    EXPECT_EQ(x.ObjectCount, y.ObjectCount);
    // Includes index ObjectCount so that the end marker is compared too: with five objects, 0 to
    // 5.
    for (int i = 0; i <= x.ObjectCount; ++i)
        EXPECT_EQ(std::memcmp(&x.Objects[i], &y.Objects[i], sizeof x.Objects[i]), 0) << "object " << i;
}

class DocumentFileTest : public ::testing::Test {
  protected:
    // The file of the filled document, saved once: every entry is its own whole-file write.
    static const std::string& SavedPage() {
        // An empty string means not saved yet, so the first call does the work and later calls
        // return the stored text. The scratch home ends with the block, before the caller loads
        // from its own home.
        static std::string text;
        if (text.empty()) {
            TempHome scratch;
            ScriptedPrompt quiet;
            auto u = NewUnit();
            FillDocument(*u->Documents[0]);
            SaveDocumentFile(*u, kPage, 0);
            text = ReadTextFile(scratch / "c/vrn32/lamp.dcm");
        }
        return text;
    }

    TempHome home;
};

TEST_F(DocumentFileTest, SaveThenLoadReproducesTheLayout) {
    ScriptedPrompt prompts;
    WriteTextFile(home / "c/vrn32/lamp.dcm", SavedPage());
    auto written = NewUnit();
    FillDocument(*written->Documents[0]);
    SetText(written->Documents[0]->Layout.TraceFiles[0], "trace1.dat");

    auto read = NewUnit();
    read->Documents[0]->PageType = 3;
    ASSERT_EQ(LoadDocumentFile(*read, kPage, 0), 1);
    const DocumentRecord& d = *read->Documents[0];
    ExpectSameLayout(*written->Documents[0], d);
    EXPECT_EQ(d.PageType, 1);
    EXPECT_EQ(d.HighestTrace, 3);
    EXPECT_EQ(d.Layout.TraceStyles[2].Legend.Kind, kLegendKind);
    EXPECT_EQ(d.Layout.TraceStyles[2].Reference.Kind, kReferenceKind);
    EXPECT_EQ(d.Layout.TraceStyles[2].Symbol.Kind, kSymbolKind);
    // With Refresh at 0 the text counts as out of date, so the next UpdateDataFields replaces the
    // loaded text with the unit's current value.
    EXPECT_EQ(d.Layout.Fields[DIntTime].Refresh, 0);
    // A page other than a default page brings its own x units to the unit.
    EXPECT_EQ(read->Xunits, 1);
    EXPECT_EQ(read->BaseCm1, 18797.0f);
    // Later reads without their own fallback look into the default page.
    EXPECT_STREQ(read->DefaultsPath.data(), "c:\\vrn32\\default1.r$$");

    const std::string& text = SavedPage();
    EXPECT_NE(text.find("[Data0]\r\nFile=trace1.dat\r\n"), std::string::npos);
    // rfind with start position 0 can match only at the very beginning, so [Page] has to open the
    // file. A whole float keeps its decimal point: 18797.0f is written as "18797.".
    EXPECT_EQ(
        text.rfind(
            "[Page]\r\nType=1\r\nXUnits=1\r\nYUnits=1\r\nXFuncIndx=0\r\nYFuncIndx=2\r\nBaseCm1=18797.\r\n",
            0),
        0u);
    // The file fields are stored gain, reference, background after the file name.
    const size_t gain = text.find("[DGainFile]"), ref = text.find("[DRefFile]"),
                 bgnd = text.find("[DBgndFile]");
    EXPECT_LT(text.find("[DFileName]"), gain);
    EXPECT_LT(gain, ref);
    EXPECT_LT(ref, bgnd);
    EXPECT_LT(bgnd, text.find("[DL_star]"));
    // FCol is written in decimal: 0x00FF8040 is 255*65536 + 128*256 + 64 = 16744512. Members left
    // at zero are written as well.
    EXPECT_NE(
        text.find("[Object3]\r\nType=17\r\nVis=0\r\nX1=0.\r\nY1=0.\r\nX2=0.\r\nY2=0.\r\nBCol=0\r\nBWid=0\r\n"
                  "Fill=1\r\nFCol=16744512\r\n"),
        std::string::npos);
    // An empty slot is stored as its type alone. It still takes a section, so the objects behind
    // it keep their numbers.
    EXPECT_NE(text.find("[Object1]\r\nType=0\r\n\r\n[Object2]"), std::string::npos);
    EXPECT_NE(text.find("[Object5]\r\nType=99\r\n"), std::string::npos);
    EXPECT_EQ(text.find("[Object6]"), std::string::npos);
}

TEST_F(DocumentFileTest, AListEndedAtTheFirstObjectHasNoObjects) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    FillDocument(*u->Documents[0]);
    DocumentLayout& l = u->Documents[0]->Layout;
    l.Objects[0] = DrawObject{};
    // The end marker gets a position to show that its coordinates are written, unlike those of an
    // empty slot.
    l.Objects[0].Type = kObjectListEnd, l.Objects[0].X1 = 3.5f;
    l.ObjectCount = 0;
    SaveDocumentFile(*u, kPage, 0);
    const std::string text = ReadTextFile(home / "c/vrn32/lamp.dcm");
    EXPECT_NE(text.find("[Object0]\r\nType=99\r\nVis=0\r\nX1=3.5\r\nY1=0.\r\nX2=0.\r\nY2=0.\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find("[Object1]"), std::string::npos);

    auto read = NewUnit();
    read->Documents[0]->Layout.ObjectCount = 7;
    ASSERT_EQ(LoadDocumentFile(*read, kPage, 0), 1);
    EXPECT_EQ(read->Documents[0]->Layout.ObjectCount, 0);
}

// A page the original wrote: CR LF lines, a trace file with its drive and folder, keys it left to the default
// page. Missing keys come from "default1.r$$" beside the setup files.
TEST_F(DocumentFileTest, OriginalPageWithWindowsPathsLoads) {
    ScriptedPrompt prompts;
    // Entries of the page itself win over the default page. The default page starts a list of five
    // objects at Object0, but old.pag ends its list there with Type=99, so the count is 0.
    WriteTextFile(home / "c/vrn32/default1.r$$", SavedPage());
    WriteTextFile(
        home / "c/vrn32/old.pag",
        "[Page]\r\nType=1\r\nXUnits=2\r\nYUnits=0\r\nXFuncIndx=1\r\nYFuncIndx=-1\r\nBaseCm1=15797.\r\n"
        "[Title]\r\nStr=Old page\r\n[Data0]\r\nFile=C:\\LUMO\\DATA\\TRACE1.DAT\r\n"
        "[Data1]\r\nFile=\r\n[Object0]\r\nType=99\r\nVis=0\r\n");

    auto u = NewUnit();
    ASSERT_EQ(LoadDocumentFile(*u, "c:\\vrn32\\old.pag", 0), 1);
    const DocumentRecord& d = *u->Documents[0];
    EXPECT_EQ(d.XUnits, 2);
    EXPECT_EQ(d.XFuncIndx, 1);
    EXPECT_EQ(d.YUnits, 0);
    EXPECT_EQ(d.BaseCm1, 15797.0f);
    EXPECT_STREQ(d.Layout.Title.Str.data(), "Old page");
    EXPECT_STREQ(d.Layout.Title.Nam.data(), "Arial");  // from the default page
    EXPECT_STREQ(d.Layout.TraceFiles[0].data(), "TRACE1.DAT");
    EXPECT_STREQ(d.Layout.TraceFiles[1].data(), "");
    EXPECT_EQ(d.Layout.ObjectCount, 0);
}

TEST_F(DocumentFileTest, OnlyPagesOtherThanDefaultPagesBringTheirXUnits) {
    struct Case {
        const char* file;
        int32_t unitXunits;
        float unitBase;
    };
    // The stored page has XUnits=1 and BaseCm1=18797; the unit starts with 0 and 100. A .dcm page
    // passes its values to the unit. With .r$$, in either letter case, the unit keeps 0 and 100
    // and the document takes them over.
    const Case cases[] = {
        {"c:\\vrn32\\page.dcm", 1, 18797.0f},
        {"c:\\vrn32\\page.r$$", 0, 100.0f},
        {"c:\\vrn32\\PAGE.R$$", 0, 100.0f},
    };
    for (const Case& c : cases) {
        ScriptedPrompt prompts;
        WriteTextFile(home / ("c/vrn32/" + plat::SplitPath(c.file).fname + plat::SplitPath(c.file).ext),
                      SavedPage());
        auto u = NewUnit();
        u->Xunits = 0, u->BaseCm1 = 100.0f;
        ASSERT_EQ(LoadDocumentFile(*u, c.file, 0), 1) << c.file;
        EXPECT_EQ(u->Xunits, c.unitXunits) << c.file;
        EXPECT_EQ(u->BaseCm1, c.unitBase) << c.file;
        EXPECT_EQ(u->Documents[0]->XUnits, c.unitXunits) << c.file;
        EXPECT_EQ(u->Documents[0]->BaseCm1, c.unitBase) << c.file;
    }
}

// Each entry lies just outside what a page may hold: XUnits=2 and YUnits 0 and 1 load in other
// tests, and the conversion indices run from -1 to 5. A refused page must leave the document and
// the unit as they were, which the preset title and units make visible.
TEST_F(DocumentFileTest, UnknownUnitsOrConversionsRefuseThePage) {
    const char* const bad[] = {"XUnits=3", "YUnits=-1", "XFuncIndx=6", "YFuncIndx=-2", "YUnits=2"};
    for (const char* entry : bad) {
        ScriptedPrompt prompts;
        std::string text = SavedPage();
        const std::string key = std::string(entry).substr(0, std::strchr(entry, '=') - entry + 1);
        // With the line break in front, the key is found only at the start of a line, first in
        // [Page]. Adding 2 steps over CR LF, and the replacement runs up to the next CR LF.
        const size_t at = text.find("\r\n" + key) + 2;
        text.replace(at, text.find("\r\n", at) - at, entry);
        WriteTextFile(home / "c/vrn32/lamp.dcm", text);

        auto u = NewUnit();
        u->Xunits = 0, u->BaseCm1 = 100.0f;
        SetText(u->Documents[0]->Layout.Title.Str, "kept");
        EXPECT_EQ(LoadDocumentFile(*u, kPage, 0), 0) << entry;
        EXPECT_STREQ(u->Documents[0]->Layout.Title.Str.data(), "kept") << entry;
        // The file holds XFuncIndx=0, or 6 in that entry's own case, so -1 shows that the page's
        // index was not taken over.
        EXPECT_EQ(u->Documents[0]->XFuncIndx, -1) << entry;
        EXPECT_EQ(u->Xunits, 0) << entry;
        EXPECT_EQ(u->BaseCm1, 100.0f) << entry;
    }
}

// Damaged pages (bytes overwritten, lines cut, out-of-range numbers) load or are refused, never more.
TEST_F(DocumentFileTest, DamagedPagesLoadWithoutHarm) {
    ScriptedPrompt prompts;
    prompts.AnswerAllMessages(plat::IDYES);
    // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    // The standard fixes the number sequence of mt19937.
    std::mt19937 random(20261212);
    const std::string& good = SavedPage();
    for (int round = 0; round < 40; ++round) {
        std::string text = good;
        for (int k = 0; k < 12; ++k) {
            const size_t at = random() % text.size();
            switch (random() % 4) {
                case 0:
                    text[at] = char(random() % 256);
                    break;
                case 1:
                    text.erase(at, random() % 64);
                    break;
                case 2:
                    // -2147483649 is one below the smallest 32-bit integer, 99999999999 is above
                    // the largest, and 70000 does not fit in 16 bits. The line breaks turn Type
                    // and Col into entries of whatever section was hit.
                    text.insert(at, "=-2147483649\r\nType=99999999999\r\nCol=70000\r\n");
                    break;
                default:
                    text.insert(at, std::string(300, char('A' + random() % 26)));
                    break;
            }
        }
        WriteTextFile(home / "c/vrn32/lamp.dcm", text);
        auto u = NewUnit();
        const int result = LoadDocumentFile(*u, kPage, 0);
        EXPECT_TRUE(result == 0 || result == 1);
        // These limits must hold for a refused page as well as for a loaded one. ObjectCount has
        // to stay below kDocumentObjects because the end marker sits at that index.
        const DocumentRecord& d = *u->Documents[0];
        EXPECT_GE(d.Layout.ObjectCount, 0);
        EXPECT_LT(d.Layout.ObjectCount, kDocumentObjects);
        EXPECT_TRUE(d.XFuncIndx >= -1 && d.XFuncIndx <= 5);
        EXPECT_TRUE(d.YFuncIndx >= -1 && d.YFuncIndx <= 5);
        for (int f = 0; f < kDataFieldCount; ++f) EXPECT_LE(std::strlen(d.Layout.Fields[f].Str.data()), 60u);
    }
}

// A page lacking entries loads what it has; the rest keep their values, and one message names the file.
TEST_F(DocumentFileTest, MissingEntriesKeepTheirValuesWithOneMessageNamingTheFile) {
    ScriptedPrompt prompts;
    // No default1.r$$ is written in this home, so nothing fills the gaps and the missing entries
    // are reported.
    WriteTextFile(home / "c/vrn32/bare.dcm", "[Page]\r\nYUnits=1\r\n[Title]\r\nStr=From the file\r\n");
    prompts.ExpectMessage("Page document " + home / "c/vrn32/bare.dcm" + " lacks ");
    auto u = NewUnit();
    SetText(u->Documents[0]->Layout.XTitle.Str, "kept");
    u->Documents[0]->XFuncIndx = 2;
    u->Xunits = 2, u->BaseCm1 = 15000.0f;
    EXPECT_EQ(LoadDocumentFile(*u, "c:\\vrn32\\bare.dcm", 0), 1);
    EXPECT_EQ(u->Xunits, 2);  // the page names no units of its own
    EXPECT_EQ(u->BaseCm1, 15000.0f);
    const DocumentRecord& d = *u->Documents[0];
    EXPECT_EQ(d.YUnits, 1);
    EXPECT_EQ(d.XFuncIndx, 2);
    EXPECT_STREQ(d.Layout.Title.Str.data(), "From the file");
    EXPECT_STREQ(d.Layout.XTitle.Str.data(), "kept");
    for (int t = 0; t < kTracesPerDocument; ++t)
        EXPECT_EQ(std::string(d.Layout.TraceStyles[t].Legend.Str.data()), "Trace " + std::to_string(t));
    prompts.VerifyAllShown();

    // A page that is not there is not read at all.
    EXPECT_EQ(LoadDocumentFile(*u, "c:\\vrn32\\none.dcm", 0), 0);
    prompts.VerifyAllShown();
}

// Files may grow no further than this while the write is tried, as on a full disk.
class FileSizeLimit {
  public:
    // A write past the limit raises SIGXFSZ, which by default ends the process; ignoring it first
    // turns the event into an ordinary write error. Only the soft limit is lowered, so the
    // destructor can raise it again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Goes back in reverse order, so the signal stays ignored until the limit is lifted. Both
    // settings apply to the whole process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(DocumentFileTest, AFailedWriteLeavesThePreviousFile) {
    ScriptedPrompt prompts;
    const std::string before = "[Page]\r\nType=1\r\n[Title]\r\nStr=Saved before\r\n";
    WriteTextFile(home / "c/vrn32/lamp.dcm", before);
    auto u = NewUnit();
    FillDocument(*u->Documents[0]);
    prompts.AnswerAllMessages(plat::IDOK);
    {
        // The filled page must need more than 2000 bytes, or the save would succeed. The block
        // ends right after the save, which lifts the limit before the checks below.
        FileSizeLimit full(2000);
        SaveDocumentFile(*u, kPage, 0);
    }
    EXPECT_EQ(ReadTextFile(home / "c/vrn32/lamp.dcm"), before);
    // Said once, naming the user's file.
    ASSERT_EQ(prompts.Seen().size(), 1u);
    EXPECT_EQ(prompts.Seen().front().caption, "SaveDocumentFile");
    EXPECT_NE(prompts.Seen().front().text.find("Unable to save " + (home / "c/vrn32/lamp.dcm") + ":"),
              std::string::npos);
    // A partial file left beside the page would turn up here under another name.
    for (const auto& entry : std::filesystem::directory_iterator(home / "c/vrn32"))
        EXPECT_EQ(entry.path().filename(), "lamp.dcm");
}

TEST_F(DocumentFileTest, DocumentsThatAreNotOpenAreRefused) {
    ScriptedPrompt prompts;
    auto u = NewUnit();
    EXPECT_EQ(LoadDocumentFile(*u, kPage, 1), 0);
    EXPECT_EQ(LoadDocumentFile(*u, kPage, -1), 0);
    EXPECT_EQ(LoadDocumentFile(*u, kPage, 8), 0);
    // No result is available to check here, so the refusal shows in the file that is not created.
    SaveDocumentFile(*u, kPage, 3);
    EXPECT_FALSE(std::filesystem::exists(home / "c/vrn32/lamp.dcm"));
}

}  // namespace
}  // namespace vrn32
