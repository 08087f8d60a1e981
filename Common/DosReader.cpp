// DOS-style lines as Windows servers send them:
//   "02-05-13  09:37AM       <DIR>          folder"
//   "09-13-10  13:08         <DIR>          Program Files"   (24-hour clock)
//   "2002-09-02  19:06             9,730 name"              (year first, grouped digits)

#include "Common/ListingParser.h"

namespace nsFTP {
namespace {

// Reads up to the next space or the end and leaves pos there; it returns an empty view when pos is
// already at a space.
std::wstring_view NextToken(std::wstring_view line, std::size_t& pos) {
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != L' ') {
        ++pos;
    }
    return line.substr(start, pos - start);
}

// False when the line ends here, so each caller that needs more fields fails on a line that stops
// short.
bool SkipSpaces(std::wstring_view line, std::size_t& pos) {
    while (pos < line.size() && line[pos] == L' ') {
        ++pos;
    }
    return pos < line.size();
}

// "MM-DD-YY", "MM-DD-YYYY" or "YYYY-MM-DD".
bool ParseDate(std::wstring_view text, int& year, int& month, int& day) {
    std::int64_t parts[3];
    std::size_t lengths[3];
    std::size_t start = 0;
    // The first two parts end at a dash and the third at the end, so "02-05-13" gives 2, 5 and 13.
    for (int i = 0; i < 3; ++i) {
        std::size_t end = i < 2 ? text.find(L'-', start) : text.size();
        if (end == std::wstring_view::npos ||
            !ParseDecimal(text.substr(start, end - start), parts[i])) {
            return false;
        }
        lengths[i] = end - start;
        start = end + 1;
    }
    std::int64_t y;
    // A four-digit first part means year first: "2002-09-02" gives 2002, 9, 2.
    if (lengths[0] == 4) {
        y = parts[0];
        month = static_cast<int>(parts[1]);
        day = static_cast<int>(parts[2]);
    } else {
        month = static_cast<int>(parts[0]);
        day = static_cast<int>(parts[1]);
        y = parts[2];
    }
    // Two-digit years below 50 fall in the 2000s and the rest in the 1900s: "13" gives 2013 and
    // "99" gives 1999. Four-digit years pass both tests unchanged.
    if (y < 50) {
        y += 2000;
    }
    if (y < 1000) {
        y += 1900;
    }
    year = static_cast<int>(y);
    return true;
}

// "HH:MM" on a 24-hour clock, or "HH:MMAM" / "HH:MMPM" on a 12-hour clock.
bool ParseTime(std::wstring_view text, int& hour, int& minute) {
    std::size_t colon = text.find(L':');
    std::int64_t h, m;
    // Exactly two minute digits must follow the colon; "09:37AM" gives 9, 37 and the marker "AM".
    if (colon == std::wstring_view::npos || colon == 0 || text.size() < colon + 3 ||
        !ParseDecimal(text.substr(0, colon), h) || !ParseDecimal(text.substr(colon + 1, 2), m)) {
        return false;
    }
    std::wstring_view marker = text.substr(colon + 3);
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    if (marker.empty()) {
        return true;
    }
    if (marker != L"AM" && marker != L"PM" && marker != L"A" && marker != L"P") {
        return false;
    }
    // 12AM becomes 0, 12PM stays 12, and 09PM becomes 21.
    if (hour == 12) {
        hour = 0;
    }
    if (marker[0] == L'P') {
        hour += 12;
    }
    return true;
}

// A size, possibly written with thousands separators ("9,730", "1.234.567").
bool ParseGroupedSize(std::wstring_view text, std::int64_t& size) {
    if (ParseDecimal(text, size)) {
        return true;
    }
    std::wstring digits;
    std::size_t groupLength = 0;
    bool grouped = false;
    for (wchar_t c : text) {
        if (c == L',' || c == L'.') {
            // The first group may have any nonzero length, but each later group must have exactly
            // three digits: "9,730" gives 9730, "1.234.567" gives 1234567, and "9,73" fails.
            if (groupLength == 0 || (grouped && groupLength != 3)) {
                return false;
            }
            grouped = true;
            groupLength = 0;
        } else {
            digits.push_back(c);
            ++groupLength;
        }
    }
    // The ungrouped case was already rejected by the first ParseDecimal, so a separator is
    // required here.
    return grouped && groupLength == 3 && ParseDecimal(digits, size);
}

} // namespace

bool ParseDosLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext&) {
    // A leading digit is required, because the date comes first in every form this reader takes.
    if (line.empty() || line[0] < L'0' || line[0] > L'9') {
        return false;
    }
    std::size_t pos = 0;
    int year, month, day, hour, minute;
    if (!ParseDate(NextToken(line, pos), year, month, day) || !SkipSpaces(line, pos)) {
        return false;
    }
    if (!ParseTime(NextToken(line, pos), hour, minute) || !SkipSpaces(line, pos)) {
        return false;
    }
    // "03:09 PM": the marker written apart from the time.
    {
        std::size_t after = pos;
        const std::wstring_view marker = NextToken(line, after);
        // Only a marker standing apart reaches here; one written against the time was already
        // applied by ParseTime.
        if (marker == L"AM" || marker == L"PM") {
            if (hour < 1 || hour > 12) {
                return false;
            }
            hour = (hour == 12 ? 0 : hour) + (marker == L"PM" ? 12 : 0);
            pos = after;
            if (!SkipSpaces(line, pos)) {
                return false;
            }
        }
    }
    // "<DIR>" marks a folder; the size is left as it was and the token is skipped.
    if (line[pos] == L'<') {
        entry.tryCwd = true;
        NextToken(line, pos);
    } else {
        // A size that cannot be read is a line this reader does not know,
        // never a file of 0 bytes.
        std::int64_t size = 0;
        if (!ParseGroupedSize(NextToken(line, pos), size)) {
            return false;
        }
        entry.size = size;
        entry.sizeKnown = 1;
        entry.tryRetr = true;
    }
    if (!SkipSpaces(line, pos)) {
        return false;
    }
    // The listed time is read as local time.
    if (!LocalTimeToSeconds(year, month, day, hour, minute, entry.modificationTime)) {
        return false;
    }
    // The name is the rest of the line, so inner spaces as in "Program Files" stay part of it.
    entry.name.assign(line.substr(pos));
    return true;
}

} // namespace nsFTP
