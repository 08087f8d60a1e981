/*
 * Converts between a mode held as one octal digit per hexadecimal digit, its three-digit text, and
 * the permission letters of a Unix listing.
 */
#include "connection/FileModeBits.h"

#include <cstdio>

std::wstring ModeText(unsigned bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3X", bits);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

std::optional<unsigned> ModeBitsOfText(const std::wstring& text) {
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    unsigned bits = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'7') {
            return std::nullopt;
        }
        // Each octal digit takes a whole hex digit, so 644 becomes 0x644, and ModeText prints it
        // back as 644.
        bits = bits << 4 | static_cast<unsigned>(c - L'0');
    }
    return bits;
}

std::optional<unsigned> ModeBitsOfAttributes(const std::wstring& attributes) {
    if (attributes.size() < 10) {
        return std::nullopt;
    }
    static const unsigned bits[9] = {OwnerRead,  OwnerWrite,  OwnerExecute,
                                     GroupRead,  GroupWrite,  GroupExecute,
                                     PublicRead, PublicWrite, PublicExecute};
    static const wchar_t* const allowed[3] = {L"r-", L"w-", L"xsStT-"};
    unsigned mode = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        // Index 0 is the entry's type letter and is skipped; positions 1 to 9 run owner, group,
        // public, each as read, write, execute.
        const wchar_t c = attributes[i + 1];
        if (std::wstring(allowed[i % 3]).find(c) == std::wstring::npos) {
            return std::nullopt;
        }
        if (c == L'r' || c == L'w' || c == L'x' || c == L's' || c == L't') {
            mode |= bits[i];
        }
    }
    return mode;
}
