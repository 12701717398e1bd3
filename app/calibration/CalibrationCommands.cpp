#include "CalibrationCommands.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "AmpCalSetFiles.h"
#include "CalibrateDlg.h"
#include "CalibrationDialogs.h"
#include "CalibrationMenu.h"
#include "ChangeCalibration.h"
#include "DeviceRegistry.h"
#include "DeviceState.h"
#include "DriverArrays.h"
#include "DriverTable.h"
#include "FirstRun.h"
#include "FrameAmpCal.h"
#include "InstrumentProcedures.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "ManualCalDlg.h"
#include "NumberedFileName.h"
#include "PeakVerifyDlg.h"
#include "Resource.h"
#include "SetupPatch.h"
#include "UsbIdentityDlg.h"
#include "VerificationCommands.h"
#include "InstrumentTests.h"
#include "UnitStateSnapshot.h"
#include "ViewAmplitude.h"
#include "ViewAnalysis.h"
#include "ViewCalibration.h"
#include "plat/Clock.h"
#include "plat/Home.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

using namespace calibration;

namespace {

constexpr int kAxisArray = 3;
// The block size the benchmark runs with.
constexpr int kBenchmarkBlock = 512;
constexpr int kArrayRoom = 16384;

// The active view's current device, with its document and driver.
struct CurrentDevice {
    CLumo32View* view = nullptr;
    CLumo32Doc* doc = nullptr;
    DeviceState* device = nullptr;
    int index = -1;
    const DriverTable* driver = nullptr;
};

// The span of the device's wavelength axis: no shift may move the axis by more than the range it covers.
float ShiftLimit(const DriverTable& driver) {
    const std::vector<float> axis = DriverArray(driver, kAxisArray);
    if (axis.size() < 2) return FLT_MAX;
    const auto [low, high] = std::minmax_element(axis.begin(), axis.end());
    return *high - *low;
}

CurrentDevice Current(const CMainFrame& frame) {
    CurrentDevice c;
    c.view = frame.GetActiveLumo32View();
    if (!c.view) return c;
    c.doc = c.view->GetDocument();
    const std::optional<ViewDeviceRef> e = c.view->ViewDeviceAt(0);
    if (!c.doc || !e) return CurrentDevice{};
    c.index = e->index;
    c.device = &e->device;
    c.driver = &e->driver;
    return c;
}

// The detector identifier 1 marks the detector whose unit takes its calibration only from a file: its file
// closes with rows of its own, and the automatic calibration applies it through the file.
constexpr int kCalibrationFileOnlyDetector = 1;

CalFileLayout DeviceCalFileLayout(const DeviceState& device, int detectorPixels) {
    CalFileLayout layout;
    layout.calibrationFileOnly = device.DetectorID == kCalibrationFileOnlyDetector;
    layout.detectorPixels = detectorPixels;
    return layout;
}

}  // namespace

namespace calibration {

std::vector<int16_t> PixelIndexFileEntries(const std::string& bytes) {
    std::vector<int16_t> entries(bytes.size() / 2);
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                          (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return entries;
}

std::vector<float> CalibratedWavelengths(const std::vector<int16_t>& pixels, double a, double b, double c,
                                         double d) {
    const CalCoefficients k{a, b, c, d};
    std::vector<float> w;
    w.reserve(pixels.size());
    for (int16_t p : pixels)
        w.push_back(std::strtof(plat::CrtFormat("%.3f", EvalCalibration(p, k)).c_str(), nullptr));
    return w;
}

int NearestWavelengthIndex(const std::vector<float>& axis, float target) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(axis.size()); ++i)
        if (best < 0 || std::fabs(axis[i] - target) < std::fabs(axis[best] - target)) best = i;
    return best;
}

}  // namespace calibration

std::string InstalledDescriptorFolder() {
    const std::string share = BuiltSetupFolder();
    return share.empty() ? std::string() : share + "/descriptors/";
}

