#pragma once
// Commands that work on sets of SPC files without showing them: averaging, block averages of numbered runs,
// time-stamp lists, resampling onto the view's axis and cutting a buffered data file into SPC files. Every
// file they write carries the log of the view's current device.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "BufferedData.h"
#include "TDatrixDispatch.h"
#include "ToolProgress.h"
#include "TraceSampling.h"

// The multi-select file dialog of the view: the chosen paths in the order they are to be taken, nothing
// when cancelled (the dialog has shown its own messages).
using SelectSpcFiles = std::function<std::optional<std::vector<std::string>>()>;

// "Average SPC Files...".
// The tools that read a set of files report each file to `progress` when one is given; Cancel there ends the
// tool with "Operation Cancelled" before the next file (nothing of a half-read set is saved).
// Each tool gives back what it wrote, in words for the status bar; empty when it ended without writing,
// having said why (or at the user's cancel).
std::string AverageSpcFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling, const SelectSpcFiles& select,
                            ToolProgress* progress = nullptr);

// The values of the "Average SPC Files" dialog.
struct AverageNumberedSettings {
    int filesToAverage = 0;
    std::string startFile;
    std::string outputFile;
    int filesToOutput = 0;  // 0 = no limit
    int filesToSkip = 0;
    bool movingBlock = false;  // has no behaviour in this command
};
// "Average Numbered Files...": each block of numbered inputs becomes the next numbered output. Each input
// is reported to `progress`; Cancel there ends the tool before the block in hand is written.
std::string AverageNumberedFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling,
                                 const AverageNumberedSettings& settings, ToolProgress* progress = nullptr);

// "Save SPC Timestamps...": appends "path<TAB>date<TAB>time" lines to a text file.
std::string SaveSpcTimestamps(CTDatrixDispatch& datrix, const std::string& graphFilePath,
                              const SelectSpcFiles& select, ToolProgress* progress = nullptr);

// "Interpolate SPC Files...": resamples each file onto the axis of the view's trace 0 (its leading values
// that hold data, at most pointsPerTrace) and writes it back in place.
void InterpolateSpcFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling, const float* trace0X,
                         int pointsPerTrace, const SelectSpcFiles& select, ToolProgress* progress = nullptr);

// "Convert Binary to SPCs": each whole spectrum of a buffered data file (percent transmittance) becomes an
// absorbance SPC file under the next numbered name. Each file is reported to `progress`; Cancel there ends
// the tool before the next file.
void ConvertBinaryToSpcs(CTDatrixDispatch& datrix, const TraceSampling& sampling,
                         ToolProgress* progress = nullptr);

