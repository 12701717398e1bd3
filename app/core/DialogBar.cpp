/*
 * Carries values between the dialog bar's controls and the devices of the active spectrum view. An
 * edit, combo or check box calls a handler, which passes the value to a function from the
 * program's device settings, stores what is in force in shown_ and rewrites the control from it,
 * so a refused entry falls back to the last value. While a worker owns a device, View() gives null
 * and the handlers change no device. The same object adds entries to the Process menu and takes
 * them out again, finding its place by the revert entry.
 */
#include "DialogBar.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolBar>
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "DeviceState.h"
#include "DriverTable.h"
#include "Lumo32App.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "MainFrame.h"
#include "Resource.h"
#include "ValueDlg.h"
#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "ui/Dialog.h"

namespace {

constexpr int kExtendedSecondValue = 30000;
constexpr int kNormalSecondValue = 5000;
constexpr const char* kProcessMenu = "Process";
constexpr const char* kRevertEntry = "Revert (No Processing)";

// The extended entries of the "Process" menu, in order; a separator leads them.
struct ExtendedEntry {
    plat::UINT id;
    const char* text;
};
constexpr ExtendedEntry kExtendedEntries[] = {
    {32869, "View Pixel Noise"},       {32870, "View Temperature Time History"},
    // "Internal Source" (32889) is left out: no command stands behind it.
    {32878, "Stability Test"},         {32888, "Calibrate to Internal Source"},
    {32893, "Raw Unfiltered ArrayC"},
    {32898, "Ref Paddle"},             {32899, "Enable Serial Ref Paddle"},
    {ID_HIDE_SUBMENU, "Hide Submenu"}};
// The extra one is the leading separator: 8 entries make 9 actions to remove.
constexpr int kExtendedCount = 1 + static_cast<int>(std::size(kExtendedEntries));

// The number the field holds, read as the dialogs read theirs; nothing when the text is not just a number
// ("0.2abc" included), so that a mistyped value is refused rather than taken in part.
std::optional<double> FieldNumber(const QString& text) {
    double value = 0;
    if (!ui::ParseDialogDouble(text.toStdString(), value)) return std::nullopt;
    return value;
}

QString ControlName(int id) {
    return QString("control%1").arg(id);
}

std::string WithoutAmpersands(const QString& text) {
    // A title such as "&Process" carries its keyboard mnemonic, which would defeat the comparison
    // with the plain name.
    QString plain = text;
    plain.remove('&');
    return plain.toStdString();
}

// The "Process" popup of the frame's current menu and the position of its revert entry.
std::pair<QMenu*, int> FindRevertEntry(CMainFrame& frame) {
    for (QMenu* popup : frame.MenuPopups(frame.CurrentMenuId())) {
        if (WithoutAmpersands(popup->title()) != kProcessMenu) continue;
        const QList<QAction*> actions = popup->actions();
        // The entry text is compared exactly, ampersands included, unlike the title. A Process
        // popup without this entry is passed over and the search goes on.
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->text().toStdString() == kRevertEntry) return {popup, i};
    }
    return {nullptr, -1};
}

// What the bar's edits do to the view's devices, as the program was assembled; an empty set without one.
const ViewDeviceSettings& DeviceSettings() {
    // Static, because a reference to it is returned and has to outlive the call.
    static const ViewDeviceSettings none;
    const CLumo32App* app = Lumo32App();
    return app ? app->Parts().deviceSettings : none;
}

}  // namespace

