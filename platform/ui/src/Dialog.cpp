/*
 * Moves values between dialog fields and variables in either direction, and runs the modal life of
 * a dialog. UpdateData makes one exchange and passes it to DoDataExchange, where DDX_ calls load
 * or save a field and DDV_ calls check the saved value. Each DDX_ call leaves its control behind
 * as the last one, and the range and length checks report against it, so a check has to follow its
 * own field. The first failure shows a message and turns the exchange calls after it into no-ops,
 * and OnOK then leaves the dialog open.
 */
#include "ui/Dialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "plat/NumberText.h"
#include "plat/Prompt.h"
#include "ui/DialogOwner.h"

namespace ui {

namespace {

// The exchange reads a field into a buffer of 32 characters.
constexpr size_t kFieldChars = 31;

std::string FieldText(QLineEdit* edit) {
    return edit->text().toStdString().substr(0, kFieldChars);
}

// Judges what the number parser left unread: the tail of "12 " passes, the tail of "12x" does not.
bool OnlySpace(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return *p == '\0';
}

void SetEditText(QLineEdit* edit, const std::string& text) {
    edit->setText(QString::fromStdString(text));
}

// Remembers the control for the checks that take none of their own: they focus this one when the
// value is refused.
void Note(CDataExchange* pDX, QWidget* control) {
    pDX->m_lastControl = control;
}

std::string NamedRange(const std::string& field, const std::string& lowest, const std::string& highest) {
    return field + " must be between " + lowest + " and " + highest + ".";
}

}  // namespace

// Only the first failure of an exchange speaks. The flag is set before the message is shown, so a
// second failure returns at once and the user gets one box and one field to correct. A null
// control gets the message without a focus change.
void CDataExchange::Fail(QWidget* control, const std::string& message) {
    if (failed_) return;
    failed_ = true;
    plat::MessageBox(message, QCoreApplication::applicationName().toStdString(), plat::MB_ICONEXCLAMATION);
    if (control) {
        control->setFocus();
        if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
    }
}

// Writes value only on success, so a refused text leaves the caller's number as it was. " 12 "
// gives 12; an empty text, "12x" and "12.5" are refused, the last because parsing stops at the
// point.
bool ParseDialogInt(const std::string& text, int& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (!*begin) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // refuse a good number.
    errno = 0;
    long parsed = std::strtol(begin, &end, 10);
    // The int limits matter where long has 64 bits: 3000000000 is parsed there without ERANGE but
    // does not fit an int.
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX || !OnlySpace(end))
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// Follows the same contract as ParseDialogInt: blanks around the number are allowed, and value
// changes only on success.
bool ParseDialogDouble(const std::string& text, double& value) {
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t') ++begin;
    if (!*begin) return false;
    // Decimal forms only, as the original runtime read them: no hex, no "inf" or "nan".
    for (const char* p = begin; *p; ++p) {
        // The exponent letter is the one letter let through, so "1e5" passes while "0x10", "inf"
        // and "nan" stop at their first other letter.
        if (std::isalpha(static_cast<unsigned char>(*p)) && *p != 'e' && *p != 'E') return false;
    }
    char* end = nullptr;
    double parsed = std::strtod(begin, &end);
    // The finite test catches overflow: "1e999" is well formed, but strtod returns infinity for
    // it.
    if (end == begin || !OnlySpace(end) || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Here digits counts significant digits, not decimals. With the 6 of FLT_DIG, the float nearest to
// 0.1 formats as 0.1; more digits would show its rounding error, as in 0.100000001.
std::string FormatDialogFloat(double value, int digits) {
    return plat::ShownFormat("%.*g", digits, value);
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, int& value) {
    if (pDX->Failed()) return;
    Note(pDX, edit);
    if (!pDX->m_bSaveAndValidate) {
        SetEditText(edit, std::to_string(value));
        return;
    }
    int parsed = 0;
    if (!ParseDialogInt(FieldText(edit), parsed)) return pDX->Fail(edit, kParseIntMessage);
    value = parsed;
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, unsigned& value) {
    if (pDX->Failed()) return;
    Note(pDX, edit);
    if (!pDX->m_bSaveAndValidate) {
        SetEditText(edit, std::to_string(value));
        return;
    }
    int parsed = 0;
    // The text is parsed as an int, so the accepted range is 0 to INT_MAX, and a negative number
    // gets the same message as a text that is no number.
    if (!ParseDialogInt(FieldText(edit), parsed) || parsed < 0) return pDX->Fail(edit, kParseIntMessage);
    value = static_cast<unsigned>(parsed);
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, float& value) {
    if (pDX->Failed()) return;
    Note(pDX, edit);
    if (!pDX->m_bSaveAndValidate) {
        SetEditText(edit, FormatDialogFloat(value, FLT_DIG));
        return;
    }
    double parsed = 0;
    // A number beyond the float's range would be kept as infinity and reach the unit so.
    if (!ParseDialogDouble(FieldText(edit), parsed) || std::fabs(parsed) > FLT_MAX)
        return pDX->Fail(edit, kParseRealMessage);
    // The test above keeps the magnitude within FLT_MAX, so this conversion can only round.
    value = static_cast<float>(parsed);
}

void DDX_Text(CDataExchange* pDX, QLineEdit* edit, double& value) {
    if (pDX->Failed()) return;
    Note(pDX, edit);
    if (!pDX->m_bSaveAndValidate) {
        SetEditText(edit, FormatDialogFloat(value, DBL_DIG));
        return;
    }
    double parsed = 0;
    if (!ParseDialogDouble(FieldText(edit), parsed)) return pDX->Fail(edit, kParseRealMessage);
    value = parsed;
}

// Takes the whole text, without the length cut of the numeric fields, and cannot fail. A limit
// comes from DDV_MaxChars called after it.
void DDX_Text(CDataExchange* pDX, QLineEdit* edit, std::string& value) {
    if (pDX->Failed()) return;
    Note(pDX, edit);
    if (pDX->m_bSaveAndValidate) {
        value = edit->text().toStdString();
    } else {
        SetEditText(edit, value);
    }
}

void DDX_Text(CDataExchange* pDX, QLabel* label, std::string& value) {
    if (pDX->Failed()) return;
    Note(pDX, label);
    if (pDX->m_bSaveAndValidate) {
        value = label->text().toStdString();
    } else {
        label->setText(QString::fromStdString(value));
    }
}

void DDX_Check(CDataExchange* pDX, QCheckBox* box, int& value) {
    if (pDX->Failed()) return;
    Note(pDX, box);
    if (pDX->m_bSaveAndValidate) {
        // The stored states are 0 for clear, 1 for checked and 2 for partially checked; loading
        // uses the same numbers, and a value other than 1 or 2 loads as clear.
        value = box->checkState() == Qt::Checked ? 1 : box->checkState() == Qt::PartiallyChecked ? 2 : 0;
        return;
    }
    // Lets clicks reach the partial state again. For other values the box keeps the tristate
    // setting it already has.
    if (value == 2) box->setTristate(true);
    box->setCheckState(value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// Maps the group to the index of its checked button, -1 for none. The first button stands for the
// group when a later check has to focus something.
void DDX_Radio(CDataExchange* pDX, const std::vector<QRadioButton*>& group, int& value) {
    if (pDX->Failed()) return;
    if (!group.empty()) Note(pDX, group.front());
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i) {
            if (group[i]->isChecked()) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    for (size_t i = 0; i < group.size(); ++i) {
        // Exclusive buttons cannot all be cleared; -1 (none) needs that.
        bool exclusive = group[i]->autoExclusive();
        // Exclusivity is lifted for one button at a time and put back as it was. The loop visits
        // the whole group, so the old choice is cleared even when value matches no index.
        group[i]->setAutoExclusive(false);
        group[i]->setChecked(static_cast<int>(i) == value);
        group[i]->setAutoExclusive(exclusive);
    }
}

// Both ends are allowed: with limits 1 and 10, the values 1 and 10 pass and 11 fails. The check
// runs only when saving, so an out-of-range value can still be loaded and shown.
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue, const std::string& field) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minValue || value > maxValue) {
        pDX->Fail(pDX->m_lastControl,
                  !field.empty() ? NamedRange(field, std::to_string(minValue), std::to_string(maxValue))
                                 : "Please enter an integer between " + std::to_string(minValue) + " and " +
                                       std::to_string(maxValue) + ".");
    }
}

// Treats a text of spaces and tabs as not entered. The control is passed in, so this check does
// not depend on which field was exchanged last.
void DDV_Entered(CDataExchange* pDX, QWidget* control, const std::string& value, const std::string& what) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value.find_first_not_of(" \t") == std::string::npos) pDX->Fail(control, "Please enter " + what + ".");
}

