/*
 * Starts openbox as a child process under a fresh temporary folder and reads back what it
 * publishes about the windows it manages. The constructor writes a config file into that folder,
 * launches the manager with it and polls until the manager owns the screen. Each query opens its
 * own short-lived X connection, so every answer reflects the server at that moment. Stack and
 * PlaceOf read the root's stacking list and each window's title. Close, Activate, Geometry and
 * Place look up the top-most window with a given title and then send a client message, read its
 * attributes or ask for a move. WindowManager() hands out one shared, lazily started undecorated
 * instance.
 */
#include "tests/gui/WindowManager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace guitest {

namespace {

// Undecorated windows: the toolkit then never has to guess the size of a
// frame around the window, which it would learn only after the first map.
const char* const Config = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <applications>
    <application class="*"><decor>no</decor></application>
  </applications>
</openbox_config>
)";

// openbox's own defaults: frames around the windows.
const char* const DecoratedConfig = R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc"/>
)";

// The file is rewritten on every construction into the manager's own folder. The returned path is
// what --config-file is given.
std::filesystem::path WriteConfig(const testsupport::CTempDir& dir, bool decorated) {
    std::ofstream(dir / "rc.xml") << (decorated ? DecoratedConfig : Config);
    return dir / "rc.xml";
}

using DisplayPtr = std::unique_ptr<Display, int (*)(Display*)>;

// XOpenDisplay(nullptr) takes the display from the DISPLAY variable. The deleter closes the
// connection when the pointer goes, and a failed open throws instead of returning null.
DisplayPtr OpenDisplay() {
    DisplayPtr display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        throw std::runtime_error("no X display");
    }
    return display;
}

// The items of a property of the root or a window, in the given format.
template <typename T>
std::vector<T> Property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<T> items;
    // Asks for up to 1 << 16 items without deleting the property. A failed call or absent data
    // leaves the vector empty, which callers treat as nothing being there.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 16, False,
                           type, &actualType, &format, &count, &after, &data) == Success &&
        data) {
        // The format is the item size in bits. Any format other than 8 or 32 also leaves the
        // vector empty.
        if (format == 32) {
            // Xlib hands 32-bit items over as longs.
            auto* longs = reinterpret_cast<unsigned long*>(data);
            items.assign(longs, longs + count);
        } else if (format == 8) {
            items.assign(data, data + count);
        }
        // The buffer was allocated by Xlib and is released only after its items have been copied
        // out.
        XFree(data);
    }
    return items;
}

// A window that has neither name property gives an empty title, so it never matches a non-empty
// title that is asked for.
std::string TitleOf(Display* display, ::Window window) {
    std::vector<unsigned char> utf8 = Property<unsigned char>(
        display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    if (utf8.empty()) {
        utf8 = Property<unsigned char>(display, window, "WM_NAME", XA_STRING);
    }
    return std::string(utf8.begin(), utf8.end());
}

std::vector<::Window> Clients(Display* display) {
    // The list runs from the bottom of the stack to the top. It is empty when no manager has
    // published it.
    std::vector<unsigned long> ids = Property<unsigned long>(
        display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    return std::vector<::Window>(ids.begin(), ids.end());
}

// The top-most managed window with this title, or None.
::Window ClientTitled(Display* display, const std::string& title) {
    std::vector<::Window> clients = Clients(display);
    // Walking from the top means that, when several windows share a title, the top-most one wins.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
        if (TitleOf(display, *it) == title) {
            return *it;
        }
    }
    return None;
}

} // namespace

