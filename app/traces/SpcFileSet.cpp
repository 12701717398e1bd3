#include "SpcFileSet.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <cstdio>
#include <memory>

#include "FileText.h"
#include "NumberedFileName.h"
#include "SpcTraceFile.h"
#include "SpectrumResampling.h"
#include "TraceFile.h"
#include "TextFields.h"
#include "TraceAxis.h"
#include "TraceFileNames.h"
#include "plat/Clock.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace {

constexpr const char* kSpcFilter = "Spectrum (*.spc)|*.spc|All Files (*.*)|*.*||";
constexpr const char* kAveragedComment = "averaged spc files";
constexpr int kMaxNumberedTries = 1000;

void Message(const char* text) {
    plat::MessageBox(text, kApplicationName, plat::MB_OK);
}

// A point of `target` lies within the span of `x`.
bool SharesAxisPoint(const std::vector<float>& x, const std::vector<float>& target) {
    if (x.empty()) return false;
    const auto [low, high] = std::minmax_element(x.begin(), x.end());
    return std::any_of(target.begin(), target.end(), [&](float t) { return t >= *low && t <= *high; });
}

std::vector<std::string> SpcPathsOnly(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) {
        if (IsSpcPath(p)) out.push_back(p);
    }
    return out;
}

std::optional<std::string> ChooseFile(bool save, const char* title, const char* filter, const char* ext,
                                      plat::UINT flags, const std::string& name) {
    plat::FileDialogRequest r;
    r.save = save;
    r.title = title;
    r.filter = filter;
    r.defaultExt = ext;
    r.flags = flags;
    r.fileName = name;
    return plat::Prompts().ChooseFile(r);
}

// Reports a set's files to the progress dialog, when there is one.
class SetProgress {
  public:
    SetProgress(ToolProgress* progress, size_t files, const char* status = "Reading Files...",
                const char* done = "File input complete.")
        : progress_(progress), done_(done) {
        if (progress_) progress_->Start(static_cast<int>(files), status);
    }
    ~SetProgress() {
        if (progress_) progress_->Finish(done_);
    }
    SetProgress(const SetProgress&) = delete;
    SetProgress& operator=(const SetProgress&) = delete;
    // False (after the message) when the user cancelled.
    bool Next(const std::string& path) {
        if (!progress_) return true;
        if (progress_->Cancelled()) {
            Message("Operation Cancelled");
            return false;
        }
        progress_->Step(path);
        return true;
    }

  private:
    ToolProgress* progress_;
    const char* done_;
};

// The files of a numbered run from `first` on: the bar's range of a tool that reads the run.
size_t NumberedRunLength(std::string first) {
    constexpr size_t kMost = 100000;
    if (!plat::FileExists(first)) return 0;
    size_t n = 1;
    while (n < kMost && MakeNumberedFileName(first) == -1) ++n;
    return n;
}

// The sums of a set of files subfile by subfile, with the axes and Z ranges of the file added last. Values
// are added point by point, so every file must hold its subfiles on the axes of the first.
class SubfileSums {
  public:
    // False, after the message naming the files, when the file holds another number of subfiles than the
    // files added before it or a subfile on another axis.
    bool Add(std::vector<SpcSubfile> file, const std::string& path) {
        if (!last_.empty()) {
            if (file.size() != last_.size()) {
                Message("The files hold different numbers of subfiles.");
                return false;
            }
            for (size_t k = 0; k < file.size(); ++k) {
                if (SameAxis(file[k].x, last_[k].x)) continue;
                Message(plat::CrtFormat("The x axes of %s and %s differ: the files cannot be averaged point by "
                                        "point.",
                                        firstPath_.c_str(), path.c_str())
                            .c_str());
                return false;
            }
        } else {
            firstPath_ = path;
        }
        sums_.resize(file.size());
        for (size_t k = 0; k < file.size(); ++k) {
            std::vector<float>& sum = sums_[k];
            const std::vector<float>& y = file[k].y;
            if (sum.size() < y.size()) sum.resize(y.size(), 0.0f);
            for (size_t i = 0; i < y.size(); ++i) sum[i] += y[i];
        }
        last_ = std::move(file);
        return true;
    }
    bool Empty() const { return last_.empty(); }
    // Each sum over the last file's axis, scaled by `factor`.
    std::vector<SpcSubfile> Scaled(float factor, bool divide) const {
        std::vector<SpcSubfile> out = last_;
        for (size_t k = 0; k < out.size(); ++k) {
            out[k].y = sums_[k];
            out[k].y.resize(out[k].x.size(), 0.0f);
            for (float& v : out[k].y) v = divide ? v / factor : v * factor;
        }
        return out;
    }