// A negative choice is what DDX_Radio saves when no button of the group is checked.
void DDV_Chosen(CDataExchange* pDX, QWidget* control, int choice, const std::string& what) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (choice < 0) pDX->Fail(control, "Please choose " + what + ".");
}

void DDV_MinMaxFloat(CDataExchange* pDX, float value, float minValue, float maxValue,
                     const std::string& field) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minValue || value > maxValue) {
        // The limits are written with the digits the field itself shows, so the user can compare
        // the message with what was typed.
        const std::string lowest = FormatDialogFloat(minValue, FLT_DIG),
                          highest = FormatDialogFloat(maxValue, FLT_DIG);
        pDX->Fail(pDX->m_lastControl,
                  !field.empty() ? NamedRange(field, lowest, highest)
                                 : "Please enter a number between " + lowest + " and " + highest + ".");
    }
}

void DDV_MinMaxDouble(CDataExchange* pDX, double value, double minValue, double maxValue,
                      const std::string& field) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minValue || value > maxValue) {
        const std::string lowest = FormatDialogFloat(minValue, DBL_DIG),
                          highest = FormatDialogFloat(maxValue, DBL_DIG);
        pDX->Fail(pDX->m_lastControl,
                  !field.empty() ? NamedRange(field, lowest, highest)
                                 : "Please enter a number between " + lowest + " and " + highest + ".");
    }
}

