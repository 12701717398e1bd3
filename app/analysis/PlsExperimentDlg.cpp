/*
 * Edits the samples and constituents of a PLS experiment and saves them as a CSV file.
 * CPlsExperimentDlg works on its own m_Experiment: FillList copies it into the table's items, one
 * floating line edit changes an item at a time, and ReadList copies the items back. Text still in
 * the line edit is in neither place, so the handlers that close, configure or save call EndEdit
 * and then ReadList before they use the experiment. CPlsConfigureDlg is opened on copies of the
 * names and constituents, and an accepted answer refits the rows and rebuilds the table.
 */
#include "PlsExperimentDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "plat/Paths.h"
#include "plat/Prompt.h"

using ui::Named;

CPlsConfigureDlg::CPlsConfigureDlg(QWidget* parent)
    : ui::CDialog(parent),
      m_CsvEdit(Named(new QLineEdit(this), 1215)),
      m_NameEdit(Named(new QLineEdit(this), 1214)),
      m_ConstituentList(Named(new QListWidget(this), 1213)) {
    setWindowTitle("Configure PLS Prediction");
    auto* browse = Named(new QPushButton("Browse...", this), 1161);
    auto* csvRow = new QHBoxLayout;
    csvRow->addWidget(m_CsvEdit);
    csvRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow("CSV Filename:", csvRow);
    form->addRow("Experiment Name:", m_NameEdit);
    form->addRow("Constituents:", m_ConstituentList);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

// The list widget is filled by hand, because DoDataExchange moves only the two text fields into
// the dialog.
bool CPlsConfigureDlg::OnInitDialog() {
    m_ConstituentList->clear();
    for (const std::string& name : m_Constituents) m_ConstituentList->addItem(QString::fromStdString(name));
    UpdateData(false);
    return true;
}

void CPlsConfigureDlg::DoDataExchange(ui::CDataExchange* pDX) {
    ui::DDX_Text(pDX, m_CsvEdit, m_CsvFilename);
    ui::DDX_Text(pDX, m_NameEdit, m_ExperimentName);
    // Counted on the save pass only; OnConfigure cuts the constituents to this number, so a
    // cancelled dialog must not be read for it.
    if (pDX->m_bSaveAndValidate) m_ConstituentCount = m_ConstituentList->count();
}

// Changes the edit and m_CsvChosen only; m_CsvFilename follows when the dialog's data is saved. A
// cancelled file dialog leaves both as they were.
void CPlsConfigureDlg::OnBrowse() {
    plat::FileDialogRequest request;
    request.save = true;
    request.title = "Select Path and Filename for CSV File";
    request.filter = "Configuration(*.csv)|*.csv||";
    request.defaultExt = "csv";
    request.fileName = m_CsvEdit->text().isEmpty() ? "*.csv" : m_CsvEdit->text().toStdString();
    // Save CSV File replaces the chosen file.
    request.flags = plat::OFN_OVERWRITEPROMPT | plat::OFN_HIDEREADONLY;
    if (const auto chosen = plat::Prompts().ChooseFile(request)) {
        m_CsvChosen.Chose(*chosen);
        m_CsvEdit->setText(QString::fromStdString(*chosen));
    }
}

CPlsExperimentDlg::CPlsExperimentDlg(QWidget* parent)
    : ui::CDialog(parent), m_List(Named(new QTableWidget(this), 1213)), m_SaveButton(nullptr) {
    setWindowTitle("Setup Predict Experiment");
    m_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_List->setSelectionMode(QAbstractItemView::SingleSelection);
    m_List->setShowGrid(true);
    m_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_List->verticalHeader()->hide();
    // A child of the viewport, not of the dialog, so that the rectangle visualItemRect gives can
    // be used as its geometry without conversion.
    m_Edit = Named(new QLineEdit(m_List->viewport()), 1172);
    m_Edit->hide();
    // Sends the edit's focus and key events through eventFilter, which decides when an edit ends.
    m_Edit->installEventFilter(this);

    auto* configure = new QPushButton("Configure...", this);
    m_SaveButton = new QPushButton("Save CSV File", this);
    auto* close = new QPushButton("Close", this);
    auto* discard = new QPushButton("Discard", this);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter pressed in the list
    // would then click one of them.
    for (QPushButton* b : {configure, m_SaveButton, close, discard}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {configure, m_SaveButton, close, discard}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_List);
    layout->addLayout(buttons);
    // The edit sits over its cell: scrolling the list ends it.
    for (QScrollBar* bar : {m_List->horizontalScrollBar(), m_List->verticalScrollBar()})
        connect(bar, &QScrollBar::valueChanged, this, [this] { EndEdit(); });
    connect(m_List, &QTableWidget::cellClicked, this,
            [this](int row, int column) { BeginEdit(row, column); });
    connect(configure, &QPushButton::clicked, this, [this] { OnConfigure(); });
    connect(m_SaveButton, &QPushButton::clicked, this, [this] { OnSaveCsv(); });
    connect(close, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(discard, &QPushButton::clicked, this, [this] { OnCancel(); });
    resize(600, 320);
}

bool CPlsExperimentDlg::OnInitDialog() {
    // Must come before FillList: a cell past the end of its row is shown blank, and ReadList would
    // not store what is typed there.
    m_Experiment.FitRowsToConstituents();
    FillList();
    return true;
}

// The order matters: the open edit goes into its cell, the cells into m_Experiment, and only then
// does the dialog close, after which the caller copies m_Experiment.
void CPlsExperimentDlg::OnOK() {
    EndEdit();
    ReadList();
    ui::CDialog::OnOK();
}

// Rebuilds the whole table from m_Experiment, with one column more than there are constituents:
// two constituents give three columns. The old items are deleted, so an open edit has to be ended
// first.
void CPlsExperimentDlg::FillList() {
    const PlsExperiment& e = m_Experiment;
    QStringList headers{"SPC filename"};
    for (const std::string& name : e.Constituents) headers << QString::fromStdString(name);
    m_List->clear();
    m_List->setColumnCount(static_cast<int>(headers.size()));
    m_List->setHorizontalHeaderLabels(headers);
    m_List->setRowCount(static_cast<int>(e.Rows.size()));
    for (int r = 0; r < m_List->rowCount(); ++r)
        for (int c = 0; c < m_List->columnCount(); ++c) {
            const auto& row = e.Rows[static_cast<size_t>(r)];
            const size_t k = static_cast<size_t>(c);
            m_List->setItem(r, c, new QTableWidgetItem(QString::fromStdString(k < row.size() ? row[k] : "")));
        }
    m_List->setColumnWidth(0, 260);
    // Saving needs a file name, which comes from Configure; until then the button stays grey.
    m_SaveButton->setEnabled(!e.CsvFilename.empty());
}

// Copies cells back within the bounds of both sides, so it never adds rows or columns to the
// experiment. A cell without an item leaves the stored text alone.
void CPlsExperimentDlg::ReadList() {
    for (int r = 0; r < m_List->rowCount() && r < static_cast<int>(m_Experiment.Rows.size()); ++r) {
        auto& row = m_Experiment.Rows[static_cast<size_t>(r)];
        for (int c = 0; c < m_List->columnCount() && c < static_cast<int>(row.size()); ++c)
            if (const QTableWidgetItem* item = m_List->item(r, c))
                row[static_cast<size_t>(c)] = item->text().toStdString();
    }
}

void CPlsExperimentDlg::BeginEdit(int row, int column) {
    // Stores the text of the cell edited before; the one line edit is about to be moved and
    // refilled.
    EndEdit();
    QTableWidgetItem* item = m_List->item(row, column);
    if (!item) return;
    // A row of 0 or more marks the edit as open; EndEdit and the Escape key test it.
    m_EditRow = row;
    m_EditColumn = column;
    m_Edit->setGeometry(m_List->visualItemRect(item));
    m_Edit->setText(item->text());
    m_Edit->show();
    m_Edit->setFocus();
    m_Edit->selectAll();
}

// Does nothing while no edit is open, so any handler may call it without checking.
void CPlsExperimentDlg::EndEdit() {
    if (m_EditRow < 0) return;
    QTableWidgetItem* item = m_List->item(m_EditRow, m_EditColumn);
    // Cleared first: hiding the edit takes its focus, which ends the edit again.
    m_EditRow = m_EditColumn = -1;
    if (item) item->setText(m_Edit->text());
    m_Edit->hide();
}

bool CPlsExperimentDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_Edit) {
        if (event->type() == QEvent::FocusOut) {
            // Not returned as handled: the line edit still needs the event for its own focus
            // handling.
            EndEdit();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Enter and Escape end the edit, not the dialog; Escape keeps the cell as it was.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                EndEdit();
                return true;
            }
            if (key == Qt::Key_Escape && m_EditRow >= 0) {
                // The cell's own text is put back into the edit, so EndEdit writes it over itself
                // and the cell does not change.
                m_Edit->setText(m_List->item(m_EditRow, m_EditColumn)->text());
                EndEdit();
                return true;
            }
        }
    }
    return ui::CDialog::eventFilter(watched, event);
}

