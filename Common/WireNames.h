#pragma once
// The exact bytes of the remote paths whose names could only be read as
// Latin-1. The program shows such a name readably, and every command about it
// must still carry the bytes the server listed, not the name's UTF-8 form.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "Common/WireText.h"

namespace nsFTP {

// Safe to use from several threads: another connection of a job may copy
// or merge a client's names while that client lists.
class CWireNames {
public:
    CWireNames() = default;
    CWireNames(const CWireNames&) = delete;
    CWireNames& operator=(const CWireNames&) = delete;

    // More than this many remembered paths start the memory over: a server
    // of nothing but Latin-1 names costs no more than this.
    static constexpr std::size_t MaxPaths = 200000;

    // The full path (as the program shows it) stands for these bytes.
    void Remember(const std::wstring& path, std::string bytes);
    void Clear();
    // Takes every path the other remembers (its bytes win).
    void Merge(const CWireNames& other);
    // Holds exactly what the other holds.
    void Replace(const CWireNames& other);
    bool Empty() const;

    // Encodes a command line: each absolute path in it (a '/' at the start
    // or after a space) whose leading part is a remembered path takes that
    // path's bytes, the longest one that ends at a '/' or the end of the
    // line; everything else goes in the encoding. False when a character
    // cannot be carried.
    bool Encode(std::wstring_view command, WireEncoding encoding, std::string& out) const;

private:
    using Paths = std::map<std::wstring, std::string, std::less<>>;
    Paths Copy() const;
    void RememberLocked(const std::wstring& path, std::string bytes);

    mutable std::mutex lock;
    Paths paths;
};

// "dir/name", with one '/' between them whatever dir ends with.
std::wstring JoinListedPath(const std::wstring& directory, const std::wstring& name);

} // namespace nsFTP
