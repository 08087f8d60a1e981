#pragma once
// Conversions between the program's text (std::wstring, one code point per
// character) and the encodings it stores: UTF-8 in files, UTF-16 in records.

#include <string>
#include <string_view>

namespace platform {

// Local names are bytes. A byte that is not part of valid UTF-8 (a name from
// an old Latin-1 disk) is carried as one character of U+100080..U+1000FF,
// as the toolkit carries it in the file names it hands out, so that the
// name opens the same file again and reaches a server as the same bytes.
inline constexpr wchar_t EscapedByteBase = 0x100000;
inline bool IsEscapedByte(wchar_t c) {
    return c >= EscapedByteBase + 0x80 && c <= EscapedByteBase + 0xFF;
}
inline unsigned char EscapedByteValue(wchar_t c) {
    return static_cast<unsigned char>(c - EscapedByteBase);
}

// Escaped bytes become their bytes again.
std::string ToUtf8(std::wstring_view text);
// Bytes that are not valid UTF-8 become escaped bytes.
std::wstring FromUtf8(std::string_view bytes);

std::u16string ToUtf16(std::wstring_view text);
// Unpaired surrogates become U+FFFD.
std::wstring FromUtf16(std::u16string_view units);

// Case-insensitive comparison of names (simple case folding per character).
bool EqualNoCase(std::wstring_view a, std::wstring_view b);
// Negative, 0 or positive as a sorts before, with or after b, compared the
// same way.
int CompareNoCase(std::wstring_view a, std::wstring_view b);
// True when text begins with prefix, compared the same way.
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);

// The value of one hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

} // namespace platform