CDialogBar::CDialogBar(CMainFrame& frame, QToolBar* bar)
    : QObject(&frame),
      frame_(frame),
      bar_(bar),
      time_(new QLineEdit(bar)),
      averages_(new QLineEdit(bar)),
      cal_(new QComboBox(bar)),
      enter_(new QPushButton("Enter(Def)", bar)),
      readSingle_(new QCheckBox("Read Single", bar)),
      fillAvg_(new QCheckBox("Fill Buffer, Show Avg", bar)),
      fillAll_(new QCheckBox("Fill Buffer, Show All", bar)) {
    // FindDialogBar looks for this name among the frame's direct children, so the name and the
    // frame as parent must both stay.
    setObjectName("dialogbarcontrols");
    time_->setObjectName(ControlName(IDC_INTEGRATION_TIME_EDIT));
    averages_->setObjectName(ControlName(IDC_AVERAGES_EDIT));
    cal_->setObjectName(ControlName(IDC_AMPLITUDE_COMBO));
    enter_->setObjectName(ControlName(IDC_ENTER_DEF));
    readSingle_->setObjectName(ControlName(IDC_READ_SINGLE));
    fillAvg_->setObjectName(ControlName(IDC_FILL_SHOW_AVG));
    fillAll_->setObjectName(ControlName(IDC_FILL_SHOW_ALL));
    // The combo index is the amplitude unit.
    cal_->addItems({"Raw A/D Counts", "A/D Counts (Subtract Background)", "Percent", "Absorbance Units (AU)",
                    "Decibels (dB)", "Full Scale", "External Calibration", "Watts/sq m"});
    time_->setFixedWidth(90);
    averages_->setFixedWidth(60);
    bar->addWidget(new QLabel("Int. Time (s):", bar));
    bar->addWidget(time_);
    bar->addWidget(new QLabel("Averages:", bar));
    bar->addWidget(averages_);
    bar->addWidget(enter_);
    bar->addWidget(cal_);
    bar->addWidget(readSingle_);
    bar->addWidget(fillAvg_);
    bar->addWidget(fillAll_);
    // Both edits report their loss of focus through eventFilter, which applies a value that was
    // typed without Enter.
    time_->installEventFilter(this);
    averages_->installEventFilter(this);
    // Enter in either edit applies both, as the Enter(Def) button does.
    connect(time_, &QLineEdit::returnPressed, this, [this] { OnEnter(); });
    connect(averages_, &QLineEdit::returnPressed, this, [this] { OnEnter(); });

    connect(enter_, &QPushButton::clicked, this, [this] { OnEnter(); });
    // activated and the check boxes' clicked come from the user only. Setting index or check state
    // in code does not emit them, so UpdateDialogBar cannot set off a device change.
    connect(cal_, qOverload<int>(&QComboBox::activated), this, [this](int index) { OnCalSelection(index); });
    connect(readSingle_, &QCheckBox::clicked, this, [this] { OnReadSingle(); });
    connect(fillAvg_, &QCheckBox::clicked, this, [this] { OnFillBuffer(1); });
    connect(fillAll_, &QCheckBox::clicked, this, [this] { OnFillBuffer(2); });

    frame.OnCommand(ID_VIEW_CONTROLBAR, [this] { SetShown(!bar_->isVisible()); });
    frame.OnUpdateCommandUI(ID_VIEW_CONTROLBAR, [this](ui::CCmdUI& ui) {
        ui.Enable();
        ui.SetCheck(IsShown() ? 1 : 0);
    });
    frame.OnCommand(ID_SHOW_SUBMENU, [this] { ShowSubmenu(); });
    frame.OnCommand(ID_HIDE_SUBMENU, [this] { HideSubmenu(); });
    UpdateDialogBar();
}

CLumo32View* CDialogBar::View() const {
    return frame_.DevicesBusy() ? nullptr : frame_.GetActiveLumo32View();
}

void CDialogBar::EnableControls(bool enabled) {
    for (QWidget* control :
         std::initializer_list<QWidget*>{time_, averages_, enter_, cal_, readSingle_, fillAvg_, fillAll_})
        control->setEnabled(enabled);
}

int CDialogBar::DeviceCount() const {
    CLumo32View* view = View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    return doc ? doc->SourceCount() : 0;
}

bool CDialogBar::eventFilter(QObject* watched, QEvent* event) {
    // movingFocus_ is set while OnEnter applies the values, so the focus change it causes is not
    // taken for a finished edit. The event itself goes on to the base class in either case.
    if (event->type() == QEvent::FocusOut && !movingFocus_) {
        if (watched == averages_) OnAveragesFocusLost();
        if (watched == time_) OnIntegrationTimeFocusLost();
    }
    return QObject::eventFilter(watched, event);
}

DialogBarValues CDialogBar::Shown() const {
    return shown_;
}

void CDialogBar::Show(const DialogBarValues& values) {
    shown_ = values;
    UpdateDialogBar();
}

void CDialogBar::UpdateDialogBar() {
    ShowAverages();
    ShowIntegrationTime();
    const int cal = shown_.calSelection;
    // An index outside the list becomes -1, which leaves the combo blank.
    cal_->setCurrentIndex(cal >= 0 && cal < cal_->count() ? cal : -1);
    // fillAll outranks fillMode: fillMode 1 with fillAll 1 checks "Fill Buffer, Show All". The
    // three boxes are not an exclusive group in Qt, so each is set here and exactly one ends up
    // checked.
    const int checked = shown_.fillAll ? 2 : (shown_.fillMode == 1 ? 1 : 0);
    readSingle_->setChecked(checked == 0);
    fillAvg_->setChecked(checked == 1);
    fillAll_->setChecked(checked == 2);
}

