/*
 * Builds the property sheets with one tab per installed device, taking the hardware facts from the
 * registry and the rest either from a setup file or from the open configuration. In the
 * configuration sheet a page initialises itself when it is first activated. After that a new file
 * name, a browse or a click on the full range box leads back to ShowDeviceTexts, which re-reads
 * the file into m_Setup and refreshes the labels and the wavelength range. DoDataExchange then
 * uses m_Setup as the limits for a typed range, so the file has to be read before those limits
 * mean anything. The parameter sheet is display only and fills its pages in one pass when it
 * opens.
 */
#include "DeviceSheet.h"

#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cfloat>
#include <cstring>
#include <fstream>
#include <vector>

#include "DeviceRegistry.h"
#include "IniReaders.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

// Without an application object or an installed hook the sheet runs its own modal loop; either way
// the caller gets the result of whichever ran.
int RunDeviceSheet(ui::CPropertySheet& sheet) {
    const CLumo32App* app = Lumo32App();
    return app && app->Parts().runDeviceSheet ? app->Parts().runDeviceSheet(sheet) : sheet.DoModal();
}

namespace {

// Bounds the buffer that a point count taken from a setup file can ask for: 4096 floats are 16384
// bytes.
constexpr int kMaxAxisPoints = 4096;

// Seven significant digits hide the noise of the float to double conversion: 200.1f shows as
// 200.1, not 200.1000061.
std::string Wavelength(float value) {
    return plat::CrtFormat("%.7g", static_cast<double>(value));
}

// Whole spectra that fit into the buffer, one byte count unit per pixel: 8 K with 512 pixels gives
// 8 * 1024 / 512 = 16. A pixel count of 0, as a setup file may yield, gives 0 instead of a
// division by zero.
int BufferSpectra(int fifoSizeK, int pixels) {
    return pixels == 0 ? 0 : fifoSizeK * 1024 / pixels;
}

// The true axis of an unlinearised setup: NumPtsUsed little-endian floats, first to last.
bool ReadWavelengthCompanion(const std::string& setupFile, int points, float& first, float& last) {
    // Must come before the buffer is sized, because a negative count would turn into a huge
    // size_t.
    if (points <= 0 || points > kMaxAxisPoints) return false;
    // The companion has the setup file's drive, directory and base name, with only the extension
    // replaced by ".wc".
    plat::PathParts parts = plat::SplitPath(setupFile);
    plat::UniqueFile file =
        plat::OpenUserFile(plat::ResolvePath(plat::MakePath(parts.drive, parts.dir, parts.fname, ".wc")));
    if (!file) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(points) * 4);
    // A file shorter than the point count is refused as a whole, and first and last stay untouched
    // on every failure path. Bytes beyond the expected count are ignored.
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) return false;
    // Puts the word together byte by byte, so the result does not depend on the byte order of the
    // host, and copies the bits with memcpy because reading them through a float pointer would
    // break the aliasing rules.
    auto value = [&](size_t index) {
        uint32_t word = bytes[index * 4] | (bytes[index * 4 + 1] << 8) | (bytes[index * 4 + 2] << 16) |
                        (static_cast<uint32_t>(bytes[index * 4 + 3]) << 24);
        float f;
        std::memcpy(&f, &word, sizeof f);
        return f;
    };
    first = value(0);
    // With 512 points this is index 511, the four bytes from offset 2044. With a single point
    // first and last are the same value.
    last = value(static_cast<size_t>(points) - 1);
    return true;
}

// The text holds one %d for the pixel count. An unknown type gives null, which the caller must
// test before formatting.
const char* DetectorFormat(int detectorType) {
    switch (detectorType) {
        case 0:
        case 5:
            return "Detector: %d-Pixel TE Cooled MPP CCD";
        case 1:
        case 3:
            return "Detector: %d-Pixel TE Cooled InGaAs NIR PDA";
        case 2:
        case 4:
            return "Detector: %d-Pixel Silicon PDA";
        default:
            return nullptr;
    }
}

