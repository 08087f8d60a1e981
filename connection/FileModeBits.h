#pragma once
// The CHMOD picker's arithmetic: each box is one bit, each hexadecimal digit
// holds one octal permission digit.

#include <optional>
#include <string>

enum FileModeBit : unsigned {
    OwnerRead = 0x400,
    OwnerWrite = 0x200,
    OwnerExecute = 0x100,
    GroupRead = 0x40,
    GroupWrite = 0x20,
    GroupExecute = 0x10,
    PublicRead = 0x4,
    PublicWrite = 0x2,
    PublicExecute = 0x1,
};

// "%.3X" of the bits: 644, 777, 000.
std::wstring ModeText(unsigned bits);

// The bits of a typed mode: one to three octal digits ("644", "75", "7"),
// the last one the public digit; none for anything else.
std::optional<unsigned> ModeBitsOfText(const std::wstring& text);

// The bits of a listed permission column ("-rw-r--r--", "drwxr-sr-t"), or
// none when the column is not of that form (DOS, VMS and EPLF listings).
// The set-id and sticky letters count as execute when lower case.
std::optional<unsigned> ModeBitsOfAttributes(const std::wstring& attributes);