// With several devices a new value needs Enter, so that one edit does not reach some units only.
bool CDialogBar::AskForEnter(int& pending, const char* text, const char* caption) {
    // A true result tells the caller not to apply the edit. The flag, set by OnEnter when several
    // devices are connected, absorbs one focus loss without a question and is then cleared. With a
    // single device and no flag the result is false, and the value is applied at once.
    if (pending) {
        pending = 0;
        return true;
    }
    if (DeviceCount() > 1 && plat::MessageBox(text, caption, plat::MB_YESNO) == plat::IDYES) {
        UpdateDialogBar();
        enter_->setFocus();
        return true;
    }
    return false;
}

void CDialogBar::OnAveragesFocusLost() {
    if (!View()) return;
    if (AskForEnter(
            m_EnterPendingAverages,
            "You must press the Enter key to change the sample averages when multiple spectrographs are "
            "connected.\r\nDo you wish to enter the new sample averages?",
            "Enter Sample Average?"))
        return;
    ApplyAverages();
}

void CDialogBar::OnIntegrationTimeFocusLost() {
    if (!View()) return;
    if (AskForEnter(
            m_EnterPendingTime,
            "You must press the Enter key to change the integration time when multiple spectrographs are "
            "connected.\r\nDo you wish to enter the new integration time?",
            "Enter Integration Time?"))
        return;
    ApplyIntegrationTime();
}

void CDialogBar::OnEnter() {
    if (!View()) return;
    if (DeviceCount() > 1) m_EnterPendingTime = m_EnterPendingAverages = 1;
    // The values are being applied: the edit losing the focus to a refusal's message box or to the button
    // applies nothing again.
    movingFocus_ = true;
    ApplyIntegrationTime();
    ApplyAverages();
    enter_->setFocus();
    // Cleared only after setFocus, because that call delivers the edit's FocusOut before it
    // returns.
    movingFocus_ = false;
}

void CDialogBar::ApplyIntegrationTime() {
    CLumo32View* view = View();
    if (!view) return;
    const auto& apply = DeviceSettings().applyIntegrationTime;
    // Text that is no number is handed on as an empty value, leaving the response to the device
    // function. It answers with the time in force, or with nothing, which keeps the time shown
    // before.
    const std::optional<float> inForce = apply ? apply(*view, FieldNumber(time_->text())) : std::nullopt;
    if (inForce) shown_.integrationTime = *inForce;
    ShowIntegrationTime();
}

void CDialogBar::ApplyAverages() {
    CLumo32View* view = View();
    if (!view) return;
    const std::optional<int> count = SampleAveragesIn(FieldNumber(averages_->text()));
    // A refused count changes neither the devices nor shown_; rewriting the edit brings back the
    // last count.
    if (!count) {
        ShowAverages();
        return;
    }
    shown_.averages = *count;
    if (DeviceSettings().setAveraging) DeviceSettings().setAveraging(*view, shown_.averages);
    ShowAverages();
}

void CDialogBar::ShowIntegrationTime() {
    const double time = shown_.integrationTime;
    // Six decimals show the time in seconds down to one microsecond; the default 0.1f appears as
    // 0.100000.
    time_->setText(QString::fromStdString(plat::CrtFormat("%.6f", time)));
}

void CDialogBar::ShowAverages() {
    averages_->setText(QString::fromStdString(plat::CrtFormat("%d", shown_.averages)));
}

void CDialogBar::OnCalSelection(int index) {
    CLumo32View* view = View();
    // A negative index means that no entry is chosen, so there is no unit to set.
    if (!view || index < 0) return;
    // The unit in force may differ from the one picked (a cancelled question for its file keeps the old one).
    shown_.calSelection =
        DeviceSettings().setCalUnits ? DeviceSettings().setCalUnits(*view, index, false) : index;
    cal_->setCurrentIndex(shown_.calSelection < cal_->count() ? shown_.calSelection : -1);
}

