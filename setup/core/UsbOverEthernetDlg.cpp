/*
 * Runs the dialog that ties one device number to a network module: it searches for modules, lists
 * them, changes their address settings and stores the choice in the registry. Search results are
 * announced by a message to a plat window, whose procedure finds the dialog through a map; a
 * socket notifier on the message queue lets Qt's loop dispatch it. Each list row has its entry at
 * the same index in records_, null for the "No devices found." row, so the two must change
 * together. The registry is written on Done, and also at opening if the values cannot be read.
 */
#include "UsbOverEthernetDlg.h"

#include <arpa/inet.h>

#include <QCheckBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSocketNotifier>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "KeyValueText.h"
#include "VrnReg.h"
#include "install/DeviceInstall.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"

std::function<void(const std::string& url)> g_OpenWebPage;

namespace {

constexpr const char* kCaption = "USB over Ethernet Properties";
constexpr const char* kNoDevices = "No devices found.";
constexpr const char* kWindowClass = "UsbOverEthernetDlg";
constexpr plat::DWORD kAddressTextBytes = 64;
constexpr int kColumnWidth = 110;
constexpr int kCellPadding = 16;

// The dialogs behind their windows, for the window procedure.
std::map<plat::HWND, CUsbOverEthernetDlg*>& Dialogs() {
    // Created on first use. The constructor adds an entry once its window exists and the
    // destructor takes it out.
    static std::map<plat::HWND, CUsbOverEthernetDlg*> dialogs;
    return dialogs;
}

plat::LRESULT DialogWindowProc(plat::HWND window, plat::UINT message, plat::WPARAM wParam,
                               plat::LPARAM lParam) {
    if (message == kSearchResultsMessage) {
        // A result message for a window that is no longer in the map is dropped, so it cannot
        // reach a destroyed dialog.
        if (auto it = Dialogs().find(window); it != Dialogs().end()) it->second->OnSearchResults();
        return 0;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// A text value is stored up to its terminator: the rest of its buffer is not part of it.
plat::DWORD TextBytes(const char* text) {
    return static_cast<plat::DWORD>(std::strlen(text) + 1);
}

std::string Dotted(uint32_t networkOrder) {
    in_addr address{};
    address.s_addr = networkOrder;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

// An empty field is the empty address, as an address control gives it.
bool ParseAddress(const std::string& text, uint32_t& out) {
    if (text.empty()) {
        out = 0;
        return true;
    }
    in_addr address{};
    // inet_pton takes only the full form of four decimal numbers. On failure `out` keeps its old
    // value.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
    out = address.s_addr;
    return true;
}

void DDX_Address(ui::CDataExchange* pDX, QLineEdit* edit, std::string& value) {
    ui::DDX_Text(pDX, edit, value);
    uint32_t ignored = 0;
    // The check runs only when the fields are being read, and is skipped once the exchange has
    // failed, so that failure is not reported a second time here.
    if (pDX->m_bSaveAndValidate && !pDX->Failed() && !ParseAddress(value, ignored)) {
        pDX->Fail(edit, "Please enter an IP address as four numbers from 0 to 255, such as 192.168.0.10.");
    }
}

std::string MacText(const uint8_t* mac) {
    // Six pairs of digits and five colons make 17 characters, plus the terminator.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

std::string SubKey(int deviceNumber) {
    return "Parameters\\Device" + std::to_string(deviceNumber);
}

}  // namespace

CUsbOverEthernetDlg::CUsbOverEthernetDlg(int deviceNumber, QWidget* parent)
    : ui::CDialog(parent),
      m_DeviceNumber(deviceNumber),
      m_List(new QTreeWidget),
      m_DhcpCheck(new QCheckBox("Device connects via DHCP")),
      m_Local(new QRadioButton("USB device on local PC")),
      m_Network(new QRadioButton("USB device on network")),
      m_PasswordEdit(new QLineEdit),
      m_IpEdit(new QLineEdit),
      m_MaskEdit(new QLineEdit),
      m_GatewayEdit(new QLineEdit) {
    setWindowTitle(kCaption);
    m_PasswordEdit->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_Local);
    layout->addWidget(m_Network);
    layout->addWidget(m_List);
    auto* form = new QFormLayout;
    form->addRow(m_DhcpCheck);
    form->addRow("IP Address:", m_IpEdit);
    form->addRow("Subnet Mask:", m_MaskEdit);
    form->addRow("Default Gateway:", m_GatewayEdit);
    form->addRow("Device Password:", m_PasswordEdit);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* text, void (CUsbOverEthernetDlg::*handler)()) {
        auto* b = new QPushButton(text);
        // `handler` is captured by value because the connection outlives this call of the lambda.
        connect(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
        buttons->addWidget(b);
        return b;
    };
    button("Launch Website", &CUsbOverEthernetDlg::OnLaunchWebsite);
    button("Insert Test Device", &CUsbOverEthernetDlg::OnInsertTestDevice);
    button("Refresh List", &CUsbOverEthernetDlg::OnRefreshList);
    button("Reboot Device", &CUsbOverEthernetDlg::OnRebootDevice);
    button("Save Configuration", &CUsbOverEthernetDlg::OnSaveConfiguration);
    button("Done", &CUsbOverEthernetDlg::OnOK);
    layout->addLayout(buttons);
    // clicked is emitted for the user's clicks but not for setChecked, so the code can set these
    // buttons without running the handlers.
    connect(m_Local, &QRadioButton::clicked, this, [this] { OnLocal(); });
    connect(m_Network, &QRadioButton::clicked, this, [this] { OnNetwork(); });
    connect(m_DhcpCheck, &QCheckBox::clicked, this, [this] { OnDhcp(); });
    connect(m_List, &QTreeWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
    // Clicking the row that is already selected changes no selection; this connection still brings
    // its record's values back into the fields.
    connect(m_List, &QTreeWidget::itemClicked, this, [this] { OnSelectionChanged(); });

    plat::WNDCLASS windowClass;
    windowClass.lpfnWndProc = DialogWindowProc;
    windowClass.lpszClassName = kWindowClass;
    plat::RegisterClass(&windowClass);  // fails harmlessly once it exists
    window_ = plat::CreateWindow(kWindowClass, kCaption, nullptr);
    if (window_) Dialogs()[window_] = this;
    // Wakes Qt's loop when the message queue's descriptor becomes readable; DrainMessages then
    // passes the message on to DialogWindowProc. The dialog is the notifier's parent and deletes
    // it.
    notifier_ = new QSocketNotifier(plat::MessageQueueFd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { DrainMessages(); });
}

CUsbOverEthernetDlg::~CUsbOverEthernetDlg() {
    // The search is stopped before the window it sends its messages to is destroyed.
    EndSearch();
    if (window_) {
        Dialogs().erase(window_);
        plat::DestroyWindow(window_);
    }
}

void CUsbOverEthernetDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, m_DhcpCheck, m_Dhcp);
    // m_Connection is the index in this list, 0 for local and 1 for network; WriteNetworkSettings
    // turns it into IPMethod.
    ui::DDX_Radio(pDX, {m_Local, m_Network}, m_Connection);
    ui::DDX_Text(pDX, m_PasswordEdit, m_Password);
    DDX_Address(pDX, m_IpEdit, m_IpAddress);
    DDX_Address(pDX, m_MaskEdit, m_SubnetMask);
    DDX_Address(pDX, m_GatewayEdit, m_Gateway);
}

bool CUsbOverEthernetDlg::OnInitDialog() {
    // The buffers start out as the defaults, for the case that the registry read below fails.
    char ip[kAddressTextBytes] = "0.0.0.0", mask[kAddressTextBytes] = "0.0.0.0",
         gateway[kAddressTextBytes] = "0.0.0.0";
    plat::DWORD method = 0;
    const char* names[] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway", "IPMethod"};
    plat::DWORD types[] = {kVrnRegSz, kVrnRegSz, kVrnRegSz, kVrnRegDword};
    void* data[] = {ip, mask, gateway, &method};
    plat::DWORD sizes[] = {kAddressTextBytes, kAddressTextBytes, kAddressTextBytes, sizeof method};
    const std::string subKey = SubKey(m_DeviceNumber);
    if (!ReadArbitrary(install::kServiceName, subKey.c_str(), names, types, data, sizes, 4)) {
        const void* defaults[] = {ip, mask, gateway, &method};
        plat::DWORD written[] = {TextBytes(ip), TextBytes(mask), TextBytes(gateway), sizeof method};
        WriteArbitrary(install::kServiceName, subKey.c_str(), names, types, defaults, written, 4);
    }

    m_List->setColumnCount(3);
    m_List->setHeaderLabels({"IP Address", "MAC Address", "Serial"});
    for (int column = 0; column < 3; ++column) m_List->setColumnWidth(column, kColumnWidth);
    // A MAC address in this font may be wider than the column the dialog unit gave it.
    const int macWidth = m_List->fontMetrics().horizontalAdvance("88:88:88:88:88:88") + kCellPadding;
    m_List->setColumnWidth(1, std::max(kColumnWidth, macWidth));
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setRootIsDecorated(false);
    // What was stored for the device is shown, so a second visit starts from it.
    m_IpAddress = ip;
    m_SubnetMask = mask;
    m_Gateway = gateway;
    UpdateData(false);
    m_NetworkMode = method != 0;
    m_Connection = m_NetworkMode ? 1 : 0;
    // Set directly, since the exchange above ran before m_Connection had its value. No handler
    // runs for it, so the enabling rule is applied by hand.
    m_Local->setChecked(!m_NetworkMode);
    m_Network->setChecked(m_NetworkMode);
    ApplyEnablingRule();
    // Comes last: a search that cannot start fills the list before it returns, so columns and
    // fields must be ready by then.
    StartSearch();
    return true;
}

void CUsbOverEthernetDlg::StartSearch() {
    // The handle stays open while results come in. It is overwritten here, so an earlier search
    // has to be ended first.
    m_Handle = ADDPOpenByGuid(&kUsbOverEthernetVendor);
    // A search that cannot start brings no results: the list says so at once.
    if (!m_Handle || ADDPStartAsyncSearchMessage(m_Handle, window_, kSearchResultsMessage, 0) != 0)
        OnSearchResults();
}

void CUsbOverEthernetDlg::EndSearch() {
    if (!m_Handle) return;
    ADDPStopSearch(m_Handle);
    ADDPClose(m_Handle);
    // Makes a second call do nothing: OnOK and OnCancel end the search, and the destructor calls
    // this again.
    m_Handle = nullptr;
}

// Empties the whole queue at each wake-up; the null window means that messages are not filtered by
// window.
void CUsbOverEthernetDlg::DrainMessages() {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
}

void CUsbOverEthernetDlg::ApplyEnablingRule() {
    m_DhcpCheck->setEnabled(m_NetworkMode);
    m_List->setEnabled(m_NetworkMode);
    m_PasswordEdit->setEnabled(m_NetworkMode);
    // Reads the check box itself, not m_Dhcp, so a caller that changes m_Dhcp must run
    // UpdateData(false) first, as OnSelectionChanged does.
    const bool addresses = m_NetworkMode && !m_DhcpCheck->isChecked();
    m_IpEdit->setEnabled(addresses);
    m_MaskEdit->setEnabled(addresses);
    m_GatewayEdit->setEnabled(addresses);
}

int CUsbOverEthernetDlg::RowCount() const {
    return m_List->topLevelItemCount();
}

int CUsbOverEthernetDlg::SelectedRow() const {
    const QList<QTreeWidgetItem*> selected = m_List->selectedItems();
    // The -1 for no selection can go straight into RowRecord, which answers it with null.
    return selected.isEmpty() ? -1 : m_List->indexOfTopLevelItem(selected.front());
}

void CUsbOverEthernetDlg::SelectRow(int row) {
    if (QTreeWidgetItem* item = m_List->topLevelItem(row)) {
        m_List->setCurrentItem(item);
        item->setSelected(true);
    }
}

// Null for a row out of range and for the "No devices found." row alike. records_ owns the record,
// so the pointer holds only until that row is removed or the list is cleared.
ADDPDeviceInfo* CUsbOverEthernetDlg::RowRecord(int row) const {
    return row >= 0 && row < static_cast<int>(records_.size()) ? records_[row].get() : nullptr;
}

void CUsbOverEthernetDlg::AddRow(const ADDPDeviceInfo& record) {
    // The text is taken by its length, not up to a terminator, and a length larger than the array
    // is cut to the array's size.
    const std::string text(record.deviceText,
                           std::min<size_t>(record.deviceTextLength, sizeof record.deviceText));
    const std::string serial = FindLineValue(text, "SerialNo", true).value_or("");
    // Port0=0, Port1=1 and Port2=2 leave m_Ports[0] as it was and set the others to 1 and 2. A
    // missing key ends the loop, so Port2 is not looked at without Port1.
    for (int i = 0; i < 3; ++i) {
        const std::optional<std::string> port = FindLineValue(text, "Port" + std::to_string(i), false);
        if (!port) break;
        // 0 keeps the dialog's port; a number no TCP port can have is not taken either.
        const int value = plat::AtoI(port->c_str());
        if (value > 0 && value <= 65535) m_Ports[i] = value;
    }
    // Stores a copy, because OnSearchResults reuses one record for all results. It gets the same
    // index as the row added below.
    records_.push_back(std::make_unique<ADDPDeviceInfo>(record));
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(Dotted(record.ip)),
                                                 QString::fromStdString(MacText(record.mac)),
                                                 QString::fromStdString(serial)});
    m_List->addTopLevelItem(item);
}