std::unique_ptr<CFrameExtension> MakeCalibrationCommands(CMainFrame& frame) {
    return std::make_unique<CCalibrationCommands>(frame);
}

CCalibrationCommands::CCalibrationCommands(CMainFrame& frame) : frame_(frame), settings_(frame) {
    frame_.OnCommand(ID_AUTOMATIC_CALIBRATION, [this] { OnAutomaticCalibration(); });
    frame_.OnCommand(ID_LOAD_EXT_CALIBRATION, [this] { OnLoadExtCalibration(); });
    frame_.OnCommand(ID_REMOVE_PIXEL, [this] { OnRemovePixel(); });
    frame_.OnCommand(ID_SHIFT_WAVELENGTH_CAL, [this] { OnShiftWavelengthCal(); });
    frame_.OnCommand(ID_SHIFT_FACTORY_WAVELENGTH_CAL, [this] { OnShiftFactoryWavelengthCal(); });
    frame_.OnCommand(ID_UNHIDE_TRACES, [this] { OnUnhideTraces(); });
    frame_.OnCommand(ID_PATCH_SETUP_FILE, [this] { OnPatchSetupFile(); });
    frame_.OnCommand(ID_LINEARIZE_RESPONSE, [this] { OnLinearizeResponse(); });
    frame_.OnUpdateCommandUI(ID_LINEARIZE_RESPONSE, [this](ui::CCmdUI& ui) {
        const CurrentDevice c = Current(frame_);
        ui.Enable(c.view != nullptr);
        ui.SetCheck(c.view && linearize_[c.index] ? 1 : 0);
    });
    frame_.OnCommand(ID_SAVE_LINEAR_AMP_CAL, [this] { OnSaveLinearAmpCal(); });
    frame_.OnCommand(ID_VERIFY_LINEAR_AMP_CAL, [this] { OnVerifyLinearAmpCal(); });
    frame_.OnCommand(ID_SMART_SAMPLE_AMP_CAL, [this] { OnSmartSampleAmpCal(); });
    frame_.OnCommand(ID_SET_USB_ID_NUMBERS, [this] { OnSetUsbIdNumbers(); });
    frame_.OnCommand(ID_VERIFY_ALL_LINES, [this] { OnVerifyAllLines(); });
    frame_.OnCommand(ID_MANUAL_CALIBRATION, [this] { OnManualCalibration(); });
    // The light noise test stops the scan and runs the noise test, which measures the light noise (and the
    // dark noise) and shows both; stopping the scan alone showed nothing.
    frame_.OnCommand(ID_LIGHT_NOISE_TEST, [this] {
        if (frame_.ScanTimer()) frame_.OnAbortScan();
        tests_->m_NoiseTest = RunNoiseTest(frame_, NoiseTestKind::Light);
    });
    // The benchmark measures a network link: a unit on USB or a board has none, and its answer to the command
    // would be reported as a transfer that never crossed a network. The unit answers nothing but the command
    // itself, so the time the command took is what is measured.
    frame_.OnCommand(ID_ETHERNET_BENCHMARK, [this] {
        CLumo32Doc* doc = frame_.GetActiveLumo32Doc();
        const DeviceState* d = doc ? doc->Device(0) : nullptr;
        if (!d) return;
        if (!IsNetworkUnit(d->DeviceNum)) {
            plat::MessageBox("Device 0 is not connected over the network: there is no network link to "
                             "benchmark.\r\nNothing was measured.",
                             "Ethernet Benchmark", plat::MB_OK | plat::MB_ICONINFORMATION);
            return;
        }
        const uint64_t start = plat::CurrentClock().MonotonicMs();
        const int sent = DeviceDriver(doc, 0).Call(&DriverTable::VRN_EthernetBenchmark, int16_t{kBenchmarkBlock});
        const uint64_t took = plat::CurrentClock().MonotonicMs() - start;
        plat::MessageBox(sent ? plat::CrtFormat("Device 0 took the network benchmark of %d-byte blocks in %.3f s.",
                                                kBenchmarkBlock, double(took) / 1000.0)
                              : std::string("Device 0 did not take the benchmark command.\r\nNothing was measured."),
                         "Ethernet Benchmark", plat::MB_OK);
    });
    tests_ = std::make_unique<CInstrumentTests>(frame_);
}

