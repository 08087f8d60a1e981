#include "tests/gui/WindowManager.h"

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

std::filesystem::path WriteConfig(const testsupport::CTempDir& dir) {
    std::ofstream(dir / "rc.xml") << Config;
    return dir / "rc.xml";
}

} // namespace

CWindowManager::CWindowManager()
    : process({"/usr/bin/openbox", "--sm-disable", "--config-file", WriteConfig(dir).string()},
              dir / "openbox.log") {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        throw std::runtime_error("no X display for the window manager");
    }
    // A window manager announces itself by owning the WM_S<screen> selection.
    const std::string name = "WM_S" + std::to_string(DefaultScreen(display.get()));
    const Atom selection = XInternAtom(display.get(), name.c_str(), False);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (XGetSelectionOwner(display.get(), selection) == None) {
        if (process.Exited() || std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("openbox did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace guitest
