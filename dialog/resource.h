// Identifiers of the extension's resources: the parameter dialog's controls, the About box's
// version line, the string table entry and the button bitmap; and the captions of its windows.
// The resource script, the dialog's code and the host program's script player read them here.
#pragma once

#define IDC_TYPE_COMBO 1000
#define IDC_LOAD_BITMAP 1001
#define IDC_CREATE 1002
#define IDC_HELP_BUTTON 1003
#define IDC_BITMAP_NAME 1004
#define IDC_TESSELLATE 1005
#define IDC_ABOUT_BUTTON 1007
#define IDC_COUNT_TEXT 1008
#define IDC_ABOUT_VERSION 1010

#define IDS_VERSION 1
#define IDB_BUTTON 129

#define TELLUMORPH_CAPTION "Tellumorph"
#define TELLUMORPH_BUILDING_CAPTION "Processing . . . "
#define TELLUMORPH_MESSAGE_CAPTION "Tellumorph Message"
#define TELLUMORPH_HELP_CAPTION "Tellumorph Help"
#define TELLUMORPH_ABOUT_CAPTION "About Tellumorph"