CCalibrationCommands::~CCalibrationCommands() = default;

void CCalibrationCommands::OnAutomaticCalibration() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    auto* analysis = dynamic_cast<CViewAnalysis*>(c.view->Extension());
    if (!analysis) return;
    // The dialog reads the spectrum on the device's linear axis.
    if (c.device->LinearizeStatus[0] == 0) {
        c.device->LinearizeStatus[0] = 1;
        c.view->CheckWavelengthRange();
    }
    const int firstPixel = Registry().Devices[c.index].InterfaceType == kInterfacePci6503 ? 0 : 1;

    // The pixel index file lies beside the setup file, under the same name in the setup's case.
    // A device without a setup file of its own was brought up from the program's default setup.
    const std::string setupPath = plat::ResolvePath(
        c.device->SetupFilename.empty() ? plat::HomePath("default.stp") : c.device->SetupFilename);
    const plat::PathParts parts = plat::SplitPath(setupPath);
    const std::string piPath = plat::ResolvePath(plat::MakePath(parts.drive, parts.dir, parts.fname, "pi"));
    if (!plat::FileExists(piPath)) {
        plat::MessageBox("Failed to find pixel index file", "error", plat::MB_OK | plat::MB_ICONWARNING);
        return;
    }
    const std::optional<std::string> file = plat::ReadUserFile(piPath);
    const std::string bytes = file.value_or(std::string());
    if (!file) {
        plat::MessageBox("Error in loading pixel index file.", "error", plat::MB_OK);
        return;
    }
    const std::vector<int16_t> pixels = PixelIndexFileEntries(bytes);
    if (pixels.empty()) plat::MessageBox("pixel index file not loaded", "", plat::MB_OK);

    CViewCalibration calView(*c.view, *analysis);
    CCalibrateDlg dlg(calView, *c.driver, &frame_);
    dlg.partNumber = c.device->PartNumber;
    dlg.names.setupFolder = parts.drive + parts.dir;
    dlg.names.baseName = parts.fname;
    dlg.names.currentSetupPath = setupPath;
    dlg.pixels.firstPixel = firstPixel;
    dlg.pixels.entries = pixels;
    // The index file holds two words a point; the closing rows come from the device's N entries.
    dlg.pixels.deviceIndex = DriverPixelIndex(*c.driver);
    dlg.numPix = static_cast<int>(dlg.pixels.deviceIndex.size());
    dlg.layout = DeviceCalFileLayout(*c.device, dlg.numPix);
    dlg.chooseFolder = []() -> std::optional<std::string> {
        // The folder is the one of the descriptor the user picks: the chooser shows what is looked for, and
        // opens on the descriptors of the simulated units installed with the program.
        plat::FileDialogRequest request;
        request.title = "Hardware Descriptor Path: choose a hardware descriptor (QZ*_*.hd)";
        request.filter = "Hardware Descriptor (QZ*_*.hd)|QZ*_*.hd|All Files (*.*)|*.*||";
        request.initialDir = InstalledDescriptorFolder();
        const std::optional<std::string> file = plat::Prompts().ChooseFile(request);
        if (!file) return std::nullopt;
        return std::filesystem::path(plat::ResolvePath(*file)).parent_path().string() + "/";
    };
    // Without a descriptor folder the user may give up before the dialog shows.
    if (!dlg.InitDialog()) return;
    const int result = dlg.DoModal();
    if (result == CCalibrateDlg::kResultCalibrated) {
        const CalCoefficients& k = dlg.result.k;
        // The pixels the dialog retained: the index file holds room beyond the unit's points, and those
        // words would hand the driver pixels it does not have.
        std::vector<int16_t> p(dlg.pixels.retained.begin(), dlg.pixels.retained.end());
        if (dlg.layout.calibrationFileOnly) {
            // The last file written is the one to apply: the cropped one when cropping.
            const std::string& file =
                dlg.result.croppedCalPath.empty() ? dlg.result.calPath : dlg.result.croppedCalPath;
            if (file.empty() || !plat::OpenUserFile(plat::ResolvePath(file))) {
                plat::MessageBox("Xenics can only be setup via a cal file. File not found.", "error", plat::MB_OK);
                return;
            }
            const std::string path = plat::ResolvePath(file);
            ChangeCalibration(*c.view, &path, nullptr, nullptr, 0);
            return;
        }
        std::vector<float> w = CalibratedWavelengths(p, k.a, k.b, k.c, k.d);
        ChangeCalibration(*c.view, nullptr, w.data(), p.data(), static_cast<int>(p.size()));
    } else if (result == CCalibrateDlg::kResultRevert && dlg.numPix > 0) {
        std::vector<float> w(dlg.numPix);
        std::vector<int16_t> p(dlg.numPix);
        for (int j = 0; j < dlg.numPix; ++j) {
            p[j] = static_cast<int16_t>(j + firstPixel);
            w[j] = static_cast<float>(p[j]);
        }
        ChangeCalibration(*c.view, nullptr, w.data(), p.data(), dlg.numPix);
    }
}

