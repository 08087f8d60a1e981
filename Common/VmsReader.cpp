// VMS-style lines: "NAME.EXT;1  size  29-JAN-1996 03:33:12  [owner]  (perms)".

#include "Common/ListingParser.h"

namespace nsFTP {
namespace {

int LeadingInt(std::wstring_view text) {
    int value = 0;
    for (std::size_t i = 0; i < text.size() && i < 9 && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

} // namespace

bool ParseVmsLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext&) {
    std::size_t semicolon = line.find(L';');
    if (semicolon == std::wstring_view::npos) {
        return false;
    }
    std::wstring_view name = line.substr(0, semicolon);
    if (name.size() >= 5 && name.substr(name.size() - 4) == L".DIR") {
        name.remove_suffix(4);
        entry.tryCwd = true;
    } else {
        entry.tryRetr = true;
    }

    // The fields after the version: the size ("2/8"), the owner ("[G,O]",
    // before or after the date), the date ("7-JAN-2000"), its time (some
    // servers leave it out) and the permissions.
    std::size_t p = line.find(L' ', semicolon);
    int day = 0, month = -1, year = 0, hour = 0, minute = 0;
    bool dated = false;
    while (p != std::wstring_view::npos && p < line.size()) {
        p = line.find_first_not_of(L' ', p);
        if (p == std::wstring_view::npos) {
            break;
        }
        std::size_t end = line.find(L' ', p);
        if (end == std::wstring_view::npos) {
            end = line.size();
        }
        const std::wstring_view field = line.substr(p, end - p);
        p = end;
        if (!dated) {
            // D-MON-YYYY or DD-MON-YYYY
            const std::size_t dash = field.find(L'-');
            if (dash == 0 || dash == std::wstring_view::npos || dash > 2 ||
                field.size() < dash + 6 || field[dash + 4] != L'-') {
                continue;
            }
            month = LookupMonth(std::wstring(field.substr(dash + 1, 3)).c_str());
            if (month < 0) {
                return false;
            }
            day = LeadingInt(field.substr(0, dash));
            year = LeadingInt(field.substr(dash + 5));
            dated = true;
            continue;
        }
        // The time, when the date has one: "03:33:12" or "03:33".
        const std::size_t colon = field.find(L':');
        if (colon != std::wstring_view::npos && colon > 0 && colon <= 2 && field[0] >= L'0' &&
            field[0] <= L'9') {
            hour = LeadingInt(field.substr(0, colon));
            minute = LeadingInt(field.substr(colon + 1));
        }
        break;
    }
    if (!dated || !LocalTimeToSeconds(year, month, day, hour, minute, entry.modificationTime)) {
        return false;
    }
    entry.name.assign(name);
    return true;
}

} // namespace nsFTP
