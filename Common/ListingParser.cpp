#include "Common/ListingParser.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <ctime>
#include <cwctype>
#include <vector>

namespace nsFTP {

namespace {

bool ReadAnyFormat(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context) {
    switch (line[0]) {
    case L'+':
        return ParseEplfLine(line, entry, context);
    case L'-':
    case L'b':
    case L'c':
    case L'd':
    case L'l':
    case L'p':
    case L's':
        return ParseUnixLine(line, entry, context);
    default:
        break;
    }
    if (line.find(L';') != std::wstring_view::npos) {
        return ParseVmsLine(line, entry, context);
    }
    if (std::iswdigit(line[0])) {
        return ParseDosLine(line, entry, context);
    }
    return false;
}

} // namespace

bool ParseListLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context) {
    entry.Reset();
    if (line.size() < 2) {
        return false;
    }
    // An entry without a name is nothing anybody can open, rename or delete.
    return ReadAnyFormat(line, entry, context) && !entry.name.empty();
}

bool IsVmsNameLine(std::wstring_view line) {
    const std::size_t semicolon = line.find(L';');
    if (semicolon == 0 || semicolon == std::wstring_view::npos || semicolon + 1 == line.size() ||
        line.find(L' ') != std::wstring_view::npos) {
        return false;
    }
    for (std::size_t i = semicolon + 1; i < line.size(); ++i) {
        if (line[i] < L'0' || line[i] > L'9') {
            return false;
        }
    }
    return true;
}

bool CListingLines::Feed(std::wstring_view line, CFTPFileStatus& entry,
                         const ListingContext& context) {
    joined = false;
    // The details stand below the name, mostly indented; some servers
    // start them at the line's beginning, with the size.
    if (!held.empty() && !line.empty() &&
        (line[0] == L' ' || (line[0] >= L'0' && line[0] <= L'9'))) {
        std::wstring both = held;
        if (line[0] != L' ') {
            both += L' ';
        }
        both += line;
        held.clear();
        if (ParseListLine(both, entry, context)) {
            joined = true;
            return true;
        }
    }
    held.clear();
    if (ParseListLine(line, entry, context)) {
        return true;
    }
    if (IsVmsNameLine(line)) {
        held.assign(line);
    }
    return false;
}

