// The progress dialog's latch and owner handling, the value dialog, and the child frame's rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QWindow>

#include "ChildFrame.h"
#include "Lumo32View.h"
#include "ProgressDlg.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ValueDlg.h"
#include "ui/DocTemplate.h"
#include "ui/WinApp.h"

namespace {

using plat::testing::ScriptedPrompt;

// Two clicks before the first read count as one request, and reading it clears it. So the first
// CheckCancelButton returns true and the second returns false, however often Cancel was pressed in
// between.
TEST(ProgressDlg, CancelIsLatchedOnceAndReadOnce) {
    QWidget owner;
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(&owner));
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Processing");
    dialog.CancelButton()->click();
    dialog.CancelButton()->click();
    EXPECT_TRUE(dialog.isVisible()) << "Cancel leaves the window open";
    EXPECT_TRUE(dialog.CheckCancelButton());
    EXPECT_FALSE(dialog.CheckCancelButton());
}

// The key events go straight to the dialog with sendEvent, so their effect is complete when the
// call returns. A plain QDialog would click its default button on Enter and hide itself on Escape;
// here the window has to survive both.
TEST(ProgressDlg, EnterDoesNothingAndEscapeOnlyLatches) {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &enter);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.CheckCancelButton());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.CheckCancelButton());
    // The read just above used up the request from Escape, so the next true can come only from
    // close().
    dialog.close();
    EXPECT_TRUE(dialog.CheckCancelButton()) << "the close box is a Cancel too";
}

// Create disables the owner and DestroyWindow enables it again. The destructor runs later, at the
// end of the inner block, and must not enable the owner a second time.
TEST(ProgressDlg, OwnerIsDisabledWhileUpAndEnabledOnce) {
    QWidget owner;
    // Showing the owner gives it a native window; without one there would be no handle to compare
    // with the dialog's transient parent.
    owner.show();
    {
        CProgressDlg dialog;
        ASSERT_TRUE(dialog.Create(&owner));
        EXPECT_FALSE(owner.isEnabled());
        // The dialog must stay enabled while its owner is not, or its Cancel button could not be
        // pressed.
        EXPECT_TRUE(dialog.isEnabled());
        // Owned by the window it serves, as the window system maps it.
        ASSERT_NE(dialog.windowHandle(), nullptr);
        EXPECT_EQ(dialog.windowHandle()->transientParent(), owner.windowHandle());
        EXPECT_TRUE(dialog.DestroyWindow());
        EXPECT_TRUE(owner.isEnabled());
        owner.setEnabled(false);  // someone else disables it now; the destructor must not undo that
        EXPECT_FALSE(dialog.WindowExists());
    }
    EXPECT_FALSE(owner.isEnabled());
}

// The dialog gives back the state it found: an owner disabled before Create is still disabled
// after the destructor has run.
TEST(ProgressDlg, AlreadyDisabledOwnerStaysDisabled) {
    QWidget owner;
    owner.show();
    owner.setEnabled(false);
    {
        CProgressDlg dialog;
        ASSERT_TRUE(dialog.Create(&owner));
    }
    EXPECT_FALSE(owner.isEnabled());
}

TEST(ProgressDlg, RangeIsCutTo16BitsAndTheBarSteps) {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.SetRange(0, 70000);
    // 70000 does not fit in 16 bits, so the upper bound becomes 70000 - 65536 = 4464.
    EXPECT_EQ(dialog.RangeUpper(), 70000 & 0xFFFF);
    dialog.SetRange(0, 100);
    dialog.SetPos(0);
    dialog.SetStep(4);
    dialog.SetStatus("Sampling Level...");
    // Three steps of 4 from position 0 give 12.
    for (int i = 0; i < 3; ++i) dialog.StepIt();
    EXPECT_EQ(dialog.Position(), 12);
    EXPECT_EQ(dialog.Status(), "Sampling Level...");
    // A position beyond the range is held at its upper end, so 250 becomes 100.
    dialog.SetPos(250);
    EXPECT_EQ(dialog.Position(), 100);
    // From 100 a step of 10 would reach 110; the bar shows 10 instead of staying at 100.
    dialog.SetStep(10);
    dialog.StepIt();
    EXPECT_EQ(dialog.Position(), 10) << "past the end the bar starts over";
}