  private:
    std::vector<SpcSubfile> last_;
    std::vector<std::vector<float>> sums_;
    std::string firstPath_;
};

}  // namespace

std::string AverageSpcFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling, const SelectSpcFiles& select,
                            ToolProgress* progress) {
    const auto selected = select();
    if (!selected) return {};
    SubfileSums sums;
    int files = 0;
    std::string last;
    const std::vector<std::string> paths = SpcPathsOnly(*selected);
    std::optional<SetProgress> bar(std::in_place, progress, paths.size());
    for (const std::string& path : paths) {
        if (!bar->Next(path)) return {};
        last = path;
        std::vector<SpcSubfile> file = ReadSpcSubfiles(datrix, path);
        if (file.empty()) {
            // Nothing sound to save from a set that could not be read whole.
            Message("DoFileOpenSpcTrace error!");
            return {};
        }
        if (!sums.Add(std::move(file), path)) return {};
        ++files;
    }
    bar.reset();
    if (files == 0) {
        Message("None of the chosen files is an SPC file: nothing was averaged.");
        return {};
    }
    const auto out = ChooseFile(true, "Save Average", kSpcFilter, "spc",
                                plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST, last);
    if (!out) return {};
    if (!WriteSpcSubfiles(datrix, sampling, sums.Scaled(1.0f / static_cast<float>(files), false), *out,
                          kAveragedComment, {}, {}, {}, {}))
        return {};
    return plat::CrtFormat("Average of %d SPC file%s written to %s.", files, files == 1 ? "" : "s",
                           plat::ResolvePath(*out).c_str());
}

std::string AverageNumberedFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling,
                                 const AverageNumberedSettings& settings, ToolProgress* progress) {
    std::string out = settings.outputFile;
    if (out.empty() || settings.startFile.empty() || settings.filesToAverage <= 0) {
        Message("Average Numbered Files needs a start file, an output file and at least one file to average.");
        return {};
    }
    if (MakeNumberedFileName(out) != 0) {
        Message(plat::CrtFormat("Output file exists.\r\n%s is there already: nothing was averaged.",
                                plat::ResolvePath(out).c_str())
                    .c_str());
        return {};
    }
    std::string current = settings.startFile;
    int written = 0;
    std::string first, lastWritten;
    // What was written, whichever way the run ends.
    const auto said = [&]() -> std::string {
        if (written == 0) return {};
        if (written == 1) return plat::CrtFormat("1 average written to %s.", first.c_str());
        return plat::CrtFormat("%d averages written, %s to %s.", written, first.c_str(), lastWritten.c_str());
    };
    SetProgress bar(progress, NumberedRunLength(current));
    for (;;) {
        SubfileSums sums;
        int added = 0;
        bool inputsEnded = false;
        for (int f = 0; f < settings.filesToAverage; ++f) {
            // A cancelled block is not written: the averages already written are whole files.
            if (!bar.Next(current)) return said();
            std::vector<SpcSubfile> file = ReadSpcSubfiles(datrix, current);
            if (file.empty()) {
                Message("DoFileOpenSpcTrace error!");
                return said();
            }
            if (!sums.Add(std::move(file), current)) return said();
            ++added;
            if (MakeNumberedFileName(current) != -1) {
                inputsEnded = true;
                break;
            }
        }
        // A block cut short by the end of the run is the mean of the files it holds.
        if (!WriteSpcSubfiles(datrix, sampling, sums.Scaled(static_cast<float>(added), true), out,
                              kAveragedComment, {}, {}, {}, {})) {
            return said();
        }
        ++written;
        lastWritten = plat::ResolvePath(out);
        if (first.empty()) first = lastWritten;
        if (MakeNumberedFileName(out) != 0) return said();
        // The run of inputs has ended: this was the last block.
        if (inputsEnded) return said();
        bool last = false;
        for (int s = 0; s < settings.filesToSkip && !last; ++s) last = MakeNumberedFileName(current) != -1;
        if ((settings.filesToOutput != 0 && written >= settings.filesToOutput) || last) return said();
    }
}