void CUsbOverEthernetDlg::ClearList() {
    // The rows go first, so a selection change raised while clearing still finds the records in
    // place.
    m_List->clear();
    records_.clear();
}

void CUsbOverEthernetDlg::OnSearchResults() {
    ADDPDeviceInfo record{};
    while (m_Handle && ADDPGetSearchResultCount(m_Handle) > 0) {
        // Without this exit a count above zero with nothing to fetch would keep the loop running
        // for ever.
        if (ADDPGetSearchResults(m_Handle, &record, 1) != 1) break;
        AddRow(record);
    }
    if (RowCount() == 0) {
        // The null entry keeps row numbers and indexes equal and leaves the reboot, save and
        // website buttons without a module to act on.
        records_.push_back(nullptr);
        m_List->addTopLevelItem(new QTreeWidgetItem(QStringList{kNoDevices}));
    }
    SelectRow(0);
    m_List->setFocus();
}

void CUsbOverEthernetDlg::OnLocal() {
    // This flag drives only the enabling; m_Connection, which decides IPMethod, is taken from the
    // radio buttons by the next UpdateData(true).
    m_NetworkMode = false;
    ApplyEnablingRule();
}

void CUsbOverEthernetDlg::OnNetwork() {
    m_NetworkMode = true;
    ApplyEnablingRule();
}

