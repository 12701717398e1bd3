/*
 * Builds the setup sheet, with one page for the driver and one for each device, and carries a
 * configuration through it. LoadPages copies the configuration into the pages' members,
 * DoDataExchange moves values between members and widgets in either direction, and SavePages
 * copies the members back. An edit therefore reaches the configuration only after an exchange in
 * the saving direction. The device pages form a chain in which a page is open only while the page
 * before it has a real interface chosen. That rule and the one that enables single fields are
 * applied again whenever a device page becomes active.
 */
#include "DeviceSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "UsbOverEthernetDlg.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"

std::function<int(CDeviceSheet&)> g_RunSetupSheet;
// When set, it is called in place of the USB over Ethernet dialog, and its return value is
// ignored.
std::function<int(int deviceNumber)> g_RunUsbOverEthernet;

namespace {

constexpr plat::UINT kFileMustExist = 0x1000;

// The position of a name is the interface type that gets stored, because DoDataExchange saves the
// list's index as m_InterfaceType. The order must therefore match the install::kInterface
// constants, and a new name cannot go in the middle without changing them.
const char* const kInterfaceNames[] = {"VRN Direct ISA Plug-In",  "Nat Inst. PC-DIO-24, ISA",
                                       "Nat Inst. PCI-6503, PCI", "Nat Inst. DaqCard DIO-24, PCMCIA",
                                       "VRN USB Interface",       "No Connection"};

QLabel* Note(const char* text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// The serial list opens on a list rebuilt just before.
class SerialCombo : public QComboBox {
  public:
    std::function<void()> onOpen;
    void showPopup() override {
        // The hook runs before the base class shows the popup, so the list that opens already has
        // the new entries. An unset hook is skipped, since calling an empty std::function throws.
        if (onOpen) onOpen();
        QComboBox::showPopup();
    }
};

// A file below the data root is stored in its Windows form, which names it in any copy of the root; any
// other file as given.
std::string StoredDriverPath(const std::string& shown) {
    // An empty path, or one that does not start with a slash, such as a path typed in Windows
    // form, is kept exactly as it is.
    if (shown.empty() || shown.front() != '/') return shown;
    const std::string windows = plat::ToWindowsPath(shown);
    // The conversion counts only when the result has a colon in second place, as in
    // C:\dir\file.sys. The size is tested first so that a result of one character is not read past
    // its end.
    return windows.size() >= 2 && windows[1] == ':' ? windows : shown;
}

}  // namespace

CDriverPage::CDriverPage(int osCode)
    : ui::CPropertyPage("Common Device Parameters"),
      m_TimerCheck(new QCheckBox("Force timer resolution to 1 millisecond")),
      m_RealtimeCheck(new QCheckBox("Force to REALTIME Priority")),
      m_PoolEdit(new QLineEdit),
      m_PathEdit(new QLineEdit),
      m_PauseCheck(new QCheckBox("Pause kernel mode threads on process detach")),
      m_Install(new QRadioButton("Install Driver")),
      m_Remove(new QRadioButton("Remove Driver")),
      m_BothVendors(new QRadioButton("Support both the old VID_0547 and the new VID_3A6C USB interfaces")),
      m_NewVendorOnly(new QRadioButton("Support only the new VID_3A6C USB devices")),
      m_Browse(new QPushButton("Browse...")),
      osCode_(osCode) {
    auto* layout = new QVBoxLayout(this);
    // The boxes and fields are created without a parent. They become children of the page through
    // the layouts, and Qt then deletes them together with the page, so none of them needs a delete
    // here.
    auto* kernel = new QGroupBox;
    auto* kernelLayout = new QVBoxLayout(kernel);
    kernelLayout->addWidget(
        Note("These parameters are for optimizing the board service VarnelDrv for ISA and DIO-24 "
             "interfaces ONLY."));
    // On the 9x family the fields below are closed: the note says why, where it applies.
    if (osCode_ < 4)
        kernelLayout->addWidget(
            Note("These parameters have no effect on Windows 95, 98 and ME, the system the "
                 "programs report now: the default values are used."));
    kernelLayout->addWidget(Note("These parameters have no effect on the USB interface."));
    auto* pool = new QFormLayout;
    pool->addRow("Board Service Buffer Size (bytes)", m_PoolEdit);
    kernelLayout->addLayout(pool);
    kernelLayout->addWidget(m_TimerCheck);
    kernelLayout->addWidget(m_RealtimeCheck);
    kernelLayout->addWidget(m_PauseCheck);
    layout->addWidget(kernel);
    layout->addWidget(new QLabel("VarnelDrv Driver File Destination Pathname"));
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_PathEdit);
    pathRow->addWidget(m_Browse);
    layout->addLayout(pathRow);
    auto* action = new QGroupBox;
    auto* actionLayout = new QHBoxLayout(action);
    actionLayout->addWidget(m_Install);
    actionLayout->addWidget(m_Remove);
    layout->addWidget(action);
    auto* usb = new QGroupBox;
    auto* usbLayout = new QVBoxLayout(usb);
    usbLayout->addWidget(m_BothVendors);
    usbLayout->addWidget(m_NewVendorOnly);
    layout->addWidget(usb);
    layout->addStretch();
    connect(m_Browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

// Runs in both directions: pDX decides whether the widgets are filled or read. Disabled fields
// take part as well, so on the 9x family the tuning values pass through and are kept although
// nobody can edit them. The radio buttons are listed in the order in which m_Action and
// m_UsbSupport number the choices.
void CDriverPage::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, m_TimerCheck, m_TimerResolution);
    ui::DDX_Check(pDX, m_RealtimeCheck, m_Realtime);
    ui::DDX_Text(pDX, m_PoolEdit, m_PoolSize);
    ui::DDX_Text(pDX, m_PathEdit, m_DriverPath);
    ui::DDX_Check(pDX, m_PauseCheck, m_Pause);
    ui::DDX_Radio(pDX, {m_Install, m_Remove}, m_Action);
    ui::DDX_Radio(pDX, {m_BothVendors, m_NewVendorOnly}, m_UsbSupport);
}