void CCalibrationCommands::OnLoadExtCalibration() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    plat::FileDialogRequest request;
    request.title = "Load Calibration File";
    request.defaultExt = "cal";
    request.fileName = "*.cal";
    request.filter = "Calibration (*.cal)|*.cal|All Files (*.*)|*.*||";
    const std::optional<std::string> path = plat::Prompts().ChooseFile(request);
    if (!path) return;
    const std::string file = plat::ResolvePath(*path);
    ChangeCalibration(*c.view, &file, nullptr, nullptr, 0);
}

void CCalibrationCommands::OnRemovePixel() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    const std::vector<float> axis = DriverArray(*c.driver, kAxisArray);
    const std::vector<int16_t> pixels = DriverPixelIndex(*c.driver);
    const size_t count = std::min(axis.size(), pixels.size());
    if (count < 2) return;
    CRemovePixelDlg dlg(&frame_);
    dlg.m_Wavelength = axis[0];
    dlg.m_First = std::min(axis[0], axis[count - 1]);
    dlg.m_Last = std::max(axis[0], axis[count - 1]);
    if (dlg.DoModal() != plat::IDOK) return;
    const int drop = NearestWavelengthIndex(std::vector<float>(axis.begin(), axis.begin() + count),
                                            dlg.m_Wavelength);
    std::vector<float> w;
    std::vector<int16_t> p;
    for (size_t i = 0; i < count; ++i) {
        if (static_cast<int>(i) == drop) continue;
        w.push_back(axis[i]);
        p.push_back(pixels[i]);
    }
    ChangeCalibration(*c.view, nullptr, w.data(), p.data(), static_cast<int>(w.size()));
}

void CCalibrationCommands::OnShiftWavelengthCal() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    CShiftWavelengthDlg dlg(&frame_);
    c.driver->Call(&DriverTable::VRN_GetWavelengthShift, &dlg.m_Shift, &dlg.m_Apply);
    dlg.m_Limit = ShiftLimit(*c.driver);
    const float shown = dlg.m_Shift;
    if (dlg.DoModal() != plat::IDOK) return;
    c.driver->Call(&DriverTable::VRN_ShiftWavelengthCal, dlg.m_Shift, dlg.m_Apply);
    c.device->UnsavedSetup |= kSetupChangeCalibration;
    c.doc->ReadDeviceSettings(c.index);
    c.doc->UpdateAllViews(nullptr);
    // The unit keeps no shift it does not apply: one typed with Apply off would be gone without a word.
    if (!dlg.m_Apply && dlg.m_Shift != shown)
        plat::MessageBox(
            plat::ShownFormat("The wavelength shift of %g nm was not applied: \"Apply Wavelength "
                              "Shift\" was off. The unit's own wavelengths are in use.",
                              double(dlg.m_Shift)),
            "Shift Wavelength Calibration", plat::MB_OK | plat::MB_ICONINFORMATION);
}

