/*
 * Builds two settings dialogs and turns their fields into plain settings structs. In both, the
 * constructor lays out the widgets, DoDataExchange moves values between widgets and members and
 * refuses unusable input, and Settings packs the members for the caller. Settings reads members,
 * not widgets, so it is meaningful after an exchange has succeeded. The browse handlers write a
 * chosen name to the member and to its edit, which keeps the two in step between exchanges.
 */
#include "SpcToolDlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <climits>

#include "plat/Prompt.h"

namespace {

// The object name carries the control id, so the edit can be found by it with findChild.
QLineEdit* Edit(QWidget* parent, const char* id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    return edit;
}

// Routes both buttons through the dialog's own OnOK and OnCancel. The dialog is also the context
// object of the connections, so they end when it is destroyed.
QDialogButtonBox* OkCancel(ui::CDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog] { dialog->OnOK(); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, [dialog] { dialog->OnCancel(); });
    return buttons;
}

// Puts an edit and its button side by side as one field of a form row. Adding them to the layout
// makes the row widget their parent in place of the dialog; they still live as long as the dialog,
// which owns the row through `parent`.
QWidget* WithBrowse(QWidget* parent, QLineEdit* edit, QPushButton* browse) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 against the button's 0 gives the edit the spare width.
    layout->addWidget(edit, 1);
    layout->addWidget(browse);
    return row;
}

}  // namespace

