#pragma once
// A real window manager on the test's X display, for what only a window
// manager does (stacking, focus, the close box, maximising). Stopped by its
// process id. It also reads what the window manager publishes about the
// windows it manages.

#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace guitest {

class CWindowManager {
public:
    // Returns once the window manager owns the screen (throws after 10 s):
    // windows made before that would be adopted, and moved, later.
    CWindowManager() : CWindowManager(false) {}
    // decorated: frames around the windows, as a desktop draws them (the
    // toolkit then learns their size only after the first map).
    explicit CWindowManager(bool decorated);

    // The titles of the managed windows from the bottom of the stack to the
    // top, as the window manager stacks them (_NET_CLIENT_LIST_STACKING).
    std::vector<std::string> Stack() const;
    // The place of the top-most window with this title (-1: none).
    int PlaceOf(const std::string& title) const;
    // The title of the window that has the focus (_NET_ACTIVE_WINDOW).
    std::string Active() const;
    // Asks the window manager to close the window with this title, as its
    // close box does (_NET_CLOSE_WINDOW). False when there is none.
    bool Close(const std::string& title) const;
    // Brings the top-most window with this title to the front with the
    // focus, as a click on its task bar button does. False when there is none.
    bool Activate(const std::string& title) const;

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the top-most window with this title is on the screen (empty
    // when there is none or it is not viewable).
    Rect Geometry(const std::string& title) const;
    // Moves and sizes the top-most window with this title, as a client may
    // ask the window manager to; false when there is none.
    bool Place(const std::string& title, const Rect& place) const;

private:
    testsupport::CTempDir dir;
    testsupport::CChildProcess process;
};

// The one window manager of this test process, started on first use. One
// for all tests: the toolkit remembers what it learnt of the window manager
// for a while, and a new one started under it would not be asked again.
CWindowManager& WindowManager();

} // namespace guitest
