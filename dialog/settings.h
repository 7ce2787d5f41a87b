// The settings file in the temporary directory, written at deactivation and restored while the
// dialog initialises.
#pragma once
#include <windows.h>

// The settings restore of the dialog being initialised: the stored type, Tessellate state,
// position and bitmap, or the reset when the file is missing or refused.
void RestoreSettingsIntoDialog(HWND dialog);

// The settings writer, on the host's thread before the dialog is closed. With no dialog open it
// stores the type and position the last dialog had when it was destroyed. Tessellate, the
// directory and the name are read under settingsLock, as the dialog thread stores them.
void WriteSettingsFile();
