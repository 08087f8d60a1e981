#pragma once
// The user's own folders, as the desktop names them (XDG user directories).

#include <filesystem>

namespace platform {

// The Downloads folder ($XDG_DOWNLOAD_DIR of user-dirs.dirs, else
// ~/Downloads), or the home folder when that is not there.
std::filesystem::path DownloadsFolder();

} // namespace platform
