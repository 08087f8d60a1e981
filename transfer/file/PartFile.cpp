#include "transfer/file/PartFile.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/TextCodec.h"

namespace {

// The folder of a path with its "/" and the name after it.
std::pair<std::wstring, std::wstring> SplitPath(const std::wstring& path, const wchar_t* noFolder) {
    const std::size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos) {
        return {noFolder, path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

} // namespace

std::wstring PartFilePath(const std::wstring& localPath) {
    const auto [folder, name] = SplitPath(localPath, L"./");
    return folder + L"." + name + L".pellix-part";
}

std::wstring TemporaryUploadPath(const std::wstring& remotePath) {
    const auto [folder, name] = SplitPath(remotePath, L"");
    return folder + L"." + name + L".pellix-upload";
}

int OpenPartFile(const std::wstring& localPath, bool resume, std::string& partPath) {
    const std::string target = platform::ToUtf8(localPath);
    partPath = platform::ToUtf8(PartFilePath(localPath));
    // Never through a link someone left under the part's name; readable, so
    // that what a resumed part holds can be summed. A resumed
    // part is written on at its end (not opened for appending, which the
    // kernel's zero-copy moves refuse).
    const int fd = ::open(partPath.c_str(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (resume ? 0 : O_TRUNC), 0666);
    if (fd >= 0 && resume && ::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        return -1;
    }
    if (fd >= 0 && !resume) {
        struct stat existing {};
        // A replaced file keeps its permissions.
        if (::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
            ::fchmod(fd, existing.st_mode & 07777);
        }
    }
    return fd;
}

void KeepListedTime(const std::wstring& localPath, const platform::FILETIME& modified) {
    if (modified == platform::FILETIME{}) {
        return;
    }
    const std::int64_t seconds = platform::UnixFromFileTime(modified);
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<std::time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, platform::ToUtf8(localPath).c_str(), times, 0);
}
