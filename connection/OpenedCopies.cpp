/*
 * Tracks fetched copies by size and nanosecond modification time, and deletes only those that
 * still match. Each run keeps its own list in memory, plus a shared list file for the copies
 * directly in the private folder, rewritten whole under an exclusive file lock. A shared lock on
 * the run-lock file marks each running program. A start that can take that lock exclusively cleans
 * up the leftovers, then downgrades to shared.
 */
#include "connection/OpenedCopies.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An exclusive lock on a file for as long as it lives.
class CFileLock {
public:
    // Creates the lock file if needed. When it cannot be opened, no lock is taken and the caller
    // goes on unlocked; otherwise flock blocks until other holders let go.
    explicit CFileLock(const fs::path& file)
        : fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd >= 0) {
            ::flock(fd, LOCK_EX);
        }
    }
    ~CFileLock() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    CFileLock(const CFileLock&) = delete;
    CFileLock& operator=(const CFileLock&) = delete;

private:
    int fd;
};

} // namespace

COpenedCopies::~COpenedCopies() {
    RemoveUnchanged();
    if (runLock >= 0) {
        ::close(runLock);
    }
}

bool COpenedCopies::Describe(const fs::path& file, Copy& copy) {
    struct stat info {};
    // lstat is used, so a symbolic link or anything but a regular file is never recorded or taken
    // as unchanged.
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    copy.file = file;
    copy.size = static_cast<std::uintmax_t>(info.st_size);
    copy.modifiedNs =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return true;
}

bool COpenedCopies::Unchanged(const Copy& copy) {
    Copy now;
    return Describe(copy.file, now) && now.size == copy.size && now.modifiedNs == copy.modifiedNs;
}

std::vector<COpenedCopies::Copy> COpenedCopies::ReadList() const {
    std::vector<Copy> listed;
    std::ifstream in(folder / ListName);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Copy copy;
        std::string name;
        fields >> copy.size >> copy.modifiedNs;
        // Skips lines with a bad number, no name, a slash or a dot name, so every listed path
        // stays directly inside the folder. The name is the rest of the line and may hold spaces.
        if (!fields || !std::getline(fields >> std::ws, name) || name.empty() ||
            name.find('/') != std::string::npos || name == "." || name == "..") {
            continue;
        }
        copy.file = folder / name;
        listed.push_back(copy);
    }
    return listed;
}

void COpenedCopies::WriteList(const std::vector<Copy>& listed) const {
    const fs::path list = folder / ListName;
    // Writes to a side file and renames it over the list, so a reader sees either the old list or
    // the new one whole; a failed rename leaves the old list.
    const fs::path temporary = folder / (std::string(ListName) + ".new");
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const Copy& copy : listed) {
            out << copy.size << ' ' << copy.modifiedNs << ' ' << copy.file.filename().string()
                << '\n';
        }
    }
    std::error_code ignored;
    fs::rename(temporary, list, ignored);
}

void COpenedCopies::UseFolder(const fs::path& privateFolder) {
    std::lock_guard guard(lock);
    folder = privateFolder.lexically_normal();
    if (folder.filename().empty()) {
        folder = folder.parent_path(); // "/a/b/" is "/a/b"
    }
    runLock = ::open((folder / ".run-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (runLock < 0) {
        return;
    }
    // The non-blocking exclusive lock is granted only when no other run holds its shared one.
    if (::flock(runLock, LOCK_EX | LOCK_NB) == 0) {
        // No other run uses the folder: what is listed is left over.
        CFileLock listLock(folder / ".list-lock");
        for (const Copy& copy : ReadList()) {
            if (Unchanged(copy)) {
                std::error_code ignored;
                fs::remove(copy.file, ignored);
            }
        }
        WriteList({});
    }
    ::flock(runLock, LOCK_SH);
}

void COpenedCopies::Record(const fs::path& file) {
    Copy copy;
    if (!Describe(file, copy)) {
        return;
    }
    std::lock_guard guard(lock);
    // Opened again: the new copy took the old one's place.
    std::erase_if(copies, [&](const Copy& own) { return own.file == file; });
    copies.push_back(copy);
    // Only copies directly in the private folder go into the shared list; this run alone removes
    // the others.
    if (runLock >= 0 && file.lexically_normal().parent_path() == folder) {
        CFileLock listLock(folder / ".list-lock");
        std::vector<Copy> listed = ReadList();
        std::erase_if(listed, [&](const Copy& entry) { return entry.file == file; });
        listed.push_back(copy);
        WriteList(listed);
    }
}

void COpenedCopies::RemoveUnchanged() {
    std::lock_guard guard(lock);
    for (const Copy& copy : copies) {
        if (Unchanged(copy)) {
            std::error_code ignored;
            fs::remove(copy.file, ignored);
        }
    }
    if (runLock >= 0 && !copies.empty()) {
        CFileLock listLock(folder / ".list-lock");
        std::vector<Copy> listed = ReadList();
        // All of this run's copies leave the list, the changed ones too, so a later start never
        // deletes what the user saved.
        std::erase_if(listed, [&](const Copy& entry) {
            return std::any_of(copies.begin(), copies.end(),
                               [&](const Copy& own) { return own.file == entry.file; });
        });
        WriteList(listed);
    }
    copies.clear();
}
