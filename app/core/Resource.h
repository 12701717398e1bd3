/*
 * Gives one set of names to the numbers of menus, dialogs, controls, strings, timers and commands,
 * so that the code that offers a command and the code that answers it agree. There is no logic
 * here: the constants are compile-time values with internal linkage, so many source files can
 * include them. The groups follow features, not number order, and a number need be unique only
 * within its kind. Search the whole header before adding a command, because two constants with the
 * same value compile without an error.
 */
#pragma once
// Resource and command ids of Lumo32, as its menus, dialogs and posted commands use them.
#include "plat/Types.h"

// Menus: the frame's own and those of the document templates.
constexpr plat::UINT IDR_MAINFRAME = 128;
constexpr plat::UINT IDR_LUMO32TYPE = 129;
constexpr plat::UINT IDR_CONTOURTYPE = 133;
constexpr plat::UINT IDR_KINETICTYPE = 134;
constexpr plat::UINT IDR_BUFFERTYPE = 135;
constexpr plat::UINT IDR_REALTIMETYPE = 136;
// The three LUMO32TYPE menus are alternatives for the main template, and MainTemplateMenu picks
// one: a set basis turns 129 into 137, but the calibration edition takes 206 with or without a
// basis.
constexpr plat::UINT IDR_LUMO32TYPE_BASIS = 137;
constexpr plat::UINT IDR_LUMO32TYPE_CAL = 206;

// Dialogs.
constexpr plat::UINT IDD_ABOUTBOX = 100;
// 106 is also IDS_PROGRESS_CAPTION. Dialogs and strings are numbered separately, so the two do not
// clash and either can change alone.
constexpr plat::UINT IDD_PROGRESS = 106;
constexpr plat::UINT IDD_VALUE = 112;
constexpr plat::UINT IDC_ABOUT_VERSION = 1235;
// CProgressDlg gives its bar the object name "1003" and its status label "1005", written there as
// literal strings. If this id or the next one changes, those names must change too, or they no
// longer match.
constexpr plat::UINT IDC_PROGRESS_BAR = 1003;
constexpr plat::UINT IDC_PROGRESS_STATUS = 1005;
// 1000 comes back as IDC_FILL_SHOW_AVG among the dialog bar controls. A control id has to be
// unique only inside its own window, so the number alone does not tell which control is meant.
constexpr plat::UINT IDC_VALUE_LABEL = 1000;
constexpr plat::UINT IDC_VALUE_EDIT = 1004;

// Strings.
constexpr plat::UINT IDS_PROGRESS_CAPTION = 106;

// Commands.
constexpr plat::UINT ID_FILE_OPEN_CONFIGURATION = 57601;
// 57601 to 57604 lie far above the range 32771 to 33156 that holds most commands here, but still
// below 65536, so they fit the 16 bits that Windows gives a command id.
constexpr plat::UINT ID_FILE_CLOSE_CONFIGURATION = 57602;
constexpr plat::UINT ID_FILE_SAVE_CONFIGURATION = 57603;
constexpr plat::UINT ID_FILE_SAVE_CONFIGURATION_AS = 57604;
constexpr plat::UINT ID_APP_ABOUT_LUMO32 = 57664;
constexpr plat::UINT ID_ABORT_SCAN = 32774;
constexpr plat::UINT ID_FILE_CREATE = 32775;
constexpr plat::UINT ID_CREATE_CONFIGURATION = 32796;
constexpr plat::UINT ID_SHOW_SUBMENU = 32894;
constexpr plat::UINT ID_AUTOCAL_QUIET = 32916;
constexpr plat::UINT ID_INITIALIZE_REFERENCE = 32925;
// 32773 falls between ID_SCAN_CONTINUOUS, 32772, and ID_ABORT_SCAN, 32774: the numbers run on
// although the names stand in two groups.
constexpr plat::UINT ID_SCAN_PAUSE = 32773;
constexpr plat::UINT ID_LIST_DEVICES = 32880;

