#pragma once
// The results grid of a prediction: `CDataGrid`, a table over a recordset (one row per record, one column per
// field), and the dialog that shows it.
#include <QTableWidget>

#include "plat/Automation.h"
#include "ui/Dialog.h"

class CDataGrid : public QTableWidget {
    Q_OBJECT
  public:
    explicit CDataGrid(QWidget* parent = nullptr);
    ~CDataGrid() override;
    // The recordset the grid shows (null: none); the grid keeps a reference.
    void SetDataSource(plat::IUnknown* source);
    // Reads every record again; a refused call leaves the grid empty. The cursor ends on the first record.
    void Refresh();

  private:
    plat::IDispatch* source_ = nullptr;
};

class CPlsGridDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CPlsGridDlg(plat::IDispatch* recordset, QWidget* parent = nullptr);
    bool OnInitDialog() override;
    CDataGrid* Grid() const { return grid_; }

  private:
    plat::IDispatch* recordset_;
    CDataGrid* grid_;
};