QLabel* AddStatic(QVBoxLayout* layout) {
    auto* label = new QLabel;
    layout->addWidget(label);
    return label;
}

// The index in the open configuration of the installed device `deviceNum`, -1 when it is not configured.
int ConfiguredIndex(const CLumo32Doc* document, int deviceNum) {
    // The document is tested first in the condition, so a null document ends the loop at once and
    // gives -1.
    for (int i = 0; document && i < document->SourceCount() && i < kMaxConfiguredDevices; ++i)
        if (document->Device(i)->DeviceNum == deviceNum) return i;
    return -1;
}

// An index outside the table gets a shared empty record, so callers can keep the reference and
// show default texts without a check of their own. The record is static because the reference
// outlives the call.
const RegistryDevice& Registered(int index) {
    static const RegistryDevice none;
    return index >= 0 && index < kMaxDevices ? Registry().Devices[index] : none;
}

// The stored count is capped at the size of the device table, so that a page made for each counted
// device has an entry to look up.
int InstalledDevices() {
    return static_cast<int>(std::min<plat::DWORD>(Registry().DeviceCount, kMaxDevices));
}

}  // namespace

void ReadSetupFileSummary(const std::string& setupFile, SetupFileSummary& s) {
    bool stop = false;
    s.FifoSizeK = lumo32ini::GetIntFromINI(stop, setupFile, "ReadOnly", "FifoSizeK");
    s.DetectorType = lumo32ini::GetIntFromINI(stop, setupFile, "ReadOnly", "DetectorType");
    s.SerialNo = lumo32ini::GetStringFromINI(stop, setupFile, "ReadOnly", "SerialNo");
    s.EPLDRev = lumo32ini::GetStringFromINI(stop, setupFile, "ReadOnly", "EPLDRev");
    s.NumPix = lumo32ini::GetIntFromINI(stop, setupFile, "ReadOnly", "NumPix");
    s.Xincr = lumo32ini::GetFloatFromINI(stop, setupFile, "Setup", "Xincr");
    // The axis comes from the shared reader, which lets a caller refresh the axis alone and still
    // get the same companion file handling.
    ReadSetupAxis(setupFile, s);
}

void ReadSetupAxis(const std::string& setupFile, SetupFileSummary& s) {
    bool stop = false;
    s.LinearizeLive = lumo32ini::GetIntFromINI(stop, setupFile, "Setup", "LinearizeLive");
    s.Xstart = lumo32ini::GetFloatFromINI(stop, setupFile, "Setup", "Xstart");
    s.Xstop = lumo32ini::GetFloatFromINI(stop, setupFile, "Setup", "Xstop");
    // NumPtsUsed has to be read before the companion file, since it decides how many floats are
    // expected there.
    s.NumPtsUsed = lumo32ini::GetIntFromINI(stop, setupFile, "Setup", "NumPtsUsed");
    if (s.LinearizeLive == 0) {
        float first = 0, last = 0;
        // Reads into temporaries and replaces both ends together, so the axis never mixes one end
        // from the setup file with the other from the companion.
        if (ReadWavelengthCompanion(setupFile, s.NumPtsUsed, first, last)) {
            s.Xstart = first;
            s.Xstop = last;
        }
    }
}

std::string InterfaceText(unsigned boardType) {
    switch (boardType) {
        case 1:
            return "Interface: ISA bus PC-DIO-24 card.";
        case 2:
            return "Interface: PCI bus PCI-6503 card.";
        case 3:
            return "Interface Type: PCMCIA bus DaqCard-DIO-24 card.";
        case 4:
            return "Interface: VRN USB Interface.";
        // Every other value, 0 included, gets the general ISA text, so the label is never blank.
        default:
            return "Interface: ISA bus plug-in card.";
    }
}

