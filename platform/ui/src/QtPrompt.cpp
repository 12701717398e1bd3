/*
 * Answers the platform layer's prompts with Qt dialogs. Each public prompt first checks that a
 * QApplication exists, giving a fallback answer if not, then runs its Show function or dialog
 * through OnGuiThread, so a worker thread can ask as well. The helpers above them translate
 * Win32-style text, filters and flags into what Qt expects. The folder of the last file chosen is
 * remembered for the life of the process.
 */
#include "ui/QtPrompt.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cctype>

#include "plat/Home.h"
#include "plat/Paths.h"
#include "ui/DialogOwner.h"
#include "ui/FolderDialog.h"

namespace ui {

namespace {

// Read and written by ShowFileDialog, which ChooseFile runs on the user-interface thread, so it
// has no lock.
QString& LastUserFolder() {
    static QString folder;
    return folder;
}

// The folder a file dialog opens on when the request names none.
QString UserFolder() {
    // The remembered folder may have been deleted since, hence the check; the home folder is the
    // last resort.
    if (!LastUserFolder().isEmpty() && QDir(LastUserFolder()).exists()) return LastUserFolder();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
}

// An empty part between two bars is kept, but not one after the last bar: "A|*.a||" gives "A",
// "*.a" and "". ConvertFileFilter reads the parts in pairs and so passes over the odd one at the
// end.
std::vector<std::string> SplitBars(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

// Spells each letter in both cases, so that matching ignores case on a case-sensitive file system:
// "*.trc" becomes "*.[tT][rR][cC]".
std::string CaseFreePattern(const std::string& pattern) {
    // As a Qt glob "*.*" would demand a dot and hide names without an extension.
    if (pattern == "*.*") return "*";
    std::string out;
    for (char c : pattern) {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            out += '[';
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

QWidget* DialogParent() {
    return ui::DialogOwner();
}

bool HaveWidgets() {
    // A plain QCoreApplication or QGuiApplication fails the cast, since neither can show widgets.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Widgets live on the user-interface thread: a prompt from a library's worker thread is shown there while the
// worker waits for the answer.
template <typename Fn>
auto OnGuiThread(Fn fn) -> decltype(fn()) {
    // Callers check HaveWidgets first, so app is not null here.
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread already running would deadlock, so fn is called
    // directly.
    if (QThread::currentThread() == app->thread()) return fn();
    // The lambda may refer to these locals because the worker stays blocked until it has run. The
    // result type must be default constructible.
    decltype(fn()) result{};
    QMetaObject::invokeMethod(
        app, [&result, &fn] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

// Turns each CR LF pair into a single LF, so "a\r\nb" becomes "a\nb"; a CR on its own stays.
std::string PromptText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

// Converts a bar-separated filter of description and pattern pairs into Qt's form. "Traces
// (*.trc)|*.trc;*.txt||" becomes "Traces (*.[tT][rR][cC] *.[tT][xX][tT])", and further pairs are
// joined with ";;".
std::string ConvertFileFilter(const std::string& filter) {
    std::vector<std::string> parts = SplitBars(filter);
    std::string out;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        // Qt reads its patterns from the parentheses, so a pattern list already in the description
        // is cut off before the converted one is added.
        if (size_t open = description.rfind('('); open != std::string::npos && description.back() == ')') {
            description.erase(open);
        }
        while (!description.empty() && description.back() == ' ') description.pop_back();
        std::string patterns;
        size_t start = 0;
        const std::string& list = parts[i + 1];
        while (start <= list.size()) {
            size_t semi = list.find(';', start);
            std::string one =
                list.substr(start, semi == std::string::npos ? std::string::npos : semi - start);
            // Empty pieces, as from a doubled or trailing semicolon, add no pattern.
            if (!one.empty()) {
                if (!patterns.empty()) patterns += ' ';
                patterns += CaseFreePattern(one);
            }
            if (semi == std::string::npos) break;
            start = semi + 1;
        }
        if (!out.empty()) out += ";;";
        out += description + " (" + patterns + ")";
    }
    return out;
}

int QtPromptProvider::MessageBox(const std::string& text, const std::string& caption, plat::UINT type) {
    // With nobody to ask, the answer is the one SafeAnswer picks for these buttons.
    if (!HaveWidgets()) return plat::SafeAnswer(type);
    return OnGuiThread([&] { return ShowMessageBox(text, caption, type); });
}

std::optional<std::string> QtPromptProvider::ChooseFile(const plat::FileDialogRequest& request) {
    // Without widgets the caller gets the same answer as when the user cancels.
    if (!HaveWidgets()) return std::nullopt;
    return OnGuiThread([&] { return ShowFileDialog(request); });
}

std::optional<std::string> QtPromptProvider::PromptValue(const plat::ValueRequest& request) {
    if (!HaveWidgets()) return std::nullopt;
    return OnGuiThread([&] { return ShowValuePrompt(request); });
}

int QtPromptProvider::ShowMessageBox(const std::string& text, const std::string& caption, plat::UINT type) {
    QMessageBox box(DialogParent());
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(PromptText(text)));
    switch (type & plat::MB_ICONMASK) {
        case plat::MB_ICONHAND:
            box.setIcon(QMessageBox::Critical);
            break;
        case plat::MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case plat::MB_ICONEXCLAMATION:
            box.setIcon(QMessageBox::Warning);
            break;
        case plat::MB_ICONASTERISK:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    struct Choice {
        QMessageBox::StandardButton button;
        int result;
    };
    // Pairs each Qt button with the Win32 result it stands for. The order matters, because the
    // default button is chosen by its position in this list.
    std::vector<Choice> choices;
    switch (type & plat::MB_TYPEMASK) {
        case plat::MB_OKCANCEL:
            choices = {{QMessageBox::Ok, plat::IDOK}, {QMessageBox::Cancel, plat::IDCANCEL}};
            break;
        case plat::MB_ABORTRETRYIGNORE:
            choices = {{QMessageBox::Abort, plat::IDABORT},
                       {QMessageBox::Retry, plat::IDRETRY},
                       {QMessageBox::Ignore, plat::IDIGNORE}};
            break;
        case plat::MB_YESNOCANCEL:
            choices = {{QMessageBox::Yes, plat::IDYES},
                       {QMessageBox::No, plat::IDNO},
                       {QMessageBox::Cancel, plat::IDCANCEL}};
            break;
        case plat::MB_YESNO:
            choices = {{QMessageBox::Yes, plat::IDYES}, {QMessageBox::No, plat::IDNO}};
            break;
        case plat::MB_RETRYCANCEL:
            choices = {{QMessageBox::Retry, plat::IDRETRY}, {QMessageBox::Cancel, plat::IDCANCEL}};
            break;
        default:
            choices = {{QMessageBox::Ok, plat::IDOK}};
            break;
    }
    QMessageBox::StandardButtons buttons;
    for (const Choice& c : choices) buttons |= c.button;
    box.setStandardButtons(buttons);
    // Bits 8 to 11 hold the default button counted from zero: MB_YESNO with 0x100 gives index 1,
    // which is No. An index beyond the list leaves the choice to Qt.
    size_t defaultIndex = (type >> 8) & 0xF;
    if (defaultIndex < choices.size()) box.setDefaultButton(choices[defaultIndex].button);
    auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const Choice& c : choices) {
        if (c.button == clicked) return c.result;
    }
    // Closed without a button: Cancel where there is one, else the only button.
    return plat::SafeAnswer(type);
}

std::optional<std::string> QtPromptProvider::ShowFileDialog(const plat::FileDialogRequest& request) {
    QString directory = QString::fromStdString(
        request.initialDir.empty() ? std::string() : plat::ResolvePath(request.initialDir));
    QString proposed = QString::fromStdString(request.fileName);
    // A name with an asterisk is a filter for the name field rather than a file, so it is not
    // resolved as a path.
    if (!request.fileName.empty() && request.fileName.find('*') == std::string::npos) {
        proposed = QString::fromStdString(plat::ResolvePath(request.fileName));
    }
    // A request naming no folder starts where the user chose a file last, else in the user's documents: the
    // files a user makes are found where a user looks, not in the programs' state folder nor in whatever
    // folder the process was started from.
    if (directory.isEmpty() && !proposed.contains('/')) directory = UserFolder();
    // Without a directory the proposed name carries its own folder.
    QString start = directory.isEmpty() ? proposed : directory + "/" + proposed;
    QFileDialog dialog(DialogParent(), QString::fromStdString(request.title), start,
                       QString::fromStdString(ConvertFileFilter(request.filter)));
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The dialog adds the default extension before it asks about replacing a file, so a name typed without
    // it is asked about as the file it will be written to.
    if (request.save) dialog.setDefaultSuffix(QString::fromStdString(request.defaultExt));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const QString chosen = dialog.selectedFiles().constFirst();
    if (chosen.isEmpty()) return std::nullopt;
    // Remembered for UserFolder, so the next request that names no folder opens here.
    LastUserFolder() = QFileInfo(chosen).absolutePath();
    std::string path = chosen.toStdString();
    // A name with a wildcard is a filter, as the name field first holds it: the chooser shows it again.
    if (const std::string name = path.substr(path.find_last_of('/') + 1);
        name.find_first_of("*?") != std::string::npos) {
        plat::FileDialogRequest again = request;
        again.fileName = path;
        return ShowFileDialog(again);
    }
    return path;
}

// ok tells an empty text that was accepted from a cancelled prompt; only the latter returns no
// value.
std::optional<std::string> QtPromptProvider::ShowValuePrompt(const plat::ValueRequest& request) {
    bool ok = false;
    QString value = QInputDialog::getText(DialogParent(), QString::fromStdString(request.caption),
                                          QString::fromStdString(request.label), QLineEdit::Normal,
                                          QString::fromStdString(request.initial), &ok);
    if (!ok) return std::nullopt;
    return value.toStdString();
}

std::optional<plat::TraceOpenResult> QtPromptProvider::ChooseTraceFiles(const plat::TraceOpenRequest& request) {
    if (!HaveWidgets()) return std::nullopt;
    return OnGuiThread([&] { return ShowTraceOpenDialog(request); });
}

// Lets the user pick several files at once. Unlike ShowFileDialog it neither uses nor updates the
// remembered folder.
std::optional<plat::TraceOpenResult> QtPromptProvider::ShowTraceOpenDialog(const plat::TraceOpenRequest& request) {
    const plat::FileDialogRequest& files = request.files;
    const QString directory =
        QString::fromStdString(files.initialDir.empty() ? std::string() : plat::ResolvePath(files.initialDir));
    const QStringList chosen =
        QFileDialog::getOpenFileNames(DialogParent(), QString::fromStdString(files.title), directory,
                                      QString::fromStdString(ConvertFileFilter(files.filter)));
    if (chosen.isEmpty()) return std::nullopt;
    plat::TraceOpenResult result;
    for (const QString& path : chosen) result.paths.push_back(path.toStdString());
    // The destination comes from the request, not from the user, and is at least 1: a limit of 0
    // gives 1, a limit of 4 gives 4.
    result.destinationTrace = std::max(request.destinationLimit, 1);
    return result;
}

std::optional<std::string> QtPromptProvider::ChooseFolder(const plat::FolderRequest& request) {
    if (!HaveWidgets()) return std::nullopt;
    // The return type is spelled out because the two returns differ, and OnGuiThread needs one
    // type for its result.
    return OnGuiThread([&]() -> std::optional<std::string> {
        CFolderDialog dialog(request.initialFolder, request.filter, DialogParent());
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.Folder();
    });
}

void QtPromptProvider::Beep(plat::UINT) {
    // Unlike the prompts this does not wait: from a worker thread the beep is queued and the call
    // returns at once. The requested sound type is ignored.
    if (HaveWidgets()) QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QApplication::beep(); });
}

}  // namespace ui
