/*
 * Finds the user's Downloads folder. It tries the path set in the XDG user-dirs file, then
 * Downloads under the home folder, and takes the first that exists as a directory. Failing both,
 * it uses the home folder itself.
 */
#include "platform/UserFolders.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace platform {
namespace fs = std::filesystem;

namespace {

fs::path Home() {
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls back to the root folder.
    return home && *home == '/' ? fs::path(home) : fs::path("/");
}

// XDG_DOWNLOAD_DIR="$HOME/Downloads" from user-dirs.dirs, "$HOME" expanded.
fs::path ConfiguredDownloads() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path file =
        (config && *config == '/' ? fs::path(config) : Home() / ".config") / "user-dirs.dirs";
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        const std::string key = "XDG_DOWNLOAD_DIR=\"";
        // Only lines of the exact form XDG_DOWNLOAD_DIR="..." count. A missing file yields no
        // lines and so an empty path.
        if (line.rfind(key, 0) != 0 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        // "$HOME/Downloads" becomes the home path plus "/Downloads". Relative values are skipped,
        // and the next matching line is tried.
        if (value.rfind("$HOME", 0) == 0) {
            return Home().string() + value.substr(5);
        }
        if (!value.empty() && value.front() == '/') {
            return value;
        }
    }
    return {};
}

} // namespace

fs::path DownloadsFolder() {
    for (const fs::path& candidate : {ConfiguredDownloads(), Home() / "Downloads"}) {
        std::error_code ignored;
        // The error-code overload keeps a failed check from throwing; such a path counts as no
        // folder.
        if (!candidate.empty() && fs::is_directory(candidate, ignored)) {
            return candidate;
        }
    }
    return Home();
}

} // namespace platform