// Acquisition commands of the main frame.
constexpr plat::UINT ID_SPECTRUM_GRAPH = 32771;
constexpr plat::UINT ID_SCAN_CONTINUOUS = 32772;
constexpr plat::UINT ID_ACQUIRE_REF_AND_BG = 32780;
constexpr plat::UINT ID_ACQUIRE_BG = 32790;
constexpr plat::UINT ID_ACQUIRE_REFERENCE = 32791;
constexpr plat::UINT ID_SCAN_SINGLE = 32802;
constexpr plat::UINT ID_SET_DAC_BASELINE = 32830;
constexpr plat::UINT ID_AUTO_INTEGRATE = 32831;
constexpr plat::UINT ID_SHUTTER_ON = 32854;
constexpr plat::UINT ID_FILTER_ARRAYC = 32893;
// Written in hex but in the same range as the decimal commands: 0x802A is 32768 + 42 = 32810,
// right after ID_TEST_FAST_LOOP, 32809, and the next id is 32811. A decimal 32810 added elsewhere
// would be the same command.
constexpr plat::UINT ID_LOG_TEMPERATURES = 0x802A;
constexpr plat::UINT ID_LOG_TIME_INTERVAL = 0x802B;
// A control number rather than one of the 32771 range: 393 follows IDC_READ_SINGLE, 391, and
// IDC_ENTER_DEF, 392, which stand with the dialog bar controls.
constexpr plat::UINT IDC_AUTO_CONFIGURE = 393;

// Zoom and pan commands of the spectrum view.
constexpr plat::UINT ID_ZOOM_DEFAULT = 32825;
constexpr plat::UINT ID_ZOOM_FIT_XY = 32826;
constexpr plat::UINT ID_ZOOM_FIT_Y = 32827;
constexpr plat::UINT ID_ZOOM_FIT_X = 32828;
constexpr plat::UINT ID_ZOOM_AUTOSCALE_Y = 32832;
constexpr plat::UINT ID_PAN_X = 32834;
constexpr plat::UINT ID_PAN_Y = 32835;
constexpr plat::UINT ID_PAN_XY = 32836;
constexpr plat::UINT ID_ZOOM_UNDO = 32837;
constexpr plat::UINT ID_ZOOM_REDO = 32838;
constexpr plat::UINT ID_ZOOM_WINDOW = 32852;
constexpr plat::UINT ID_SET_INITIAL_SCALE = 32926;

// Trace file commands of the spectrum view.
constexpr plat::UINT ID_OPEN_TRACE = 32789;
constexpr plat::UINT ID_SAVE_TRACE = 32788;
constexpr plat::UINT ID_TRACE_DISPLAY = 32793;
constexpr plat::UINT ID_CLOSE_LAST_TRACE = 32792;
constexpr plat::UINT ID_TRACE_LOGGING = 32804;
constexpr plat::UINT ID_VIEW_KINETIC_ASCII = 32868;
constexpr plat::UINT ID_TRACE_LEGEND = 32794;

// Main frame timers and bars.
constexpr plat::UINT kScanTimer = 1;
// Timer numbers have to differ only within one window. As with Windows timers, starting one under
// a number already running there replaces it, so a new frame timer needs a number other than 1, 2
// and 3.
constexpr plat::UINT kStatusTimer = 2;
// Ticks while temperatures are logged, so that the log goes on when no scan runs.
constexpr plat::UINT kLogTimer = 3;
constexpr plat::UINT IDD_DIALOGBAR = 158;
constexpr plat::UINT IDC_SIGNAL_BAR = 1277;
constexpr plat::UINT IDC_SIGNAL_TEXT = 1278;

