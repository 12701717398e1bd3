#pragma once
// "USB over Ethernet Properties": reach one device's unit on the local PC or through a network module. The
// dialog lists the modules the discovery library finds, configures or restarts one, and stores the choice
// with the module's addresses in the device's registry key, where the driver reads them when it attaches.
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addp/Addp.h"
#include "plat/MessageQueue.h"
#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSocketNotifier;
class QTreeWidget;

// The search's notification message.
constexpr plat::UINT kSearchResultsMessage = 0x8000 + 1;  // WM_APP + 1

// {BF6DB409-C83D-44A3-A36D-21797D2F73F9}: the modules that carry our units.
constexpr ADDPGUID kUsbOverEthernetVendor = {
    0xBF6DB409, 0xC83D, 0x44A3, {0xA3, 0x6D, 0x21, 0x79, 0x7D, 0x2F, 0x73, 0xF9}};

// Opens a module's web page; tests replace it.
extern std::function<void(const std::string& url)> g_OpenWebPage;

class CUsbOverEthernetDlg : public ui::CDialog {
    Q_OBJECT
  public:
    CUsbOverEthernetDlg(int deviceNumber, QWidget* parent = nullptr);
    ~CUsbOverEthernetDlg() override;

    bool OnInitDialog() override;
    void DoDataExchange(ui::CDataExchange* pDX) override;
    void OnOK() override;
    void OnCancel() override;

    // Dispatches the messages posted to the dialog's window (the search's notifications).
    void DrainMessages();
    void OnSearchResults();
    void OnLocal();
    void OnNetwork();
    void OnDhcp();
    void OnSelectionChanged();
    void OnLaunchWebsite();
    void OnInsertTestDevice();
    void OnRefreshList();
    void OnRebootDevice();
    void OnSaveConfiguration();
    void ApplyEnablingRule();

    int RowCount() const;
    int SelectedRow() const;
    void SelectRow(int row);
    // The record a row owns; null for the "No devices found." row.
    ADDPDeviceInfo* RowRecord(int row) const;

    const int m_DeviceNumber;
    std::array<int, 3> m_Ports = {1234, 1235, 1236};
    ADDPHandle m_Handle = nullptr;
    int m_Dhcp = 0;
    int m_Connection = -1;
    bool m_NetworkMode = false;
    std::string m_Password;
    std::string m_IpAddress, m_SubnetMask, m_Gateway;

    QTreeWidget* m_List;
    QCheckBox* m_DhcpCheck;
    QRadioButton* m_Local;
    QRadioButton* m_Network;
    QLineEdit* m_PasswordEdit;
    QLineEdit* m_IpEdit;
    QLineEdit* m_MaskEdit;
    QLineEdit* m_GatewayEdit;

  private:
    void StartSearch();
    void EndSearch();
    void AddRow(const ADDPDeviceInfo& record);
    void ClearList();
    void WriteNetworkSettings();
    void ReportFailure(ADDPHandle handle, int result);

    std::vector<std::unique_ptr<ADDPDeviceInfo>> records_;
    plat::HWND window_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};
