#pragma once
// The exact bytes of the remote paths whose names could only be read as
// Latin-1. The program shows such a name readably, and every command about it
// must still carry the bytes the server listed, not the name's UTF-8 form.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "Common/WireText.h"

namespace nsFTP {

class CWireNames {
public:
    // More than this many remembered paths start the memory over: a server
    // of nothing but Latin-1 names costs no more than this.
    static constexpr std::size_t MaxPaths = 200000;

    // The full path (as the program shows it) stands for these bytes.
    void Remember(const std::wstring& path, std::string bytes);
    void Clear() { paths.clear(); }
    bool Empty() const { return paths.empty(); }

    // Encodes a command line: each absolute path in it (a '/' at the start
    // or after a space) whose leading part is a remembered path takes that
    // path's bytes, the longest one that ends at a '/' or the end of the
    // line; everything else goes in the encoding. False when a character
    // cannot be carried.
    bool Encode(std::wstring_view command, WireEncoding encoding, std::string& out) const;

private:
    std::map<std::wstring, std::string, std::less<>> paths;
};

// "dir/name", with one '/' between them whatever dir ends with.
std::wstring JoinListedPath(const std::wstring& directory, const std::wstring& name);

} // namespace nsFTP