// Analysis commands of the spectrum view: peaks, colorimetry, identification.
constexpr plat::UINT ID_PROCESS_PEAKS = 32875;
constexpr plat::UINT ID_PEAK_DETECTION = 32876;
constexpr plat::UINT ID_CIE_COLORIMETRY = 32885;
constexpr plat::UINT ID_COLOR_RENDERING_INDEX = 32886;
constexpr plat::UINT ID_LAB_COLORIMETRY = 32887;
constexpr plat::UINT ID_REXID_LOAD_BASIS = 32914;
constexpr plat::UINT ID_REXID_SAVE_BASIS = 32915;
constexpr plat::UINT ID_REXID_BASIS_SETTINGS = 32917;
constexpr plat::UINT ID_REXID_ADD_TRACE = 32918;
constexpr plat::UINT ID_REXID_REMOVE_TRACE = 32919;
constexpr plat::UINT ID_REXID_SHOW_GRAPH = 32921;
constexpr plat::UINT ID_REXID_FIND_MATCH = 32929;
constexpr plat::UINT ID_SHOW_RESULTS = 32931;

// The secondary views: their dialogs, the frame commands that open them and their own commands.
constexpr plat::UINT IDD_KINETIC_LOAD = 143;
constexpr plat::UINT IDD_REALTIME_SETTINGS = 175;
constexpr plat::UINT IDD_STATISTICS_SETTINGS = 176;
// In decimal the hex ids of this group are 32812 and 32814 to 32818. Convert them before comparing
// with the decimal ids around them, since a text search for 32812 does not find this line.
constexpr plat::UINT ID_OPEN_3D_VIEW = 0x802C;
constexpr plat::UINT ID_OPEN_KINETIC_DATA = 0x8032;
constexpr plat::UINT ID_VIEW_STATISTICS = 32869;
constexpr plat::UINT ID_VIEW_REALTIME = 32870;
constexpr plat::UINT ID_DATA_CURSOR_ON = 32800;
constexpr plat::UINT ID_RESET_STATS = 32871;
constexpr plat::UINT ID_STATS_OPEN_TRACE = 32872;
constexpr plat::UINT ID_STATS_CLOSE_TRACE = 32873;
constexpr plat::UINT ID_CHANGE_POPULATION_SIZE = 32874;
constexpr plat::UINT ID_SAVE_SQUARE_MATRIX = 0x802E;
constexpr plat::UINT ID_OPEN_BANDWIDTH_SCAN = 0x802F;
constexpr plat::UINT ID_SHOW_DIFFERENCE_MATRIX = 0x8030;
constexpr plat::UINT ID_SHOW_CURSOR = 0x8031;

// Device settings, probe and diagnostic commands of the spectrum view.
constexpr plat::UINT ID_AMPLITUDE_CALIBRATION = 32778;
constexpr plat::UINT ID_TRIGGER_MODE = 32779;
constexpr plat::UINT ID_OPEN_SETUP = 32783;
constexpr plat::UINT ID_CHANGE_OFFSET = 32784;
constexpr plat::UINT ID_SAVE_SETUP = 32785;
constexpr plat::UINT ID_STORE_REF_BG = 32786;
constexpr plat::UINT ID_SAMPLE_AVERAGING = 32799;
constexpr plat::UINT ID_TEMPERATURE_SETPOINT = 32803;
constexpr plat::UINT ID_OPEN_SETUP_FLASH = 32806;
constexpr plat::UINT ID_SAVE_SETUP_FLASH = 32807;
constexpr plat::UINT ID_NIR_HIGH_GAIN = 32863;
constexpr plat::UINT ID_FREE_RUNNING = 32864;
constexpr plat::UINT ID_ERASE_FLASH = 32881;
constexpr plat::UINT ID_HIGH_SPEED_PLOTTING = 32882;
constexpr plat::UINT ID_INTEGRATION_TIME = 32920;
constexpr plat::UINT ID_USE_EXT_TRIGGER_SENSOR = 32978;
constexpr plat::UINT ID_SET_BUFFER_SIZE = 32991;
constexpr plat::UINT ID_PROBE_REFERENCE = 32904;
constexpr plat::UINT ID_PROBE_LAMP1 = 32905;
constexpr plat::UINT ID_PROBE_LAMP2 = 32906;
constexpr plat::UINT ID_PROBE_SETTINGS = 32907;
constexpr plat::UINT ID_DUALBEAM_MODE = 32939;
constexpr plat::UINT ID_REF_INPUT_INT_TIME = 32945;
constexpr plat::UINT ID_SET_DAC_COUNTS = 32957;
constexpr plat::UINT ID_FAN_TOTI = 32972;
constexpr plat::UINT ID_FAN_THYST = 32973;
constexpr plat::UINT ID_FAN_CONFIG = 32974;
constexpr plat::UINT ID_FAN_SWITCH = 32976;
constexpr plat::UINT ID_PROBE_MODE = 32977;
constexpr plat::UINT ID_TEC_VREF = 32982;
constexpr plat::UINT ID_SAVE_DUALBEAM_ARRAYS = 32944;
constexpr plat::UINT ID_SHOW_INTERNAL_ARRAY = 32980;
constexpr plat::UINT ID_REF_PADDLE = 32898;
constexpr plat::UINT ID_ENABLE_SERIAL_PADDLE = 32899;
constexpr plat::UINT ID_SHOW_USB2_COUNTERS = 32992;
constexpr plat::UINT ID_RESET_USB2_COUNTERS = 32993;
constexpr plat::UINT ID_TEST_REF_ACT = 33004;
constexpr plat::UINT ID_PROBE_REFERENCE_TEST = 33005;

