/*
 * Translates between one trigger mode number and three radio choices: clocking, trigger source and
 * buffer handling. DeriveTriggerRadios goes from mode to radios, and MapTriggerChoices goes back
 * through constant tables whose cells hold either a mode or a question with its correction. The
 * dialog uses the first when it opens and the second on OK, while ComputeTriggerMode runs both
 * without a window. The two directions must stay in step, so a mode added to a table also needs
 * its range in DeriveTriggerRadios.
 */
#include "TriggerModeDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "plat/Prompt.h"

namespace {

constexpr const char* kIllegalMode = "Illegal Mode";
constexpr const char* kA1 =
    "Multiple spectra buffering not allowed in Asynchronous Clocking Mode with Internal Triggering.\r\n"
    "Press Yes to select Synchronous Clocking Mode or\r\nPress No to cancel.";
constexpr const char* kA2 =
    "Single spectrum sampling not allowed in Synchronous Clocking Mode with External Triggering.\r\n"
    "Press Yes to select Asynchronous Clocking Mode or\r\nPress No to cancel.";
constexpr const char* kA3 =
    "Multiple spectra collection / display not allowed in Asynchronous Mode.\r\n"
    "Press Yes to select Single spectrum collection / display, or\r\nPress No to cancel.";
constexpr const char* kA4 =
    "Multiple spectra display not allowed in Asynchronous Mode.\r\n"
    "Press Yes to select Synchronous Mode, or\r\nPress No to cancel.";
constexpr const char* kL1 =
    "Multiple spectra buffering not allowed in Asynchronous Clocking Mode.\r\n"
    "Press Yes to select Synchronous Clocking Mode or\r\nPress No to cancel.";
constexpr const char* kL2 =
    "Single spectrum sampling not allowed in Synchronous Clocking Mode.\r\n"
    "Press Yes to select Asynchronous Clocking Mode or\r\nPress No to cancel.";
constexpr const char* kL3 =
    "Multiple spectra display not allowed in Asynchronous Mode.\r\n"
    "Press Yes to select Single Sample Mode, or\r\nPress No to cancel.";

// One cell of the mapping: mode, averaging flag, option state (-1 = keep), or a question with its correction.
struct Cell {
    // A null question marks a legal cell, and only then do mode and averaging count.
    int mode;
    int averaging;
    int optionE;
    const char* question;
    // -1 leaves that radio as it is; each question in the tables corrects just one of the two.
    int correctBuffer;
    int correctClocking;
};
// Legal cell: mode m, averaging v and, if given, the option state e to store.
constexpr Cell Set(int m, int v, int e = -1) {
    return {m, v, e, nullptr, -1, -1};
}
// Refused cell: question q with the buffer b or clocking c to select on Yes. The corrected cell
// must itself be legal, or the user would be asked again.
constexpr Cell Ask(const char* q, int b, int c) {
    return {0, 0, -1, q, b, c};
}

// Indexed [T][B][C]; the rows with the option flag set differ only for external triggering.
constexpr Cell kArea[2][3][2] = {
    {{Set(15, 0), Set(23, 0)}, {Set(15, 0), Ask(kA1, -1, 0)}, {Set(15, 1), Ask(kA1, -1, 0)}},
    {{Ask(kA2, -1, 1), Set(27, 0)}, {Set(19, 0), Ask(kA3, 0, -1)}, {Set(8, 1), Ask(kA4, -1, 0)}}};
// Indexed [B][C]. Internal and external triggering share the synchronous modes here, so the option
// state 1 is what records the external choice; asynchronous clocking has its own external mode and
// stores 0.
constexpr Cell kAreaOption[3][2] = {
    {Set(15, 0, 1), Set(27, 0, 0)}, {Set(15, 0, 1), Set(27, 0, 0)}, {Set(15, 1, 1), Set(27, 1, 0)}};
// Same layout as the area table. Averaging is 1 just in the legal cells of the third buffer
// choice, here and in the other tables.
constexpr Cell kLinear[2][3][2] = {
    {{Set(0, 0), Set(4, 0)}, {Set(1, 0), Ask(kL1, -1, 0)}, {Set(1, 1), Ask(kL1, -1, 0)}},
    {{Ask(kL2, -1, 1), Set(5, 0)}, {Set(11, 0), Ask(kL1, -1, 0)}, {Set(8, 1), Ask(kL3, 0, -1)}}};
constexpr Cell kLinearOption[3][2] = {
    {Set(0, 0, 1), Set(5, 0, 0)}, {Set(1, 0, 1), Set(5, 0, 0)}, {Set(1, 1, 1), Set(5, 1, 0)}};

// The position in the list becomes the radio's index, which the mapping tables use, so the buttons
// must not be reordered alone. Each group has its own box because Qt makes radio buttons exclusive
// among those with the same parent.
std::vector<QRadioButton*> RadioGroup(QWidget* parent, const char* title, QVBoxLayout* into,
                                      std::initializer_list<std::pair<int, const char*>> buttons) {
    auto* box = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(box);
    std::vector<QRadioButton*> group;
    for (auto [id, text] : buttons) {
        auto* radio = new QRadioButton(text, box);
        radio->setObjectName(QString::number(id));
        layout->addWidget(radio);
        group.push_back(radio);
    }
    into->addWidget(box);
    return group;
}

}  // namespace

