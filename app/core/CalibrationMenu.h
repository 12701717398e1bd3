/*
 * Gives each command of the calibration menu and of the instrument tests a number of its own,
 * which the menu entry and its handler must share. The ids run from 32958 to 33111 in no sorted
 * order, and stand both before and after the menu's declaration. A new id has to be compared with
 * both groups, since two equal values would make two entries one command.
 */
#pragma once
// The calibration edition's own menu and its command ids; the commands are the calibration part's, which
// adds them to the main frame.
#include "plat/Types.h"
#include "ui/MenuResource.h"

constexpr plat::UINT ID_SMART_SAMPLE_AMP_CAL = 32969;
constexpr plat::UINT ID_SAVE_LINEAR_AMP_CAL = 32970;
constexpr plat::UINT ID_PATCH_SETUP_FILE = 32979;
constexpr plat::UINT ID_AUTOMATIC_CALIBRATION = 32981;
constexpr plat::UINT ID_VERIFY_ALL_LINES = 32995;
constexpr plat::UINT ID_VERIFY_LINEAR_AMP_CAL = 33101;
constexpr plat::UINT ID_LOAD_EXT_CALIBRATION = 33102;
constexpr plat::UINT ID_REMOVE_PIXEL = 33103;
constexpr plat::UINT ID_SHIFT_WAVELENGTH_CAL = 33104;
constexpr plat::UINT ID_SHIFT_FACTORY_WAVELENGTH_CAL = 33105;
constexpr plat::UINT ID_LINEARIZE_RESPONSE = 33106;
constexpr plat::UINT ID_UNHIDE_TRACES = 33107;
constexpr plat::UINT ID_CENTROID_PARAMETERS = 32986;
// Instrument test procedures.
constexpr plat::UINT ID_USP1119_TESTS = 32958;
constexpr plat::UINT ID_ETALON_TEST = 32998;
constexpr plat::UINT ID_DARK_NOISE_TEST = 32997;
constexpr plat::UINT ID_REPEATABILITY_TEST = 32963;
constexpr plat::UINT ID_LOAD_BUFFER_FILE = 32959;
constexpr plat::UINT ID_HGAR_AUTOSAMPLING = 32983;
constexpr plat::UINT ID_TEN_TO_ONE_TEST = 32999;

ui::MenuEntry CalibrationMenu();

// These ids exceed 32767, so they need an unsigned type if held in 16 bits: 33108 would turn
// negative in a signed one.
constexpr plat::UINT ID_BG_DELAY = 33108;
constexpr plat::UINT ID_REF_DELAY = 33109;
constexpr plat::UINT ID_PROGRAMMABLE_GAIN = 33110;
constexpr plat::UINT ID_AUTOCAL_SOURCE_ON = 33111;
constexpr plat::UINT ID_SET_USB_ID_NUMBERS = 33000;
constexpr plat::UINT ID_LIGHT_NOISE_TEST = 32990;
constexpr plat::UINT ID_ETHERNET_BENCHMARK = 33006;
constexpr plat::UINT ID_MANUAL_CALIBRATION = 32988;
