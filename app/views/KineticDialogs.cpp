/*
 * Asks the user where kinetic data comes from and how to process it, in three modal forms built in
 * code from Qt widgets. The caller fills a dialog's public members, runs it and reads the same
 * members back once it is accepted; DoDataExchange moves the values between members and widgets in
 * both directions. The browse handlers write the chosen name into an edit, and the one for the
 * binary file also decodes the start of that file into labels. Controls carry numeric ids as their
 * Qt object names.
 */
#include "KineticDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>
#include <cstring>
#include <fstream>

#include "KineticView.h"
#include "plat/NumberText.h"
#include "plat/Paths.h"
#include "plat/Prompt.h"
#include "plat/UserFileOpen.h"

namespace {

// Routes both buttons through the dialog's own OnOK and OnCancel, so an override of either also
// takes effect here. The dialog is the parent and deletes the box.
QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

// The id becomes the object name, by which findChild can locate the control. The parent owns the
// edit.
QLineEdit* Edit(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

}  // namespace

CKineticFormatDlg::CKineticFormatDlg(QWidget* parent) : ui::CDialog(parent) {
    setWindowTitle("Select Kinetic Data Format");
    auto* layout = new QVBoxLayout(this);
    // The order carries the meaning: the radios are exchanged by their position in radios_, so the
    // first entry is m_Format 0 and the second 1, the value for which the view opens the ASCII
    // series dialog.
    const std::pair<int, const char*> buttons[] = {{1113, "Single Binary File"},
                                                   {1056, "Multiple ASCII Files"}};
    for (const auto& [id, text] : buttons) {
        auto* radio = new QRadioButton(text, this);
        radio->setObjectName(QString::number(id));
        layout->addWidget(radio);
        radios_.push_back(radio);
    }
    layout->addWidget(OkCancel(this));
}

void CKineticFormatDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Radio(pDX, radios_, m_Format);
}

CAsciiFilesDlg::CAsciiFilesDlg(QWidget* parent)
    : ui::CDialog(parent),
      fileName_(Edit(this, 1067)),
      count_(Edit(this, 1114)),
      interval_(Edit(this, 1115)),
      wavelengths_{Edit(this, 1069), Edit(this, 1070), Edit(this, 1045), Edit(this, 1046)} {
    setWindowTitle("Select ASCII Files");
    auto* form = new QFormLayout;
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("1068");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    form->addRow("First Filename (time = 0)", fileName_);
    form->addRow("", browse);
    form->addRow("Number of Files (enter 0 to select all)", count_);
    form->addRow("Time Interval (sec)", interval_);
    for (int i = 0; i < 4; ++i) form->addRow(QString("Wavelength %1").arg(i + 1), wavelengths_[i]);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

// One routine serves both directions: pDX decides whether the edits are filled from the members or
// read into them.
void CAsciiFilesDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, fileName_, m_FileName);
    ui::DDX_Text(pDX, count_, m_FileCount);
    ui::DDX_Text(pDX, interval_, m_Interval);
    for (int i = 0; i < 4; ++i) ui::DDX_Text(pDX, wavelengths_[i], m_Wavelengths[i]);
}

// Puts the chosen name into the edit and leaves m_FileName alone; the member follows at the next
// exchange. A cancelled file dialog changes nothing.
void CAsciiFilesDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = "Open ASCII Data Files";
    // Text and pattern alternate between bars, and a double bar ends the list.
    request.filter = "ASCII (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    request.fileName = fileName_->text().toStdString();
    if (std::optional<std::string> chosen = plat::Prompts().ChooseFile(request))
        fileName_->setText(QString::fromStdString(*chosen));
}

CKineticLoadDlg::CKineticLoadDlg(QWidget* parent)
    : ui::CDialog(parent),
      fileName_(Edit(this, 1067)),
      points_(Edit(this, 147)),
      method_(new QComboBox(this)),
      interval_(new QLabel(this)),
      length_(new QLabel(this)),
      samples_(new QLabel(this)),
      startTime_(new QLabel(this)),
      wavelengths_{Edit(this, 1069), Edit(this, 1070), Edit(this, 1045), Edit(this, 1046)},
      output_(Edit(this, 1071)) {
    setWindowTitle("Load Kinetic Data File");
    method_->setObjectName("501");
    // An item's position is the method number: it is stored in m_SavGolayMethod, passed to the
    // driver's filter and used by KineticTitle to pick a title. Reordering the items here alone
    // would therefore mislabel the results.
    method_->addItems({"Smooth, Degree 2 or 3", "Smooth, Degree 4 or 5", "First Derivative, Degree 2",
                       "First Derivative, Degree 3 or 4", "First Derivative, Degree 5 or 6",
                       "Second Derivative, Degree 2 or 3", "Second Derivative, Degree 4 or 5"});
    interval_->setObjectName("1063");
    length_->setObjectName("1062");
    length_->hide();
    samples_->setObjectName("1061");
    startTime_->setObjectName("1064");
    auto* browse = new QPushButton("Browse...", this);
    browse->setObjectName("1068");
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    auto* browseOutput = new QPushButton("Browse...", this);
    browseOutput->setObjectName("1072");
    connect(browseOutput, &QPushButton::clicked, this, [this] { OnBrowseOutput(); });
    auto* form = new QFormLayout;
    form->addRow("Kinetic Data File", fileName_);
    form->addRow("", browse);
    form->addRow("", startTime_);
    form->addRow("", interval_);
    form->addRow("", length_);
    form->addRow("", samples_);
    form->addRow("Number of Points:", points_);
    form->addRow("Savitsky-Golay Method:", method_);
    for (int i = 0; i < 4; ++i) form->addRow(QString("Wavelength %1").arg(i + 1), wavelengths_[i]);
    form->addRow("Save Kinetic Traces to ASCII File", output_);
    form->addRow("", browseOutput);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(OkCancel(this));
}

void CKineticLoadDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, fileName_, m_FileName);
    ui::DDX_Text(pDX, points_, m_SavGolayPoints);
    if (pDX->m_bSaveAndValidate) {
        m_SavGolayMethod = method_->currentIndex();
    } else {
        // A number outside the list, such as the default -1, selects no entry, and reading back an
        // empty selection gives -1 again. Setting the index also undoes Qt's preselection of the
        // first item when an empty combo box is filled.
        method_->setCurrentIndex(
            m_SavGolayMethod >= 0 && m_SavGolayMethod < method_->count() ? m_SavGolayMethod : -1);
    }
    ui::DDX_Text(pDX, interval_, m_IntervalText);
    ui::DDX_Text(pDX, length_, m_LengthText);
    ui::DDX_Text(pDX, samples_, m_SamplesText);
    ui::DDX_Text(pDX, startTime_, m_StartTime);
    for (int i = 0; i < 4; ++i) ui::DDX_Text(pDX, wavelengths_[i], m_Wavelengths[i]);
    ui::DDX_Text(pDX, output_, m_OutputFile);
}

void CKineticLoadDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.title = "Open Kinetic Data File";
    request.filter = "Kinetic (*.dat)|*.dat|All Files (*.*)|*.*||";
    request.defaultExt = "dat";
    request.fileName = fileName_->text().toStdString();
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request);
    if (!chosen) return;
    fileName_->setText(QString::fromStdString(*chosen));
    // An empty file has nothing to show: the texts stay. A short one gives 0 for the words it lacks.
    plat::UniqueFile in = plat::OpenUserFile(plat::ResolvePath(*chosen));
    // Six 32-bit words, lowest byte first, are put together byte by byte so that the host's own
    // byte order does not matter: the bytes 10 27 00 00 give 0x2710, which is 10000.
    unsigned char bytes[24] = {};
    if (in && std::fread(bytes, 1, sizeof bytes, in.get()) > 0) {
        for (int w = 0; w < 6; ++w)
            m_Header[w] = uint32_t(bytes[4 * w]) | uint32_t(bytes[4 * w + 1]) << 8 |
                          uint32_t(bytes[4 * w + 2]) << 16 | uint32_t(bytes[4 * w + 3]) << 24;
        // Word 5 holds the bit pattern of a float, so its bits are copied and not converted as a
        // number: 0x3F000000 becomes 0.5 and shows as 0.5000000. Words 3 and 4 are the low and
        // high half of the start time, word 0 the sample count.
        float interval = 0;
        std::memcpy(&interval, &m_Header[5], sizeof interval);
        startTime_->setText(QString::fromStdString(KineticStartText(m_Header[3], m_Header[4])));
        interval_->setText(QString::fromStdString(
            plat::CrtFormat("Sample Period(sec): %.7f", static_cast<double>(interval))));
        samples_->setText(
            QString::fromStdString(plat::CrtFormat("Samples: %d", static_cast<int>(m_Header[0]))));
    }
    // Reads the widgets back at once, labels included, so that m_StartTime holds the text just
    // shown; the view takes it for the chart's subtitle. This also runs when the file was empty or
    // did not open, with the labels as they were.
    UpdateData(true);
}

void CKineticLoadDlg::OnBrowseOutput() {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Save Kinetic ASCII Data File";
    request.filter = "Kinetic ASCII (*.asc)|*.asc|All Files (*.*)|*.*||";
    request.defaultExt = "asc";
    request.fileName = output_->text().toStdString();
    if (const std::optional<std::string> chosen = plat::Prompts().ChooseFile(request)) {
        // Notes that this name came from the file dialog. The view hands the note to its save
        // plan, which would otherwise ask about the same existing file again.
        m_OutputChosen.Chose(*chosen);
        output_->setText(QString::fromStdString(*chosen));
    }
}
