#pragma once
// The program's own icon, drawn from its SVG (desktop/pellixftp.svg) at the
// size asked for, so it is sharp at any display scale.

#include <wx/icon.h>
#include <wx/iconbndl.h>

// The icon at the usual sizes, for the window manager.
wxIconBundle ApplicationIcons();
// The icon at one size.
wxIcon ProgramIcon(int size = 32);
