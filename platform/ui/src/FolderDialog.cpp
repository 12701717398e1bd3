/*
 * Lets the user pick or type a folder, completing names while typing and offering to create a
 * folder that does not exist. Typing goes through OnTextEdited, which moves the tree and completes
 * the last part of the path. The Enter key goes through EnterFolder and only moves into the
 * folder, while the Open button goes through AcceptFolder, which checks harder and closes the
 * dialog. Both return no value when the user declines or the folder cannot be used, and have then
 * already shown any message.
 */
#include "ui/FolderDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "plat/Paths.h"
#include "plat/Prompt.h"

namespace ui {

namespace {

namespace fs = std::filesystem;

std::string Caption() {
    return QCoreApplication::applicationName().toStdString();
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// A drive root as typed ("c:\") or the file system's root.
bool IsRoot(const std::string& path) {
    return path == "\\" || path == "/" ||
           (path.size() == 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
            IsSeparator(path[2]));
}

// Drops one trailing separator, so "data/" becomes "data". Roots keep theirs, because "c:" without
// it means the drive's current folder, not its root.
std::string WithoutTrailingSeparator(std::string path) {
    if (path.size() > 1 && IsSeparator(path.back()) && !IsRoot(path) && path != "\\\\") path.pop_back();
    return path;
}

std::string Local(const std::string& path) {
    return plat::ResolvePath(path);
}

bool IsFolder(const std::string& path) {
    // The error_code form makes a path that cannot be examined count as no folder instead of
    // throwing.
    std::error_code ec;
    return fs::is_directory(Local(path), ec);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(Local(path), ec);
}

bool CreateFolders(const std::string& path) {
    std::error_code ec;
    fs::create_directories(Local(path), ec);
    // create_directories returns false for a folder that already exists, so success is judged by
    // the error code and by looking at the path again.
    return !ec && IsFolder(path);
}

bool AskCreate(const std::string& path) {
    return plat::MessageBox(path + "\nThis folder does not exist.\n\nDo you want to create it?", Caption(),
                            plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES;
}

// "\\server" with no share after it names no folder.
bool IsBareServer(const std::string& path) {
    // The search starts after the two leading backslashes: "\\server" has no further one and
    // matches, "\\server\share" does not.
    return path.size() > 2 && path[0] == '\\' && path[1] == '\\' && path.find('\\', 2) == std::string::npos;
}

}  // namespace

// Handles Enter in the edit field. An empty text, a root, a lone "\\", a bare server or a drive
// such as "c:" comes back without a look at the disk. A path to an existing file passes here too;
// AcceptFolder is the step that refuses it.
std::optional<std::string> EnterFolder(const std::string& typed) {
    const std::string path = WithoutTrailingSeparator(typed);
    if (path.empty() || IsRoot(path) || path == "\\\\" || IsBareServer(path) ||
        (path.size() == 2 && path[1] == ':'))
        return path;
    if (!Exists(path)) {
        if (!AskCreate(path)) return std::nullopt;
        if (!CreateFolders(path)) {
            plat::MessageBox("You do not have permission or\notherwise cannot create this folder.", Caption(),
                             plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return std::nullopt;
        }
    }
    return path;
}

std::optional<std::string> AcceptFolder(const std::string& typed) {
    if (typed == "\\\\") {
        plat::MessageBox(typed + "\nThis is not a valid folder.", Caption(),
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    // An empty text and a single backslash are accepted as typed, with no look at the disk.
    if (typed.empty() || typed == "\\") return typed;
    const std::string path = WithoutTrailingSeparator(typed);
    if (!Exists(path)) {
        // A server cannot be made by creating a folder, so the user is told at once and not asked.
        if (IsBareServer(path)) {
            plat::MessageBox(path + "\nThis is not a valid folder.", Caption(),
                             plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return std::nullopt;
        }
        if (!AskCreate(path)) return std::nullopt;
        if (!CreateFolders(path)) {
            plat::MessageBox("You do not have permission\nto create this folder.", Caption(),
                             plat::MB_OK | plat::MB_ICONEXCLAMATION);
            return std::nullopt;
        }
    } else if (!IsFolder(path)) {
        plat::MessageBox(path + "\nThis is a file not a directory.", Caption(),
                         plat::MB_OK | plat::MB_ICONEXCLAMATION);
        return std::nullopt;
    }
    return path;
}

// Completes the last part of the path when exactly one entry starts with it, ignoring case, and
// that entry is a folder. With only "alice" in /home, "/home/al" gives "/home/alice"; if
// "album.txt" is there as well, two entries match and nothing is completed.
std::optional<std::string> CompleteFolderName(const std::string& typed) {
    if (typed.empty()) return std::nullopt;
    size_t cut = typed.size();
    while (cut > 0 && !IsSeparator(typed[cut - 1])) --cut;
    // The folder part keeps its separator: "/home/al" splits into "/home/" and "al". A text ending
    // in a separator has no part to complete.
    const std::string folder = typed.substr(0, cut);
    const std::string part = typed.substr(cut);
    if (part.empty()) return std::nullopt;
    std::error_code ec;
    // A name typed without a folder is looked up in the current one.
    fs::directory_iterator it(Local(folder.empty() ? "." : folder), ec);
    if (ec) return std::nullopt;
    std::string match;
    int matches = 0;
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.size() < part.size()) continue;
        bool same = true;
        for (size_t i = 0; i < part.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) ==
                   std::tolower(static_cast<unsigned char>(part[i]));
        if (!same) continue;
        // Every entry counts; only a single folder among them completes.
        ++matches;
        if (entry.is_directory(ec)) match = name;
    }
    if (matches != 1 || match.empty()) return std::nullopt;
    std::string rest = match.substr(part.size());
    const unsigned char last = static_cast<unsigned char>(part.back());
    // The added letters follow the case of the last typed letter: "AL" with "alice" becomes
    // "ALICE". After a digit or a sign they stay as they are on disk.
    if (std::isalpha(last)) {
        for (char& c : rest)
            c = static_cast<char>(std::isupper(last) ? std::toupper(static_cast<unsigned char>(c))
                                                     : std::tolower(static_cast<unsigned char>(c)));
    }
    return typed + rest;
}

CFolderDialog::CFolderDialog(const std::string& initialFolder, const std::string& filter, QWidget* parent)
    : QDialog(parent),
      edit_(new QLineEdit(this)),
      open_(new QPushButton("Open", this)),
      tree_(new QTreeView(this)),
      model_(new QFileSystemModel(this)) {
    (void)filter;
    setWindowTitle("Select Folder");
    edit_->setObjectName("181");
    open_->setObjectName("182");
    open_->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    model_->setRootPath(QDir::rootPath());
    tree_->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Folder:", this));
    row->addWidget(edit_, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // The filter lets the dialog see keys before the edit field does; eventFilter relies on that
    // order.
    edit_->installEventFilter(this);
    connect(open_, &QPushButton::clicked, this, [this] { OnOpen(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires for the user's typing but not for setText, so completing a name or clicking
    // in the tree does not start another completion.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { OnTextEdited(text); });
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        const std::string path = model_->filePath(index).toStdString();
        // The closing separator lets the user go on typing the name of a subfolder.
        edit_->setText(QString::fromStdString(path + "/"));
    });
    edit_->setText(QString::fromStdString(initialFolder));
    if (!initialFolder.empty()) Navigate(initialFolder);
    resize(420, 360);
}

// A path the model does not know leaves the tree where it is.
void CFolderDialog::Navigate(const std::string& folder) {
    const QModelIndex index = model_->index(QString::fromStdString(Local(folder)));
    if (!index.isValid()) return;
    tree_->setCurrentIndex(index);
    tree_->expand(index);
    tree_->scrollTo(index);
}

// A refused folder keeps the dialog open with the focus back in the field. folder_ is stored
// before accept() ends the dialog.
void CFolderDialog::OnOpen() {
    if (std::optional<std::string> folder = AcceptFolder(edit_->text().toStdString())) {
        folder_ = *folder;
        accept();
        return;
    }
    edit_->setFocus();
}

void CFolderDialog::OnTextEdited(const QString& text) {
    const std::string typed = text.toStdString();
    // The tree follows only a root or a finished folder name closed by a separator, not each
    // letter of a name still being typed.
    if (IsRoot(typed) || (!typed.empty() && IsSeparator(typed.back()) && IsFolder(typed))) Navigate(typed);
    // Without the Backspace test, deleting the completed part would bring it straight back. With
    // the cursor inside the text, a completion would be added away from where the user is typing.
    if (backspace_ || edit_->cursorPosition() != text.size()) return;
    if (std::optional<std::string> completed = CompleteFolderName(typed); completed && *completed != typed) {
        edit_->setText(QString::fromStdString(*completed));
        // The completed part stays selected so that typing goes on over it.
        edit_->setSelection(static_cast<int>(typed.size()),
                            static_cast<int>(completed->size() - typed.size()));
    }
}

bool CFolderDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Set before the edit field handles the key, so OnTextEdited already finds the right value
        // for this keystroke.
        backspace_ = key->key() == Qt::Key_Backspace;
        if (key->key() == Qt::Key_Tab) {
            open_->setFocus();
            return true;
        }
        // The key is consumed whether or not the folder was accepted; passed on, it would press
        // the default Open button and close the dialog.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (std::optional<std::string> folder = EnterFolder(edit_->text().toStdString())) {
                Navigate(*folder);
                std::string shown = *folder;
                // The added separator follows the style in use: "c:\data" gets a backslash and
                // "/home/alice" a slash.
                if (!shown.empty() && !IsSeparator(shown.back()))
                    shown += shown.find('\\') != std::string::npos ? "\\" : "/";
                edit_->setText(QString::fromStdString(shown));
                edit_->setCursorPosition(static_cast<int>(shown.size()));
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace ui