// Dialog bar controls and the frame's bar and menu commands.
constexpr plat::UINT IDC_AVERAGES_EDIT = 147;
constexpr plat::UINT IDC_AMPLITUDE_COMBO = 355;
constexpr plat::UINT IDC_INTEGRATION_TIME_EDIT = 387;
constexpr plat::UINT IDC_READ_SINGLE = 391;
constexpr plat::UINT IDC_ENTER_DEF = 392;
constexpr plat::UINT IDC_FILL_SHOW_ALL = 469;
constexpr plat::UINT IDC_FILL_SHOW_AVG = 1000;
constexpr plat::UINT ID_VIEW_CONTROLBAR = 32927;
constexpr plat::UINT ID_HIDE_SUBMENU = 32896;

// Graph, processing and printing commands of the spectrum view, its trace popup and the main toolbar.
constexpr plat::UINT IDR_MAINTOOLBAR = 163;
constexpr plat::UINT IDR_TRACE_POPUP = 214;
constexpr plat::UINT ID_SAVE_GRAPH = 32776;
constexpr plat::UINT ID_SERIALIZE_PARTIAL = 32777;
constexpr plat::UINT ID_CHART_EXPORT = 32781;
constexpr plat::UINT ID_WAVELENGTH_INTERPOLATION = 32798;
constexpr plat::UINT ID_DERIVATIVE = 32808;
constexpr plat::UINT ID_REVERT = 32820;
constexpr plat::UINT ID_ZOOM_SETTINGS = 32833;
constexpr plat::UINT ID_ZOOM_IN = 32839;
constexpr plat::UINT ID_ZOOM_OUT = 32840;
constexpr plat::UINT ID_STABILITY_TEST = 32878;
constexpr plat::UINT ID_WAVELENGTH_UNITS = 32879;
constexpr plat::UINT ID_GRAPH_SETTINGS = 32922;
constexpr plat::UINT ID_SPECTROPHOTOMETRIC_NOISE = 32923;
constexpr plat::UINT ID_VIEW_TOOLBAR = 32928;
constexpr plat::UINT ID_SHOW_RETRIEVED_TRACE = 32950;
constexpr plat::UINT ID_DELETE_TRACE = 32951;
// 0x8033 is 32819, right after ID_OPEN_KINETIC_DATA, 0x8032, and right before ID_REVERT, 32820. It
// is the highest id written in hex.
constexpr plat::UINT ID_DELETE_ALL_TRACES = 0x8033;
// Belongs to the high numbers like the configuration file commands, so code that selects commands
// by the range 32771 to 33156 would miss it.
constexpr plat::UINT ID_PRINT_GRAPH = 57607;

