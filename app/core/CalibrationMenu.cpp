#include "CalibrationMenu.h"

using ui::MenuEntry;

MenuEntry CalibrationMenu() {
    return MenuEntry::Popup("&Calibration",
                            {
                                MenuEntry::Command(ID_AUTOMATIC_CALIBRATION, "Automatic"),
                                MenuEntry::Command(ID_LOAD_EXT_CALIBRATION, "Load Ext. Calibration File..."),
                                MenuEntry::Command(ID_REMOVE_PIXEL, "Remove Pixel..."),
                                MenuEntry::Command(ID_SHIFT_WAVELENGTH_CAL, "Shift Wavelength Calibration..."),
                                MenuEntry::Command(ID_SHIFT_FACTORY_WAVELENGTH_CAL, "Shift Factory Wavelength Cal..."),
                                MenuEntry::Command(ID_LINEARIZE_RESPONSE, "Linearize Detector Response"),
                                MenuEntry::Command(ID_UNHIDE_TRACES, "Un-hideTraces"),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_SMART_SAMPLE_AMP_CAL, "SMART Sample Linear Amplitude Cal..."),
                                MenuEntry::Command(ID_SAVE_LINEAR_AMP_CAL, "Save Linear Amplitude Cal Data..."),
                                MenuEntry::Command(ID_VERIFY_LINEAR_AMP_CAL, "Verifiy Linear Amplitude Cal..."),
                                MenuEntry::Command(ID_PATCH_SETUP_FILE, "Patch Setup File..."),
                                MenuEntry::Separator(),
                                MenuEntry::Command(ID_USP1119_TESTS, "USP-1119 Tests"),
                                MenuEntry::Command(ID_LINEARITY_CHECK, "Linearity Check"),
                                MenuEntry::Command(ID_ETALON_TEST, "Etalon Test"),
                            });
}