void CUsbOverEthernetDlg::OnDhcp() {
    if (!UpdateData(true)) return;
    // Kept in the row's record, so choosing another row and coming back shows the box as it was
    // left. The module itself is not changed until OnSaveConfiguration.
    if (ADDPDeviceInfo* record = RowRecord(SelectedRow())) record->dhcp = static_cast<uint8_t>(m_Dhcp);
    ApplyEnablingRule();
}

void CUsbOverEthernetDlg::OnSelectionChanged() {
    // Takes the password and the radio choice into the members first; UpdateData(false) below
    // writes all members back and would otherwise undo what the user entered.
    if (!UpdateData(true)) return;
    if (const ADDPDeviceInfo* record = RowRecord(SelectedRow())) {
        m_IpAddress = Dotted(record->ip);
        m_SubnetMask = Dotted(record->subnetMask);
        m_Gateway = Dotted(record->gateway);
        m_Dhcp = record->dhcp == 1 ? 1 : 0;
    } else {
        m_IpAddress.clear();
        m_SubnetMask.clear();
        m_Gateway.clear();
        m_Dhcp = 0;
    }
    UpdateData(false);
    ApplyEnablingRule();
}

void CUsbOverEthernetDlg::OnLaunchWebsite() {
    const ADDPDeviceInfo* record = RowRecord(SelectedRow());
    if (!record) return;
    const std::string url = "http://" + Dotted(record->ip);
    // When set, the hook takes the place of the desktop's browser.
    if (g_OpenWebPage) {
        g_OpenWebPage(url);
    } else {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    }
}