std::string AddressText(unsigned boardType, unsigned unitAddress, unsigned dioAddress) {
    // Only board type 1 has a second address to show. The # flag adds the prefix, so 768 appears
    // as 0x300.
    if (boardType == 1) {
        return plat::CrtFormat("Spectrograph Unit Base Address: %#x\r\nPC-DIO-24 Base Address: %#x",
                               unitAddress, dioAddress);
    }
    return plat::CrtFormat("Spectrograph Unit Base Address: %#x", unitAddress);
}

// Creates and wires the controls but shows no device data: the sheet sets m_DeviceIndex and
// m_SetupFile only after construction, so the filling waits for the first activation.
CDevicePage::CDevicePage()
    : ui::CPropertyPage("Device 0"),
      m_SetupEdit(new QLineEdit),
      m_BeginEdit(new QLineEdit),
      m_EndEdit(new QLineEdit),
      m_FullRangeCheck(new QCheckBox("Full Range per setup file")),
      m_DedicatedCheck(new QCheckBox("Provide a dedicated graph for the individual device")),
      m_CombineCheck(
          new QCheckBox("Combine selected wavelength ranges of configured devices into a single trace")),
      m_SuperimposeCheck(
          new QCheckBox("Superimpose full wavelength ranges of configured devices on a single graph")),
      m_Browse(new QPushButton("Browse...")) {
    auto* layout = new QVBoxLayout(this);
    m_Interface = AddStatic(layout);
    m_Address = AddStatic(layout);
    m_Serial = AddStatic(layout);
    m_Detector = AddStatic(layout);
    m_Buffer = AddStatic(layout);
    m_Epld = AddStatic(layout);
    auto* setupRow = new QHBoxLayout;
    setupRow->addWidget(new QLabel("Setup File:"));
    setupRow->addWidget(m_SetupEdit);
    setupRow->addWidget(m_Browse);
    layout->addLayout(setupRow);
    auto* range = new QFormLayout;
    range->addRow("Begin (nm):", m_BeginEdit);
    range->addRow("End (nm):", m_EndEdit);
    layout->addLayout(range);
    layout->addWidget(m_FullRangeCheck);
    layout->addWidget(m_DedicatedCheck);
    layout->addWidget(m_CombineCheck);
    layout->addWidget(m_SuperimposeCheck);
    layout->addStretch();
    connect(m_Browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    // Uses clicked rather than toggled because setChecked does not emit clicked. ShowDeviceTexts
    // sets this box itself, and with toggled that could call back into OnFullRange.
    connect(m_FullRangeCheck, &QCheckBox::clicked, this, [this] { OnFullRange(); });
    // Routes the focus events of the file box through eventFilter, which notices when the user
    // leaves the box.
    m_SetupEdit->installEventFilter(this);
}

bool CDevicePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_SetupEdit && event->type() == QEvent::FocusOut) OnSetupKillFocus();
    // The event is passed on to the base class, so the edit box still does its own focus handling.
    return ui::CPropertyPage::eventFilter(watched, event);
}

void CDevicePage::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_SetupEdit, m_SetupFile);
    ui::DDX_Text(pDX, m_BeginEdit, m_WavelenBegin);
    // A range the user types lies inside the one the setup file covers, and ends after it begins.
    const bool typed = !m_FullRangeCheck->isChecked();
    // The limits of the file count only when a file is named and its axis runs upwards; an empty
    // or reversed axis would refuse every value.
    const bool covered = typed && !m_SetupFile.empty() && m_Setup.Xstop > m_Setup.Xstart;
    if (covered) ui::DDV_MinMaxFloat(pDX, m_WavelenBegin, m_Setup.Xstart, m_Setup.Xstop);
    ui::DDX_Text(pDX, m_EndEdit, m_WavelenEnd);
    // The lower limit is the Begin value exchanged just above, so the order matters. With Begin
    // 400 and a file covering 200 to 2200, End is checked against 400 to 2200; without a covering
    // file the upper limit is FLT_MAX.
    if (typed) ui::DDV_MinMaxFloat(pDX, m_WavelenEnd, m_WavelenBegin, covered ? m_Setup.Xstop : FLT_MAX);
    // m_FullRange is brought up to date only here, which is why the range checks above ask the
    // check box and not the member.
    ui::DDX_Check(pDX, m_FullRangeCheck, m_FullRange);
    ui::DDX_Check(pDX, m_DedicatedCheck, m_Dedicated);
    ui::DDX_Check(pDX, m_CombineCheck, m_Combine);
    ui::DDX_Check(pDX, m_SuperimposeCheck, m_Superimpose);
}

