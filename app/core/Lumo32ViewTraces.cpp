// The spectrum view's trace files: opening trace files into the chart, saving one trace or a numbered run,
// the automatic trace logging that follows the acquisition loop, and copying and deleting traces.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "ChartTransfer.h"
#include "DeviceState.h"
#include "FileText.h"
#include "GraphFile.h"
#include "LocaleDate.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "NumberedFileName.h"
#include "Resource.h"
#include "SpcTraceFile.h"
#include "StatusPane.h"
#include "TraceFileNames.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "ui/Frame.h"
#include "ui/WinApp.h"

namespace {

// The digits at the end of a file name: where they start (the name's length when there are none).
size_t TrailingDigits(const std::string& name) {
    size_t start = name.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    return start;
}

void ShowStatus(const std::string& text) {
    if (ui::CWinApp* app = ui::AfxGetApp(); app && app->m_pMainWnd) app->m_pMainWnd->SetPaneText(0, text);
}

std::string HostName() {
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

}  // namespace

CTDatrixDispatch* CLumo32View::Datrix() {
    if (!m_DatrixTried) {
        m_DatrixTried = true;
        auto datrix = std::make_unique<CTDatrixDispatch>();
        if (datrix->Create()) m_Datrix = std::move(datrix);
    }
    return m_Datrix.get();
}

TraceSampling CLumo32View::MakeTraceSampling() const {
    TraceSampling s;
    if (const char* user = std::getenv("USER")) s.userName = user;
    s.computerName = HostName();
    if (auto* app = dynamic_cast<CLumo32App*>(ui::AfxGetApp())) {
        s.softwareVersion = plat::CrtFormat("%d,%d,%d,%d", app->m_VersionMS >> 16, app->m_VersionMS & 0xFFFF,
                                            app->m_VersionLS >> 16, app->m_VersionLS & 0xFFFF);
    }
    s.dateText = FormatLocaleDate(std::time(nullptr));
    if (m_Chart) s.serialText = ChartGetString(m_Chart, chartprop::Title);
    for (int k = 0; k < m_DeviceCount; ++k) {
        const DeviceState* d = ViewDevice(k);
        if (!d) continue;
        if (k == 0) {
            s.observer = d->Observer;
            s.criRefIllum = d->CriIlluminant;
            s.criRefDegK = d->CriTemperature;
            // The indices the view shows; the device's are those read when the configuration opened.
            if (!m_Extension || !m_Extension->RenderingIndices(s.R_i))
                std::copy_n(d->RenderingValues, s.R_i.size(), s.R_i.begin());
        }
        DeviceSampling ds;
        ds.deviceNumber = d->DeviceNum;
        ds.serialNumber = d->SetupInfo.serial;
        ds.unitBufferK = d->SetupInfo.fifoSizeK;
        ds.unitClass = d->SetupInfo.unitClass;
        ds.lineSize = d->SetupInfo.lineSize;
        ds.setupFile = d->SetupFilename;
        ds.boardDegC = d->BoardC;
        ds.arrayDegC = d->ArrayC;
        ds.teca = d->TECA;
        ds.opticC = d->OpticC;
        ds.intTime = d->IntegrationTime;
        ds.amplitudeUnit = d->AmplitudeUnit;
        ds.ampCalFile = d->ExtraName;
        ds.triggerMode = d->TriggerMode;
        ds.sampleAvg = d->AvgSamples;
        ds.usbHighSpeed = d->HiSpeed != 0;
        ds.transferBufferSize = d->TransferBufferSize;
        ds.xUnits = d->Xunits;
        ds.linearizeLive = d->LinearizeStatus[0];
        const std::span<const float> x = d->LiveSpectrumPoints();
        ds.xValues.assign(x.begin(), x.end());
        ds.gridStart = d->Xinit;
        ds.gridEnd = d->Xstop;
        ds.gridStep = d->Xincr;
        s.devices.push_back(std::move(ds));
    }
    return s;
}

int CLumo32View::WriteTrace(int t, const std::string& path, const TraceSections& sections,
                            const std::string& comment, bool spc) {
    const float* x = GetTraceX(t);
    const float* y = GetTraceY(t);
    if (!m_Chart || !x || !y || t >= m_TraceCount) return 0;
    // Every point up to the last that holds a value; a missing one midway is written as the marker.
    int n = m_PointsPerTrace;
    while (n > 0 && x[n - 1] == kNoValueMarker) --n;
    GrowTraceHeaders(m_Headers, t);
    if (m_Extension && (sections.peaks || sections.colorimetry))
        m_Extension->AnalyseTraceForSave(t, sections.peaks, sections.colorimetry, m_Headers[t]);
    if (m_Extension && sections.prediction) m_Extension->PredictTraceForSave(t, m_Headers[t]);
    const TraceHeader& h = m_Headers[t];
    TraceSampling sampling = MakeTraceSampling();
    // The processing the trace's values went through: the view's where it ran on them, else the driver's
    // online filter on a live trace.
    const DeviceState* device = CurrentDevice();
    if (HoldsProcessing(t) || ProcessingCovers(t)) {
        sampling.processingOn = true;
        sampling.processingKind = m_DerivativeOrder;
        sampling.processingPoints = m_DerivativePoints;
    } else if (t < LiveTraceCount() && device && device->SavGolayEnable) {
        sampling.processingOn = true;
        sampling.processingKind = device->SavGolayKind;
        sampling.processingPoints = device->SavGolayPoints;
    }
    // A trace that is not in the devices' unit now (an internal array, a trace read from a file) keeps its own.
    if (const std::optional<int> unit = AmplitudeUnitNamed(h.acquisition.CalUnits))
        for (DeviceSampling& d : sampling.devices) d.amplitudeUnit = *unit;
    // A trace read from a file was taken at its own temperatures, not at those the unit shows now.
    if (h.acquisition.TemperaturesRead && !sampling.devices.empty()) {
        DeviceSampling& d = sampling.devices.front();
        d.boardDegC = h.acquisition.BoardDegC;
        d.arrayDegC = h.acquisition.ArrayDegC;
        d.teca = h.acquisition.TECA;
        d.opticC = static_cast<float>(h.acquisition.ExtV);
    }
    if (spc) {
        CTDatrixDispatch* datrix = Datrix();
        if (!datrix) return 0;
        const SpcLogSections log{sections.peaks, sections.colorimetry, sections.prediction, false};
        return WriteSpcFile(*datrix, sampling, x, y, n, plat::ResolvePath(path), comment, log, h.colorimetry,
                            h.peaks, h.pls);
    }
    return WriteTraceFile(plat::ResolvePath(path), comment, x, y, n, sections, sampling, h.peaks,
                          h.colorimetry, h.pls);
}

void CLumo32View::SaveTraceFile(const std::string& path, int first, int count, const TraceSections& sections,
                                const std::string& comment, bool spc) {
    if (count < 2) {
        WriteTrace(first, path, sections, comment, spc);
        return;
    }
    const plat::PathParts parts = plat::SplitPath(path);
    const size_t digits = TrailingDigits(parts.fname);
    if (digits == parts.fname.size()) {
        // No number in the name: the trace index becomes the extension. A file of that name is the user's:
        // asked about as in the numbered run.
        for (int t = first; t < first + count; ++t) {
            std::string name = plat::MakePath(parts.drive, parts.dir, parts.fname, plat::CrtFormat("%03d", t));
            const OverwriteChoice choice = AskBeforeOverwriting(name);
            if (choice == OverwriteChoice::Cancel) return;
            if (choice == OverwriteChoice::Skip) continue;
            if (!WriteTrace(t, name, sections, comment, spc)) return;
        }
        return;
    }
    const std::string stem = parts.fname.substr(0, digits);
    const long start = std::strtol(parts.fname.c_str() + digits, nullptr, 10);
    for (int k = 0; k < count; ++k) {
        std::string name =
            plat::MakePath(parts.drive, parts.dir, stem + plat::CrtFormat("%05ld", start + k), parts.ext);
        // Cancelling the save dialog of No leaves the existing file alone: this trace is not saved.
        const OverwriteChoice choice = AskBeforeOverwriting(name);
        if (choice == OverwriteChoice::Cancel) return;
        if (choice == OverwriteChoice::Skip) continue;
        if (!WriteTrace(first + k, name, sections, comment, spc)) return;
    }
}

// Brings the view in line with the chart after traces were read: counts, shown subsets and headers.
static void FinishOpen(CLumo32View& view) {
    view.TakeCountsFromChart();
    view.ShowTraces(0, 0);
    view.Redraw();
}

void CLumo32View::TakeCountsFromChart() {
    m_TraceCount = ChartGetInt(m_Chart, chartprop::Subsets);
    m_PointsPerTrace = ChartGetInt(m_Chart, chartprop::Points);
    m_Headers.resize(static_cast<size_t>(std::max(m_TraceCount, 0)));
}

// Reads each named file by its kind into the chart from slot `slot` on. Graph files give traces
// source .. source+count-1 (count -1: all). 1 done; 0 after an ASCII trace failed (an SPC failure ends the
// loop with 1, as the open commands always reported it).
int CLumo32View::OpenTraceFiles(const std::vector<std::string>& names, int slot, int graphSource, int graphCount,
                                int* lastIndex) {
    int result = 1;
    int i = slot;
    // A file the spectrum-file object refuses ends the command with its message; the traces read before it
    // stay, with the view in line with them.
    struct InLine {
        CLumo32View& view;
        ~InLine() { FinishOpen(view); }
    } inLine{*this};
    for (const std::string& name : names) {
        if (name.empty()) break;
        const std::string ext = ExtensionOf(name);
        if (ext.empty()) {
            plat::MessageBox("Trace file must have an extension", "error", plat::MB_OK);
            continue;
        }
        const TraceFileKind kind = KindOfExtension(ext);
        if (kind == TraceFileKind::Ascii || kind == TraceFileKind::Csv) {
            // The reader says itself, naming the file, why it took nothing; a second box would add no word.
            if (i >= kMaxTraces) {
                plat::MessageBox(plat::CrtFormat("DoFileOpenTrace error!\r\n%s was not opened: the view holds at "
                                                 "most %d traces.",
                                                 plat::ResolvePath(name).c_str(), kMaxTraces),
                                 "error", plat::MB_OK);
                result = 0;
                break;
            }
            if (!ReadAsciiFile(m_Chart, plat::ResolvePath(name), m_X.get(), m_Y.get(), i, m_Headers)) {
                result = 0;
                break;
            }
            ForgetProcessing(i, 1);
        } else if (kind == TraceFileKind::Spc) {
            std::vector<SpcSubfile> subfiles;
            TraceHeader header;
            CTDatrixDispatch* datrix = Datrix();
            if (i >= kMaxTraces || !datrix ||
                !ReadSpcTrace(*datrix, plat::ResolvePath(name), subfiles, header)) {
                plat::MessageBox("DoFileOpenSpcTrace error!", "error", plat::MB_OK);
                break;
            }
            // Each subfile becomes a trace of its own, from this slot on, as far as the chart has room.
            bool added = true;
            for (size_t k = 0; k < subfiles.size() && added; ++k) {
                if (i >= kMaxTraces) {
                    plat::MessageBox(plat::CrtFormat("%d of the %d subfiles of %s were not opened: the view holds "
                                                     "at most %d traces.",
                                                     static_cast<int>(subfiles.size() - k),
                                                     static_cast<int>(subfiles.size()), name.c_str(), kMaxTraces),
                                     "Open Trace", plat::MB_OK);
                    break;
                }
                const SpcSubfile& f = subfiles[k];
                added = AddTraceToChart(m_Chart, m_X.get(), m_Y.get(), f.x.data(), f.y.data(),
                                        static_cast<int>(f.x.size()), i) != 0;
                if (!added) break;
                ForgetProcessing(i, 1);
                GrowTraceHeaders(m_Headers, i);
                m_Headers[i] = header;
                m_Slots[i].shown = 1;
                *lastIndex = i++;
            }
            if (!added) {
                plat::MessageBox("DoFileOpenSpcTrace error!", "error", plat::MB_OK);
                break;
            }
            continue;
        } else if (kind == TraceFileKind::Graph) {
            if (i >= kMaxTraces) break;
            const int copied = ImportGraphFileTraces(m_Chart, name, m_X.get(), m_Y.get(),
                                                     graphSource, graphCount, i, false);
            ForgetProcessing(i, copied);
            for (int k = 0; k < copied && i + k < kMaxTraces; ++k) m_Slots[i + k].shown = 1;
            if (copied > 0) {
                i += copied;
                *lastIndex = i - 1;
            }
            continue;
        } else {
            plat::MessageBox(plat::ResolvePath(name) + " was not opened: " + kOpenedTraceExtensions, "error",
                             plat::MB_OK);
            continue;
        }
        m_Slots[i].shown = 1;
        *lastIndex = i++;
    }
    return result;
}

int CLumo32View::ManualFileOpenTrace(const std::vector<std::string>* names, int* lastIndex) {
    if (!names || !lastIndex) {
        plat::MessageBox("Null input pointer in ManualFileOpenTrace", "error", plat::MB_OK);
        return 0;
    }
    if (!m_Chart || !m_X || !m_Y) return 0;
    // A graph file given by name is taken whole.
    return OpenTraceFiles(*names, ChartGetInt(m_Chart, chartprop::Subsets), 0, -1, lastIndex);
}

void CLumo32View::OnOpenTrace() {
    if (!m_Chart || !m_X || !m_Y) return;
    plat::TraceOpenRequest request;
    request.files.title = "Open Trace";
    request.files.defaultExt = "dat";
    request.files.fileName = "*.dat";
    request.files.filter =
        "Trace (*.dat)|*.dat|Trace (*.000)|*.0*;*.1*;*.2*;*.3*;*.4*;*.5*;*.6*;*.7*;*.8*;*.9*|"
        "Graph (*.g*)|*.g*|Spectrum (*.spc)|*.spc|All Files (*.*)|*.*||";
    request.files.initialDir = m_LastTraceFolder;
    request.files.flags =
        plat::OFN_FILEMUSTEXIST | plat::OFN_ALLOWMULTISELECT | plat::OFN_EXPLORER | plat::OFN_ENABLETEMPLATE;
    // The first free slot is offered: new traces go after the ones shown.
    request.destinationLimit = std::clamp(m_TraceCount, 1, kMaxTraces - 1);
    const std::optional<plat::TraceOpenResult> chosen = plat::Prompts().ChooseTraceFiles(request);
    if (!chosen || chosen->paths.empty()) return;
    const plat::PathParts parts = plat::SplitPath(chosen->paths.front());
    m_LastTraceFolder = parts.drive + parts.dir;
    int last = 0;
    const int slot = std::clamp(chosen->destinationTrace, 1, kMaxTraces - 1);
    OpenTraceFiles(chosen->paths, slot, std::max(chosen->sourceTrace, 0),
                   chosen->allTraces ? -1 : std::max(chosen->numberOfTraces, 0), &last);
}

void CLumo32View::SetTraceLogging(const TraceLoggingSettings& settings) {
    m_Logger.settings = settings;
    m_Logger.Restart();
}

void CLumo32View::SayLoggingStopped(const std::string& path) {
    plat::MessageBox(plat::CrtFormat("Trace logging is switched off: %s was not saved.", plat::ResolvePath(path).c_str()),
                     "Trace Logging", plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void CLumo32View::LogTraces(int a) {
    if (!GetDocument()) return;
    const TraceSections sections{m_Logger.settings.samplingSection, m_Logger.settings.peakSection,
                                 m_Logger.settings.colorimetrySection,
                                 m_Extension && m_Extension->PredictionSectionWanted()};
    const bool wasOn = m_Logger.settings.on;
    std::string tried;
    const std::string status = m_Logger.Step([&](const std::string& path, bool spc) {
        tried = path;
        const DeviceState* d = CurrentDevice();
        if (m_Logger.settings.bufferedTraces) {
            if (!d || d->LiveSpectrum().empty() || d->Spectrum().empty()) return true;
            const size_t n =
                static_cast<size_t>(std::clamp(d->NumPoints, 0, static_cast<int>(kSpectrumPoints)));
            if ((static_cast<size_t>(a) + 1) * n > kSpectrumPoints) return true;
            const float* y = d->Spectrum().data() + a * n;
            // A root named .spc gets SPC files, which Open Trace reads as such.
            if (spc) {
                CTDatrixDispatch* datrix = Datrix();
                return datrix && WriteSpcFile(*datrix, MakeTraceSampling(), d->LiveSpectrum().data(), y,
                                              static_cast<int>(n), plat::ResolvePath(path), m_Logger.settings.comment,
                                              SpcLogSections{}, ColorimetryBlock{}, PeakBlock{}, PlsResults{}) != 0;
            }
            errno = 0;
            if (WriteXYPairs(d->LiveSpectrum().data(), y, static_cast<int>(n), plat::ResolvePath(path)))
                return true;
            plat::MessageBox(NotWrittenMessage("Error. Could not write trace data.", path, errno),
                             "file write error", plat::MB_OK);
            return false;
        }
        try {
            return WriteTrace(a, path, sections, m_Logger.settings.comment, spc) != 0;
        } catch (const DatrixDispatchError& e) {
            // A log that cannot be written stops logging; the scan goes on after the object's message, which
            // says the stop too.
            m_Logger.settings.on = false;
            throw DatrixDispatchError(std::string(e.what()) + "\r\nTrace logging is switched off.");
        }
    });
    if (!status.empty()) ShowStatus(status);
    // A write that failed stopped logging: said, so that the user does not take the run for logged.
    if (wasOn && !m_Logger.settings.on && status.empty() && !tried.empty()) SayLoggingStopped(tried);
}

void CLumo32View::LogAcquiredTraces() {
    if (m_Logger.settings.bufferedTraces) {
        for (int j = 0; j < std::max(m_BufferedTraceCount, 1); ++j) LogTraces(j);
    } else if (m_ShowAll) {
        for (int t = 0; t < m_TraceCount; ++t) LogTraces(t);
    } else {
        LogTraces(0);
    }
}

void CLumo32View::AddTraceCommands() {
    OnCommand(ID_OPEN_TRACE, [this] { OnOpenTrace(); });
    OnCommand(ID_CLOSE_LAST_TRACE, [this] {
        if (!m_Chart || !m_X || !m_Y) return;
        const int subsets = ChartGetInt(m_Chart, chartprop::Subsets);
        if (subsets > 1) m_Slots[subsets - 1].shown = 0;
        ShowTraces(0, 0);
        ForgetProcessing(subsets - 1, 1);
        CloseChartTrace(m_Chart, m_X.get(), m_Y.get(), m_Headers);
        m_TraceCount = ChartGetInt(m_Chart, chartprop::Subsets);
        if (subsets <= 1) SayInStatusBar("No trace to close: only the measured trace is shown.");
    });
}

void CLumo32View::CopyTraces(int source, int destination, int count, bool append) {
    if (!m_Chart || !m_X || !m_Y || source < 0 || destination < 0 || count < 1) return;
    int subsets = ChartGetInt(m_Chart, chartprop::Subsets);
    const int p = ChartGetInt(m_Chart, chartprop::Points);
    if (append) destination = subsets;
    count = std::min(count, subsets - source);
    const int needed = destination + count;
    if (count < 1 || needed > kMaxTraces) return;
    if (subsets < needed) {
        if (!SetChartSubsets(m_Chart, m_X.get(), m_Y.get(), needed)) return;
        m_TraceCount = subsets = needed;
    }
    // Copied through buffers: source and destination ranges may overlap.
    for (int k = 0; k < count; ++k) {
        const int from = destination > source ? count - 1 - k : k;
        const std::vector<float> x(GetTraceX(source + from), GetTraceX(source + from) + p);
        const std::vector<float> y(GetTraceY(source + from), GetTraceY(source + from) + p);
        OnCopyTraceData(m_Chart, x.data(), y.data(), p, destination + from, m_X.get(), m_Y.get());
        // The copy holds what its source went through.
        m_Slots[destination + from].m_Processed = m_Slots[source + from].m_Processed;
        m_Slots[destination + from].m_Unprocessed = m_Slots[source + from].m_Unprocessed;
        m_Slots[destination + from].m_Output = m_Slots[source + from].m_Output;
        m_Slots[destination + from].shown = 1;
        GrowTraceHeaders(m_Headers, std::max(destination, source) + from);
        m_Headers[destination + from] = m_Headers[source + from];
    }
    ShowTraces(0, 0);
    UpdateLegend(0);
    Redraw();
}

void CLumo32View::DeleteTraces(int first, int count) {
    if (!m_Chart || !m_X || !m_Y || first < 0 || count < 1) return;
    const int p = ChartGetInt(m_Chart, chartprop::Points);
    const int subsets = ChartGetInt(m_Chart, chartprop::Subsets);
    if (first == 0) {
        std::fill_n(m_X.get(), p, kNoValueMarker);
        std::fill_n(TraceValuesToWrite(0), p, kNoValueMarker);
        ChartSetData(m_Chart, chartprop::XData, 0, p, m_X.get(), nullptr);
        ChartSetData(m_Chart, chartprop::YData, 0, p, m_Y.get(), nullptr);
        if (subsets == 1) {
            Redraw();
            return;
        }
        first = 1;
    }
    count = std::min(count, subsets);
    // The live traces are never removed (one per device where each device has its own, else trace 0): the
    // part of the range that covers them is skipped, never shifted onto the stored traces after them.
    const int live = LiveTraceCount();
    if (first < live) {
        count -= live - first;
        first = live;
    }
    count = std::min(count, subsets - first);
    if (count < 1) {
        Redraw();
        return;
    }
    if (first + count < subsets) CopyTraces(first + count, first, subsets - first - count, false);
    ForgetProcessing(subsets - count, count);
    // The stored trace the Derivative command runs on moves down with its values; deleted, it is no trace.
    if (m_DerivativeTrace >= first + count)
        m_DerivativeTrace -= count;
    else if (m_DerivativeTrace >= first)
        m_DerivativeTrace = -1;
    for (int k = 0; k < count; ++k) CloseChartTrace(m_Chart, m_X.get(), m_Y.get(), m_Headers);
    for (int i = ChartGetInt(m_Chart, chartprop::Subsets); i < subsets; ++i) m_Slots[i].shown = 0;
    m_TraceCount = ChartGetInt(m_Chart, chartprop::Subsets);
    ShowTraces(0, 0);
}
