#pragma once
// Prediction of constituent values from a trace by the outside prediction component: its objects, the
// prediction into the view's PlsResults, the table on the graph and the "PLS Predict..." command.
#include <functional>
#include <string>

#include "PlsExperiment.h"
#include "PlsRecordset.h"
#include "TraceHeader.h"
#include "plat/Automation.h"

class CViewAnalysis;

class CPlsPrediction {
  public:
    explicit CPlsPrediction(CViewAnalysis& analysis);
    ~CPlsPrediction();
    CPlsPrediction(const CPlsPrediction&) = delete;
    CPlsPrediction& operator=(const CPlsPrediction&) = delete;

    // At view creation: the calibration file the view's configuration names, and, with the prediction
    // configuration set, the component's objects and the recordset; each one missing is reported.
    void CreateComponents();
    // The same with the prediction configuration (the VEV file's path) given.
    void CreateComponents(const std::string& predictConfig);
    // 1 when results were read into m_Results, 0 otherwise. Refused calls throw PlsComponentError.
    int PredictPls(int trace, bool interactive);
    // The same, but a component error becomes a message and 0: it never ends the caller.
    int PredictPlsGuarded(int trace, bool interactive);
    void ShowPlsTable();
    void FillPlsTable();
    void OnPlsPredict();
    // "Setup Predict Experiment" over the kept experiment, with a row for each trace read from a file.
    void SetupExperiment();
    // Every view update: online prediction while the table is shown.
    void OnViewUpdate();

    plat::IDispatch* Recordset() const { return m_Recordset; }
    // 1 while the table is on the graph (online prediction); kept in the results' first reserved word.
    int& TableShown() { return m_Results.reserved1; }

    PlsResults m_Results;
    // Set by the command: trace files and trace logging carry the prediction section.
    bool m_SectionWanted = false;
    // The experiment being prepared; Close keeps it for the next set-up, Discard does not.
    PlsExperiment m_Experiment;

  private:
    CViewAnalysis& m_Analysis;
    plat::IDispatch* m_Predict = nullptr;
    plat::IDispatch* m_Automation = nullptr;
    plat::IDispatch* m_Recordset = nullptr;
    int m_LastFilled = -1;
    bool m_ComponentsTried = false;
};
