#pragma once
// Four read-only pages showing one trace's header: acquisition, colorimetry, peak table and prediction
// results. The pages point into the header they show; they do not own it.
#include <string>
#include <vector>

#include "TraceHeader.h"
#include "ui/PropertySheet.h"

class QPlainTextEdit;

// Running sums of column widths in characters, times the character width.
void ScaleTabStops(std::vector<int>& stops, int charWidth);

// The tab stops of a page's edit: one stop repeated every `dialogUnits` (quarters of the font's average
// character width), or one stop after each column, widths in characters.
struct PageTabStops {
    int dialogUnits = 0;
    std::vector<int> columns;
};

// The pages' texts, lines joined by CR LF.
std::string Header1Text(const TraceIdentity& identity, const TraceAcquisitionInfo& acquisition);
std::string Header2Text(const ColorimetryBlock& colorimetry, const TraceHeaderNotes& notes);
std::string Header3Text(const PeakBlock& peaks);
std::string Header4Text(const PlsResults& pls);

// A page of one multi-line edit (1172) holding its text.
class CTraceHdrPage : public ui::CPropertyPage {
    Q_OBJECT
  public:
    CTraceHdrPage(const std::string& caption, PageTabStops tabStops);
    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnSetActive() override;
    QPlainTextEdit* Edit() const { return edit_; }

  protected:
    virtual std::string BuildText() const = 0;

  private:
    QPlainTextEdit* edit_;
    PageTabStops tabStops_;
};

class CTraceHdr1Page : public CTraceHdrPage {
    Q_OBJECT
  public:
    CTraceHdr1Page();
    const TraceIdentity* m_Identity = nullptr;
    const TraceAcquisitionInfo* m_Acquisition = nullptr;

  protected:
    std::string BuildText() const override;
};

class CTraceHdr2Page : public CTraceHdrPage {
    Q_OBJECT
  public:
    CTraceHdr2Page();
    const ColorimetryBlock* m_Colorimetry = nullptr;
    const TraceHeaderNotes* m_Notes = nullptr;

  protected:
    std::string BuildText() const override;
};

class CTraceHdr3Page : public CTraceHdrPage {
    Q_OBJECT
  public:
    CTraceHdr3Page();
    const PeakBlock* m_Peaks = nullptr;

  protected:
    std::string BuildText() const override;
};

class CTraceHdr4Page : public CTraceHdrPage {
    Q_OBJECT
  public:
    CTraceHdr4Page();
    const PlsResults* m_Pls = nullptr;

  protected:
    std::string BuildText() const override;
};

// The sheet "Trace %i, File:"%s%s"" over the four pages of `header`.
class CTraceHeaderSheet : public ui::CPropertySheet {
    Q_OBJECT
  public:
    CTraceHeaderSheet(int trace, const TraceHeader& header, QWidget* parent = nullptr);
    CTraceHdr1Page m_Page1;
    CTraceHdr2Page m_Page2;
    CTraceHdr3Page m_Page3;
    CTraceHdr4Page m_Page4;
};
