#pragma once
// The program's one-number prompt: callers set the value, the prompt text and the caption, run it modally
// and read the value after OK. It checks no range; every caller checks what it gets.
#include <optional>
#include <string>

#include "ui/Dialog.h"

class QLabel;
class QLineEdit;

class CValueDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CValueDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;
    bool OnInitDialog() override;

    QLineEdit* Edit() const { return edit_; }
    QLabel* Label() const { return label_; }

    float m_Value = 0.0f;
    std::string m_Label = "Integration Time (sec)";
    std::string m_Caption = "Integration Time";

  private:
    QLabel* label_;
    QLineEdit* edit_;
};

// Runs the prompt with its label, caption and preset value: the value entered after OK, nothing on Cancel.
std::optional<float> AskValue(QWidget* parent, const std::string& label, const std::string& caption, float preset);
// How a command makes the entered number whole.
enum class Rounding { HalfUp, Nearest, TowardZero };
// The entered value made whole as the command takes it, when that lies in lowest..highest. Anything else is
// refused with "<what> must be between <lowest> and <highest>." under the command's caption, and the command
// changes nothing.
std::optional<int> WholeValueIn(float value, Rounding rounding, int lowest, int highest,
                                const std::string& what, const std::string& caption);
// A typed number of samples to average, from the dialog bar or Setup > Sample Averaging: made whole (halves
// up) and held to the driver's 16 bits; anything else, no number included, is refused with the range.
std::optional<int> SampleAveragesIn(std::optional<double> typed);
// The entered value as it is, when it lies in lowest..highest; anything else is refused the same way.
std::optional<float> ValueIn(float value, float lowest, float highest, const std::string& what,
                             const std::string& caption);