// UserConfirmsCancel asks only when a cancel request is waiting, and asking uses the request up
// whatever the answer. After a No, a new OnCancel is needed before the question comes again.
TEST(ProgressDlg, CancelNeedsConfirmation) {
    CProgressDlg dialog;
    ASSERT_TRUE(dialog.Create(nullptr));
    ScriptedPrompt prompts;
    EXPECT_FALSE(UserConfirmsCancel(dialog)) << "no request, no question";
    prompts.ExpectMessage("Are you sure you want to Cancel?", plat::IDNO)
        .ExpectMessage("Are you sure you want to Cancel?", plat::IDYES);
    dialog.OnCancel();
    EXPECT_FALSE(UserConfirmsCancel(dialog));
    // A question asked here would use the Yes meant for the second request.
    EXPECT_FALSE(UserConfirmsCancel(dialog)) << "No goes on, and the request was used up";
    dialog.OnCancel();
    EXPECT_TRUE(UserConfirmsCancel(dialog));
    // The mask drops the icon and default button bits, so only the set of buttons is compared.
    EXPECT_EQ(prompts.Seen()[0].type & plat::MB_TYPEMASK, plat::MB_YESNO);
}

TEST(ValueDlg, DefaultsAndTheSixDigitForm) {
    CValueDlg dialog;
    dialog.InitDialog();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Integration Time");
    EXPECT_EQ(dialog.Label()->text().toStdString(), "Integration Time (sec)");
    EXPECT_EQ(dialog.Edit()->text().toStdString(), "0");

    struct Case {
        float value;
        const char* shown;
    };
    // Six significant digits are kept, so 0.000123456789 is rounded to 0.000123457. Whole numbers
    // get no trailing zeros, and very small values switch to exponent form.
    const Case cases[] = {
        {0.000123456789f, "0.000123457"}, {1000.0f, "1000"}, {60.0f, "60"}, {1.5e-7f, "1.5e-07"}};
    for (const Case& c : cases) {
        CValueDlg preset;
        preset.m_Value = c.value;
        preset.m_Label = "Log Time Interval (seconds)";
        preset.m_Caption = "Temperature Logging";
        preset.InitDialog();
        EXPECT_EQ(preset.Edit()->text().toStdString(), c.shown);
        EXPECT_EQ(preset.Label()->text().toStdString(), "Log Time Interval (seconds)");
        EXPECT_EQ(preset.windowTitle().toStdString(), "Temperature Logging");
    }
}

TEST(ValueDlg, OnlyANumberLeavesTheDialog) {
    // Empty text, plain letters and a number with something after it are all refused: a message
    // appears, the result stays 0 because the dialog has not ended, and m_Value keeps its preset
    // 2.
    for (const char* text : {"", "abc", "1.5x"}) {
        ScriptedPrompt prompts;
        prompts.ExpectMessage("Please enter a number.");
        CValueDlg dialog;
        dialog.m_Value = 2.0f;
        dialog.InitDialog();
        dialog.Edit()->setText(text);
        dialog.OnOK();
        EXPECT_EQ(dialog.Result(), 0) << '"' << text << '"';
        EXPECT_FLOAT_EQ(dialog.m_Value, 2.0f);
    }
    CValueDlg dialog;
    dialog.InitDialog();
    // Blanks around the number are accepted.
    dialog.Edit()->setText(" 0.25 ");
    dialog.OnOK();
    EXPECT_EQ(dialog.Result(), plat::IDOK);
    EXPECT_FLOAT_EQ(dialog.m_Value, 0.25f);

    CValueDlg cancelled;
    cancelled.m_Value = 3.0f;
    cancelled.InitDialog();
    // The typed 7 is dropped on Cancel; m_Value is written only by an accepted OK.
    cancelled.Edit()->setText("7");
    cancelled.OnCancel();
    EXPECT_EQ(cancelled.Result(), plat::IDCANCEL);
    EXPECT_FLOAT_EQ(cancelled.m_Value, 3.0f);
}

