#pragma once
// The manual calibration dialog driven as a user drives it: the peak and the HgAr line nearest the values
// given picked, Get Lines, Calibrate, then Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "ManualCalDlg.h"
#include "PeakDetectionDlg.h"

// The index of the combo entry "%i - %.6f" whose value lies nearest `value`.
inline int NearestEntry(const QComboBox& combo, double value) {
    int best = -1;
    double distance = 1e9;
    for (int i = 0; i < combo.count(); ++i) {
        const std::string text = combo.itemText(i).toStdString();
        const double v = std::atof(text.c_str() + text.find(" - ") + 3);
        if (std::fabs(v - value) < distance) distance = std::fabs(v - value), best = i;
    }
    return best;
}

// Answers the Peak Detection dialog the next command opens with a slope search that finds the room light's
// lines, not the noise.
inline void DetectRoomLightPeaksNext() {
    QTimer::singleShot(0, [] {
        auto* dlg = dynamic_cast<CPeakDetectionDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->m_BaselineGroup[0]->setChecked(true);
        dlg->m_DyDxEdit->setText("2000");
        dlg->m_PeakThresholdEdit->setText("5000");
        dlg->m_LabelSizeEdit->setText("20");
        dlg->OnOK();
    });
}

// Walks the dialog the next command opens; `editLines` sees the line editor's text and may change it, and
// `preview`, when given, the text of Preview Calibration pressed before Calibrate.
inline void WalkManualCalibrationNext(double peakAt, double line, std::function<void(std::string&)> editLines,
                                      std::function<void(const std::string&)> preview = {}) {
    QTimer::singleShot(0, [=] {
        auto* dlg = dynamic_cast<CManualCalDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->showText = [editLines, preview](const std::string& caption, std::string& text) {
            if (caption == "View / Edit Lines") editLines(text);
            if (caption == "Fit Preview" && preview) preview(text);
            return true;
        };
        ASSERT_EQ(dlg->Sources()->currentIndex(), 0) << "HgAr";
        const int peak = NearestEntry(*dlg->Peaks(), peakAt), row = NearestEntry(*dlg->Lines(), line);
        dlg->Peaks()->setCurrentIndex(peak);
        dlg->OnSelectPeak(peak);
        dlg->Lines()->setCurrentIndex(row);
        dlg->OnSelectLine(row);
        dlg->OnGetLines();
        if (preview) dlg->OnPreview();
        dlg->OnCalibrate();
        dlg->OnCancel();
    });
}