// Initialises the page once, on its first activation. Later activations leave what the user
// entered alone.
bool CDevicePage::OnSetActive() {
    if (!initialised_) OnInitDialog();
    return ui::CPropertyPage::OnSetActive();
}

void CDevicePage::OnInitDialog() {
    initialised_ = true;
    m_FullRange = 1;
    // Combining and superimposing need at least two devices, so with one both options are cleared
    // and locked.
    if (m_InstalledDevices < 2) {
        m_Combine = m_Superimpose = 0;
        m_CombineCheck->setEnabled(false);
        m_SuperimposeCheck->setEnabled(false);
    }
    // The members go into the controls now, so the texts below land on top of them.
    UpdateData(false);
    ShowDeviceTexts();
    // The page starts on the full range, so the limits are display only until OnFullRange unlocks
    // them.
    m_BeginEdit->setReadOnly(true);
    m_EndEdit->setReadOnly(true);
}

// Works from m_SetupFile and m_FullRange, not from the controls, so a caller must bring those two
// members up to date first.
void CDevicePage::ShowDeviceTexts() {
    const RegistryDevice& registered = Registered(m_DeviceIndex);
    m_Interface->setText(QString::fromStdString(InterfaceText(registered.InterfaceType)));
    m_Address->setText(QString::fromStdString(
        AddressText(registered.InterfaceType, registered.BaseAddress, registered.DioBaseAddress)));
    m_FullRangeCheck->setChecked(m_FullRange != 0);
    // A name that opens no file is no setup file: nothing to read, nothing to ask about.
    if (m_SetupFile.empty() || !plat::FileExists(m_SetupFile)) {
        // A USB unit is told apart by the serial it was installed with.
        m_Serial->setText(QString::fromStdString(
            "Serial No: " +
            (registered.InterfaceType == kInterfaceUsb ? registered.SerialNo.substr(0, 255) : std::string())));
        m_Detector->setText("Detector:");
        m_Buffer->setText("Buffer Size:");
        m_Epld->setText("EPLD Rev:");
        return;
    }
    // Refreshes m_Setup, which also supplies the limits DoDataExchange applies to a typed range.
    ReadSetupFileSummary(m_SetupFile, m_Setup);
    // Full range replaces the limits with the ends of the file's axis; otherwise the user's own
    // limits are kept and written back below.
    if (m_FullRange) {
        m_WavelenBegin = m_Setup.Xstart;
        m_WavelenEnd = m_Setup.Xstop;
    }
    if (const char* format = DetectorFormat(m_Setup.DetectorType)) {
        m_Serial->setText(QString::fromStdString("Serial No: " + m_Setup.SerialNo));
        m_Detector->setText(QString::fromStdString(plat::CrtFormat(format, m_Setup.NumPix)));
    } else {
        // For an unknown detector type both labels are emptied, so no text of a previously chosen
        // file remains.
        m_Serial->clear();
        m_Detector->clear();
    }
    m_Buffer->setText(QString::fromStdString(
        plat::CrtFormat("Buffer Size: %d spectra", BufferSpectra(m_Setup.FifoSizeK, m_Setup.NumPix))));
    m_Epld->setText(QString::fromStdString("EPLD Rev: " + m_Setup.EPLDRev));
    m_BeginEdit->setText(QString::fromStdString(Wavelength(m_WavelenBegin)));
    m_EndEdit->setText(QString::fromStdString(Wavelength(m_WavelenEnd)));
}

