/*
 * Builds the program's menus as data and registers them with the ui layer by resource id. Small
 * functions each return one popup; RegisterLumo32Menus joins them into a bar for the empty frame,
 * one for each document window type and the trace's context menu, after giving some commands a
 * status-bar text that says when they are available. Entries carry a label and a command id, so
 * what a command does and whether it is enabled are settled on the command route. MainTemplateMenu
 * picks which of the registered bars the main spectrum window uses.
 */
#include "Menus.h"

#include "AppSettings.h"
#include "CalibrationMenu.h"
#include "Resource.h"
#include "ui/CmdTarget.h"

using ui::MenuEntry;

namespace {

// The spectrum view's trace and graph entries come only with its own templates.
MenuEntry FileMenu(bool withDocument, bool spectrumView = true) {
    // Open and Create head the list in every form, as they need no open configuration.
    // FileMenu(false) ends up with four items: these two, a separator and Exit. FileMenu(true,
    // false) has eight and FileMenu(true, true) eighteen, with each separator and the SPC popup
    // counted as one.
    std::vector<MenuEntry> items = {
        MenuEntry::Command(ID_FILE_OPEN_CONFIGURATION, "&Open Configuration...\tCtrl+O"),
        MenuEntry::Command(ID_CREATE_CONFIGURATION, "Create Configuration..."),
    };
    // These act on the open configuration, so the bar of the empty frame goes without them, while
    // a secondary view's window keeps them.
    if (withDocument) {
        items.push_back(MenuEntry::Command(ID_FILE_CLOSE_CONFIGURATION, "&Close"));
        // Ctrl+S belongs to Scan Single.
        items.push_back(MenuEntry::Command(ID_FILE_SAVE_CONFIGURATION, "&Save"));
        items.push_back(MenuEntry::Command(ID_FILE_SAVE_CONFIGURATION_AS, "Save Configuration..."));
        items.push_back(MenuEntry::Command(ID_LIST_DEVICES, "List Devices Connected"));
    }
    // withDocument has to be tested here too: spectrumView defaults to true, so FileMenu(false)
    // would otherwise give the empty frame the trace and graph entries.
    if (withDocument && spectrumView) {
        items.push_back(MenuEntry::Separator());
        items.push_back(MenuEntry::Command(ID_OPEN_TRACE, "Open Trace...\tShift+O"));
        items.push_back(MenuEntry::Command(ID_SAVE_TRACE, "Save Trace..."));
        items.push_back(MenuEntry::Command(ID_TRACE_LOGGING, "Trace Logging..."));
        items.push_back(MenuEntry::Command(ID_VIEW_KINETIC_ASCII, "View Kinetic ASCII..."));
        items.push_back(MenuEntry::Separator());
        items.push_back(MenuEntry::Command(ID_SAVE_GRAPH, "Save Graph..."));
        items.push_back(MenuEntry::Command(ID_SERIALIZE_PARTIAL, "Serialize Partial..."));
        items.push_back(MenuEntry::Command(ID_PRINT_GRAPH, "Print Graph..."));
        items.push_back(MenuEntry::Popup("SPC Files", {
                                                          MenuEntry::Command(ID_CHECK_SPC_FILE, "Check SPC FIle..."),
                                                          MenuEntry::Command(ID_CONVERT_SPC_TO_ASCII,
                                                                             "Convert SPC Files to ASCII..."),
                                                          MenuEntry::Command(ID_AVERAGE_SPC_FILES, "Average SPC Files..."),
                                                          MenuEntry::Command(ID_AVERAGE_NUMBERED_FILES,
                                                                             "Average Numbered Files..."),
                                                          MenuEntry::Command(ID_SAVE_SPC_TIMESTAMPS,
                                                                             "Save SPC Timestamps..."),
                                                          MenuEntry::Command(ID_INTERPOLATE_SPC_FILES,
                                                                             "Interpolate SPC Files..."),
                                                          MenuEntry::Command(ID_CONVERT_BINARY_TO_SPCS,
                                                                             "Convert Binary to SPCs"),
                                                          MenuEntry::Command(ID_CREATE_SPREADSHEET,
                                                                             "Create Spreadsheet..."),
                                                      }));
    }
    items.push_back(MenuEntry::Separator());
    items.push_back(MenuEntry::Command(ui::ID_APP_EXIT, "E&xit"));
    return MenuEntry::Popup("&File", items);
}

// The main frame's instrument procedures and auto-calibration commands.
MenuEntry InstrumentProceduresMenu() {
    // Nested as the last entry of AcquireMenu, this popup reaches every document window, secondary
    // views included. Its entries are listed whatever unit is connected; RegisterLumo32Menus gives
    // the three kinetic commands a prompt that says when they become available. The prompt for
    // start and abort quotes the label "Kinetic Mode...", so a new label has to be changed there
    // too.
    return MenuEntry::Popup("Procedures",
                            {
                                MenuEntry::Command(ID_INITIALIZE_REFERENCE, "Initialize Reference"),
                                MenuEntry::Command(ID_ACQUIRE_REF_AT_REFINTTIME, "Acquire Ref at RefIntTime"),
                                MenuEntry::Command(ID_ALWAYS_RESAMPLE_BG_DUALBEAM, "Always Resample BG for Dualbeam"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_SAMPLE_LINEAR_AMP_CAL, "Sample Linear Amplitude Cal..."),
                                MenuEntry::Command(ID_AMP_CAL_SAMPLE_DELAY, "Sample Delay"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_KINETIC_MODE, "Kinetic Mode..."),
                                MenuEntry::Command(ID_START_KINETIC_SAMPLE, "Start Kinetic Sample"),
                                MenuEntry::Command(ID_ABORT_KINETIC_SAMPLE, "Abort Kinetic Sample"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_TEST_FAST_LOOP, "Test Fast Loop"),
                                MenuEntry::Command(ID_SET_NOBOARD_FLAG, "Set Noboard Flag"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_AUTOCAL_QUIET, "Autocal (quiet)"),
                                MenuEntry::Command(ID_AUTOCAL_TEST_AND_LOG, "AutoCal Test and Log"),
                                MenuEntry::Command(ID_AUTOCAL_CALIBRATION, "Auto-Cal Calibration"),
                                MenuEntry::Command(ID_VERIFY_CAL_SOURCE, "Verify Cal Source"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_INITIALIZE_AUTOCAL, "Initialize Autocal"),
                                MenuEntry::Command(ID_SAMPLE_AUTOCAL_BACKGROUND, "Sample Autocal Background"),
                                MenuEntry::Command(ID_SAMPLE_AUTOCAL_SPECTRUM, "Sample Single Autocal Spectrum"),
                                MenuEntry::Command(ID_SET_AUTOCAL_AVERAGES, "Set Autocal Averages"),
                                MenuEntry::Command(ID_GET_AUTOCAL_SETTINGS, "Get Autocal Settings"),
                                MenuEntry::Command(ID_AUTOCAL_SETTINGS, "Auto-Cal Settings..."),
                                MenuEntry::Command(ID_COMPUTE_AUTOCAL_ADJUSTMENT, "Compute Autocal Adjustment"),
                                MenuEntry::Command(ID_VERIFY_XE_LINES, "Verify Xe Lines"),
                                MenuEntry::Command(ID_VERIFY_HG_LINES, "Verify Hg Lines"),
                                MenuEntry::Command(ID_LOG_CAL_PEAKS, "Log Cal Peaks"),
                            });
}

// Unlike the setup, graph, process and analysis menus, this one goes into every document window's
// bar. Scanning, backgrounds, references, Auto Integrate, the DAC baseline and the log interval
// have their methods on CMainFrame, not on a spectrum view. An entry is tied to its command by the
// id alone: "Allow Popup" sends ID_SCAN_PAUSE, so follow the id, not the label, when tracing a
// command.
MenuEntry AcquireMenu() {
    return MenuEntry::Popup("&Acquire",
                            {
                                MenuEntry::Command(ID_SCAN_CONTINUOUS, "Scan Continuous\tCtrl+C"),
                                MenuEntry::Command(ID_SCAN_SINGLE, "Scan Single\tCtrl+S"),
                                MenuEntry::Command(ID_ABORT_SCAN, "Abort Scan\tCtrl+G"),
                                MenuEntry::Command(ID_SCAN_PAUSE, "Allow Popup"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_ACQUIRE_BG, "Acquire BG\tCtrl+B"),
                                MenuEntry::Command(ID_ACQUIRE_REFERENCE, "Acquire Reference\tCtrl+R"),
                                MenuEntry::Command(ID_ACQUIRE_REF_AND_BG, "Acquire Ref and BG"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_AUTO_INTEGRATE, "Auto Integrate..."),
                                MenuEntry::Command(ID_SET_DAC_BASELINE, "Set DAC Baseline..."),
                                MenuEntry::Command(ID_SHUTTER_ON, "Shutter On\tCtrl+L"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_LOG_TEMPERATURES, "Log Temperatures"),
                                MenuEntry::Command(ID_LOG_TIME_INTERVAL, "Log Time Interval..."),
                                MenuEntry::Command(ID_FILTER_ARRAYC, "Filter ArrayC"),
                                MenuEntry::Separator(),
                                InstrumentProceduresMenu(),
                            });
}

// Goes only into the three spectrum window bars. Nine of these ids also sit on the toolbar, among
// them Zoom Default, Pan XY and Trace Display; entry and button send the same command, so changing
// an id here without the toolbar's table would part the two.
MenuEntry GraphMenu() {
    return MenuEntry::Popup("&Graph", {
                                          MenuEntry::Command(ID_ZOOM_DEFAULT, "Zoom Default\tShft+D"),
                                          MenuEntry::Command(ID_ZOOM_FIT_XY, "Zoom Fit XY-axes\tShft+Z"),
                                          MenuEntry::Command(ID_ZOOM_FIT_X, "Zoom Fit X-axis"),
                                          MenuEntry::Command(ID_ZOOM_FIT_Y, "Zoom Fit Y-axis\tShft+Y"),
                                          MenuEntry::Command(ID_ZOOM_AUTOSCALE_Y, "Zoom Autoscale Y"),
                                          MenuEntry::Command(ID_ZOOM_SETTINGS, "Zoom Settings..."),
                                          MenuEntry::Command(ID_ZOOM_IN, "Zoom In..."),
                                          MenuEntry::Command(ID_ZOOM_OUT, "Zoom Out..."),
                                          MenuEntry::Separator(),
                                          MenuEntry::Command(ID_PAN_X, "Pan X"),
                                          MenuEntry::Command(ID_PAN_Y, "Pan Y"),
                                          MenuEntry::Command(ID_PAN_XY, "Pan XY"),
                                          MenuEntry::Command(ID_ZOOM_WINDOW, "Zoom Window"),
                                          MenuEntry::Separator(),
                                          MenuEntry::Command(ID_ZOOM_UNDO, "Zoom Undo\tShft+U"),
                                          MenuEntry::Command(ID_ZOOM_REDO, "Zoom Redo\tShft+R"),
                                          MenuEntry::Command(ID_SET_INITIAL_SCALE, "Set Initial Scale"),
                                          MenuEntry::Separator(),
                                          MenuEntry::Command(ID_SPECTRUM_GRAPH, "Spectrum Graph"),
                                          MenuEntry::Command(ID_TRACE_DISPLAY, "Trace Display..."),
                                          MenuEntry::Command(ID_TRACE_LEGEND, "Trace Legend..."),
                                          MenuEntry::Command(ID_DELETE_ALL_TRACES, "Delete All Traces"),
                                          MenuEntry::Separator(),
                                          MenuEntry::Command(ID_DATA_CURSOR_ON, "Data Cursor On"),
                                          MenuEntry::Command(ID_GRAPH_SETTINGS, "Graph Settings..."),
                                          MenuEntry::Command(ID_TRACE_DATA_TABLE, "Trace Data Table\tShft+T"),
                                          MenuEntry::Command(ID_VIEW_ALL_PEAK_DATA, "View all Peak Data"),
                                          MenuEntry::Command(ID_TRACE_HEADER_DISPLAY, "Trace Header Display..."),
                                      });
}

// "Show Submenu" inserts the extended entries right after "Revert (No Processing)".
MenuEntry ProcessMenu() {
    // Revert stands first and marks the place of that insertion: with the submenu shown, the
    // extended entries come between it and Derivative. An entry added directly below Revert would
    // end up after the extended ones.
    return MenuEntry::Popup(
        "&Process", {
                        MenuEntry::Command(ID_REVERT, "Revert (No Processing)"),
                        MenuEntry::Command(ID_DERIVATIVE, "Derivative..."),
                        MenuEntry::Command(ID_WAVELENGTH_INTERPOLATION, "Wavelength Interpolation..."),
                        MenuEntry::Command(ID_WAVELENGTH_UNITS, "Wavelength Units..."),
                        MenuEntry::Separator(),
                        MenuEntry::Command(ID_SHOW_SUBMENU, "Show Submenu"),
                    });
}

// The list is fixed, so no setting or unit removes an entry. Dual Beam Reference Mode, Reference
// Input Integration Time and Save Dualbeam Arrays depend on a setting that their prompt in
// RegisterLumo32Menus names. The prompt for the probe tests sends the user to Setup > ProbeMode,
// so renaming that entry or moving it to another menu means changing the prompt as well.
MenuEntry SetupMenu() {
    return MenuEntry::Popup("&Setup",
                            {
                                MenuEntry::Command(ID_INTEGRATION_TIME, "Integration Time..."),
                                MenuEntry::Command(ID_SAMPLE_AVERAGING, "Sample Averaging..."),
                                MenuEntry::Command(ID_AMPLITUDE_CALIBRATION, "Amplitude Calibration..."),
                                MenuEntry::Command(ID_TRIGGER_MODE, "Trigger Mode..."),
                                MenuEntry::Command(ID_SET_BUFFER_SIZE, "Set Buffer Size..."),
                                MenuEntry::Command(ID_USE_EXT_TRIGGER_SENSOR, "Use Ext. Trigger Sensor"),
                                MenuEntry::Command(ID_FREE_RUNNING, "Free-running Manual Mode"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_TEMPERATURE_SETPOINT, "Temperature Setpoint..."),
                                MenuEntry::Command(ID_CHANGE_OFFSET, "Change Analog Offset Counts"),
                                MenuEntry::Command(ID_NIR_HIGH_GAIN, "NIR High Gain Mode"),
                                MenuEntry::Command(ID_STORE_REF_BG, "Store Reference / Background...\tCtrl+I"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_OPEN_SETUP, "Open Setup..."),
                                MenuEntry::Command(ID_SAVE_SETUP, "Save Setup..."),
                                MenuEntry::Command(ID_OPEN_SETUP_FLASH, "Open Setup from Flash..."),
                                MenuEntry::Command(ID_SAVE_SETUP_FLASH, "Save Setup to Flash..."),
                                MenuEntry::Command(ID_ERASE_FLASH, "Erase Flash"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_PROBE_REFERENCE, "Probe Reference\tCtrl+P"),
                                MenuEntry::Command(ID_PROBE_LAMP1, "Probe Lamp1"),
                                MenuEntry::Command(ID_PROBE_LAMP2, "Probe Lamp2"),
                                MenuEntry::Command(ID_PROBE_SETTINGS, "Probe Settings..."),
                                MenuEntry::Command(ID_PROBE_MODE, "ProbeMode"),
                                MenuEntry::Command(ID_TEST_REF_ACT, "Test Ref Act"),
                                MenuEntry::Command(ID_PROBE_REFERENCE_TEST, "Probe Reference Test"),
                                MenuEntry::Command(ID_DUALBEAM_MODE, "Dual Beam Reference Mode"),
                                MenuEntry::Command(ID_REF_INPUT_INT_TIME, "Reference Input Integration Time..."),
                                MenuEntry::Command(ID_SAVE_DUALBEAM_ARRAYS, "Save Dualbeam Arrays"),
                                MenuEntry::Command(ID_SHOW_INTERNAL_ARRAY, "Show Internal Array..."),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_FAN_SWITCH, "Fan / Ext. Lamp Switch"),
                                MenuEntry::Command(ID_FAN_TOTI, "Fan Switch Toti"),
                                MenuEntry::Command(ID_FAN_THYST, "Fan Switch Thyst"),
                                MenuEntry::Command(ID_FAN_CONFIG, "Fan Switch Config"),
                                MenuEntry::Command(ID_SET_DAC_COUNTS, "Set DAC Counts..."),
                                MenuEntry::Command(ID_TEC_VREF, "TEC Vref Correction..."),
                                MenuEntry::Command(ID_SHOW_USB2_COUNTERS, "Show USB2 Counters"),
                                MenuEntry::Command(ID_RESET_USB2_COUNTERS, "Reset USB2 Counters"),
                                MenuEntry::Command(ID_HIGH_SPEED_PLOTTING, "High Speed Plotting"),
                            });
}

