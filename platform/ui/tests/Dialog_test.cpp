// Dialog data exchange: number formats, parsing, the framework's messages, check boxes and radio groups,
// and property sheets that keep a page in front while its values do not pass.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ScriptedPrompt.h"
#include "ui/Dialog.h"
#include "ui/PropertySheet.h"

namespace ui {
namespace {

using plat::testing::ScriptedPrompt;

// Fields show exponents as people write them; only files keep the runtime's three digits.
TEST(DialogNumbers, FloatsShowSixDigitsAndDoublesFifteen) {
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    // The digits are significant ones, not decimals: 1234567 at 6 digits rounds to 1.23457e+06,
    // while 1000 gets no padding zeros.
    const Case cases[] = {
        {0.000123456789, 6, "0.000123457"}, {1000, 6, "1000"}, {1e-5, 6, "1e-05"},
        {1234567, 6, "1.23457e+06"},        {0.1, 15, "0.1"},  {-2.5, 6, "-2.5"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDialogFloat(c.value, c.digits), c.text) << c.value;
}

TEST(DialogNumbers, WholeTextMustBeOneNumber) {
    struct Case {
        const char* text;
        bool isInt;
        bool isReal;
    };
    // Blanks around a number are accepted, but trailing letters, hexadecimal and "inf" are not.
    // 99999999999 lies beyond a 32-bit int, whose largest value is 2147483647, yet it is a valid
    // double.
    const Case cases[] = {
        {"12", true, true},    {" -7 ", true, true},    {"1.5", false, true},         {"", false, false},
        {"abc", false, false}, {"12abc", false, false}, {"1e3", false, true},         {"0x10", false, false},
        {"inf", false, false}, {"   ", false, false},   {"99999999999", false, true},
    };
    for (const Case& c : cases) {
        int i = 0;
        double d = 0;
        EXPECT_EQ(ParseDialogInt(c.text, i), c.isInt) << '"' << c.text << '"';
        EXPECT_EQ(ParseDialogDouble(c.text, d), c.isReal) << '"' << c.text << '"';
    }
}

// One control of each kind bound to one member. The same DoDataExchange serves both directions:
// InitDialog uses it to fill the controls, OnOK to read them back.
class NumbersDialog : public CDialog {
  public:
    NumbersDialog() {
        // The controls exist by now, because their member initialisers run before this body.
        auto* layout = new QVBoxLayout(this);
        for (QWidget* w : std::initializer_list<QWidget*>{count, level, name, check, first, second})
            layout->addWidget(w);
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, count, m_Count);
        // Each range check comes straight after the exchange of its own field, so it tests the
        // value just read, and a refusal belongs to that field.
        DDV_MinMaxInt(pDX, m_Count, 1, 16);
        DDX_Text(pDX, level, m_Level);
        DDV_MinMaxFloat(pDX, m_Level, 0.0f, 1.5f);
        DDX_Text(pDX, name, m_Name);
        DDX_Check(pDX, check, m_Check);
        // The member holds the index of the checked button in this list: 0 for first, 1 for
        // second.
        DDX_Radio(pDX, {first, second}, m_Radio);
    }
    // The dialog is the Qt parent of the controls and deletes them with itself.
    QLineEdit* count = new QLineEdit(this);
    QLineEdit* level = new QLineEdit(this);
    QLabel* name = new QLabel(this);
    QCheckBox* check = new QCheckBox(this);
    QRadioButton* first = new QRadioButton(this);
    QRadioButton* second = new QRadioButton(this);
    int m_Count = 4;
    float m_Level = 0.25f;
    std::string m_Name = "Device 0";
    int m_Check = 1;
    int m_Radio = -1;
};

TEST(DialogExchange, MembersGoIntoTheControlsAndComeBackOnOK) {
    NumbersDialog dialog;
    // Fills the controls without entering a modal loop, so the test can set them and call OnOK
    // directly.
    dialog.InitDialog();
    EXPECT_EQ(dialog.count->text().toStdString(), "4");
    EXPECT_EQ(dialog.level->text().toStdString(), "0.25");
    EXPECT_EQ(dialog.name->text().toStdString(), "Device 0");
    EXPECT_TRUE(dialog.check->isChecked());
    EXPECT_FALSE(dialog.first->isChecked());
    EXPECT_FALSE(dialog.second->isChecked()) << "-1 checks no button";

    // 16 and 1.5 are the upper limits of their ranges, so this also shows that the limits
    // themselves pass; the leading blank in " 1.5" is tolerated.
    dialog.count->setText("16");
    dialog.level->setText(" 1.5");
    dialog.check->setChecked(false);
    dialog.second->setChecked(true);
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_EQ(dialog.m_Count, 16);
    EXPECT_FLOAT_EQ(dialog.m_Level, 1.5f);
    EXPECT_EQ(dialog.m_Check, 0);
    EXPECT_EQ(dialog.m_Radio, 1);
}

TEST(DialogExchange, BadValuesKeepTheDialogOpenWithTheFrameworkMessage) {
    struct Case {
        const char* count;
        const char* level;
        const char* message;
    };
    // In these rows only one field is wrong, and the float's limits are written in the short form:
    // "0 and 1.5".
    const Case cases[] = {
        {"abc", "1", "Please enter an integer."},
        {"", "1", "Please enter an integer."},
        {"17", "1", "Please enter an integer between 1 and 16."},
        {"3", "abc", "Please enter a number."},
        {"3", "", "Please enter a number."},
        {"3", "2", "Please enter a number between 0 and 1.5."},
        // Beyond what the field's float holds: not a number it can keep (it became infinity).
        {"3", "1e99", "Please enter a number."},
        {"3", "-1e39", "Please enter a number."},
    };
    for (const Case& c : cases) {
        // A new script for each row makes the count of messages below that row's own.
        ScriptedPrompt prompts;
        prompts.ExpectMessage(c.message);
        NumbersDialog dialog;
        dialog.InitDialog();
        dialog.count->setText(c.count);
        dialog.level->setText(c.level);
        dialog.OnOK();
        // The result is still 0 because the refused OnOK did not end the dialog.
        EXPECT_EQ(dialog.Result(), 0) << c.count << " / " << c.level;
        // Must be fatal: the next check indexes the first message.
        ASSERT_EQ(prompts.Seen().size(), 1u);
        EXPECT_EQ(prompts.Seen()[0].text, c.message);
    }
}

TEST(DialogExchange, CancelEndsWithoutReading) {
    NumbersDialog dialog;
    dialog.InitDialog();
    // This text would raise a message if it were read; the member keeping its initial 4 shows that
    // cancelling leaves the controls alone.
    dialog.count->setText("abc");
    dialog.OnCancel();
    EXPECT_EQ(dialog.Result(), plat::IDCANCEL);
    EXPECT_EQ(dialog.m_Count, 4);
}

TEST(DialogExchange, EndingInOnInitDialogReturnsWithoutShowing) {
    // A dialog that finds at start-up it has nothing to show (no device, no file) ends itself there.
    struct EndsAtOnce : CDialog {
        // Returning true is the ordinary answer, so only the call to EndDialog can tell DoModal
        // not to show the dialog.
        bool OnInitDialog() override {
            EndDialog(plat::IDCANCEL);
            return true;
        }
    } dialog;
    // If the dialog did appear, the timer would close it after 2 seconds and record that, so the
    // test fails instead of blocking in the modal loop.
    bool shown = false;
    // Bound to the dialog: a timer left over from this test never fires into the next one.
    QTimer::singleShot(2000, &dialog, [&] {
        if (dialog.isVisible()) {
            shown = true;
            dialog.done(0);
        }
    });
    EXPECT_EQ(dialog.DoModal(), plat::IDCANCEL);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(dialog.isVisible());
}

// A page with one checked number from 0 to 10, which counts its OnOK calls so that the test can
// tell which pages the sheet reached.
class CountPage : public CPropertyPage {
  public:
    explicit CountPage(std::string caption) : CPropertyPage(std::move(caption)) {
        (new QVBoxLayout(this))->addWidget(edit);
    }
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, edit, m_Count);
        DDV_MinMaxInt(pDX, m_Count, 0, 10);
    }
    void OnOK() override { ++oks; }
    QLineEdit* edit = new QLineEdit(this);
    int m_Count = 1;
    int oks = 0;
};

