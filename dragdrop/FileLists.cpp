#include "dragdrop/FileLists.h"

#include <cctype>
#include <sstream>

#include "platform/TextCodec.h"
#include "transfer/plan/LocalDirectory.h"

namespace {

// The local path of a file:// URI (host empty or "localhost"), or none.
std::optional<std::wstring> PathOfUri(std::string uri) {
    // Strips trailing CR, LF and zero bytes, so getline's leftover "\r" and a zero-terminated
    // Direct Save property both parse.
    while (!uri.empty() && (uri.back() == '\r' || uri.back() == '\n' || uri.back() == '\0')) {
        uri.pop_back();
    }
    const std::string scheme = "file://";
    if (uri.size() < scheme.size() ||
        !platform::EqualNoCase(platform::FromUtf8(uri.substr(0, scheme.size())),
                               platform::FromUtf8(scheme))) {
        return std::nullopt;
    }
    std::string rest = uri.substr(scheme.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    std::string path;
    for (std::size_t i = slash; i < rest.size(); ++i) {
        // A "%" that is not followed by two hex digits is kept as it stands.
        if (rest[i] == '%' && i + 2 < rest.size() && platform::HexDigitValue(rest[i + 1]) >= 0 &&
            platform::HexDigitValue(rest[i + 2]) >= 0) {
            path.push_back(static_cast<char>(platform::HexDigitValue(rest[i + 1]) * 16 +
                                             platform::HexDigitValue(rest[i + 2])));
            i += 2;
        } else {
            path.push_back(rest[i]);
        }
    }
    // A decoded %00 would end the path early in C strings, so such a URI is refused.
    if (path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return platform::FromUtf8(path);
}

} // namespace

std::vector<std::wstring> PathsOfUriList(const std::string& text) {
    std::vector<std::wstring> paths;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (std::optional<std::wstring> path = PathOfUri(line)) {
            paths.push_back(*path);
        }
    }
    return paths;
}

std::string UriOfPath(const std::wstring& path) {
    static const char* const hex = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : platform::ToUtf8(path)) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            // The high nibble comes first, so a space (byte 0x20) becomes "%20".
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 15]);
        }
    }
    return uri;
}

std::string CopiedFilesText(const std::vector<std::wstring>& paths) {
    std::string text = "copy";
    for (const std::wstring& path : paths) {
        text += "\n" + UriOfPath(path);
    }
    return text;
}

std::string UriListText(const std::vector<std::wstring>& paths) {
    std::string text;
    for (const std::wstring& path : paths) {
        text += UriOfPath(path) + "\r\n";
    }
    return text;
}

std::optional<std::wstring> FolderOfDirectSaveUri(const std::string& uri) {
    std::optional<std::wstring> path = PathOfUri(uri);
    if (!path) {
        return std::nullopt;
    }
    const std::size_t slash = path->find_last_of(L'/');
    return slash == 0 ? std::wstring(L"/") : path->substr(0, slash);
}

std::unique_ptr<TransferList> LocalFileList(const std::vector<std::wstring>& paths,
                                            CServerConnection* connection) {
    auto items = std::make_unique<TransferList>(connection);
    for (const std::wstring& path : paths) {
        LocalEntry entry;
        if (ReadLocalEntry(path, entry)) {
            // Folders are marked with LocalDirectoryAttribute, and files get 0.
            items->AddItem(entry.size, entry.isDirectory ? LocalDirectoryAttribute : 0, entry.name,
                           path, entry.modified);
        } else {
            // A path that ReadLocalEntry cannot read adds no item.
            items->leftOutLocal.push_back(path); // named when the job starts
        }
    }
    return items;
}