// Finds the radios by mode range. From 14 up the ranges hold for area sensors only; a linear mode
// of 14 or more falls to the last branch and shows as synchronous.
TriggerRadios DeriveTriggerRadios(bool area, int mode, int optionA, int optionE) {
    TriggerRadios r{0, 0, mode};
    const bool option = optionA != 0;
    // Synchronous modes: with the option flag set, the trigger comes from optionE instead of the
    // mode, so optionE must be 0 or 1. Area mode 15 with optionE 1 thus opens as external, undoing
    // what the option table stored.
    auto sync = [&](int externalWithoutOption, bool resetMode) {
        r.clocking = 0;
        r.trigger = option ? optionE : externalWithoutOption;
        // Modes 8 to 13 do not occur in the option tables, so they are dropped to 0 when the flag
        // is set.
        if (option && resetMode) r.mode = 0;
    };
    if (mode == 2 || mode == 4 || mode == 6) {
        r.clocking = 1, r.trigger = 0;
    } else if (mode == 3 || mode == 5 || mode == 7) {
        r.clocking = 1, r.trigger = 1;
    } else if (mode >= 8 && mode <= 10) {
        sync(1, true);
    } else if (mode >= 11 && mode <= 13) {
        sync(area ? 0 : 1, true);
    } else if (area && mode >= 14 && mode <= 18) {
        sync(0, false);
    } else if (area && mode >= 19 && mode <= 22) {
        sync(1, false);
    } else if (area && mode >= 23 && mode <= 26) {
        r.clocking = 1, r.trigger = 0;
    } else if (area && mode >= 27 && mode <= 30) {
        r.clocking = 1, r.trigger = 1;
    } else {
        // Takes modes 0 and 1 and whatever no range above claimed.
        sync(0, false);
    }
    return r;
}

// Looks up one cell and has no side effects. The choices are used as indexes unchecked: trigger
// and clocking must be 0 or 1 and buffer 0 to 2. For example, an area sensor without the option,
// external trigger, first buffer choice and asynchronous clocking gives mode 27.
TriggerMapping MapTriggerChoices(bool area, int trigger, int buffer, int clocking, int optionA, int optionE) {
    TriggerMapping result;
    const bool option = optionA != 0;
    // Internal triggering clears the external state; otherwise the next opening would derive an
    // external trigger from it.
    if (option && trigger == 0) optionE = 0;
    result.optionE = optionE;
    const Cell& cell = option && trigger == 1 ? (area ? kAreaOption : kLinearOption)[buffer][clocking]
                                              : (area ? kArea : kLinear)[trigger][buffer][clocking];
    // The mode in this result stays 0 and means nothing, so callers must test the question first.
    if (cell.question) {
        result.question = cell.question;
        result.correctBuffer = cell.correctBuffer;
        result.correctClocking = cell.correctClocking;
        return result;
    }
    result.mode = cell.mode;
    result.averaging = cell.averaging;
    if (cell.optionE >= 0) result.optionE = cell.optionE;
    return result;
}

// For example, area mode 23 with buffer 2 and no option derives asynchronous clocking and internal
// trigger, which raises a question. Yes switches to synchronous clocking, and the second pass
// gives mode 15 with averaging 1.
TriggerComputation ComputeTriggerMode(bool area, int mode, int buffer, int averaging, int optionA, int optionE) {
    TriggerComputation r{plat::IDOK, mode, averaging, buffer, optionE};
    // Must come before the lookup, since buffer is a table index; the result is still IDOK.
    if (buffer < 0 || buffer > 2) return r;
    const TriggerRadios radios = DeriveTriggerRadios(area, mode, optionA, optionE);
    int clocking = radios.clocking;
    r.mode = radios.mode;
    // Every correction leads to a legal cell, so a second question never comes; the bound only guards.
    for (int asked = 0; asked < 3; ++asked) {
        const TriggerMapping map = MapTriggerChoices(area, radios.trigger, r.buffer, clocking, optionA, optionE);
        if (!map.question) {
            r.mode = map.mode;
            r.averaging = map.averaging;
            r.optionE = map.optionE;
            return r;
        }
        if (plat::MessageBox(map.question, kIllegalMode, plat::MB_YESNO) != plat::IDYES) break;
        if (map.correctBuffer >= 0) r.buffer = map.correctBuffer;
        if (map.correctClocking >= 0) clocking = map.correctClocking;
    }
    // After a No, mode may already be reset and buffer corrected, so the caller must look at the
    // result before using the other fields.
    r.result = plat::IDCANCEL;
    return r;
}