std::string SaveSpcTimestamps(CTDatrixDispatch& datrix, const std::string& graphFilePath,
                              const SelectSpcFiles& select, ToolProgress* progress) {
    const auto out = ChooseFile(true, "Save Timestamps", "Text (*.txt)|*.txt|All Files (*.*)|*.*||", "txt",
                                plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST, graphFilePath);
    if (!out) return {};
    // The file must take lines before any is gathered; one that cannot is named, with the reason.
    const auto notAppended = [&out] {
        plat::MessageBox(NotWrittenMessage("The time stamps could not be appended.", *out, errno),
                         kApplicationName, plat::MB_OK);
        return std::string();
    };
    if (!AppendFileText(*out, "")) return notAppended();
    const auto selected = select();
    if (!selected) return {};
    std::string lines;
    int stamps = 0;
    const std::vector<std::string> paths = SpcPathsOnly(*selected);
    {
        SetProgress bar(progress, paths.size());
        for (const std::string& path : paths) {
            if (!bar.Next(path)) break;
            if (!datrix.Available()) break;
            datrix.OpenFile(path);
            if (datrix.GetNumPoints() < 1) {
                Message("File Open Spc error!");
                break;
            }
            plat::SYSTEMTIME t;
            plat::VariantTimeToSystemTime(datrix.GetDate(), &t);
            lines += path + "\t" +
                     plat::CrtFormat("%02d/%02d/%04d\t%02d:%02d:%02d", t.wMonth, t.wDay, t.wYear, t.wHour,
                                     t.wMinute, t.wSecond) +
                     "\n";
            ++stamps;
        }
    }
    if (stamps == 0) return {};
    if (!AppendFileText(*out, lines)) return notAppended();
    return plat::CrtFormat("%d time stamp%s appended to %s.", stamps, stamps == 1 ? "" : "s",
                           plat::ResolvePath(*out).c_str());
}

void InterpolateSpcFiles(CTDatrixDispatch& datrix, const TraceSampling& sampling, const float* trace0X,
                         int pointsPerTrace, const SelectSpcFiles& select, ToolProgress* progress) {
    std::vector<float> target;
    for (int i = 0; trace0X && i < pointsPerTrace && trace0X[i] != kNoValueMarker; ++i)
        target.push_back(trace0X[i]);
    // Without an axis in trace 0 there is nothing to resample onto.
    if (target.empty()) return;
    const auto selected = select();
    if (!selected) return;
    const std::vector<std::string> paths = SpcPathsOnly(*selected);
    // The files the user was told would be resampled but are not, each with the reason.
    std::vector<std::string> kept;
    {
        SetProgress bar(progress, paths.size());
        for (const std::string& path : paths) {
            // Files already resampled stay so; the rest are left as they were.
            if (!bar.Next(path)) break;
            std::vector<SpcSubfile> subfiles = ReadSpcSubfiles(datrix, path);
            if (subfiles.empty()) {
                Message("DoFileOpenSpcTrace error!");
                break;
            }
            // Every subfile is resampled and kept. A subfile whose axis does not ascend cannot be, and one that
            // shares no point with the target would come back as zeros: such a file stays as it is.
            const char* why = nullptr;
            for (SpcSubfile& f : subfiles) {
                std::vector<float> outX, outY;
                if (!SharesAxisPoint(f.x, target)) {
                    why = "its axis shares no point with the axis of trace 0";
                } else if (!InterpolateSpectrum(f.x, f.y, target, outX, outY)) {
                    why = "its axis does not ascend";
                }
                if (why) break;
                f.x = std::move(outX);
                f.y = std::move(outY);
            }
            if (why) {
                kept.push_back(path + ": " + why);
                continue;
            }
            WriteSpcSubfiles(datrix, sampling, subfiles, path, "reinterpolated", {}, {}, {}, {});
        }
    }
    if (!kept.empty())
        plat::MessageBox("These files were not resampled and stay as they were:\r\n" + Joined(kept, "\r\n"),
                         "Interpolate SPC Files", plat::MB_OK);
}