void CDevicePage::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = plat::CrtFormat("Select Device %i Setup File", m_DeviceIndex);
    request.filter = "Setup (*.stp)|*.stp|All Files (*.*)|*.*||";
    request.fileName = "*.stp";
    request.defaultExt = "stp";
    std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    // Cancelling the file dialog leaves the page as it was.
    if (!chosen) return;
    m_SetupFile = *chosen;
    // The box and the check mark must be set before UpdateData(true), which reads both back into
    // the members and would otherwise restore the old file name.
    m_SetupEdit->setText(QString::fromStdString(m_SetupFile));
    m_FullRange = 1;
    m_FullRangeCheck->setChecked(true);
    UpdateData(true);
    ShowDeviceTexts();
}

void CDevicePage::OnFullRange() {
    m_FullRange = m_FullRangeCheck->isChecked() ? 1 : 0;
    if (m_SetupFile.empty()) return;
    if (m_FullRange) {
        // Reads the file again, so m_Setup holds its current axis before the two boxes are filled
        // from it.
        ShowDeviceTexts();
        m_BeginEdit->setText(QString::fromStdString(Wavelength(m_Setup.Xstart)));
        m_EndEdit->setText(QString::fromStdString(Wavelength(m_Setup.Xstop)));
        m_BeginEdit->setReadOnly(true);
        m_EndEdit->setReadOnly(true);
    } else {
        m_BeginEdit->setReadOnly(false);
        m_EndEdit->setReadOnly(false);
    }
}

void CDevicePage::OnSetupKillFocus() {
    // Switching tabs passes the focus through a page not yet shown, whose boxes hold nothing to read back.
    if (!initialised_) return;
    // Takes the typed name into m_SetupFile, which ShowDeviceTexts reads next.
    UpdateData(true);
    ShowDeviceTexts();
}

// Makes one page per installed device and sets its members before the page is added, because the
// first activation uses them.
CDeviceSheet::CDeviceSheet(const std::string& caption, const CLumo32Doc* inUse)
    : ui::CPropertySheet(caption) {
    m_InstalledDevices = InstalledDevices();
    for (int i = 0; i < m_InstalledDevices; ++i) {
        auto* page = new CDevicePage;
        page->m_DeviceIndex = i;
        page->m_InstalledDevices = m_InstalledDevices;
        // The position in the configuration can differ from the device number. If the only
        // configured device has DeviceNum 1, page 1 gets index 0 and page 0 gets -1 and keeps an
        // empty file name. A null inUse gives -1 too, so it is not dereferenced.
        if (const int configured = ConfiguredIndex(inUse, i); configured >= 0)
            page->m_SetupFile = inUse->SetupFileInUse(configured);
        m_Pages.push_back(page);
        AddPage(page);
    }
}

bool CDeviceSheet::OnInitDialog() {
    // The pages are all constructed with the same title, so the tabs get their numbers here.
    for (int i = 0; i < GetPageCount(); ++i) SetTabText(i, plat::CrtFormat("Device %d", i));
    return ui::CPropertySheet::OnInitDialog();
}

CHwParamsPage::CHwParamsPage() : ui::CPropertyPage("Unit Parameters") {
    auto* layout = new QVBoxLayout(this);
    m_Interface = AddStatic(layout);
    m_Address = AddStatic(layout);
    m_Serial = AddStatic(layout);
    m_Detector = AddStatic(layout);
    m_Buffer = AddStatic(layout);
    m_Epld = AddStatic(layout);
    layout->addStretch();
}

