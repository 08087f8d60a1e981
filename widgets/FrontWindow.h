#pragma once
// The window in front: the innermost modal dialog that is open, else the
// main window. Every dialog and message box is parented to it, so a window
// manager keeps it above the window the user was looking at.

#include <wx/window.h>

// Starts following the modal dialogs as they open and close (once, at
// start-up, on the window thread).
void TrackFrontWindow();

// The innermost open modal dialog, or the application's top window.
wxWindow* FrontWindow();

// How many modal dialogs are open.
int OpenModalDialogs();
