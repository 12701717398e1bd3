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
constexpr plat::UINT IDR_LUMO32TYPE_BASIS = 137;
constexpr plat::UINT IDR_LUMO32TYPE_CAL = 206;

// Dialogs.
constexpr plat::UINT IDD_ABOUTBOX = 100;
constexpr plat::UINT IDD_PROGRESS = 106;
constexpr plat::UINT IDD_VALUE = 112;
constexpr plat::UINT IDC_ABOUT_VERSION = 1235;
constexpr plat::UINT IDC_PROGRESS_BAR = 1003;
constexpr plat::UINT IDC_PROGRESS_STATUS = 1005;
constexpr plat::UINT IDC_VALUE_LABEL = 1000;
constexpr plat::UINT IDC_VALUE_EDIT = 1004;

// Strings.
constexpr plat::UINT IDS_PROGRESS_CAPTION = 106;

// Commands.
constexpr plat::UINT ID_FILE_OPEN_CONFIGURATION = 57601;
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
constexpr plat::UINT ID_SCAN_PAUSE = 32773;
constexpr plat::UINT ID_LIST_DEVICES = 32880;