namespace {

// Checks a half-open range: minValue passes and upperEnd does not. With 0 and 360, 0 is accepted
// and 360 refused, which is why the message says "at least" and "below".
void MinBelow(CDataExchange* pDX, double value, double minValue, double upperEnd, int digits) {
    if (pDX->Failed() || !pDX->m_bSaveAndValidate) return;
    if (value < minValue || value >= upperEnd) {
        pDX->Fail(pDX->m_lastControl, "Please enter a number of at least " +
                                          FormatDialogFloat(minValue, digits) + " and below " +
                                          FormatDialogFloat(upperEnd, digits) + ".");
    }
}

}  // namespace

// A float converts to double exactly, so comparing as double gives the same answer; FLT_DIG keeps
// the message in float precision.
void DDV_MinBelowFloat(CDataExchange* pDX, float value, float minValue, float upperEnd) {
    MinBelow(pDX, value, minValue, upperEnd, FLT_DIG);
}

void DDV_MinBelowDouble(CDataExchange* pDX, double value, double minValue, double upperEnd) {
    MinBelow(pDX, value, minValue, upperEnd, DBL_DIG);
}

// Works in both directions, unlike the other checks. On load it limits what can be typed, and on
// save it tests the value.
void DDV_MaxChars(CDataExchange* pDX, const std::string& value, int count) {
    if (pDX->Failed()) return;
    if (!pDX->m_bSaveAndValidate) {
        // The field's DDX_Text has to run just before this, since the limit goes to the last
        // control; if that is not a line edit, nothing is set.
        if (auto* edit = qobject_cast<QLineEdit*>(pDX->m_lastControl)) edit->setMaxLength(count);
        return;
    }
    if (static_cast<int>(value.size()) > count) {
        pDX->Fail(pDX->m_lastControl, "Please enter no more than " + std::to_string(count) + " characters.");
    }
}