void CCalibrationCommands::OnShiftFactoryWavelengthCal() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    CShiftWavelengthDlg dlg(&frame_);
    c.driver->Call(&DriverTable::VRN_GetWavelengthShift, &dlg.m_Shift, &dlg.m_Apply);
    dlg.m_Limit = ShiftLimit(*c.driver);
    if (dlg.DoModal() != plat::IDOK) return;
    if (plat::MessageBox("Are you sure you want to alter to wavelength cal file (*.wc)?",
                         "Confirm Alter Wavelength Calibration", plat::MB_YESNO) != plat::IDYES)
        return;
    // The driver folds the shift in effect into its stored wavelength table.
    c.driver->Call(&DriverTable::VRN_ShiftWavelengthCal, dlg.m_Shift, 1);
    c.driver->Call(&DriverTable::VRN_InitManualWavelengthShift, 0);
    c.device->UnsavedSetup |= kSetupChangeCalibration;
    c.doc->ReadDeviceSettings(c.index);
    c.doc->UpdateAllViews(nullptr);
}

void CCalibrationCommands::OnUnhideTraces() {
    CLumo32View* view = frame_.GetActiveLumo32View();
    if (!view) return;
    view->ShowTraces(0, view->TraceCount());
    view->Redraw();
    // With no trace hidden the graph does not change: the status bar says what is shown.
    const int traces = view->TraceCount();
    frame_.SetPaneText(kMessagePane, plat::CrtFormat("%d trace%s shown.", traces, traces == 1 ? "" : "s"));
}

void CCalibrationCommands::OnPatchSetupFile() {
    PatchSetupFile();
}

void CCalibrationCommands::OnLinearizeResponse() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    int& on = linearize_[c.index];
    on = on ? 0 : 1;
    c.driver->Call(&DriverTable::VRN_LinearizeResponse, on);
    if (!on) return;
    int flags[8] = {};
    c.driver->Call(&DriverTable::VRN_GetMiscFlags, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4],
                   &flags[5], &flags[6], &flags[7]);
    // The driver keeps linearization off when the gain setting has no coefficients.
    on = flags[4] ? 1 : 0;
    plat::MessageBox(on ? "Detector response linearization coeffiecients have been restored.  Response "
                          "Linearization is active."
                        : "Detector response linearization is not available for the selected gain setting.",
                     "Detector Settings Changed", plat::MB_OK);
}

void CCalibrationCommands::OnSaveLinearAmpCal() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    // The run switches lamp, time, unit and axis as it samples; the unit gets them back however it ends.
    UnitStateSnapshot saved(frame_, true);
    const AmpCalDriver driver = AmpCalDriver::Bind([&](const char* name) { return c.driver->Find(name); });
    CViewAmplitude host(*c.view);
    ProcessAmpCalSet(driver, host);
}

void CCalibrationCommands::OnVerifyLinearAmpCal() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    UnitStateSnapshot saved(frame_, true);
    const AmpCalDriver driver = AmpCalDriver::Bind([&](const char* name) { return c.driver->Find(name); });
    CViewAmplitude host(*c.view);
    VerifyLinearAmplitudeCal(driver, host);
}