bool CDriverPage::OnSetActive() {
    // The system code does not change while the page exists, so enabling the fields once, on the
    // first showing, is enough.
    if (!WasShown()) {
        // The kernel driver's tuning means something on the NT family only.
        const bool nt = osCode_ >= 4;
        m_PoolEdit->setEnabled(nt);
        m_TimerCheck->setEnabled(nt);
        m_RealtimeCheck->setEnabled(nt);
        m_PauseCheck->setEnabled(nt);
    }
    return ui::CPropertyPage::OnSetActive();
}

void CDriverPage::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = "Select Driver File";
    request.filter = "Driver Files (*.sys)|*.sys|All Files (*.*)|*.*||";
    request.defaultExt = "sys";
    // The dialog starts from the text now in the field, including typing that has not been saved
    // to m_DriverPath yet.
    request.fileName = m_PathEdit->text().toStdString();
    request.flags = kFileMustExist;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    // Cancelling leaves both the field and the member as they were.
    if (!chosen) return;
    // Member and field are set together, so they agree whichever direction the next exchange
    // takes. A full UpdateData is not used here, so unsaved edits in the other fields are left
    // alone.
    m_DriverPath = *chosen;
    m_PathEdit->setText(QString::fromStdString(m_DriverPath));
}

// The pointer to the serial numbers is kept and read each time the list opens, so the set must
// outlive the page. It may be null, and the list then offers only the current text.
CDevicePage::CDevicePage(int deviceNumber, int osCode, const UsbSerialNumbers* serials)
    : ui::CPropertyPage("Device Configuration"),
      m_DeviceNumber(deviceNumber),
      m_DioEdit(new QLineEdit),
      m_AutoCheck(new QCheckBox("Auto")),
      m_BusEdit(new QLineEdit),
      m_InterfaceList(new QComboBox),
      m_BoardEdit(new QLineEdit),
      m_ScanEdit(new QLineEdit),
      m_SlotEdit(new QLineEdit),
      m_SerialList(new SerialCombo),
      m_UsbOverEthernet(new QPushButton("USB Over Ethernet Setup")),
      osCode_(osCode),
      serials_(serials) {
    for (const char* name : kInterfaceNames) m_InterfaceList->addItem(name);
    m_SerialList->setEditable(true);
    // The cast relies on m_SerialList having been created as a SerialCombo in the initializer list
    // above. Another kind of combo box there would make it invalid.
    static_cast<SerialCombo*>(m_SerialList)->onOpen = [this] { RebuildSerialList(); };

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow("Interface Type", m_InterfaceList);
    form->addRow("Board Address", m_BoardEdit);
    form->addRow("Scan Size (bytes)", m_ScanEdit);
    form->addRow("ISA Base Address of PC-DIO-24 card, if used", m_DioEdit);
    form->addRow("PCI Bus No. (PCI-6503 only)", m_BusEdit);
    form->addRow("PCI Slot No. (PCI-6503 only)", m_SlotEdit);
    form->addRow("Auto Select (PCI-6503 only)", m_AutoCheck);
    form->addRow("Unit Serial Number:", m_SerialList);
    layout->addLayout(form);
    layout->addWidget(m_UsbOverEthernet);
    layout->addWidget(
        Note("Enter spectrograph board address as 3 hex digits (last digit must be 0).  Valid "
             "addresses are in the range 200 to 3F0."));
    layout->addWidget(
        Note("Scan Size (bytes) must be a MULTIPLE OF 2048 AND Must be >= 2*(MAXIMUM Number of "
             "Pixels) + 20."));
    layout->addStretch();
    // Qt sends activated only when the user picks an entry, not when code calls setCurrentIndex.
    // OnSetActive therefore has to apply the field rule itself after the index was set from a
    // member.
    connect(m_InterfaceList, &QComboBox::activated, this, [this] { OnInterfaceSelected(); });
    connect(m_UsbOverEthernet, &QPushButton::clicked, this, [this] { OnUsbOverEthernet(); });
}