void ConvertBinaryToSpcs(CTDatrixDispatch& datrix, const TraceSampling& sampling, ToolProgress* progress) {
    const auto in = ChooseFile(false, "Open Buffered Data File", "Buffer (*.sdt)|*.sdt|All Files (*.*)|*.*||",
                               "sdt", plat::OFN_PATHMUSTEXIST, "");
    if (!in) return;
    const auto data = ReadBufferFile(*in);
    // A file that gives no whole spectrum of at most the largest trace, or values that are not numbers, is
    // refused before an output name is asked for: nothing would be written under it.
    const size_t L = data ? BufferedSpectrumPoints(data->start, data->end, data->step) : 0;
    const size_t spectra = L ? data->values.size() / L : 0;
    std::optional<std::string> fault =
        data ? BufferedDataFault(data->start, data->end, data->step, data->values.data(), spectra * L)
             : std::optional<std::string>("cannot be read");
    if (!fault && spectra == 0) fault = "holds no whole spectrum by its start, end and step";
    if (fault) {
        Message(("Invalid buffered data file.\r\n" + plat::ResolvePath(*in) + " " + *fault + ".").c_str());
        return;
    }
    // Whole spectra are converted; what the file holds beyond them is said before a name is asked for.
    const size_t partial = data->values.size() - spectra * L;
    std::vector<std::string> leftOut;
    if (partial)
        leftOut.push_back(
            plat::CrtFormat("the %zu values after its last whole spectrum of %zu points", partial, L));
    if (data->cutBytes)
        leftOut.push_back(plat::CrtFormat("the %zu bytes of a value its end cuts", data->cutBytes));
    if (data->longer)
        leftOut.push_back(plat::CrtFormat("the values after the first %zu, the most the buffer holds",
                                          kBufferedDataMaxValues));
    if (!leftOut.empty())
        plat::MessageBox(plat::CrtFormat("%s holds %zu whole spectra; these are not converted: ",
                                         plat::ResolvePath(*in).c_str(), spectra) +
                             Joined(leftOut, "; ") + ".",
                         "Convert Binary to SPCs", plat::MB_OK);
    auto name = ChooseFile(true, "Select Base Filename for Exported SPC files",
                           "Setup (*.stp)|*.stp|All Files (*.*)|*.*||", "stp",
                           plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST, "");
    if (!name) return;
    std::vector<float> x(L), y(L);
    for (size_t i = 0; i < L; ++i) x[i] = static_cast<float>(i) * data->step + data->start;
    SetProgress bar(progress, spectra, "Writing Files...", "File output complete.");
    for (size_t j = 0; j < spectra; ++j) {
        // Each file is written whole; Cancel ends before the next one.
        if (!bar.Next(*name)) return;
        for (size_t i = 0; i < L; ++i) {
            const double t = 0.01 * data->values[j * L + i];
            y[i] = t > 0 ? static_cast<float>(-std::log10(t)) : 0.0f;
        }
        WriteSpcFile(datrix, sampling, x.data(), y.data(), static_cast<int>(L), *name, "buffer", {}, {}, {},
                     {});
        for (int tries = 0; tries < kMaxNumberedTries; ++tries) {
            const int r = MakeNumberedFileName(*name);
            if (r == 0 || r == -2) break;
        }
    }
}
