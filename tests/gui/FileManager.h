#pragma once
// A real file manager (pcmanfm) showing one folder in a window of its own,
// with a home, settings and runtime folder of its own, stopped by its
// process id. File managers run as one process per user and display, so
// each test starts and ends its own.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/gui/WindowManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

namespace guitest {

struct ScreenPoint {
    int x = 0, y = 0;
};

class CFileManager {
public:
    // Starts it on the folder (whose last part names its window) and puts
    // the window at the place; throws when the window has not shown within
    // 15 seconds.
    CFileManager(const std::filesystem::path& folder, const CWindowManager::Rect& place);

    CWindowManager::Rect Place() const;
    // A point on the empty part of the folder view (its lower right).
    ScreenPoint EmptySpot() const;

private:
    testsupport::CTempDir home;
    std::string title;
    testsupport::CChildProcess process;
};

// The colours of the screen's pixels in a rectangle, row by row.
std::vector<std::uint32_t> ScreenPixels(const CWindowManager::Rect& area);

// The middle of the first part of the area (from the top) that differs
// between two pictures of it, taken as ScreenPixels took them: where the
// first item a selection highlighted lies.
std::optional<ScreenPoint> FirstChange(const CWindowManager::Rect& area,
                                       const std::vector<std::uint32_t>& before,
                                       const std::vector<std::uint32_t>& after);

} // namespace guitest
