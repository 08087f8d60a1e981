/*
 * Starts a file manager on one folder in a throwaway home whose config, cache, data and runtime
 * folders are all inside that home, waits through the window manager for its window, which is
 * found by the folder's last name, and moves that window to a given rectangle. It also reads
 * screen pixels through X, so a test can find where a selection changed on screen. The constructor
 * relies on home being built before process, which the member order in the class provides.
 * ScreenPixels and FirstChange share one layout: row by row over the same rectangle, with pixel
 * (x, y) at index y*width+x.
 */
#include "tests/gui/FileManager.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

#include "tests/gui/GuiTestSupport.h"

namespace guitest {

namespace {

// Builds an env command line that sets HOME and the four XDG variables to folders inside the
// temporary home. Each folder is created before returning, so every variable names a folder that
// exists.
std::vector<std::string> Command(const testsupport::CTempDir& home,
                                 const std::filesystem::path& folder) {
    for (const char* name : {"config", "cache", "data", "runtime"}) {
        std::filesystem::create_directories(home / name);
    }
    ::chmod((home / "runtime").c_str(), 0700);
    return {"/usr/bin/env",
            "HOME=" + home.Path().string(),
            "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(),
            "XDG_DATA_HOME=" + (home / "data").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
            "/usr/bin/pcmanfm",
            "--new-win",
            folder.string()};
}

} // namespace

CFileManager::CFileManager(const std::filesystem::path& folder, const CWindowManager::Rect& place)
    : title(folder.filename().string()), process(Command(home, folder), home / "pcmanfm.log") {
    const CWindowManager& wm = WindowManager();
    // Waits up to 15 s for the window manager to report a nonzero width for a window titled with
    // the folder's name.
    if (!PumpUntil([&] { return wm.Geometry(title).width > 0; }, 15000)) {
        throw std::runtime_error("pcmanfm showed no window \"" + title + "\"");
    }
    wm.Place(title, place);
    // Only x, y and width are compared. A timeout here does not throw; the constructor still goes
    // on to the final pump.
    PumpUntil(
        [&] {
            const CWindowManager::Rect now = wm.Geometry(title);
            return now.x == place.x && now.y == place.y && now.width == place.width;
        },
        5000);
    Pump(500); // the folder's items are laid out
}

CWindowManager::Rect CFileManager::Place() const {
    return WindowManager().Geometry(title);
}

ScreenPoint CFileManager::EmptySpot() const {
    const CWindowManager::Rect place = Place();
    // Example: a window at (100, 50) sized 800x600 gives (840, 570), which is 60 pixels in from
    // the right edge and 80 up from the bottom.
    return {place.x + place.width - 60, place.y + place.height - 80};
}

std::vector<std::uint32_t> ScreenPixels(const CWindowManager::Rect& area) {
    // XCloseDisplay runs when the pointer leaves scope, including when either throw below is
    // taken.
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        throw std::runtime_error("no X display");
    }
    // Reads from the root window, so it captures whatever is on top at that rectangle, not one
    // particular window.
    XImage* image = XGetImage(display.get(), DefaultRootWindow(display.get()), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                              AllPlanes, ZPixmap);
    if (!image) {
        throw std::runtime_error("the screen could not be read");
    }
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            // Row-major order: pixel (x, y) lands at index y*width+x, the same index that
            // FirstChange computes.
            pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)));
        }
    }
    XDestroyImage(image);
    return pixels;
}

std::optional<ScreenPoint> FirstChange(const CWindowManager::Rect& area,
                                       const std::vector<std::uint32_t>& before,
                                       const std::vector<std::uint32_t>& after) {
    auto changed = [&](int x, int y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width) +
                               static_cast<std::size_t>(x);
        // at() throws std::out_of_range if either picture holds fewer than width*height pixels.
        return before.at(at) != after.at(at);
    };
    for (int y = 0; y < area.height; ++y) {
        for (int x = 0; x < area.width; ++x) {
            if (!changed(x, y)) {
                continue;
            }
            // The changed pixels near the first one make the first item.
            int left = x, right = x, bottom = y;
            // Scans a box from 40 pixels left to 70 pixels right of the first changed pixel and 70
            // rows down, clipped to the area, and widens left, right and bottom to cover every
            // changed pixel inside it. Example: a first change at (100, 20) in a 300x200 area
            // checks x 60..169 and y 20..89.
            for (int v = y; v < std::min(area.height, y + 70); ++v) {
                for (int u = std::max(0, x - 40); u < std::min(area.width, x + 70); ++u) {
                    if (changed(u, v)) {
                        left = std::min(left, u);
                        right = std::max(right, u);
                        bottom = std::max(bottom, v);
                    }
                }
            }
            // The top of the box stays at y, because no earlier row changed. Example: left 90,
            // right 150, rows 20..60 in an area at (10, 5) gives (10+120, 5+40) = (130, 45).
            return ScreenPoint{area.x + (left + right) / 2, area.y + (y + bottom) / 2};
        }
    }
    return std::nullopt;
}

} // namespace guitest
