/*
 * Remembers, per path, the exact bytes a server used for it, so commands can send those bytes back
 * rather than re-encoding the path. Every method takes the lock, so clients can share and copy
 * these maps across threads. Encode rewrites a command: each path it names is replaced by its
 * remembered bytes, and the text around it is encoded with the given encoding.
 */
#include "Common/WireNames.h"

namespace nsFTP {

void CWireNames::Remember(const std::wstring& path, std::string bytes) {
    std::lock_guard guard(lock);
    RememberLocked(path, std::move(bytes));
}

void CWireNames::RememberLocked(const std::wstring& path, std::string bytes) {
    // A full map is emptied whole rather than trimmed; insert_or_assign then replaces an earlier
    // path's bytes.
    if (paths.size() >= MaxPaths) {
        paths.clear();
    }
    paths.insert_or_assign(path, std::move(bytes));
}

void CWireNames::Clear() {
    std::lock_guard guard(lock);
    paths.clear();
}

bool CWireNames::Empty() const {
    std::lock_guard guard(lock);
    return paths.empty();
}

CWireNames::Paths CWireNames::Copy() const {
    std::lock_guard guard(lock);
    return paths;
}

void CWireNames::Merge(const CWireNames& other) {
    // Never both locks at once: two clients may merge each other's names.
    Paths taken = other.Copy();
    std::lock_guard guard(lock);
    for (auto& [path, bytes] : taken) {
        RememberLocked(path, std::move(bytes));
    }
}

void CWireNames::Replace(const CWireNames& other) {
    Paths taken = other.Copy();
    std::lock_guard guard(lock);
    paths = std::move(taken);
}

bool CWireNames::Encode(std::wstring_view command, WireEncoding encoding, std::string& out) const {
    std::lock_guard guard(lock);
    if (paths.empty()) {
        return EncodeWireText(command, encoding, out);
    }
    out.clear();
    std::string piece;
    std::size_t plainFrom = 0;
    auto flushPlain = [&](std::size_t upTo) {
        if (!EncodeWireText(command.substr(plainFrom, upTo - plainFrom), encoding, piece)) {
            return false;
        }
        out += piece;
        return true;
    };
    for (std::size_t i = 0; i < command.size();) {
        // A path only counts where it begins the command or follows a space.
        if (command[i] != L'/' || (i > 0 && command[i - 1] != L' ')) {
            ++i;
            continue;
        }
        const std::string* bytes = nullptr;
        std::size_t matchedEnd = i;
        // Candidate ends lie at each later slash and at the command's end; the longest remembered
        // one wins. With "/pub" remembered, "CWD /pub/x" checks "/pub" and "/pub/x", giving
        // encoded "CWD ", the bytes for "/pub", then encoded "/x".
        for (std::size_t end = i + 1; end <= command.size(); ++end) {
            if (end != command.size() && command[end] != L'/') {
                continue;
            }
            if (auto found = paths.find(command.substr(i, end - i)); found != paths.end()) {
                bytes = &found->second;
                matchedEnd = end;
            }
        }
        if (!bytes) {
            ++i;
            continue;
        }
        // Encodes the plain text since the last match; fails if that text cannot be encoded.
        if (!flushPlain(i)) {
            return false;
        }
        out += *bytes;
        i = matchedEnd;
        plainFrom = matchedEnd;
    }
    return flushPlain(command.size());
}

std::wstring JoinListedPath(const std::wstring& directory, const std::wstring& name) {
    // An empty directory or one ending in a slash gets no extra slash: "/" and "a" give "/a",
    // "/pub" and "a" give "/pub/a".
    if (directory.empty() || directory.back() == L'/') {
        return directory + name;
    }
    return directory + L"/" + name;
}

} // namespace nsFTP
