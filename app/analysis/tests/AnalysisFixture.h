#pragma once
// A spectrum view over a document without the program around it: the chart, a trace set and the devices'
// driver tables, into which the tests patch scripted entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "DriverTable.h"
#include "Lumo32Doc.h"
#include "DeviceRegistry.h"
#include "Lumo32View.h"
#include "ScriptedPrompt.h"
#include "TempHome.h"
#include "ViewAnalysis.h"
#include "chart/ChartProperties.h"
#include "plat/NumberText.h"
#include "ui/Dialog.h"

class AnalysisView : public ::testing::Test {
  protected:
    void SetUp() override {
        view = std::make_unique<CLumo32View>();
        view->SetDocument(&doc);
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
    // Opens a configuration of `devices` devices (0, 1, ...) in one view of kind `kind`, each device with a
    // spectrum of `points` points, and sets the view up from it as the program does.
    void UseDevices(int devices, int kind, int points = 64) {
        registry.DeviceCount = static_cast<plat::DWORD>(devices);
        doc.UseRegistry(&registry);
        std::string config = plat::CrtFormat("[Lumo32]\r\nnSources=%d\r\nnViews=1\r\n", devices);
        std::string view0 = plat::CrtFormat("[View0]\r\nGrCode=%d\r\nSourceListSize=%d\r\n", kind, devices);
        for (int k = 0; k < devices; ++k) {
            config += plat::CrtFormat("[Source%d]\r\nDeviceNum=%d\r\n", k, k);
            view0 += plat::CrtFormat("ndxSource%d=%d\r\n", k, k);
            DeviceState& device = *doc.Device(k);
            ASSERT_TRUE(device.AllocateBuffers(static_cast<size_t>(points)));
            device.NumPoints = points;
            for (int i = 0; i < points; ++i) {
                device.LiveSpectrum()[i] = 400.0f + i;
                device.Spectrum()[i] = 100.0f * (k + 1) + static_cast<float>(i % 7);
            }
        }
        const std::string path = home / "analysis.txt";
        plat::testing::WriteTextFile(path, config + view0);
        ASSERT_EQ(doc.ReadConfigurationFile(path), 1);
        view->OnInitialUpdate();
        ASSERT_EQ(view->PointsPerTrace(), points);
    }
    std::string Cell(int table, int row, int column) {
        ChartSetInt(view->Chart(), chartprop::TableSelector, table);
        return ChartGetCell(view->Chart(), chartprop::TableCells, row, column);
    }
    std::string Label(int i) { return ChartGetIndexedString(view->Chart(), chartprop::LabelText, i); }

    plat::testing::TempHome home;
    plat::testing::ScriptedPrompt prompts;
    DeviceRegistry registry;
    CLumo32Doc doc;
    std::unique_ptr<CLumo32View> view;
    std::unique_ptr<CViewAnalysis> analysis;
    // What the analysis displays' dialogs run through (unset: modal).
    std::function<int(ui::CDialog&)> runDialog;
    // Further seams a test's displays take.
    virtual void AddSeams(AnalysisSeams&) {}
};
