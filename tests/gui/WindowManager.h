#pragma once
// A real window manager on the test's X display, for what only a window
// manager does (maximising a window). Stopped by its process id.

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace guitest {

class CWindowManager {
public:
    // Returns once the window manager owns the screen (throws after 10 s):
    // windows made before that would be adopted, and moved, later.
    CWindowManager();

private:
    testsupport::CTempDir dir;
    testsupport::CChildProcess process;
};

} // namespace guitest