void CUsbOverEthernetDlg::OnInsertTestDevice() {
    ADDPDeviceInfo record{};
    record.size = sizeof record;
    record.version = 0x0200;
    const uint8_t mac[6] = {0x78, 0x18, 0xfb, 0xa9, 0x00, 0x1a};
    std::memcpy(record.mac, mac, sizeof mac);
    record.flags = 0x2E102F;
    // inet_addr gives network byte order, the order Dotted expects.
    record.ip = inet_addr("127.0.0.1");
    record.subnetMask = inet_addr("255.255.255.0");
    record.gateway = inet_addr("192.168.0.1");
    std::strcpy(record.hardwareName, "Vee Are Enn");
    const char text[] = "SerialNo=SNKT8000\r\nPort0=0\r\nPort1=1\r\nPort2=2\r\n";
    // The terminator is left out of both the copy and the length.
    std::memcpy(record.deviceText, text, sizeof text - 1);
    record.deviceTextLength = sizeof text - 1;
    AddRow(record);
}

void CUsbOverEthernetDlg::OnRefreshList() {
    // StartSearch overwrites m_Handle, so the old search ends first; OnSearchResults only adds
    // rows, so the old ones have to be cleared.
    EndSearch();
    ClearList();
    StartSearch();
}

void CUsbOverEthernetDlg::ReportFailure(ADDPHandle handle, int result) {
    if (result == 0) return;
    char message[256] = {};
    // The text comes from the handle, so callers must report before they close it.
    ADDPGetLastErrorMessage(handle, message, sizeof message);
    plat::MessageBox(message, kCaption, plat::MB_OK | plat::MB_ICONEXCLAMATION);
}

