/*
 * Makes numbered private folders under one base folder per process in the user's cache directory.
 * The first NewFolder call builds the base: it makes the parent folders, removes the base folders
 * of processes that no longer exist, clears any leftover base with this process's id, and then
 * creates it. Later calls only add the next free number. The destructor removes the whole base.
 */
#include "dragdrop/StagingFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextCodec.h"

namespace {

// The folders of programs that ended without removing theirs (a crash, a
// kill): a process that no longer exists cannot need them.
void RemoveOrphans(const std::filesystem::path& root) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        const std::string prefix = "copied-";
        if (name.compare(0, prefix.size(), prefix) != 0 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos ||
            name.size() == prefix.size() || name.size() > prefix.size() + 9) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name.substr(prefix.size())));
        // kill with signal 0 only checks the process. ESRCH means no process has that id, while
        // EPERM (another user's process) keeps the folder.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

} // namespace

CStagingFolders::~CStagingFolders() {
    if (!base.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
}

std::wstring CStagingFolders::NewFolder() {
    if (base.empty()) {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        const char* home = std::getenv("HOME");
        std::filesystem::path root = cache && *cache == '/' ? std::filesystem::path(cache)
                                     : home && *home == '/' ? std::filesystem::path(home) / ".cache"
                                                            : std::filesystem::path("/");
        root /= "PellixFTP";
        ::mkdir(root.parent_path().c_str(), 0700);
        ::mkdir(root.c_str(), 0700);
        RemoveOrphans(root);
        // One folder per running program: another instance keeps its own.
        base = root / ("copied-" + std::to_string(::getpid()));
        std::error_code ignored;
        // A folder left by an earlier process that had this same id is cleared first.
        std::filesystem::remove_all(base, ignored);
        // On failure base stays empty, so the next call tries the whole setup again.
        if (::mkdir(base.c_str(), 0700) != 0) {
            base.clear();
            return {};
        }
    }
    // mkdir fails on a number that already exists, so the first free number from 1 is taken.
    for (int n = 1; n < 100000; ++n) {
        const std::filesystem::path folder = base / std::to_string(n);
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return platform::FromUtf8(folder.string());
        }
    }
    return {};
}
