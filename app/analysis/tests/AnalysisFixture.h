#pragma once
// A spectrum view over a document without the program around it: the chart, a trace set and the devices'
// driver tables, into which the tests patch scripted entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "Lumo32View.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "ui/Dialog.h"

class AnalysisView : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_unique<CLumo32View>();
        view->SetDocument(&doc);
        view->CreateChart();
        AnalysisSeams seams;
        seams.runDialog = [this](ui::CDialog& d) { return runDialog ? runDialog(d) : d.DoModal(); };
        AddSeams(seams);
        analysis = std::make_unique<CViewAnalysis>(*view, std::move(seams));
        analysis->AddCommands();
        UseDevices(1, 1);
    }
    void TearDown() override {
        analysis.reset();
        view.reset();
    }
    // `devices` devices (0, 1, ...) in a view of kind `kind`, each with a trace of `points` points.
    void UseDevices(int devices, int kind, int points = 64) {
        view->m_ViewMode = kind;
        view->m_DeviceCount = devices;
        for (int k = 0; k < devices; ++k) {
            view->m_DeviceList[k].device = k;
            doc.m_Devices[k].PeakBlock.reset(new float[kPeakBlockValues]());
        }
        view->m_PointsPerTrace = points;
        view->m_TraceCount = std::max(devices, 1);
        for (int t = 0; t < view->m_TraceCount; ++t) {
            for (int i = 0; i < points; ++i) {
                view->GetTraceX(t)[i] = 400.0f + i;
                view->GetTraceY(t)[i] = 100.0f * (t + 1) + static_cast<float>(i % 7);
            }
        }
        ChartSetInt(view->m_Chart, chartprop::Subsets, view->m_TraceCount);
    }
    std::string Cell(int table, int row, int column) {
        ChartSetInt(view->m_Chart, chartprop::TableSelector, table);
        return ChartGetCell(view->m_Chart, chartprop::TableCells, row, column);
    }
    std::string Label(int i) { return ChartGetIndexedString(view->m_Chart, chartprop::LabelText, i); }

    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    CLumo32Doc doc;
    std::unique_ptr<CLumo32View> view;
    std::unique_ptr<CViewAnalysis> analysis;
    // What the analysis displays' dialogs run through (unset: modal).
    std::function<int(ui::CDialog&)> runDialog;
    // Further seams a test's displays take.
    virtual void AddSeams(AnalysisSeams&) {}
};