CAverageSpcDlg::CAverageSpcDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_StartEdit(Edit(this, "1192")),
      m_OutputEdit(Edit(this, "1193")),
      m_AverageEdit(Edit(this, "1217")),
      m_OutputCountEdit(Edit(this, "1218")),
      m_SkipEdit(Edit(this, "1220")),
      m_MovingBlockBox(new QCheckBox("Use Moving Block Average", this)),
      m_BrowseButton(new QPushButton("Browse...", this)) {
    setWindowTitle("Average SPC Files");
    m_MovingBlockBox->setObjectName("1219");
    m_BrowseButton->setObjectName("1161");
    auto* form = new QFormLayout;
    form->addRow("Start Filename", WithBrowse(this, m_StartEdit, m_BrowseButton));
    form->addRow("Output Filename", m_OutputEdit);
    form->addRow("Files to Average", m_AverageEdit);
    form->addRow("Files to Output", m_OutputCountEdit);
    form->addRow("Files to Skip", m_SkipEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_MovingBlockBox);
    layout->addWidget(OkCancel(this));
    connect(m_BrowseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

void CAverageSpcDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // A run with no start file, no output name or no file to average writes nothing: OK asks for it instead.
    ui::DDX_Text(pDX, m_StartEdit, m_StartFile);
    // The name checks sit next to their own exchange, so the first missing entry from the top of
    // the form is the one asked for.
    ui::DDV_Entered(pDX, m_StartEdit, m_StartFile, "the start file name");
    ui::DDX_Text(pDX, m_OutputEdit, m_OutputFile);
    ui::DDV_Entered(pDX, m_OutputEdit, m_OutputFile, "the output file name");
    ui::DDX_Text(pDX, m_AverageEdit, m_FilesToAverage);
    // At least one file is needed to form an average, while the output and skip counts below may
    // be 0.
    ui::DDV_MinMaxInt(pDX, m_FilesToAverage, 1, INT_MAX);
    ui::DDX_Text(pDX, m_OutputCountEdit, m_FilesToOutput);
    ui::DDV_MinMaxInt(pDX, m_FilesToOutput, 0, INT_MAX);
    ui::DDX_Text(pDX, m_SkipEdit, m_FilesToSkip);
    ui::DDV_MinMaxInt(pDX, m_FilesToSkip, 0, INT_MAX);
    ui::DDX_Check(pDX, m_MovingBlockBox, m_MovingBlock);
}

void CAverageSpcDlg::OnBrowse() {
    plat::FileDialogRequest r;
    r.title = "Select SPC file";
    r.defaultExt = "spc";
    // Opens on a wildcard rather than on the name now in the edit.
    r.fileName = "*.spc";
    r.filter = "SPC(*.spc)|*.spc|All Files (*.*)|*.*||";
    r.flags = plat::OFN_HIDEREADONLY;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(r);
    if (!chosen) return;
    // Only the field chosen is taken: the others are checked at OK, not while they are being filled in.
    m_StartFile = *chosen;
    m_StartEdit->setText(QString::fromStdString(m_StartFile));
}

// The values are matched by position. Files to average, to output and to skip are all ints and the
// two names are both strings, so a swapped pair would still compile.
AverageNumberedSettings CAverageSpcDlg::Settings() const {
    return {m_FilesToAverage, m_StartFile, m_OutputFile, m_FilesToOutput, m_FilesToSkip, m_MovingBlock != 0};
}

// The radio buttons are collected in two vectors in the order they are created. That order gives
// the numbers in m_FileSelection and m_FileFormat, so a new choice belongs at the end of its table
// if the existing numbers are to stay valid.
CSpreadsheetDlg::CSpreadsheetDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_InputEdit(Edit(this, "1253")),
      m_OutputEdit(Edit(this, "1254")),
      m_MaxEdit(Edit(this, "1257")),
      m_HeaderBox(new QCheckBox("Output File Header Data", this)),
      m_TransposeBox(new QCheckBox("Output Header (only) and Transpose", this)),
      m_BrowseInputButton(new QPushButton("Browse...", this)),
      m_BrowseOutputButton(new QPushButton("Browse...", this)) {
    setWindowTitle("Create Spreadsheet Data File");
    m_HeaderBox->setObjectName("1252");
    m_TransposeBox->setObjectName("1271");
    m_BrowseInputButton->setObjectName("1256");
    m_BrowseOutputButton->setObjectName("1255");
    auto* form = new QFormLayout;
    form->addRow("Input First ASCII File Pathname:", WithBrowse(this, m_InputEdit, m_BrowseInputButton));
    form->addRow("Max Number of ASCII Files:", m_MaxEdit);
    auto* selection = new QGroupBox("File Selection", this);
    auto* selectionLayout = new QVBoxLayout(selection);
    auto* selectionGroup = new QButtonGroup(this);
    // Index 0 counts up from the base filename, index 1 uses the pathname as a wildcard filter.
    const std::pair<const char*, const char*> selections[] = {
        {"1259", "Select Files by Incrementing the Base Filename"},
        {"1056", "Select All Files Using Pathname as a Filter Using * for Wildcard"}};
    for (const auto& [id, text] : selections) {
        auto* radio = new QRadioButton(text, selection);
        radio->setObjectName(id);
        selectionGroup->addButton(radio);
        selectionLayout->addWidget(radio);
        m_SelectionRadios.push_back(radio);
    }
    auto* format = new QGroupBox("File Format", this);
    auto* formatLayout = new QVBoxLayout(format);
    auto* formatGroup = new QButtonGroup(this);
    // The indexes run from 0 for the VRN ASCII file to 3 for the SPC file.
    const std::pair<const char*, const char*> formats[] = {
        {"1261", "VRN ASCII Spectrum File (*.DAT)"},
        {"199", "Generic 2-Column ASCII (alphanumic data)"},
        {"299", "Generic Single-Column ASCII (all numerical data)"},
        {"1001", "SPC Spectrum File (*.SPC)"}};
    for (const auto& [id, text] : formats) {
        auto* radio = new QRadioButton(text, format);
        radio->setObjectName(id);
        formatGroup->addButton(radio);
        formatLayout->addWidget(radio);
        m_FormatRadios.push_back(radio);
    }
    auto* output = new QFormLayout;
    output->addRow("Output Spreadsheet File Pathname:", WithBrowse(this, m_OutputEdit, m_BrowseOutputButton));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(selection);
    layout->addWidget(format);
    layout->addLayout(output);
    layout->addWidget(m_HeaderBox);
    layout->addWidget(m_TransposeBox);
    layout->addWidget(OkCancel(this));
    connect(m_BrowseInputButton, &QPushButton::clicked, this, [this] { OnBrowseInput(); });
    connect(m_BrowseOutputButton, &QPushButton::clicked, this, [this] { OnBrowseOutput(); });
}

void CSpreadsheetDlg::DoDataExchange(ui::CDataExchange* pDX) {
    // OK with no input, no output or no way to pick the files would close on nothing done.
    // A value out of its range is said first, as in the program's other dialogs.
    ui::DDX_Text(pDX, m_MaxEdit, m_MaxFiles);
    ui::DDV_MinMaxInt(pDX, m_MaxFiles, 0, INT_MAX);  // 0: no limit
    ui::DDX_Text(pDX, m_InputEdit, m_InputPath);
    ui::DDV_Entered(pDX, m_InputEdit, m_InputPath, "the first ASCII file's pathname");
    ui::DDX_Text(pDX, m_OutputEdit, m_OutputPath);
    ui::DDV_Entered(pDX, m_OutputEdit, m_OutputPath, "the output spreadsheet file's pathname");
    ui::DDX_Check(pDX, m_HeaderBox, m_HeaderData);
    ui::DDX_Radio(pDX, m_SelectionRadios, m_FileSelection);
    // Both choices start at -1, no button picked, and the user has to make them. The first button
    // of the group stands for the whole group here; front() relies on the constructor having
    // filled the vector.
    ui::DDV_Chosen(pDX, m_SelectionRadios.front(), m_FileSelection, "how the files are selected");
    ui::DDX_Radio(pDX, m_FormatRadios, m_FileFormat);
    ui::DDV_Chosen(pDX, m_FormatRadios.front(), m_FileFormat, "the file format");
    ui::DDX_Check(pDX, m_TransposeBox, m_Transpose);
}

// Starts from the text in the edit, not from m_InputPath, so a path typed since the last exchange
// is offered in the file dialog.
void CSpreadsheetDlg::OnBrowseInput() {
    plat::FileDialogRequest r;
    r.title = "Select First ASCII Trace Data File";
    r.defaultExt = "dat";
    r.fileName = m_InputEdit->text().toStdString();
    r.filter = "ASCII Trace(*.dat)|*.dat|All Files (*.*)|*.*||";
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(r);
    if (!chosen) return;
    m_InputPath = *chosen;
    m_InputEdit->setText(QString::fromStdString(m_InputPath));
}

void CSpreadsheetDlg::OnBrowseOutput() {
    plat::FileDialogRequest r;
    r.save = true;
    r.title = "Save ASCII Spreadsheet Data File";
    r.defaultExt = "asc";
    r.fileName = m_OutputEdit->text().toStdString();
    r.filter = "ASCII Spreadsheet(*.asc)|*.asc|All Files (*.*)|*.*||";
    // The file dialog itself asks before an existing file is replaced and insists on an existing
    // folder.
    r.flags = plat::OFN_OVERWRITEPROMPT | plat::OFN_PATHMUSTEXIST | plat::OFN_HIDEREADONLY;
    const std::optional<std::string> chosen = plat::Prompts().ChooseFile(r);
    if (!chosen) return;
    m_OutputPath = *chosen;
    // Records the name the file dialog has asked about. Typing over the edit later changes
    // m_OutputPath at the next exchange but not this record, so the two can differ.
    m_OutputChosen.Chose(*chosen);
    m_OutputEdit->setText(QString::fromStdString(m_OutputPath));
}

// Hands over both the output path and the name chosen by dialog, so the receiver can tell whether
// the path is one the user was already asked about.
SpreadsheetSettings CSpreadsheetDlg::Settings() const {
    SpreadsheetSettings s;
    s.inputPath = m_InputPath;
    s.outputPath = m_OutputPath;
    s.maxFiles = m_MaxFiles;
    s.headerData = m_HeaderData != 0;
    s.fileSelection = m_FileSelection;
    s.fileFormat = m_FileFormat;
    s.transpose = m_Transpose != 0;
    s.outputChosen = m_OutputChosen;
    return s;
}