bool CDialogBar::ApplyFill(int fillMode, int fillAll) {
    CLumo32View* view = View();
    CLumo32Doc* doc = view ? view->GetDocument() : nullptr;
    // Without a document nothing can be refused, so the answer is true; false is kept for a
    // declined trigger setting.
    if (!doc) return true;
    // The stored mode is the starting value and remains in use if the driver call does not write
    // one.
    int16_t mode = doc->Device(0)->TriggerMode;
    doc->Driver(0)->Call(&DriverTable::VRN_GetTriggerMode, &mode);
    // A mode the unit cannot run with this buffering, refused at its question, leaves the bar as it was.
    const auto& apply = DeviceSettings().applyTriggerSettings;
    if (!apply) return true;
    if (!apply(*view, fillMode, mode, fillAll)) return false;
    // Both values are read back from the view and not taken from the arguments, so the bar shows
    // what the view holds after the call.
    shown_.fillMode = view->FillValue();
    shown_.fillAll = view->ShowAll();
    return true;
}

bool CDialogBar::OnReadSingle() {
    // Clicking the box that is already checked unchecks it. Nothing is applied then, and
    // UpdateDialogBar checks it again from shown_.
    const bool applied = !readSingle_->isChecked() || ApplyFill(0, 0);
    UpdateDialogBar();
    return applied;
}

bool CDialogBar::OnFillBuffer(int fillMode) {
    QCheckBox* box = fillMode == 2 ? fillAll_ : fillAvg_;
    // Mode 2 passes fillAll as 1 and mode 1 passes it as 0. After a refusal shown_ is unchanged,
    // so the update below returns the check to the former box.
    const bool applied = !box->isChecked() || ApplyFill(fillMode, fillMode == 2 ? 1 : 0);
    UpdateDialogBar();
    return applied;
}

void CDialogBar::ShowSubmenu() {
    auto [popup, revert] = FindRevertEntry(frame_);
    if (!popup) return;
    const QList<QAction*> actions = popup->actions();
    // The first extended id anywhere in the popup means the entries are already there; adding them
    // again would double them.
    const bool shown = std::any_of(actions.begin(), actions.end(), [](const QAction* a) {
        return a->data().toUInt() == kExtendedEntries[0].id;
    });
    if (shown) {
        m_SecondValue = kExtendedSecondValue;
        submenuShown_ = true;
        return;
    }
    // The action that now follows the revert entry is the fixed insertion point. Inserting each
    // new action before it keeps the table's order; when the revert entry is the last one, the
    // null pointer makes Qt append at the end.
    QAction* before = revert + 1 < actions.size() ? actions[revert + 1] : nullptr;
    popup->insertSeparator(before);
    for (const ExtendedEntry& entry : kExtendedEntries) {
        // The popup is made the parent, which HideSubmenu checks before it deletes an action.
        auto* action = new QAction(entry.text, popup);
        action->setData(QVariant::fromValue<uint>(entry.id));
        popup->insertAction(before, action);
    }
    m_SecondValue = kExtendedSecondValue;
    submenuShown_ = true;
}

void CDialogBar::HideSubmenu() {
    auto [popup, revert] = FindRevertEntry(frame_);
    if (!popup) return;
    const QList<QAction*> actions = popup->actions();
    // Only the extended entries go: without them the menu's own entries follow the revert entry.
    const bool shown =
        revert + 2 < actions.size() && actions[revert + 2]->data().toUInt() == kExtendedEntries[0].id;
    // With the revert entry at 3, last is 3 + 1 + 9 = 13 and actions 4 to 12 go. If the entries
    // are not there, last is 0 and the loop does not run.
    const int last = shown ? std::min(static_cast<int>(actions.size()), revert + 1 + kExtendedCount) : 0;
    for (int i = revert + 1; i < last; ++i) {
        popup->removeAction(actions[i]);
        // removeAction only detaches. An action owned by the popup is deleted as well, while one
        // with another parent is left to that owner.
        if (actions[i]->parent() == popup) delete actions[i];
    }
    // Reset even when no entry was found, so that ReferenceWait returns to the view's own wait.
    m_SecondValue = kNormalSecondValue;
    submenuShown_ = false;
}

bool CDialogBar::IsShown() const {
    // Asks whether the bar would be visible within the frame, so it is also true while the frame
    // itself is still hidden.
    return bar_->isVisibleTo(&frame_);
}

void CDialogBar::SetShown(bool shown) {
    bar_->setVisible(shown);
}

CDialogBar* FindDialogBar(const CMainFrame& frame) {
    // Null when the frame has no such direct child, which callers have to check.
    return frame.findChild<CDialogBar*>("dialogbarcontrols", Qt::FindDirectChildrenOnly);
}