// The data table, the SPC file tools and the trace header display of the spectrum view.
constexpr plat::UINT ID_TRACE_DATA_TABLE = 32795;
constexpr plat::UINT ID_VIEW_ALL_PEAK_DATA = 32984;
constexpr plat::UINT ID_CHECK_SPC_FILE = 32903;
constexpr plat::UINT ID_CONVERT_SPC_TO_ASCII = 32924;
constexpr plat::UINT ID_INTERPOLATE_SPC_FILES = 32954;
constexpr plat::UINT ID_AVERAGE_SPC_FILES = 32955;
constexpr plat::UINT ID_SAVE_SPC_TIMESTAMPS = 32956;
constexpr plat::UINT ID_CONVERT_BINARY_TO_SPCS = 32960;
constexpr plat::UINT ID_AVERAGE_NUMBERED_FILES = 32962;
constexpr plat::UINT ID_CREATE_SPREADSHEET = 32989;
// 32947 follows ID_PLS_PREDICT, 32946, which follows ID_REF_INPUT_INT_TIME, 32945. The three stand
// in different groups: neighbouring numbers do not mean related commands.
constexpr plat::UINT ID_TRACE_HEADER_DISPLAY = 32947;

// PLS prediction of the spectrum view.
constexpr plat::UINT ID_PLS_PREDICT = 32946;
constexpr plat::UINT ID_PLS_PREDICT_DISPLAY = 32930;
constexpr plat::UINT ID_ADD_TRACE_TO_PLS = 32953;

// The main frame's instrument procedures and the auto-calibration commands.
constexpr plat::UINT ID_ACQUIRE_REF_AT_REFINTTIME = 32933;
constexpr plat::UINT ID_DUALBEAM_REF_AT_REFINTTIME = 32940;
constexpr plat::UINT ID_ALWAYS_RESAMPLE_BG_DUALBEAM = 32941;
constexpr plat::UINT ID_SAMPLE_LINEAR_AMP_CAL = 32824;
constexpr plat::UINT ID_AMP_CAL_SAMPLE_DELAY = 32866;
constexpr plat::UINT ID_KINETIC_MODE = 32823;
constexpr plat::UINT ID_START_KINETIC_SAMPLE = 32821;
constexpr plat::UINT ID_ABORT_KINETIC_SAMPLE = 32822;
constexpr plat::UINT ID_TEST_FAST_LOOP = 32809;
constexpr plat::UINT ID_SET_NOBOARD_FLAG = 32932;
constexpr plat::UINT ID_AUTOCAL_TEST_AND_LOG = 32935;
constexpr plat::UINT ID_AUTOCAL_CALIBRATION = 32937;
constexpr plat::UINT ID_VERIFY_CAL_SOURCE = 32934;
constexpr plat::UINT ID_LINEARITY_CHECK = 32913;
constexpr plat::UINT ID_INITIALIZE_AUTOCAL = 32961;
constexpr plat::UINT ID_SAMPLE_AUTOCAL_BACKGROUND = 32964;
constexpr plat::UINT ID_SAMPLE_AUTOCAL_SPECTRUM = 32965;
// 33150 to 33156 are seven consecutive ids and the top of the lower command range. The next id
// below them here is ID_PROBE_REFERENCE_TEST, 33005, so a range that ends there leaves these out.
constexpr plat::UINT ID_VERIFY_XE_LINES = 33150;
constexpr plat::UINT ID_VERIFY_HG_LINES = 33151;
constexpr plat::UINT ID_GET_AUTOCAL_SETTINGS = 33152;
constexpr plat::UINT ID_SET_AUTOCAL_AVERAGES = 33153;
constexpr plat::UINT ID_AUTOCAL_SETTINGS = 33154;
constexpr plat::UINT ID_COMPUTE_AUTOCAL_ADJUSTMENT = 33155;
constexpr plat::UINT ID_LOG_CAL_PEAKS = 33156;
constexpr plat::UINT ID_SHOW_TIMING_RESULTS = 32994;
// 32888 comes right after the colorimetry ids 32885 to 32887, so a range over those must stop at
// 32887.
constexpr plat::UINT ID_CALIBRATE_TO_INTERNAL_SOURCE = 32888;