// The ampersand stands before the n, so Alt+N opens this menu and Alt+A stays with Acquire in the
// same bar. PLS Predict is listed even while it cannot run; its prompt tells the user which
// setting makes it available.
MenuEntry AnalysisMenu() {
    return MenuEntry::Popup("A&nalysis", {
                                             MenuEntry::Command(ID_PEAK_DETECTION, "Peak Detection..."),
                                             MenuEntry::Command(ID_PROCESS_PEAKS, "Process Peaks"),
                                             MenuEntry::Separator(),
                                             MenuEntry::Command(ID_CIE_COLORIMETRY, "CIE Colorimetry..."),
                                             MenuEntry::Command(ID_COLOR_RENDERING_INDEX, "Color Rendering Index..."),
                                             MenuEntry::Command(ID_LAB_COLORIMETRY, "L*a*b* Colorimetry..."),
                                             MenuEntry::Separator(),
                                             MenuEntry::Command(ID_PLS_PREDICT, "PLS Predict..."),
                                         });
}

// Added only to the bar of IDR_LUMO32TYPE_BASIS, which MainTemplateMenu chooses when a basis is
// given and the program is not the calibration edition. A calibration-edition window therefore
// goes without this menu even with a basis.
MenuEntry RexidMenu() {
    return MenuEntry::Popup("Rexid", {
                                         MenuEntry::Command(ID_REXID_LOAD_BASIS, "Load Basis"),
                                         MenuEntry::Command(ID_REXID_SAVE_BASIS, "Save Basis"),
                                         MenuEntry::Command(ID_REXID_BASIS_SETTINGS, "Basis Settings"),
                                         MenuEntry::Command(ID_REXID_FIND_MATCH, "Find Match"),
                                         MenuEntry::Command(ID_REXID_ADD_TRACE, "Add Trace"),
                                         MenuEntry::Command(ID_REXID_REMOVE_TRACE, "Remove Trace"),
                                         MenuEntry::Separator(),
                                         MenuEntry::Command(ID_REXID_SHOW_GRAPH, "Show Graph\tShift+Ctrl+H"),
                                         MenuEntry::Command(ID_SHOW_RESULTS, "Show Results"),
                                     });
}