void CCalibrationCommands::OnSmartSampleAmpCal() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    UnitStateSnapshot saved(frame_, true);
    saved.ApplyTimeAgain();
    const AmpCalDriver driver = AmpCalDriver::Bind([&](const char* name) { return c.driver->Find(name); });
    if (!ampCalFiles_) ampCalFiles_ = std::make_unique<SequenceFileNames>();
    CFrameAmpCal host(frame_, *c.view);
    frame_.SetAmpCalSampling(1);
    // A whole set leaves the unit at the time it was sampled at, shown on the bar; a run cancelled, stopped
    // by saturation or failed at any step gives the user's time back.
    AmplitudeSampling sampling(driver, host, *ampCalFiles_);
    if (sampling.SampleAmpCalSet() && sampling.Completed()) {
        saved.Keep(UnitStateSnapshot::kKeepIntegrationTime);
        if (const std::string left = saved.KeptChanges(); !left.empty())
            frame_.SetPaneText(kMessagePane,
                               "Linear amplitude calibration set sampled. Left for it: " + left + ".");
    }
    frame_.SetAmpCalSampling(0);
}

void CCalibrationCommands::OnSetUsbIdNumbers() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    CUsbIdentityDlg dlg(c.device->PartNumber, *c.driver, &frame_);
    dlg.DoModal();
}

void CCalibrationCommands::OnVerifyAllLines() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    auto* analysis = dynamic_cast<CViewAnalysis*>(c.view->Extension());
    if (!analysis) return;
    std::string folder;
    const std::vector<DescriptorEntry> list =
        ReadHardwareFolderSetting(folder) ? EnumerateHardwareDescriptors(folder) : std::vector<DescriptorEntry>{};
    int chosen = DescriptorForPartNumber(list, c.device->PartNumber);
    if (chosen < 0) {
        std::vector<std::string> parts;
        for (const DescriptorEntry& e : list) parts.push_back(e.unitType);
        CListChoiceDlg pick(parts, &frame_);
        pick.m_Caption = "Select Part number";
        pick.m_OkText = "OK";
        pick.m_SecondText = "Cancel";
        chosen = pick.DoModal();
        // Cancel or the close box end the command, as does an empty list.
        if (chosen < 0 || chosen >= static_cast<int>(list.size())) return;
    }
    HardwareDescriptor descriptor;
    if (!ReadHardwareDescriptor(descriptor, list[chosen].path)) return;
    const std::string setupPath = plat::ResolvePath(
        c.device->SetupFilename.empty() ? plat::HomePath("default.stp") : c.device->SetupFilename);
    CViewCalibration calView(*c.view, *analysis);
    VerifyAllLines(calView, VerifyTraceNames(setupPath), descriptor, DriverArray(*c.driver, kAxisArray),
                   [this](const std::string& caption, std::string& text) {
                       return ShowInTextDialog(&frame_, caption, text);
                   });
}

void CCalibrationCommands::OnManualCalibration() {
    const CurrentDevice c = Current(frame_);
    if (!c.view) return;
    auto* analysis = dynamic_cast<CViewAnalysis*>(c.view->Extension());
    if (!analysis) return;
    ManualCalDevice device;
    const size_t n = std::min(c.device->PointsInUse(), static_cast<size_t>(kArrayRoom));
    device.x.assign(c.device->LiveSpectrum().begin(), c.device->LiveSpectrum().begin() + n);
    device.y.assign(c.device->Spectrum().begin(), c.device->Spectrum().begin() + n);
    device.pixelIndex = DriverPixelIndex(*c.driver);
    device.pixelAxis = DriverArray(*c.driver, 3);
    device.boardType = static_cast<int>(Registry().Devices[c.index].InterfaceType);
    device.setupPath = plat::ResolvePath(
        c.device->SetupFilename.empty() ? plat::HomePath("default.stp") : c.device->SetupFilename);
    device.layout = DeviceCalFileLayout(*c.device, static_cast<int>(device.pixelIndex.size()));
    CViewCalibration calView(*c.view, *analysis);
    CManualCalDlg dlg(calView, std::move(device), &frame_);
    dlg.chart = c.view->Chart();
    CLumo32View* view = c.view;
    dlg.apply = [view](const std::string& path) { ChangeCalibration(*view, &path, nullptr, nullptr, 0); };
    // Without peaks the dialog closes before it shows.
    if (!dlg.InitDialog()) return;
    dlg.DoModal();
}
