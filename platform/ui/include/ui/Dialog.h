#pragma once
// Dialogs with dialog data exchange: members are moved into the controls when the dialog opens and read back,
// checked, on OK. A failed exchange shows the framework's message, puts the focus on the control and keeps
// the dialog open.
#include <QDialog>
#include <string>
#include <vector>

#include "ui/CmdTarget.h"

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace ui {

// The framework's texts.
inline constexpr const char* kParseIntMessage = "Please enter an integer.";
inline constexpr const char* kParseRealMessage = "Please enter a number.";

class CDataExchange {
  public:
    CDataExchange(QWidget* owner, bool saveAndValidate)
        : m_pDlgWnd(owner), m_bSaveAndValidate(saveAndValidate) {}
    // Shows the message, focuses the control and stops the exchange.
    void Fail(QWidget* control, const std::string& message);
    bool Failed() const { return failed_; }

    QWidget* m_pDlgWnd;
    bool m_bSaveAndValidate;
    // The control last exchanged; range checks report against it.
    QWidget* m_lastControl = nullptr;

  private:
    bool failed_ = false;
};

// Text fields. Numbers are shown with "%.*g" (6 digits for float, 15 for double) in the "C" form; reading
// takes at most 31 characters and needs the whole text to be one number, white space around it allowed.
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, int& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, unsigned& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, float& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, double& value);
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, std::string& value);
void DDX_Text(CDataExchange* pDX, QLabel* label, std::string& value);
// Check box: 0 clear, 1 checked, 2 indeterminate.
void DDX_Check(CDataExchange* pDX, QCheckBox* box, int& value);
// Radio group as the index of the checked button, -1 = none.
void DDX_Radio(CDataExchange* pDX, const std::vector<QRadioButton*>& group, int& value);

// Range checks after a DDX_Text of the same control (only when reading). Given the field's name (its label),
// the refusal names it: "<field> must be between <min> and <max>.", as the one-number prompts say it.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue, const std::string& field = {});
void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minValue, float maxValue,
                     const std::string& field = {});
void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue,
                      const std::string& field = {});
// The lower end of a range: at least minValue and below the upper end already read.
void DDV_MinBelowFloat(CDataExchange* pDX, float value, float minValue, float upperEnd);
void DDV_MinBelowDouble(CDataExchange* pDX, double value, double minValue, double upperEnd);
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count);
// OK with a field left empty or no choice made would close on nothing done: it asks for `what` instead
// ("Please enter the output file name.", "Please choose the array to store in.").
void DDV_Entered(CDataExchange* pDX, QWidget* control, const std::string& value, const std::string& what);
void DDV_Chosen(CDataExchange* pDX, QWidget* control, int choice, const std::string& what);

// Parsing used by the exchange, for callers that read a field themselves.
bool ParseDialogInt(const std::string& text, int& value);
bool ParseDialogDouble(const std::string& text, double& value);
std::string FormatDialogFloat(double value, int digits);

// Something whose members are exchanged with its controls: a dialog or a property page.
class CDataExchangeHost {
  public:
    virtual ~CDataExchangeHost() = default;
    virtual void DoDataExchange(CDataExchange* pDX) { (void)pDX; }
    // false when a value did not pass (the message was shown).
    bool UpdateData(bool saveAndValidate = true);

  protected:
    virtual QWidget* ExchangeOwner() = 0;
};

class CDialog : public QDialog, public CDataExchangeHost {
    Q_OBJECT
  public:
    explicit CDialog(QWidget* parent = nullptr);

    // Runs OnInitDialog once and shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();
    // Runs OnInitDialog once without showing (modeless creation does this before showing).
    bool InitDialog();
    virtual bool OnInitDialog();
    // OK reads the members back and ends with IDOK only when they passed; Cancel ends with IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);
    int Result() const { return result_; }
    bool IsInitialized() const { return initialized_; }
    void CenterWindow();

  protected:
    QWidget* ExchangeOwner() override { return this; }
    // Enter, Escape and the close box come here as OK and Cancel.
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

  private:
    int result_ = 0;
    bool ended_ = false;
    bool initialized_ = false;
};

// A control keeps its dialog id as its object name, so that tests and the user script find it by that id.
template <class W>
W* Named(W* control, const char* id) {
    control->setObjectName(id);
    return control;
}
template <class W>
W* Named(W* control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

}  // namespace ui