MenuEntry WindowMenu(const SecondaryViewParts& secondaryViews) {
    std::vector<MenuEntry> items = {
        MenuEntry::Command(ui::ID_WINDOW_CASCADE, "&Cascade"),
        MenuEntry::Command(ui::ID_WINDOW_TILE_HORZ, "&Tile"),
        MenuEntry::Command(ui::ID_WINDOW_ARRANGE, "&Arrange Icons"),
        MenuEntry::Separator(),
        MenuEntry::Command(ID_VIEW_CONTROLBAR, "Controlbar Visible\tShft+Ctrl+D"),
        MenuEntry::Command(ID_VIEW_TOOLBAR, "Toolbar Visible\tShft+Ctrl+T"),
        MenuEntry::Separator(),
    };
    // windowEntries is optional and is tested because an unset callable must not be called. Its
    // entries follow the separator that closes the fixed list. They are moved out of the returned
    // list, and the callable runs again for each of the seven document bars, so it has to hand
    // over a complete list every time.
    if (secondaryViews.windowEntries)
        for (MenuEntry& entry : secondaryViews.windowEntries()) items.push_back(std::move(entry));
    return MenuEntry::Popup("&Window", items);
}

// Closes the empty frame's bar and every document bar, so About can be reached with or without a
// configuration.
MenuEntry HelpMenu() {
    return MenuEntry::Popup("&Help", {MenuEntry::Command(ID_APP_ABOUT_LUMO32, "&About Lumo32...")});
}

}  // namespace