// The switch from page 0 to page 1 is tried twice, first with a bad value and then with a good
// one; page 2 is never brought to the front.
TEST(PropertySheet, PageWithBadValueStaysInFrontAndOKReachesShownPages) {
    CPropertySheet sheet("Create Configuration File");
    auto* a = new CountPage("Device 0");
    auto* b = new CountPage("Device 1");
    auto* c = new CountPage("Device 2");
    sheet.AddPage(a);
    sheet.AddPage(b);
    sheet.AddPage(c);
    sheet.InitDialog();
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_EQ(a->edit->text().toStdString(), "1");
    {
        // The script lives only for the refused switch, which is the one step here that should
        // show a message.
        ScriptedPrompt prompts;
        prompts.ExpectMessage("Please enter an integer between 0 and 10.");
        // 11 is the first whole number above the limit of 10.
        a->edit->setText("11");
        EXPECT_FALSE(sheet.SetActivePage(1));
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
    }
    a->edit->setText("7");
    EXPECT_TRUE(sheet.SetActivePage(1));
    sheet.SetTabText(1, "Device 5");
    EXPECT_EQ(sheet.TabText(1), "Device 5");
    // Page b is in front now, yet OK must also reach page a, which was shown earlier.
    sheet.OnOK();
    EXPECT_EQ(sheet.Result(), plat::IDOK);
    EXPECT_EQ(a->m_Count, 7);
    EXPECT_EQ(a->oks, 1);
    EXPECT_EQ(b->oks, 1);
    EXPECT_EQ(c->oks, 0) << "a page never shown takes nothing";
}

}  // namespace
}  // namespace ui