void CDevicePage::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_DioEdit, m_DioBase);
    ui::DDX_Check(pDX, m_AutoCheck, m_PciAuto);
    ui::DDX_Text(pDX, m_BusEdit, m_BusNumber);
    // The two combo boxes are exchanged by hand, so they test for an earlier failure themselves.
    // Without the test, a save stopped by a bad field would still change m_InterfaceType.
    if (!pDX->Failed()) {
        if (pDX->m_bSaveAndValidate) {
            // With nothing selected the index is -1, the same index that ApplyChainRule shows for
            // an unset interface.
            m_InterfaceType = m_InterfaceList->currentIndex();
        } else {
            m_InterfaceList->setCurrentIndex(m_InterfaceType);
        }
    }
    ui::DDX_Text(pDX, m_BoardEdit, m_BoardAddress);
    ui::DDX_Text(pDX, m_ScanEdit, m_ScanSize);
    ui::DDX_Text(pDX, m_SlotEdit, m_SlotNumber);
    if (!pDX->Failed()) {
        if (pDX->m_bSaveAndValidate) {
            // The text is saved, not the index, because the list can be edited and the serial
            // number typed in may match no entry.
            m_SerialNo = m_SerialList->currentText().toStdString();
        } else {
            m_SerialList->setCurrentText(QString::fromStdString(m_SerialNo));
        }
    }
}

// The order matters. The chain rule goes first because it may clear the interface type. On a later
// showing UpdateData(false) then writes the members into the widgets. The field rule comes last
// because it reads the interface list, whose index may just have changed. WasShown is asked before
// the base call, so that its answer is about earlier showings only.
bool CDevicePage::OnSetActive() {
    const bool first = !WasShown();
    ApplyChainRule();
    ui::CPropertyPage::OnSetActive();
    if (!first) UpdateData(false);
    ApplyFieldRule();
    return true;
}