// dir is declared before process in the class, so the folder exists when WriteConfig runs in this
// initialiser. --sm-disable keeps openbox from contacting a session manager, and its output goes
// to a log in the same folder.
CWindowManager::CWindowManager(bool decorated)
    : process({"/usr/bin/openbox", "--sm-disable", "--config-file",
               WriteConfig(dir, decorated).string()},
              dir / "openbox.log") {
    DisplayPtr display = OpenDisplay();
    // A window manager announces itself by owning the WM_S<screen> selection.
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display.get()));
    const Atom selection = XInternAtom(display.get(), name.c_str(), False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 20 ms. It gives up with an exception if openbox exits or the 10 s deadline
    // passes first.
    while (XGetSelectionOwner(display.get(), selection) == None) {
        if (process.Exited() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("openbox did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<std::string> CWindowManager::Stack() const {
    DisplayPtr display = OpenDisplay();
    std::vector<std::string> titles;
    for (::Window window : Clients(display.get())) {
        titles.push_back(TitleOf(display.get(), window));
    }
    return titles;
}

int CWindowManager::PlaceOf(const std::string& title) const {
    const std::vector<std::string> titles = Stack();
    // Index 0 is the bottom of the stack. For the stack [Main, Site Manager], "Site Manager" gives
    // 1 and "Main" gives 0.
    for (int i = static_cast<int>(titles.size()) - 1; i >= 0; --i) {
        if (titles[static_cast<std::size_t>(i)] == title) {
            return i;
        }
    }
    return -1;
}

std::string CWindowManager::Active() const {
    DisplayPtr display = OpenDisplay();
    std::vector<unsigned long> active = Property<unsigned long>(
        display.get(), DefaultRootWindow(display.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    // Gives an empty string when nothing has the focus (the property is missing or holds None).
    return active.empty() || active[0] == None ? std::string() : TitleOf(display.get(), active[0]);
}

namespace {

// Asks the window manager, as a pager or a test does (honoured at once), to
// do something to the top-most window with this title. False when there is
// none.
bool SendToWindowManager(const std::string& title, const char* message, long first, long second) {
    DisplayPtr display = OpenDisplay();
    const ::Window window = ClientTitled(display.get(), title);
    if (window == None) {
        return false;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display.get(), message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = second;
    // Sent to the root with the substructure masks, where the window manager listens, rather than
    // to the client window itself. XFlush pushes the event out before the connection closes, and
    // true means only that it was sent.
    XSendEvent(display.get(), DefaultRootWindow(display.get()), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display.get());
    return true;
}

} // namespace

bool CWindowManager::Close(const std::string& title) const {
    // _NET_CLOSE_WINDOW: the time, then the source (2: a pager).
    return SendToWindowManager(title, "_NET_CLOSE_WINDOW", CurrentTime, 2);
}

bool CWindowManager::Activate(const std::string& title) const {
    // _NET_ACTIVE_WINDOW: the source (2: a pager, as a click on a task bar),
    // then the time.
    return SendToWindowManager(title, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
}

CWindowManager::Rect CWindowManager::Geometry(const std::string& title) const {
    DisplayPtr display = OpenDisplay();
    const ::Window window = ClientTitled(display.get(), title);
    XWindowAttributes attributes{};
    // A window that is unmapped, or whose attributes cannot be read, gives a zero Rect.
    if (window == None || !XGetWindowAttributes(display.get(), window, &attributes) ||
        attributes.map_state != IsViewable) {
        return {};
    }
    int x = 0;
    int y = 0;
    ::Window child = None;
    // Translates the client's own origin into root coordinates. Under a decorated manager the
    // point therefore lies inside the frame, and the width and height are the client's without the
    // frame.
    XTranslateCoordinates(display.get(), window, DefaultRootWindow(display.get()), 0, 0, &x, &y,
                          &child);
    return {x, y, attributes.width, attributes.height};
}

bool CWindowManager::Place(const std::string& title, const Rect& place) const {
    DisplayPtr display = OpenDisplay();
    const ::Window window = ClientTitled(display.get(), title);
    if (window == None) {
        return false;
    }
    // The move goes to the manager as a request, so the window may end up elsewhere. True means
    // only that the request was sent.
    XMoveResizeWindow(display.get(), window, place.x, place.y, static_cast<unsigned>(place.width),
                      static_cast<unsigned>(place.height));
    XFlush(display.get());
    return true;
}

CWindowManager& WindowManager() {
    // A function-local static is built once, on the first call, with the default undecorated
    // config, and lives until the process exits.
    static CWindowManager manager;
    return manager;
}

} // namespace guitest