void CUsbOverEthernetDlg::OnRebootDevice() {
    if (!UpdateData(true)) return;
    const int row = SelectedRow();
    const ADDPDeviceInfo* record = RowRecord(row);
    // With an empty password nothing is sent and nothing is shown.
    if (!record || m_Password.empty()) return;
    const int result = ADDPRebootDevice(m_Handle, record->mac, m_Password.c_str());
    if (result == 0) {
        // The list gives up ownership of the taken row, hence the delete. Erasing the same index
        // in records_ keeps the rest matched: when row 1 of three goes, the former row 2 is row 1
        // in both.
        delete m_List->takeTopLevelItem(row);
        records_.erase(records_.begin() + row);
        return;
    }
    ReportFailure(m_Handle, result);
}

void CUsbOverEthernetDlg::OnSaveConfiguration() {
    ADDPHandle handle = ADDPOpenByGuid(&kUsbOverEthernetVendor);
    // Null when a field is refused or no module's row is selected; the handle opened above is
    // still closed at the end.
    ADDPDeviceInfo* record = UpdateData(true) ? RowRecord(SelectedRow()) : nullptr;
    if (handle && record) {
        int result;
        if (m_Dhcp) {
            result = ADDPSetDHCP(handle, record->mac, 1, m_Password.c_str());
        } else {
            // The results need no check, because UpdateData(true) has just passed these texts
            // through DDX_Address. The addresses go into the row's own record, which
            // OnSelectionChanged shows when the row is chosen again.
            ParseAddress(m_IpAddress, record->ip);
            ParseAddress(m_SubnetMask, record->subnetMask);
            ParseAddress(m_Gateway, record->gateway);
            result = ADDPSetNetwork(handle, record->mac, record->ip, record->subnetMask, record->gateway,
                                    m_Password.c_str());
        }
        ReportFailure(handle, result);
    }
    if (handle) ADDPClose(handle);
}

void CUsbOverEthernetDlg::WriteNetworkSettings() {
    // The addresses the controls show: the selected module's, or what the user typed. An empty field is the
    // empty address.
    char ip[kAddressTextBytes], mask[kAddressTextBytes], gateway[kAddressTextBytes];
    // The buffer is passed as a reference to an array so that sizeof gives its 64 bytes and not
    // the size of a pointer.
    auto address = [](char (&out)[kAddressTextBytes], const std::string& text) {
        std::snprintf(out, sizeof out, "%s", text.empty() ? "0.0.0.0" : text.c_str());
    };
    address(ip, m_IpAddress);
    address(mask, m_SubnetMask);
    address(gateway, m_Gateway);
    plat::DWORD method = m_Connection == 1 ? 1 : 0;
    plat::DWORD ports[3] = {static_cast<plat::DWORD>(m_Ports[0]), static_cast<plat::DWORD>(m_Ports[1]),
                            static_cast<plat::DWORD>(m_Ports[2])};
    // Entry i of the four arrays describes one value, and the last argument of WriteArbitrary
    // counts them: a further value needs an entry in each array and a count of 8.
    const char* names[] = {"IPAddress", "IPSubnetMask", "IPDefaultGateway", "IPMethod", "Port0",
                           "Port1",     "Port2"};
    plat::DWORD types[] = {kVrnRegSz,    kVrnRegSz,    kVrnRegSz,   kVrnRegDword,
                           kVrnRegDword, kVrnRegDword, kVrnRegDword};
    const void* data[] = {ip, mask, gateway, &method, &ports[0], &ports[1], &ports[2]};
    plat::DWORD sizes[] = {TextBytes(ip), TextBytes(mask), TextBytes(gateway), 4, 4, 4, 4};
    WriteArbitrary(install::kServiceName, SubKey(m_DeviceNumber).c_str(), names, types, data, sizes, 7);
}

void CUsbOverEthernetDlg::OnOK() {
    if (!UpdateData(true)) return;
    // Must come before ClearList: emptying the list can change the selection, and
    // OnSelectionChanged then clears the addresses that are stored here.
    WriteNetworkSettings();
    EndSearch();
    ClearList();
    EndDialog(plat::IDOK);
}

void CUsbOverEthernetDlg::OnCancel() {
    // Nothing is written to the registry here, but a configuration already sent to a module is not
    // taken back.
    EndSearch();
    ClearList();
    EndDialog(plat::IDCANCEL);
}