// Reads the member of the previous page, not its list, so a choice made there counts once that
// page has saved its widgets. Closing passes down the chain: with Device 0 at No Connection,
// Device 1 becomes unset when it is activated, and Device 2, activated after that, finds Device 1
// unset and closes too. The first page has no previous one and is always open.
void CDevicePage::ApplyChainRule() {
    const bool open = !m_Previous || (m_Previous->m_InterfaceType != install::kInterfaceUnset &&
                                      m_Previous->m_InterfaceType != install::kInterfaceNoConnection);
    if (!open) {
        // Member and list are both cleared. With only the member cleared, the next save would read
        // the old choice back from the list.
        m_InterfaceType = install::kInterfaceUnset;
        m_InterfaceList->setCurrentIndex(-1);
    }
    setEnabled(open);
    m_InterfaceList->setEnabled(open);
}

void CDevicePage::ApplyFieldRule() {
    // Every field that depends on the interface is closed first, so none stays open from an
    // earlier choice. The interface list is left out because ApplyChainRule decides about it. The
    // element type is spelled out because the pointers are of different widget classes.
    for (QWidget* w : std::initializer_list<QWidget*>{m_BoardEdit, m_DioEdit, m_BusEdit, m_SerialList,
                                                      m_SlotEdit, m_AutoCheck, m_UsbOverEthernet}) {
        w->setEnabled(false);
    }
    // The scan size depends on the system alone, not on the interface: it is open from system code
    // 4 up, like the tuning fields of the driver page.
    m_ScanEdit->setEnabled(osCode_ >= 4);
    // The list is read instead of m_InterfaceType, because after a new choice by the user the
    // member still holds the old type until the next save.
    switch (m_InterfaceList->currentIndex()) {
        case install::kInterfaceDirectIsa:
            m_BoardEdit->setEnabled(true);
            break;
        case install::kInterfacePcDio24:
            m_DioEdit->setEnabled(true);
            break;
        case install::kInterfacePci6503:
            m_BusEdit->setEnabled(true);
            m_SlotEdit->setEnabled(true);
            m_AutoCheck->setEnabled(true);
            break;
        case install::kInterfaceUsb:
            m_SerialList->setEnabled(true);
            m_UsbOverEthernet->setEnabled(true);
            break;
        // No Connection and an empty selection both end here and leave the fields closed.
        default:
            break;
    }
}

void CDevicePage::OnInterfaceSelected() {
    ApplyFieldRule();
}

void CDevicePage::RebuildSerialList() {
    // Clearing the list also changes the text shown, so the text is taken first and put back at
    // the end. It becomes the first entry even when no such unit is known.
    const QString current = m_SerialList->currentText();
    QStringList entries;
    if (!current.isEmpty()) entries << current;
    if (serials_) {
        for (const std::string& serial : *serials_) {
            const QString s = QString::fromStdString(serial);
            // Empty and repeated numbers are left out. With B2 as the current text and A1, B2 and
            // C3 known, the list reads B2, A1, C3.
            if (!s.isEmpty() && !entries.contains(s)) entries << s;
        }
    }
    m_SerialList->clear();
    m_SerialList->addItems(entries);
    m_SerialList->setCurrentText(current);
}

void CDevicePage::OnUsbOverEthernet() {
    if (g_RunUsbOverEthernet) {
        g_RunUsbOverEthernet(m_DeviceNumber);
        return;
    }
    CUsbOverEthernetDlg dialog(m_DeviceNumber, this);
    dialog.DoModal();
}

