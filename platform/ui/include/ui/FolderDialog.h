#pragma once
// The folder picker ("Select Folder"): a folder edit that completes folder names as they are typed, a list of
// the folders below the current one, and an "Open" button that takes the typed folder, offering to create it
// when it does not exist and saying why a folder cannot be taken.
#include <QDialog>
#include <optional>
#include <string>

class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace ui {

// The folder edit's Enter: the folder to show (created first when missing and the user agrees); nothing when
// the user declined or creation failed (the message was shown).
std::optional<std::string> EnterFolder(const std::string& typed);
// The "Open" button: the folder to return; nothing when the dialog stays open (the message was shown).
std::optional<std::string> AcceptFolder(const std::string& typed);
// Completion after a typed character: when exactly one entry matching text + "*" is a folder, the text
// completed with its name (the completed part follows the case of the last typed character).
std::optional<std::string> CompleteFolderName(const std::string& typed);

class CFolderDialog : public QDialog {
    Q_OBJECT
  public:
    CFolderDialog(const std::string& initialFolder, const std::string& filter, QWidget* parent = nullptr);
    std::string Folder() const { return folder_; }
    QLineEdit* FolderEdit() const { return edit_; }
    // The "Open" button.
    void OnOpen();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Navigate(const std::string& folder);
    void OnTextEdited(const QString& text);

    QLineEdit* edit_;
    QPushButton* open_;
    QTreeView* tree_;
    QFileSystemModel* model_;
    std::string folder_;
    bool backspace_ = false;
};

}  // namespace ui
