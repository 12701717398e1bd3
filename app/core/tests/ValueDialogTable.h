#pragma once
// A command's value dialog given what users type by mistake, one row per command: text that is no number keeps
// the dialog open with the framework's message (the user then cancels); a number outside the command's range
// is refused with that range; either way nothing reaches the unit and the program keeps what it had. A
// number inside the range is taken as the command makes it whole.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "MainFrame.h"
#include "NextDialog.h"
#include "ScriptedPrompt.h"
#include "ValueDlg.h"
#include "plat/NumberText.h"

struct ValueDialogRow {
    struct Taken {
        const char* entry;
        const char* kept;                // what the command keeps then
        const char* message = nullptr;   // what it says beside
    };
    plat::UINT id;
    std::vector<const char*> noNumber;  // text the dialog does not take
    const char* refusal;                // the message for a number outside the range
    std::vector<const char*> outside;   // numbers refused with it
    std::vector<Taken> taken;
};

// What the command keeps, as the user can see it; and the unit's calls since `startCalls` that change
// something (none, without a recording unit).
struct ValueDialogProbes {
    std::function<std::string(plat::UINT)> kept;
    std::function<void()> startCalls = [] {};
    std::function<std::vector<std::string>()> changes = [] { return std::vector<std::string>{}; };
};

// The walk through the commands of one kind of dialog, whose entry field `editOf` gives.
template <typename Dialog>
void WalkDialogEntries(CMainFrame& frame, plat::testing::ScriptedPrompt& prompts,
                       const std::vector<ValueDialogRow>& table, const ValueDialogProbes& probes,
                       QLineEdit* (Dialog::*editOf)() const) {
    constexpr const char* kNoNumber = "Please enter a number.";
    const auto enter = [&](plat::UINT id, const std::string& entry, const char* message, const char* taken) {
        SCOPED_TRACE(plat::CrtFormat("command %u, entry \"%s\"", id, entry.c_str()));
        const std::string before = probes.kept(id);
        probes.startCalls();
        if (message) prompts.ExpectMessage(message);
        bool answered = false;
        {
            NextDialog<Dialog> answer([&answered, entry, editOf](Dialog& d) {
                (d.*editOf)()->setText(QString::fromStdString(entry));
                d.OnOK();
                // Text that is no number keeps the dialog open; the user gives up.
                if (d.isVisible()) d.OnCancel();
                answered = true;
            });
            ASSERT_TRUE(frame.SendCommand(id));
        }
        EXPECT_TRUE(answered);
        prompts.VerifyAllShown();
        if (taken) {
            EXPECT_EQ(probes.kept(id), taken);
            return;
        }
        EXPECT_EQ(probes.kept(id), before) << "the program keeps what it had";
        const std::vector<std::string> changes = probes.changes();
        EXPECT_TRUE(changes.empty()) << "the unit got " << changes.front();
    };
    for (const ValueDialogRow& row : table) {
        for (const char* entry : row.noNumber) enter(row.id, entry, kNoNumber, nullptr);
        for (const char* entry : row.outside) enter(row.id, entry, row.refusal, nullptr);
        for (const ValueDialogRow::Taken& t : row.taken) enter(row.id, t.entry, t.message, t.kept);
    }
}

inline void WalkValueDialogs(CMainFrame& frame, plat::testing::ScriptedPrompt& prompts,
                             const std::vector<ValueDialogRow>& table, const ValueDialogProbes& probes) {
    WalkDialogEntries<CValueDlg>(frame, prompts, table, probes, &CValueDlg::Edit);
}
