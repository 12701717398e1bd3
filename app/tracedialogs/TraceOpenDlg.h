#pragma once
// "Open Trace": a multi-select file dialog with a panel that lists the chosen files, picks which traces of a
// graph file to take (from a source trace, a number of them, or all), names the destination trace slot and
// previews the selection in a small chart.
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "TraceHeader.h"
#include "chart/Chart.h"
#include "plat/Prompt.h"

class QCheckBox;
class QFileDialog;
class QFrame;
class QListWidget;
class QSpinBox;

class CCustomFileDialog : public QDialog {
    Q_OBJECT
  public:
    explicit CCustomFileDialog(const plat::TraceOpenRequest& request, QWidget* parent = nullptr);
    ~CCustomFileDialog() override;

    plat::TraceOpenResult Result() const;
    // The file list's selection changed to `paths` (full paths in selection order).
    void OnSelectionChanged(const std::vector<std::string>& paths);
    void OnOpenAllTraces(bool checked);
    void OnSourceEdited(int source);
    void OnNumberEdited(int number);
    void OnShowPreview(bool checked);

    int TracesInFile() const { return tracesInFile_; }
    std::vector<std::string> Selection() const { return selection_; }
    ChartHandle PreviewChart() const { return preview_; }
    QSpinBox *m_Source, *m_Destination, *m_Number;
    QCheckBox *m_OpenAll, *m_ShowPreview;
    QListWidget* m_List;
    QFileDialog* m_Files;

  private:
    void CountTraces();
    void DrawPreview();
    void Finish();

    // Headers of previewed files: the preview's own, so that looking at a file changes no trace of the view.
    TraceHeaderVector previewHeaders_;
    std::vector<std::string> selection_;
    int tracesInFile_ = 1;
    bool updating_ = false;
    QFrame* previewArea_;
    ChartHandle preview_ = nullptr;
    std::unique_ptr<float[]> previewX_, previewY_;
};

// The program's trace-open dialog, as its prompt provider shows it.
std::optional<plat::TraceOpenResult> ShowTraceOpenDialog(const plat::TraceOpenRequest& request,
                                                         QWidget* parent);