CDeviceSheet::CDeviceSheet(const std::string& caption, int osCode, const UsbSerialNumbers* serials)
    : ui::CPropertySheet(caption), m_DriverPage(new CDriverPage(osCode)) {
    AddPage(m_DriverPage);
    for (int n = 0; n < install::kMaxDevices; ++n) {
        auto* page = new CDevicePage(n, osCode, serials);
        // The link is set before the page joins m_DevicePages. Afterwards back() would be the page
        // itself.
        page->m_Previous = m_DevicePages.empty() ? nullptr : m_DevicePages.back();
        m_DevicePages.push_back(page);
        AddPage(page);
    }
}

bool CDeviceSheet::OnInitDialog() {
    setWindowIcon(QApplication::windowIcon());
    // Tab 0 is the driver page, so device n sits on tab n + 1, and Device 0 is the second tab.
    for (int n = 0; n < install::kMaxDevices; ++n) SetTabText(n + 1, plat::CrtFormat("Device %d", n));
    return ui::CPropertySheet::OnInitDialog();
}

// Fills only the pages' members. The widgets show these values after an exchange in the loading
// direction.
void CDeviceSheet::LoadPages(const install::Configuration& config) {
    CDriverPage& d = *m_DriverPage;
    d.m_TimerResolution = config.driver.timerResolution;
    d.m_Realtime = config.driver.realtime;
    d.m_PoolSize = config.driver.poolSizeBytes;
    // The page shows where the file really is; the registry keeps the data root's Windows form of it.
    d.m_StoredDriverPath = config.driver.driverFilePath;
    d.m_DriverPath = plat::ResolvePath(config.driver.driverFilePath);
    d.m_Pause = config.driver.pause;
    d.m_Action = config.driver.action;
    d.m_UsbSupport = config.driver.usbSupport;
    for (int n = 0; n < install::kMaxDevices; ++n) {
        const install::DeviceSettings& s = config.devices[n];
        CDevicePage& p = *m_DevicePages[n];
        p.m_DioBase = s.dioBaseAddress;
        p.m_PciAuto = s.pciAuto;
        p.m_BusNumber = s.busNumber;
        p.m_InterfaceType = s.interfaceType;
        p.m_BoardAddress = s.boardAddress;
        p.m_ScanSize = s.scanSizeBytes;
        p.m_SlotNumber = s.slotNumber;
        p.m_SerialNo = s.serialNo;
    }
}

// Takes the members as the last saving exchange left them and does not look at the widgets. The
// values of all fields are written, not only those the chosen interface uses, so a board address
// is kept while a device is set to USB.
void CDeviceSheet::SavePages(install::Configuration& config) const {
    const CDriverPage& d = *m_DriverPage;
    config.driver.timerResolution = d.m_TimerResolution;
    config.driver.realtime = d.m_Realtime;
    config.driver.poolSizeBytes = d.m_PoolSize;
    // A path that still equals the resolved form of the stored one was not changed, and the stored
    // text goes back exactly as it was loaded. Converting it anyway could rewrite the
    // configuration with a different spelling of the same file. Only a changed path goes through
    // StoredDriverPath.
    config.driver.driverFilePath = d.m_DriverPath == plat::ResolvePath(d.m_StoredDriverPath)
                                       ? d.m_StoredDriverPath
                                       : StoredDriverPath(d.m_DriverPath);
    config.driver.pause = d.m_Pause;
    config.driver.action = d.m_Action;
    config.driver.usbSupport = d.m_UsbSupport;
    for (int n = 0; n < install::kMaxDevices; ++n) {
        install::DeviceSettings& s = config.devices[n];
        const CDevicePage& p = *m_DevicePages[n];
        s.dioBaseAddress = p.m_DioBase;
        s.pciAuto = p.m_PciAuto;
        s.busNumber = p.m_BusNumber;
        s.interfaceType = p.m_InterfaceType;
        s.boardAddress = p.m_BoardAddress;
        s.scanSizeBytes = p.m_ScanSize;
        s.slotNumber = p.m_SlotNumber;
        s.serialNo = p.m_SerialNo;
    }
}
