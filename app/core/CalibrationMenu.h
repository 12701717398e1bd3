#pragma once
// The calibration edition's own menu and its command ids; the commands are the calibration part's, which
// adds them to the main frame.
#include "plat/Types.h"
#include "ui/MenuResource.h"

constexpr plat::UINT ID_SMART_SAMPLE_AMP_CAL = 32969;
constexpr plat::UINT ID_SAVE_LINEAR_AMP_CAL = 32970;
constexpr plat::UINT ID_PATCH_SETUP_FILE = 32979;
constexpr plat::UINT ID_AUTOMATIC_CALIBRATION = 32981;
constexpr plat::UINT ID_SHOW_TIMING_RESULTS = 32994;
constexpr plat::UINT ID_VERIFY_LINEAR_AMP_CAL = 33101;
constexpr plat::UINT ID_LOAD_EXT_CALIBRATION = 33102;
constexpr plat::UINT ID_REMOVE_PIXEL = 33103;
constexpr plat::UINT ID_SHIFT_WAVELENGTH_CAL = 33104;
constexpr plat::UINT ID_SHIFT_FACTORY_WAVELENGTH_CAL = 33105;
constexpr plat::UINT ID_LINEARIZE_RESPONSE = 33106;
constexpr plat::UINT ID_UNHIDE_TRACES = 33107;
// Instrument test procedures.
constexpr plat::UINT ID_LINEARITY_CHECK = 32913;
constexpr plat::UINT ID_USP1119_TESTS = 32958;
constexpr plat::UINT ID_ETALON_TEST = 32998;

ui::MenuEntry CalibrationMenu();
