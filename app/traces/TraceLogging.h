#pragma once
// Automatic saving of acquired spectra while scanning: after each new scan the view asks the logger whether
// this scan is saved and under which name.
#include <cstdint>
#include <functional>
#include <string>

// The settings of the Trace Logging dialog.
struct TraceLoggingSettings {
    bool on = false;
    bool redrawEverySample = false;
    std::string rootPath;  // the last file saved; the next name is made from it
    std::string comment;
    int maxFiles = 0;      // 0 = no limit
    int intervalMode = 0;  // 0 every N-th scan, 1 by the clock
    int skipCounter = 0;   // N; 0 = every scan
    double intervalSeconds = 0;
    bool samplingSection = false;
    bool peakSection = false;
    bool colorimetrySection = false;
    bool bufferedTraces = false;
};

class TraceLogger {
  public:
    TraceLoggingSettings settings;

    // Taken after the dialog's OK: the count, the scan counter and the clock schedule start again now.
    void Restart();

    // The logging step for one new scan. When the scan is to be saved, `write` gets the next path whose file
    // is not there yet and whether it names an SPC file, and says whether it wrote it; the series then
    // continues from that path. A write that failed (the writer has said why) stops logging and counts
    // nothing. Returns the status-bar text, empty when nothing was saved.
    std::string Step(const std::function<bool(const std::string& path, bool spc)>& write);

    int FilesSaved() const { return filesSaved_; }

  private:
    bool ScanIsDue();

    int filesSaved_ = 0;
    uint64_t scanCounter_ = 0;
    double nextSaveSeconds_ = 0;
    bool started_ = false;
};