// Cell edits are kept even when Configure is cancelled, since they are read back before it opens.
// The names and constituents change only on OK.
void CPlsExperimentDlg::OnConfigure() {
    EndEdit();
    ReadList();
    CPlsConfigureDlg dialog(this);
    dialog.m_CsvFilename = m_Experiment.CsvFilename;
    dialog.m_ExperimentName = m_Experiment.ExperimentName;
    dialog.m_Constituents =
        m_Experiment.Constituents.empty() ? m_OfferedConstituents : m_Experiment.Constituents;
    const int answer = m_RunDialog ? m_RunDialog(dialog) : dialog.DoModal();
    if (answer != plat::IDOK) return;
    m_Experiment.CsvFilename = dialog.m_CsvFilename;
    m_CsvChosen = dialog.m_CsvChosen;
    m_Experiment.ExperimentName = dialog.m_ExperimentName;
    dialog.m_Constituents.resize(static_cast<size_t>(std::max(dialog.m_ConstituentCount, 0)));
    m_Experiment.Constituents = dialog.m_Constituents;
    // The constituents may have changed in number, so the rows are fitted again before the table
    // is rebuilt from them.
    m_Experiment.FitRowsToConstituents();
    FillList();
}

void CPlsExperimentDlg::OnSaveCsv() {
    EndEdit();
    ReadList();
    // A file of the user's at a name typed in the settings is asked about; one chosen there with Browse was
    // asked about by its file dialog, and the one this dialog wrote is its own.
    const std::string file = plat::ResolvePath(m_Experiment.CsvFilename);
    // Paths are compared in resolved form, the form m_CsvWritten is kept in. Once Configure names
    // another file they differ, and m_CsvChosen decides again whether to ask.
    const CsvSaved saved = WritePlsExperimentCsv(
        m_Experiment,
        file == m_CsvWritten ? plat::WhenThere::Replace : m_CsvChosen.When(m_Experiment.CsvFilename));
    // Remembered only after a successful write, so a failed one does not count as this dialog's
    // own file.
    if (saved == CsvSaved::Written) m_CsvWritten = file;
    if (saved == CsvSaved::Failed)
        plat::MessageBox("Could not write the CSV file " + m_Experiment.CsvFilename, "", plat::MB_OK);
}
