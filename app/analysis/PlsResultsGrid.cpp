/*
 * Shows a prediction's recordset as a read-only table in a dialog. ShowPlsGrid builds the dialog,
 * whose OnInitDialog hands the recordset to the grid and has it read. The grid holds its own COM
 * reference and walks the recordset's shared cursor from the first record to the end, so nothing
 * else should move that cursor during a refresh.
 */
#include "PlsResultsGrid.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>
#include <functional>
#include <iterator>

#include "PlsPredict.h"
#include "PlsRecordset.h"
#include "ViewAnalysis.h"

using namespace plat;

namespace {

// The prediction's record fields by index, as the prediction reads them; 17 and 18 carry no name.
constexpr const char* kPlsFieldNames[] = {
    "SampleFile", "Calibration",  "Match",        "Constituent", "PredValue", "ActualValue", "PercentDiff",
    "M_Distance", "LimitTests",   "ScoresTest",   "ResidualTest", "M_DistTest", "ConcTest",   "Residual",
    "F_Ratio",    "F_Test",       "Error",        nullptr,        nullptr,      "SampleOrder", "CalibrationOrder",
    "ConstituentOrder"};

QString FieldHeading(int field) {
    // The size test must come first, as it guards the array access. Index 3 gives "Constituent",
    // 17 has a null name and gives "Field 17", and 30 gives "Field 30".
    if (field < static_cast<int>(std::size(kPlsFieldNames)) && kPlsFieldNames[field])
        return kPlsFieldNames[field];
    return QString("Field %1").arg(field);
}

}  // namespace

// The grid dialog of a prediction (template 202) over the view's recordset.
void CViewAnalysis::ShowPlsGrid(IDispatch* recordset) {
    // When this hook is set it takes the recordset instead and no dialog is built.
    if (m_Seams.showPlsGrid) return m_Seams.showPlsGrid(recordset);
    CPlsGridDlg dialog(recordset);
    RunDialog(dialog);
}

CDataGrid::CDataGrid(QWidget* parent) : QTableWidget(parent) {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CDataGrid::~CDataGrid() {
    if (source_) source_->Release();
}

void CDataGrid::SetDataSource(IUnknown* source) {
    IDispatch* d = nullptr;
    // QueryInterface adds the reference the grid keeps. It is taken before the old one is
    // released, so setting the same object again cannot drop its last reference in between.
    if (source) source->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&d));
    if (source_) source_->Release();
    source_ = d;
    if (!source_) {
        setRowCount(0);
        setColumnCount(0);
    }
}

void CDataGrid::Refresh() {
    setRowCount(0);
    setColumnCount(0);
    if (!source_) return;
    try {
        RecordsetReader rs(source_);
        rs.MoveFirst();
        // Without records the grid keeps no columns either, since the headings are set only after
        // this test.
        if (rs.Bof() || rs.Eof()) return;
        setColumnCount(rs.FieldCount());
        for (int col = 0; col < columnCount(); ++col) setHorizontalHeaderItem(col, new QTableWidgetItem(FieldHeading(col)));
        // Rows are added one at a time up to Eof, because a recordset may report its record count
        // as -1.
        for (int row = 0; !rs.Eof(); ++row) {
            setRowCount(row + 1);
            for (int col = 0; col < columnCount(); ++col)
                setItem(row, col, new QTableWidgetItem(QString::fromLocal8Bit(rs.Text(col).c_str())));
            rs.MoveNext();
        }
        rs.MoveFirst();
    } catch (const PlsComponentError&) {
        // A call can fail halfway through, and rows already added would look like a complete
        // result.
        setRowCount(0);
        setColumnCount(0);
    }
}

// The dialog takes no reference of its own, so the recordset must stay alive until OnInitDialog
// has passed it to the grid.
CPlsGridDlg::CPlsGridDlg(IDispatch* recordset, QWidget* parent)
    : ui::CDialog(parent), recordset_(recordset), grid_(new CDataGrid(this)) {
    setWindowTitle("Dialog");
    grid_->setObjectName("1190");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addWidget(buttons);
    resize(720, 300);
}

bool CPlsGridDlg::OnInitDialog() {
    grid_->SetDataSource(nullptr);
    grid_->SetDataSource(recordset_);
    grid_->Refresh();
    return true;
}
