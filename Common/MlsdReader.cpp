// MLSD lines (RFC 3659): "fact=value;fact=value; name". The facts are exact:
// sizes in bytes and times in UTC, whatever the server's locale or zone.

#include <cwctype>

#include "Common/ListingParser.h"

namespace nsFTP {
namespace {

// Lowercases one character at a time, so that fact names and type values match in any case:
// "Type=DIR" gives "dir".
std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    for (wchar_t& c : lower) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    return lower;
}

// "rwx" text of a unix mode ("0755", "755"), with the entry's type first.
std::wstring ModeText(std::wstring_view mode, wchar_t type) {
    std::int64_t value = 0;
    // At most six octal digits are taken; an empty or longer mode, or one holding another
    // character, gives empty text.
    if (mode.empty() || mode.size() > 6) {
        return {};
    }
    for (wchar_t c : mode) {
        if (c < L'0' || c > L'7') {
            return {};
        }
        value = value * 8 + (c - L'0');
    }
    std::wstring text(1, type);
    const wchar_t letters[] = {L'r', L'w', L'x'};
    // Bits 8 down to 0 map to r, w, x in turn. For "755" (binary 111101101) with type 'd' this
    // gives "drwxr-xr-x".
    for (int bit = 8; bit >= 0; --bit) {
        text.push_back((value >> bit) & 1 ? letters[(8 - bit) % 3] : L'-');
    }
    // setuid, setgid and sticky show where ls shows them.
    if (value & 04000) {
        // Index 0 holds the type, so 3, 6 and 9 are the execute positions of owner, group and
        // others.
        text[3] = text[3] == L'x' ? L's' : L'S';
    }
    if (value & 02000) {
        text[6] = text[6] == L'x' ? L's' : L'S';
    }
    if (value & 01000) {
        text[9] = text[9] == L'x' ? L't' : L'T';
    }
    return text;
}

} // namespace

bool ParseMlsdTime(std::wstring_view text, std::int64_t& seconds) {
    // YYYYMMDDHHMMSS, perhaps with a fraction that is dropped.
    std::int64_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Each field must be all digits; ParseDecimal fails on any other character.
    if (text.size() < 14 || !ParseDecimal(text.substr(0, 4), y) ||
        !ParseDecimal(text.substr(4, 2), mo) || !ParseDecimal(text.substr(6, 2), d) ||
        !ParseDecimal(text.substr(8, 2), h) || !ParseDecimal(text.substr(10, 2), mi) ||
        !ParseDecimal(text.substr(12, 2), s)) {
        return false;
    }
    if (text.size() > 14 && text[14] != L'.') {
        return false;
    }
    // A seconds value of 60 lets a leap second through.
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) {
        return false;
    }
    // Nothing is converted from local time, since MLSD times are UTC: h = 1, mi = 2, s = 3 add
    // 3723 seconds to the day's start.
    seconds = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
              h * 3600 + mi * 60 + s;
    return true;
}

bool ParseMlsdLine(std::wstring_view line, CFTPFileStatus& entry) {
    entry.Reset();
    // The facts end at the first "; " and the name is all that follows.
    const std::size_t split = line.find(L"; ");
    // A "; " at the very end leaves no name.
    if (split == std::wstring_view::npos || split + 2 >= line.size()) {
        return false;
    }
    // The facts keep the ';' before the space, so the loop ends every fact at a ';'.
    std::wstring_view facts = line.substr(0, split + 1);
    const std::wstring_view name = line.substr(split + 2);
    std::wstring type;
    std::wstring mode;
    bool link = false;
    while (!facts.empty()) {
        const std::size_t end = facts.find(L';');
        const std::wstring_view fact = facts.substr(0, end);
        facts.remove_prefix(end == std::wstring_view::npos ? facts.size() : end + 1);
        const std::size_t equals = fact.find(L'=');
        // A fact without '=' is skipped.
        if (equals == std::wstring_view::npos) {
            continue;
        }
        const std::wstring key = Lower(fact.substr(0, equals));
        const std::wstring_view value = fact.substr(equals + 1);
        if (key == L"type") {
            type = Lower(value);
            // "OS.unix=slink:target" and "OS.unix=symlink" name links.
            if (type.rfind(L"os.unix=slink", 0) == 0 || type.rfind(L"os.unix=symlink", 0) == 0) {
                link = true;
            }
        } else if (key == L"size") {
            std::int64_t size = 0;
            if (ParseDecimal(value, size)) {
                entry.size = size;
                entry.sizeKnown = 1;
            }
        } else if (key == L"modify") {
            // On a bad time the field keeps its value, because ParseMlsdTime writes only on
            // success.
            ParseMlsdTime(value, entry.modificationTime);
        } else if (key == L"unix.mode") {
            mode.assign(value);
        } else if (key == L"unix.owner" || key == L"unix.ownername" ||
                   (key == L"unix.uid" && entry.owner.empty())) {
            entry.owner.assign(value);
        } else if (key == L"unix.group" || key == L"unix.groupname" ||
                   (key == L"unix.gid" && entry.group.empty())) {
            entry.group.assign(value);
        } else if (key == L"unique") {
            entry.id.assign(value);
            entry.idKnown = 1;
        }
    }
    // The listed folder and its parent are no entries of it.
    if (type == L"cdir" || type == L"pdir") {
        return false;
    }
    wchar_t kind = L'-';
    // The link's target is unknown, so both changing into it and retrieving it are tried.
    if (link) {
        entry.tryCwd = entry.tryRetr = true;
        kind = L'l';
    } else if (type == L"dir") {
        entry.tryCwd = true;
        kind = L'd';
    } else if (type == L"file") {
        entry.tryRetr = true;
    } else {
        return false;
    }
    if (name == L"." || name == L"..") {
        return false;
    }
    if (!mode.empty()) {
        entry.attributes = ModeText(mode, kind);
    }
    entry.name.assign(name);
    return true;
}

} // namespace nsFTP