// Interface and address come from the registry for any installed device; the remaining labels need
// the unit data held by the open document.
void CHwParamsPage::OnInitDialog(const CLumo32Doc* document) {
    const RegistryDevice& registered = Registered(m_DeviceIndex);
    m_Interface->setText(QString::fromStdString(InterfaceText(registered.InterfaceType)));
    m_Address->setText(QString::fromStdString(
        AddressText(registered.InterfaceType, registered.BaseAddress, registered.DioBaseAddress)));
    const DeviceState* found =
        document ? document->Device(ConfiguredIndex(document, m_DeviceIndex)) : nullptr;
    // For a device without unit data only a USB entry in the registry can supply a serial number,
    // cut to 255 characters.
    if (!found) {
        m_Work = registered.InterfaceType == kInterfaceUsb
                     ? "Serial No: " + registered.SerialNo.substr(0, 255)
                     : std::string("Serial No: N/A");
        m_Serial->setText(QString::fromStdString(m_Work));
        m_Epld->setText("EPLD Rev: N/A");
        m_Buffer->setText("Buffer Size: N/A");
        m_Detector->setText("Detector: N/A");
        return;
    }
    const UnitInfo& unit = found->SetupInfo;
    m_FifoSizeK = unit.fifoSizeK;
    m_DetectorClass = unit.unitClass;
    m_PixelCount = unit.lineSize;
    const char* serialFormat;
    const char* detector;
    // The class picks the serial prefix as well as the detector text. The number is padded to six
    // digits, so serial 42 of class 0 reads SN000042.
    switch (m_DetectorClass) {
        case 0:
            serialFormat = "SN%06d";
            detector = "Detector: %d-Pixel TE Cooled MPP CCD";
            break;
        case 2:
        case 4:
            serialFormat = "SNKT%06d";
            detector = "Detector: %d-Pixel Silicon PDA";
            break;
        case 5:
            serialFormat = "SNGM%06d";
            detector = "Detector: %d-Pixel TE Cooled MPP CCD";
            break;
        default:
            // The remaining classes share the InGaAs text, and the pixel count chooses the prefix:
            // 128 pixels give SNGN, any other count SNQN. Unlike DetectorFormat, an unknown class
            // ends up here too, so there is always a format to use.
            serialFormat = m_PixelCount == 128 ? "SNGN%06d" : "SNQN%06d";
            detector = "Detector: %d-Pixel TE Cooled InGaAs NIR PDA";
            break;
    }
    m_Serial->setText(QString::fromStdString("Serial No: " + plat::CrtFormat(serialFormat, unit.serial)));
    m_Detector->setText(QString::fromStdString(plat::CrtFormat(detector, m_PixelCount)));
    m_Buffer->setText(QString::fromStdString(
        plat::CrtFormat("Buffer Size: %d spectra", BufferSpectra(m_FifoSizeK, m_PixelCount))));
    m_Epld->setText(QString::fromStdString("EPLD Rev: " + plat::CrtFormat("QZ%012d", unit.revision)));
}

// Keeps only a pointer to the document, which must stay alive until OnInitDialog has filled the
// pages.
CHwParamsSheet::CHwParamsSheet(const CLumo32Doc* document, const std::string& caption)
    : ui::CPropertySheet(caption), m_pDocument(document) {
    m_InstalledDevices = InstalledDevices();
    for (int i = 0; i < m_InstalledDevices; ++i) {
        auto* page = new CHwParamsPage;
        page->m_DeviceIndex = i;
        m_Pages.push_back(page);
        AddPage(page);
    }
}

bool CHwParamsSheet::OnInitDialog() {
    for (int i = 0; i < GetPageCount(); ++i) {
        SetTabText(i, plat::CrtFormat("Device %d", i));
        // Pages are added to the sheet and to m_Pages in step, so index i means the same device in
        // both. All are filled here, before any tab is visited.
        m_Pages[i]->OnInitDialog(m_pDocument);
    }
    return ui::CPropertySheet::OnInitDialog();
}
