/*
 * Builds the Calibration popup as a plain value: a title and an ordered list of commands and
 * separators. Nothing is executed or enabled here; each entry only pairs a command ID from the
 * resource header with its text, and the ID is what ties the entry to a handler. Changing a text
 * therefore leaves the command alone, while changing an ID redirects the entry.
 */
#include "CalibrationMenu.h"

#include "Resource.h"

using ui::MenuEntry;

MenuEntry CalibrationMenu() {
    // The list order is the order of the menu. Three separators split it into four groups:
    // calibration and wavelength work, delays with gain, source and paddle switches, linear
    // amplitude calibration with the setup file patch, and finally the tests and service tools. A
    // new entry belongs inside its group, before the separator that closes it. The ampersand in
    // the title follows the usual menu convention of marking the next letter, here C, as the
    // keyboard access key.
    return MenuEntry::Popup(
        "&Calibration",
        {
            MenuEntry::Command(ID_AUTOMATIC_CALIBRATION, "Automatic"),
            MenuEntry::Command(ID_MANUAL_CALIBRATION, "Manual"),
            MenuEntry::Command(ID_VERIFY_ALL_LINES, "Verify All Lines"),
            MenuEntry::Command(ID_LOAD_EXT_CALIBRATION, "Load Ext. Calibration File..."),
            MenuEntry::Command(ID_REMOVE_PIXEL, "Remove Pixel..."),
            MenuEntry::Command(ID_SHIFT_WAVELENGTH_CAL, "Shift Wavelength Calibration..."),
            MenuEntry::Command(ID_SHIFT_FACTORY_WAVELENGTH_CAL, "Shift Factory Wavelength Cal..."),
            MenuEntry::Command(ID_LINEARIZE_RESPONSE, "Linearize Detector Response"),
            MenuEntry::Command(ID_UNHIDE_TRACES, "Un-hideTraces"),
            MenuEntry::Command(ID_CENTROID_PARAMETERS, "Centroid Parameters..."),
            MenuEntry::Separator(),
            MenuEntry::Command(ID_BG_DELAY, "Bg Delay"),
            MenuEntry::Command(ID_REF_DELAY, "Ref Delay"),
            MenuEntry::Command(ID_PROGRAMMABLE_GAIN, "Programmable Gain..."),
            MenuEntry::Command(ID_AUTOCAL_SOURCE_ON, "Auto-Cal Source On"),
            MenuEntry::Command(ID_REF_PADDLE, "Ref Paddle"),
            MenuEntry::Command(ID_ENABLE_SERIAL_PADDLE, "Enable Serial Ref Paddle"),
            MenuEntry::Separator(),
            MenuEntry::Command(ID_SMART_SAMPLE_AMP_CAL, "SMART Sample Linear Amplitude Cal..."),
            MenuEntry::Command(ID_SAVE_LINEAR_AMP_CAL, "Save Linear Amplitude Cal Data..."),
            MenuEntry::Command(ID_VERIFY_LINEAR_AMP_CAL, "Verifiy Linear Amplitude Cal..."),
            MenuEntry::Command(ID_PATCH_SETUP_FILE, "Patch Setup File..."),
            MenuEntry::Separator(),
            MenuEntry::Command(ID_SET_USB_ID_NUMBERS, "Set USB ID Numbers"),
            MenuEntry::Command(ID_LIGHT_NOISE_TEST, "Light Noise Test"),
            MenuEntry::Command(ID_ETHERNET_BENCHMARK, "Ethernet Benchmark"),
            MenuEntry::Command(ID_SHOW_TIMING_RESULTS, "Show Timing Test Results"),
            MenuEntry::Command(ID_USP1119_TESTS, "USP-1119 Tests"),
            MenuEntry::Command(ID_LINEARITY_CHECK, "Linearity Check"),
            MenuEntry::Command(ID_ETALON_TEST, "Etalon Test"),
            MenuEntry::Command(ID_DARK_NOISE_TEST, "Dark Noise Test"),
            MenuEntry::Command(ID_SPECTROPHOTOMETRIC_NOISE, "Spectrophotometric Noise"),
            MenuEntry::Command(ID_REPEATABILITY_TEST, "Repeatability Test"),
            MenuEntry::Command(ID_LOAD_BUFFER_FILE, "Load Buffer File"),
            MenuEntry::Command(ID_HGAR_AUTOSAMPLING, "HgAr Autosampling"),
            MenuEntry::Command(ID_TEN_TO_ONE_TEST, "10 to 1 Test"),
        });
}
