#pragma once
// What the spectrum view hands to the analysis displays that live beside it: they register their commands
// on the view when it is made and follow its first and every later update.
#include <functional>
#include <memory>

class CLumo32View;
struct PeakBlock;
struct TraceHeader;

class CViewExtension {
  public:
    virtual ~CViewExtension() = default;
    virtual void OnFirstUpdate() = 0;
    virtual void OnViewUpdate() = 0;
    // Before trace `trace` is saved with peak or colorimetry sections: runs those analyses on that trace and
    // puts their results into its header, so the file carries the trace's own tables.
    virtual void AnalyseTraceForSave(int trace, bool peaks, bool colorimetry, TraceHeader& header) {
        (void)trace, (void)peaks, (void)colorimetry, (void)header;
    }
    // The view's peak list (the peak data table shows it); null without peak detection.
    virtual const PeakBlock* Peaks() const { return nullptr; }
};

// Set by the program before the first view is made; unset, a view has no analysis displays.
extern std::function<std::unique_ptr<CViewExtension>(CLumo32View&)> g_MakeViewExtension;