// Each run uses a new exchange, so a failure in an earlier run does not block this one. True means
// that no field or check failed.
bool CDataExchangeHost::UpdateData(bool saveAndValidate) {
    CDataExchange dx(ExchangeOwner(), saveAndValidate);
    DoDataExchange(&dx);
    return !dx.Failed();
}

CDialog::CDialog(QWidget* parent) : QDialog(parent) {}

// Runs OnInitDialog at most once per object. The flag is set first, so a call arriving from inside
// OnInitDialog returns instead of starting again.
bool CDialog::InitDialog() {
    if (initialized_) return true;
    initialized_ = true;
    return OnInitDialog();
}

bool CDialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

int CDialog::DoModal() {
    // Both are reset before InitDialog, because OnInitDialog may call EndDialog and its result has
    // to survive.
    result_ = 0;
    ended_ = false;
    InitDialog();
    // A dialog made without a parent, or over a window not shown, belongs to the window it serves.
    QWidget* parent = parentWidget();
    // Passing windowFlags() keeps the dialog a window of its own: setParent without flags clears
    // them and would embed it in the owner. A dialog whose parent already lies in the chosen owner
    // window is left alone.
    if (QWidget* owner = DialogOwner(parent); owner && (!parent || owner != parent->window()))
        setParent(owner, windowFlags());
    // OnInitDialog may already have ended the dialog: then there is nothing to show.
    if (!ended_) exec();
    return result_;
}

// A failed exchange has already shown its message and focused the field, so the dialog stays open
// for correction.
void CDialog::OnOK() {
    if (!UpdateData(true)) return;
    EndDialog(plat::IDOK);
}

void CDialog::OnCancel() {
    EndDialog(plat::IDCANCEL);
}

// Records the result before done() ends the loop that exec() runs. Called from OnInitDialog, when
// no loop is running yet, ended_ is what tells DoModal not to start one.
void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    done(result);
}

// Centres over the parent's window, or on the available part of the screen when there is no
// parent; without a valid area the dialog is not moved.
void CDialog::CenterWindow() {
    QWidget* over = parentWidget() ? parentWidget()->window() : nullptr;
    QRect area = over ? over->geometry() : (screen() ? screen()->availableGeometry() : QRect());
    if (!area.isValid()) return;
    // Before it is first shown the dialog has the size its layout will give it, not its size now.
    const QSize size = isVisible() || testAttribute(Qt::WA_Resized) ? this->size() : sizeHint();
    QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
    // A window larger than the screen, or partly off it, would centre the dialog's buttons off the screen:
    // the dialog stays on the screen it opens on, its top left first where it is taller or wider.
    if (const QScreen* on = over && over->screen() ? over->screen() : screen()) {
        const QRect fit = on->availableGeometry();
        // The title bar and border the window system adds, as the main window has them.
        const QSize frame = over ? over->frameGeometry().size() - over->size() : QSize();
        // The inner min keeps the right edge on the screen and the outer max then favours the left
        // edge. On a screen from 0 to 1919 with a 10 pixel frame, a dialog 400 wide goes no
        // further right than 1920 - 400 - 10 = 1510; one 2000 wide would get -90 and is put at 0.
        // The + 1 is there because QRect::right() is the last pixel inside.
        at.setX(std::max(std::min(at.x(), fit.right() + 1 - size.width() - frame.width()), fit.left()));
        at.setY(std::max(std::min(at.y(), fit.bottom() + 1 - size.height() - frame.height()), fit.top()));
    }
    move(at);
}

}  // namespace ui
