#pragma once
// Under a Wayland session the program runs on GTK's X11 backend (through
// XWayland) unless the user chose a backend: dragging files out to a file
// manager uses X Direct Save, which exists only on X11.

// Before the toolkit starts. True when it chose X11, which the program's
// children must not inherit (see ForgetChosenBackend).
bool PreferX11UnderWayland();

// After the toolkit has started: the programs started from here (the
// desktop's handlers of opened files) pick their own backend again.
void ForgetChosenBackend();