CTriggerModeDlg::CTriggerModeDlg(bool area, QWidget* parent) : ui::CDialog(parent), area_(area) {}

// Fills the three radio vectors that the data exchange and the accessors read, so each derived
// constructor has to call it.
QWidget* CTriggerModeDlg::BuildGroups() {
    auto* groups = new QWidget(this);
    auto* layout = new QVBoxLayout(groups);
    layout->setContentsMargins(0, 0, 0, 0);
    clocking_ = RadioGroup(groups, "Detector Clocking Mode", layout,
                           {{472, "Synchronous Clocking (Auto Mode)"},
                            {299, "Fast Asynchronous Clocking (Manual Mode)"}});
    trigger_ = RadioGroup(groups, "Trigger Control", layout,
                          {{473, "Internal (Self-triggering)"}, {301, "External (TTL input signal)"}});
    buffer_ = RadioGroup(groups, "Buffer Control", layout,
                         {{1000, "Read Single"}, {1001, "Fill Buffer, Return Average"},
                          {302, "Fill Buffer, Return All"}});
    return groups;
}

// The option hook is virtual, so the area dialog's check boxes move in the same pass as the
// radios.
void CTriggerModeDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, buffer_, m_Buffer);
    ui::DDX_Radio(pDX, clocking_, m_Clocking);
    ExchangeAreaOptions(pDX);
    ui::DDX_Radio(pDX, trigger_, m_Trigger);
}

// The radios' members are derived before the base call so that they are in place when the controls
// are loaded. m_Buffer is not derived from the mode; the caller presets it.
bool CTriggerModeDlg::OnInitDialog() {
    const TriggerRadios radios = DeriveTriggerRadios(area_, m_TriggerMode, m_OptionA, m_OptionE);
    m_Clocking = radios.clocking;
    m_Trigger = radios.trigger;
    m_TriggerMode = radios.mode;
    return ui::CDialog::OnInitDialog();
}

void CTriggerModeDlg::OnOK() {
    if (!UpdateData(true)) return;
    // An unset group (-1) cannot index the tables; the dialog then closes with OK and leaves mode,
    // averaging and option state alone.
    if (m_Buffer < 0 || m_Clocking < 0 || m_Trigger < 0) {
        EndDialog(plat::IDOK);
        return;
    }
    const TriggerMapping map = MapTriggerChoices(area_, m_Trigger, m_Buffer, m_Clocking, m_OptionA, m_OptionE);
    if (map.question) {
        if (plat::MessageBox(map.question, kIllegalMode, plat::MB_YESNO) != plat::IDYES) {
            EndDialog(plat::IDCANCEL);
            return;
        }
        if (map.correctBuffer >= 0) m_Buffer = map.correctBuffer;
        if (map.correctClocking >= 0) m_Clocking = map.correctClocking;
        // Shows the corrected radio and returns without closing, so the user must press OK again,
        // which maps the new choices afresh.
        UpdateData(false);
        return;
    }
    m_TriggerMode = map.mode;
    m_Averaging = map.averaging;
    m_OptionE = map.optionE;
    EndDialog(plat::IDOK);
}

namespace {

// OnOK is virtual, so the button reaches the mapping in CTriggerModeDlg::OnOK.
QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

}  // namespace

CAreaTriggerModeDlg::CAreaTriggerModeDlg(QWidget* parent)
    : CTriggerModeDlg(true, parent),
      binAllRows_(new QCheckBox("Bin All Rows (Highest Speed)", this)),
      clamp_(new QCheckBox("Clamp", this)),
      binning_(new QCheckBox("Binning", this)) {
    setWindowTitle("Area Array Trigger Mode");
    binAllRows_->setObjectName("1002");
    clamp_->setObjectName("1271");
    binning_->setObjectName("1274");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildGroups());
    layout->addWidget(binAllRows_);
    auto* checks = new QHBoxLayout;
    checks->addWidget(clamp_);
    checks->addWidget(binning_);
    layout->addLayout(checks);
    layout->addWidget(OkCancel(this));
}

void CAreaTriggerModeDlg::ExchangeAreaOptions(ui::CDataExchange* pDX) {
    ui::DDX_Check(pDX, binAllRows_, m_BinAllRows);
    ui::DDX_Check(pDX, clamp_, m_Clamp);
    ui::DDX_Check(pDX, binning_, m_Binning);
}

CLinearTriggerModeDlg::CLinearTriggerModeDlg(QWidget* parent) : CTriggerModeDlg(false, parent) {
    setWindowTitle("Linear Array Trigger Mode");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildGroups());
    layout->addWidget(OkCancel(this));
}
