#pragma once
// The per-device kinetic sampling settings of "Kinetic Mode...": kinetic sampling on or off, the file the
// board driver writes the kinetic data to, and its two values.
#include <string>

#include "ui/Dialog.h"

class QCheckBox;
class QLineEdit;

class CKineticSampleDlg : public ui::CDialog {
    Q_OBJECT
  public:
    explicit CKineticSampleDlg(QWidget* parent = nullptr);

    void DoDataExchange(ui::CDataExchange* pDX) override;

    QCheckBox* EnableBox() const { return enable_; }
    QLineEdit* FileEdit() const { return file_; }
    QLineEdit* FirstEdit() const { return first_; }
    QLineEdit* SecondEdit() const { return second_; }

    int m_Enable = 0;
    std::string m_FileName;
    int m_First = 0;
    int m_Second = 0;

  private:
    QCheckBox* enable_;
    QLineEdit* file_;
    QLineEdit* first_;
    QLineEdit* second_;
};
