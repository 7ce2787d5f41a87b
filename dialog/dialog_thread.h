// The dialog thread of an activation: it creates the parameter dialog and serves it until it is
// destroyed; the host's thread starts it on a click and ends it at deactivation.
#pragma once

// Starts the dialog thread, or brings the dialog of the current activation forward when its thread
// is still creating or serving it (one dialog shares the one state).
void OpenOrRaiseDialog();

// Deactivation: waits for a dialog still being created, writes the settings file (it reads the live
// dialog's type and placement), closes the dialog and waits for its thread to end.
void CloseDialogAtDeactivation();