// Registers the prompts first, then the menus. MainTemplateMenu only returns an id, and the bar
// behind that id exists once this function has run, so it has to come before the first window that
// asks for its menu. secondaryViews is used only during the call, and either of its callables may
// be unset.
void RegisterLumo32Menus(const SecondaryViewParts& secondaryViews) {
    // The commands a setting or the unit's probe gates say in the status bar what makes them available.
    ui::RegisterCommandPrompt(ID_PLS_PREDICT, "PLS prediction: available when the setting \"PredictConfig\" names "
                                              "the prediction's VEV file (see the README)");
    // Prompts are registered by command id, apart from the menus, so one text can serve several
    // commands; both probe tests get the same hint here. It is only text and enables nothing: when
    // the condition for a command changes, its prompt has to be changed by hand.
    for (plat::UINT id : {ID_USP1119_TESTS, ID_REPEATABILITY_TEST})
        ui::RegisterCommandPrompt(id, "Available for a unit with a probe: a probe mode other than 0 set with Setup > "
                                      "ProbeMode");
    ui::RegisterCommandPrompt(ID_KINETIC_MODE,
                              "Kinetic sampling is for units on a board: available when no unit of "
                              "the window is a USB unit");
    // Kinetic sampling opens in two stages, each with its own hint: Kinetic Mode... needs units on
    // a board, while start and abort also need the mode to have been switched on first.
    for (plat::UINT id : {ID_START_KINETIC_SAMPLE, ID_ABORT_KINETIC_SAMPLE})
        ui::RegisterCommandPrompt(
            id,
            "Available once Kinetic Mode... has switched kinetic sampling on for a unit on "
            "a board");
    for (plat::UINT id : {ID_DUALBEAM_MODE, ID_SAVE_DUALBEAM_ARRAYS, ID_REF_INPUT_INT_TIME})
        ui::RegisterCommandPrompt(id, "Available when the setting \"m_fShowDualbeamMenu\" is 1 (see the README)");
    // Without a document there is nothing to acquire, set up or analyse, so this bar has only
    // File, cut down to Open, Create and Exit, and Help.
    ui::RegisterMenu(IDR_MAINFRAME, {FileMenu(false), HelpMenu()});
    // Each pass builds its popups afresh, because the finished bar is moved into the registration.
    // A new document window type needs its id in this list, and in the test below as well if its
    // window has a spectrum view; with the id here alone it gets the shorter bar.
    for (plat::UINT id : {IDR_LUMO32TYPE, IDR_LUMO32TYPE_BASIS, IDR_LUMO32TYPE_CAL, IDR_CONTOURTYPE,
                          IDR_KINETICTYPE, IDR_BUFFERTYPE, IDR_REALTIMETYPE}) {
        // A secondary view's window has no spectrum view on its route: its menu leaves out that view's
        // menus instead of showing entries nothing would answer.
        const bool spectrum = id == IDR_LUMO32TYPE || id == IDR_LUMO32TYPE_BASIS || id == IDR_LUMO32TYPE_CAL;
        // The order in which menus are appended is their order in the bar. IDR_LUMO32TYPE_CAL gets
        // File, Acquire, Setup, Graph, Process, Analysis, the calibration menu, any menus from
        // ownMenus, Window and Help; IDR_KINETICTYPE gets File, Acquire, any from ownMenus, Window
        // and Help.
        ui::MenuResource menu = {FileMenu(true, spectrum), AcquireMenu()};
        if (spectrum) {
            // A braced list gives out const elements, so entry is a copy that can then be moved
            // into the bar; a plain MenuEntry& would not compile.
            for (MenuEntry entry : {SetupMenu(), GraphMenu(), ProcessMenu(), AnalysisMenu()})
                menu.push_back(std::move(entry));
        }
        if (id == IDR_LUMO32TYPE_BASIS) menu.push_back(RexidMenu());
        if (id == IDR_LUMO32TYPE_CAL) menu.push_back(CalibrationMenu());
        // Asked for all seven types, the three spectrum windows included, so ownMenus has to
        // decide by the id and return an empty list where it has nothing to add. Its menus go in
        // before Window and Help, which keeps those two at the end of every document bar.
        if (secondaryViews.ownMenus)
            for (MenuEntry& own : secondaryViews.ownMenus(id)) menu.push_back(std::move(own));
        menu.push_back(WindowMenu(secondaryViews));
        menu.push_back(HelpMenu());
        ui::RegisterMenu(id, std::move(menu));
    }
    // The top level of a menu resource is a bar, so the context menu's three entries are wrapped
    // in one popup titled Trace. It belongs to no window type and is registered once, outside the
    // loop.
    ui::RegisterMenu(IDR_TRACE_POPUP,
                     {MenuEntry::Popup("Trace", {
                                                    MenuEntry::Command(ID_SHOW_RETRIEVED_TRACE,
                                                                       "Show (Retrieved) Trace Data"),
                                                    MenuEntry::Command(ID_ADD_TRACE_TO_PLS,
                                                                       "Add Trace to PLS Experiment"),
                                                    MenuEntry::Command(ID_DELETE_TRACE, "Delete Trace"),
                                                })});
}

// The calibration edition is tested first and wins over a basis: that edition with a basis gives
// IDR_LUMO32TYPE_CAL, another edition with a basis IDR_LUMO32TYPE_BASIS, and another without one
// IDR_LUMO32TYPE. The basis is only tested for being empty; its content plays no part. The three
// results are the ids RegisterLumo32Menus treats as spectrum windows, so an id added here must be
// registered there too.
plat::UINT MainTemplateMenu(int calversion, const std::string& basis) {
    if (calversion == kCalibrationEdition) return IDR_LUMO32TYPE_CAL;
    if (!basis.empty()) return IDR_LUMO32TYPE_BASIS;
    return IDR_LUMO32TYPE;
}
