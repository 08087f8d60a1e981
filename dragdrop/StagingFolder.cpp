#include "dragdrop/StagingFolder.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextCodec.h"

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
        // One folder per running program: another instance keeps its own.
        base = root / ("copied-" + std::to_string(::getpid()));
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
        if (::mkdir(base.c_str(), 0700) != 0) {
            base.clear();
            return {};
        }
    }
    for (int n = 1; n < 100000; ++n) {
        const std::filesystem::path folder = base / std::to_string(n);
        if (::mkdir(folder.c_str(), 0700) == 0) {
            return platform::FromUtf8(folder.string());
        }
    }
    return {};
}