int LookupMonth(const wchar_t* name) {
    static const wchar_t* const months[] = {L"jan", L"feb", L"mar", L"apr", L"may", L"jun",
                                            L"jul", L"aug", L"sep", L"oct", L"nov", L"dec"};
    wchar_t lower[3];
    for (int i = 0; i < 3; ++i) {
        wchar_t c = name[i];
        if (!((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) {
            return -1; // month names are ASCII letters only
        }
        lower[i] = c | 0x20;
    }
    for (int m = 0; m < 12; ++m) {
        if (lower[0] == months[m][0] && lower[1] == months[m][1] && lower[2] == months[m][2]) {
            return m + 1;
        }
    }
    return -1;
}

int LookupMonthName(std::wstring_view field) {
    if (field.size() == 3) {
        if (const int month = LookupMonth(field.data()); month > 0) {
            return month;
        }
    }
    // "8月", "12月"; Korean "1월"
    if (field.size() >= 2 && field.size() <= 3 &&
        (field.back() == L'\u6708' || field.back() == L'\uC6D4')) {
        std::int64_t month = 0;
        if (ParseDecimal(field.substr(0, field.size() - 1), month) && month >= 1 && month <= 12) {
            return static_cast<int>(month);
        }
        return -1;
    }
    // No other month name starts with a digit; none is longer than
    // "September," (a full name with the comma some servers write after it).
    if (field.size() < 3 || field.size() > 10 || (field[0] >= L'0' && field[0] <= L'9')) {
        return -1;
    }
    std::wstring name(field);
    if (name.back() == L',') {
        name.pop_back();
    }
    if (name.back() == L'.') {
        name.pop_back();
    }
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        // Cyrillic capitals, whatever the C library's locale knows.
        if (c >= L'\u0410' && c <= L'\u042F') {
            c = static_cast<wchar_t>(c + 0x20);
        }
    }
    // The names beside the English ones, each with its month. A listing
    // from a localised "ls" writes the locale's abbreviation.
    static const struct {
        const wchar_t* name;
        int month;
    } names[] = {
        // German, also the full names some servers write
        {L"m\u00e4r", 3},
        {L"mrz", 3},
        {L"mai", 5},
        {L"okt", 10},
        {L"dez", 12},
        {L"januar", 1},
        {L"februar", 2},
        {L"m\u00e4rz", 3},
        {L"april", 4},
        {L"juni", 6},
        {L"juli", 7},
        {L"august", 8},
        {L"september", 9},
        {L"oktober", 10},
        {L"november", 11},
        {L"dezember", 12},
        // Hungarian
        {L"febr", 2},
        {L"m\u00e1rc", 3},
        {L"\u00e1pr", 4},
        {L"m\u00e1j", 5},
        {L"j\u00fan", 6},
        {L"j\u00fal", 7},
        {L"szept", 9},
        // French
        {L"janv", 1},
        {L"f\u00e9vr", 2},
        {L"f\u00e9v", 2},
        {L"mars", 3},
        {L"avr", 4},
        {L"juin", 6},
        {L"juil", 7},
        {L"ao\u00fbt", 8},
        {L"ao\u00fb", 8},
        {L"sept", 9},
        {L"d\u00e9c", 12},
        // Spanish
        {L"ene", 1},
        {L"abr", 4},
        {L"ago", 8},
        {L"dic", 12},
        // Italian
        {L"gen", 1},
        {L"mag", 5},
        {L"giu", 6},
        {L"lug", 7},
        {L"set", 9},
        {L"ott", 10},
        // Russian
        {L"\u044f\u043d\u0432", 1},
        {L"\u0444\u0435\u0432", 2},
        {L"\u043c\u0430\u0440", 3},
        {L"\u0430\u043f\u0440", 4},
        {L"\u043c\u0430\u0439", 5},
        {L"\u043c\u0430\u044f", 5},
        {L"\u0438\u044e\u043d", 6},
        {L"\u0438\u044e\u043b", 7},
        {L"\u0430\u0432\u0433", 8},
        {L"\u0441\u0435\u043d", 9},
        {L"\u043e\u043a\u0442", 10},
        {L"\u043d\u043e\u044f", 11},
        {L"\u0434\u0435\u043a", 12},
    };
    for (const auto& entry : names) {
        if (name == entry.name) {
            return entry.month;
        }
    }
    if (name.size() == 3) {
        std::wstring ascii = name;
        return LookupMonth(ascii.c_str());
    }
    return -1;
}

bool ParseDecimal(const wchar_t* text, std::size_t count, std::int64_t& value) {
    value = 0;
    std::size_t used = 0;
    // 18 digits always fit; longer numbers are not sizes or dates anyone lists.
    while (used < count && used < 18 && text[used] >= L'0' && text[used] <= L'9') {
        value = value * 10 + (text[used] - L'0');
        ++used;
    }
    return used == count && count > 0;
}

bool ParseDecimal(std::wstring_view text, std::int64_t& value) {
    return ParseDecimal(text.data(), text.size(), value);
}

int CurrentYearUtc(std::int64_t secondsSince1970) {
    std::int64_t days = secondsSince1970 / 86400;
    if (secondsSince1970 % 86400 < 0) {
        --days; // round towards minus infinity
    }
    // Civil year from a day count (proleptic Gregorian, eras of 400 years).
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t dayOfEra = z - era * 146097;
    std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    std::int64_t monthPart = (5 * dayOfYear + 2) / 153;
    std::int64_t month = monthPart < 10 ? monthPart + 3 : monthPart - 9;
    return static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

namespace {
// Bumped when the process's time zone changes: the hours kept are dropped.
std::atomic<unsigned> zoneGeneration{0};
} // namespace

void ForgetLocalTimes() {
    zoneGeneration.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

namespace {

// The UTC offset, in seconds, in force at a UTC instant. localtime_r reads
// the zone once per process; mktime looks at the zone file on every call
// when TZ is unset, which made it the cost of a listing.
long OffsetAt(std::int64_t utc) {
    const auto instant = static_cast<std::time_t>(utc);
    std::tm local{};
    if (!::localtime_r(&instant, &local)) {
        return 0;
    }
    return local.tm_gmtoff;
}

// Seconds since 1970 UTC of a local time given as seconds since 1970 on the
// local clock. In the hour a clock is set back the earlier of the two
// instants is taken; in the hour it skips, the later offset.
std::int64_t LocalToUtc(std::int64_t localSeconds) {
    long offset = OffsetAt(localSeconds);
    const long second = OffsetAt(localSeconds - offset);
    if (second != offset) {
        offset = second;
        const long third = OffsetAt(localSeconds - offset);
        if (third != offset) {
            offset = third > offset ? third : offset;
        }
    }
    return localSeconds - offset;
}

// Listings have many entries per local hour: the UTC start of each hour
// seen is kept in an open-addressed table (started over when full).
std::int64_t LocalHourToUtc(std::int64_t localHour) {
    struct Slot {
        std::int64_t localHour = INT64_MIN;
        std::int64_t utc = 0;
    };
    constexpr std::size_t Slots = 8192;
    constexpr std::size_t MaxUsed = Slots * 3 / 4;
    thread_local std::vector<Slot> slots(Slots);
    thread_local std::size_t used = 0;
    thread_local unsigned generation = 0;
    if (generation != zoneGeneration.load(std::memory_order_relaxed)) {
        generation = zoneGeneration.load(std::memory_order_relaxed);
        std::fill(slots.begin(), slots.end(), Slot{});
        used = 0;
    }
    std::size_t index = static_cast<std::size_t>(
                            static_cast<std::uint64_t>(localHour) * 0x9E3779B97F4A7C15ull >> 51) &
                        (Slots - 1);
    for (;; index = (index + 1) & (Slots - 1)) {
        Slot& slot = slots[index];
        if (slot.localHour == localHour) {
            return slot.utc;
        }
        if (slot.localHour == INT64_MIN) {
            break;
        }
    }
    const std::int64_t utc = LocalToUtc(localHour * 3600);
    if (used >= MaxUsed) {
        std::fill(slots.begin(), slots.end(), Slot{});
        used = 0;
        index = static_cast<std::size_t>(
                    static_cast<std::uint64_t>(localHour) * 0x9E3779B97F4A7C15ull >> 51) &
                (Slots - 1);
    }
    slots[index] = {localHour, utc};
    ++used;
    return utc;
}

} // namespace

bool LocalTimeToSeconds(int year, int month, int day, int hour, int minute, std::int64_t& seconds) {
    // 24:00 is the end of the day: the next one's start.
    if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 24 || (hour == 24 && minute != 0) || minute < 0 || minute > 59) {
        return false;
    }
    const std::int64_t localHour =
        DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 24 + hour;
    seconds = LocalHourToUtc(localHour) + minute * 60;
    return true;
}

} // namespace nsFTP
