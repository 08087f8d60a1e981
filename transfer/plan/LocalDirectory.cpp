/*
 * Reads local folder entries and single local paths into LocalEntry records. Both readers stat the
 * path and hand the result to EntryFromStat, which fills in name, kind, size and time.
 * ReadLocalDirectory looks at each entry through the open folder's descriptor. It first looks at
 * the entry without following links, then follows a link only to keep it when it leads to a
 * regular file. ReadLocalEntry follows links directly.
 */
#include "transfer/plan/LocalDirectory.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

#include "platform/TextCodec.h"

namespace {

// A folder's size is set to 0 whatever the system reports. The time keeps its nanoseconds from
// st_mtim.
LocalEntry EntryFromStat(std::wstring name, const struct stat& info) {
    LocalEntry entry;
    entry.name = std::move(name);
    entry.isDirectory = S_ISDIR(info.st_mode);
    entry.size = entry.isDirectory ? 0 : static_cast<std::int64_t>(info.st_size);
    entry.modified = platform::FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    return entry;
}

} // namespace

bool ReadLocalDirectory(const std::wstring& path, std::vector<LocalEntry>& entries,
                        std::vector<std::wstring>* passedOver) {
    struct CloseDir {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    // The deleter closes the folder on every return, early ones included.
    std::unique_ptr<DIR, CloseDir> dir(::opendir(platform::ToUtf8(path).c_str()));
    if (!dir) {
        return false;
    }
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* found = ::readdir(dir.get())) {
        const std::string name = found->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const auto passOver = [&] {
            if (passedOver) {
                passedOver->push_back(platform::FromUtf8(name));
            }
        };
        struct stat info {};
        // The entry is looked up relative to the open folder's descriptor, so no path is joined.
        // AT_SYMLINK_NOFOLLOW shows a link as itself first.
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            passOver();
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            // The second lookup follows the link, so a broken link or a link to a folder is passed
            // over. A folder entry therefore never comes from a link.
            if (::fstatat(dirFd, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) {
                passOver();
                continue;
            }
        }
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            passOver(); // sockets, devices and pipes are not files to send
            continue;
        }
        entries.push_back(EntryFromStat(platform::FromUtf8(name), info));
    }
    return true;
}

bool ReadLocalEntry(const std::wstring& path, LocalEntry& entry) {
    struct stat info {};
    if (::stat(platform::ToUtf8(path).c_str(), &info) != 0 ||
        (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))) {
        return false; // sockets, devices and pipes are not files to send
    }
    // The entry's name is what follows the last '/'. A path with no '/' is its own name.
    std::size_t slash = path.find_last_of(L'/');
    entry = EntryFromStat(slash == std::wstring::npos ? path : path.substr(slash + 1), info);
    return true;
}