// A view that is not a CLumo32View, to show that the close rule depends on the kind of view and
// not on the frame class.
class OtherView : public ui::CView {};

// Both templates use CChildFrame and differ only in the view they create. Each test starts with
// one document open and one child frame, which holds a CLumo32View.
class ChildFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        frame = new ui::CMDIFrameWnd;
        app.m_pMainWnd = frame;
        frame->LoadFrame(0, ui::WS_OVERLAPPEDWINDOW);
        spectrum = app.AddDocTemplate(std::make_unique<ui::CDocTemplate>(
            129, [] { return std::make_unique<ui::CDocument>(); }, [] { return new CChildFrame; },
            [] { return new CLumo32View; }));
        other = app.AddDocTemplate(std::make_unique<ui::CDocTemplate>(
            136, [] { return std::make_unique<ui::CDocument>(); }, [] { return new CChildFrame; },
            [] { return new OtherView; }));
        document = spectrum->OpenDocumentFile({});
    }
    void TearDown() override {
        // The documents close first, while the main frame that holds their child windows still
        // exists.
        app.CloseAllDocuments(true);
        delete frame;
        QApplication::processEvents();
    }
    // Declared before app, so it is constructed earlier and destroyed later.
    plat::testing::TempHome home;
    ui::CWinApp app{"Lumo32"};
    ui::CMDIFrameWnd* frame = nullptr;
    ui::CDocTemplate* spectrum = nullptr;
    ui::CDocTemplate* other = nullptr;
    ui::CDocument* document = nullptr;
};

TEST_F(ChildFrames, StyleIsFixedAndEveryChildOpensMaximised) {
    ASSERT_NE(document, nullptr);
    ui::CMDIChildWnd* child = frame->Children().front();
    EXPECT_EQ(child->Style(), 0x50CF0000u);
    EXPECT_TRUE(child->isMaximized());
    // The first child is restored before the second is made, so the second cannot simply take over
    // a maximised state from it.
    child->showNormal();
    ui::CMDIChildWnd* second = other->CreateNewFrame(document);
    other->InitialUpdateFrame(second, document);
    EXPECT_TRUE(second->isMaximized());
}

// With a CLumo32View active, the child ignores both the close system command and Qt's close(). A
// second child on the same document, with another view, closes as usual.
TEST_F(ChildFrames, SpectrumViewChildRefusesTheCloseBoxOthersClose) {
    ui::CMDIChildWnd* spectrumChild = frame->Children().front();
    ui::CMDIChildWnd* realTime = other->CreateNewFrame(document);
    other->InitialUpdateFrame(realTime, document);
    ASSERT_EQ(frame->Children().size(), 2u);

    spectrumChild->OnSysCommand(ui::SC_CLOSE, 0);
    spectrumChild->close();
    EXPECT_EQ(frame->Children().size(), 2u);
    spectrumChild->OnSysCommand(ui::SC_MINIMIZE, 0);
    EXPECT_TRUE(spectrumChild->isMinimized()) << "other system commands go through";

    realTime->close();
    EXPECT_EQ(frame->Children().size(), 1u);

    // Closing through the document is not stopped by the child's refusal, so the last frame goes
    // too.
    document->OnCloseDocument();
    EXPECT_TRUE(frame->Children().empty()) << "closing the document still closes the spectrum view";
}

// The rule looks at the active view, not at what the frame contains: once that is null, the same
// spectrum child accepts the close command.
TEST_F(ChildFrames, ChildWithNoActiveViewYetClosesNormally) {
    ui::CMDIChildWnd* child = frame->Children().front();
    child->SetActiveView(nullptr);
    child->OnSysCommand(ui::SC_CLOSE, 0);
    EXPECT_TRUE(frame->Children().empty());
}

}  // namespace
