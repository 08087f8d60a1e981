// The long listing style of UNIX systems ("ls -l"), with the date styles
// servers send: "Jan  1 12:00", "Jan  1  1996", "Oct 08, 2002 09:47", the
// day first ("29 Jul 02:27 2014", "23 Mai 2011") and, from servers that list
// with ISO times, "2012-02-07 00:31" or "1999/10/12 17:12".

#include "Common/ListingParser.h"

#include <algorithm>

namespace nsFTP {
namespace {

std::int64_t LeadingNumber(std::wstring_view text) {
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < 18 && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

// "YYYY-MM-DD" or "YYYY/MM/DD"
bool ParseIsoDate(std::wstring_view field, int& year, int& month, int& day) {
    std::int64_t y, m, d;
    if (field.size() != 10 || (field[4] != L'-' && field[4] != L'/') || field[7] != field[4] ||
        !ParseDecimal(field.substr(0, 4), y) || !ParseDecimal(field.substr(5, 2), m) ||
        !ParseDecimal(field.substr(8, 2), d)) {
        return false;
    }
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    return true;
}

// "H:MM" or "HH:MM"; also "HH:M" and "24:00" (the day's end), which some
// servers write.
bool ParseTimeOfDay(std::wstring_view field, int& hour, int& minute) {
    const std::size_t colon = field.find(L':');
    std::int64_t h = 0, m = 0;
    if (colon == std::wstring_view::npos || colon < 1 || colon > 2 ||
        field.size() - colon - 1 < 1 || field.size() - colon - 1 > 2 ||
        !ParseDecimal(field.substr(0, colon), h) || !ParseDecimal(field.substr(colon + 1), m) ||
        h > 24 || m > 59 || (h == 24 && m != 0)) {
        return false;
    }
    hour = static_cast<int>(h);
    minute = static_cast<int>(m);
    return true;
}

// A size as listings that print them for people write it: "9.0M", "12K",
// "1.2G" (powers of 1024); the bytes, about.
bool ParseSizeWithUnit(std::wstring_view field, std::int64_t& bytes) {
    if (field.size() < 2 || field.size() > 8) {
        return false;
    }
    int shift = 0;
    switch (field.back()) {
    case L'K':
    case L'k':
        shift = 10;
        break;
    case L'M':
        shift = 20;
        break;
    case L'G':
        shift = 30;
        break;
    case L'T':
        shift = 40;
        break;
    default:
        return false;
    }
    const std::wstring_view number = field.substr(0, field.size() - 1);
    const std::size_t dot = number.find(L'.');
    std::int64_t whole = 0, tenths = 0;
    if (!ParseDecimal(number.substr(0, dot), whole) ||
        (dot != std::wstring_view::npos &&
         (number.size() != dot + 2 || !ParseDecimal(number.substr(dot + 1), tenths)))) {
        return false;
    }
    bytes = (whole << shift) + ((tenths << shift) / 10);
    return true;
}

} // namespace

bool ParseUnixLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context) {
    switch (line.empty() ? L'\0' : line[0]) {
    case L'-':
        entry.tryRetr = true;
        break;
    case L'd':
        entry.tryCwd = true;
        break;
    case L'l':
        entry.tryCwd = entry.tryRetr = true;
        break;
    case L'b':
    case L'c':
    case L'p':
    case L's':
        break;
    default:
        return false;
    }

    enum State {
        Attributes,
        LinkCount,
        Owner,
        Group,
        SizeOrMonth,
        Day,
        TimeOrYear,
        IsoTime,
        // After a month that followed its day: a time or a year.
        DayFirstTimeOrYear,
        // After the time of a day-first date: its year, or the name.
        DayFirstYear,
        // A Korean date, "2005년 1월 6일": its month, its day.
        KoreanMonth,
        KoreanDay,
        // After a whole date: a time, or the name.
        TimeOrName,
    };
    State state = Attributes;
    std::int64_t size = -1;
    // A number in the group's place: the group, when a size follows it.
    std::wstring_view numericGroup;
    // The number before the last one in the size's place, and whether the
    // last field was a number: "5 29 Jul" is a size and a day.
    std::int64_t sizeBefore = -1;
    bool lastWasNumber = false;
    bool lastWasGroup = false;
    // The day ended with a comma ("Oct 08, 2002"): the year may have a time.
    bool dayWithComma = false;
    int year = context.currentYear, month = 0, day = 0, hour = 0, minute = 0;
    bool yearGiven = true;
    // Where the field before the current one ended.
    std::size_t previousEnd = 0;

    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t end = line.find(L' ', pos);
        if (end == std::wstring_view::npos) {
            end = line.size();
        }
        std::wstring_view field = line.substr(pos, end - pos);
        bool nameFollows = false;
        switch (state) {
        case Attributes:
            entry.attributes.assign(field);
            state = LinkCount;
            break;
        case LinkCount:
            entry.linkCount.assign(field);
            state = field.size() == 6 && field[0] == L'f' ? Group : Owner;
            break;
        case Owner:
            entry.owner.assign(field);
            state = Group;
            break;
        case Group:
            if ((month = LookupMonthName(field)) > 0 && ParseDecimal(entry.owner, size)) {
                // No owner or group: the number before the month is the size.
                entry.owner.clear();
                state = Day;
                break;
            }
            if (ParseDecimal(field, size)) {
                numericGroup = field;
                lastWasNumber = lastWasGroup = true;
            } else {
                size = -1;
                entry.group.assign(field);
            }
            state = SizeOrMonth;
            break;
        case SizeOrMonth:
            if ((month = LookupMonthName(field)) > 0) {
                if (lastWasNumber && sizeBefore >= 0 && size >= 1 && size <= 31) {
                    // The day came first: the number before it is the size.
                    day = static_cast<int>(size);
                    size = sizeBefore;
                    state = DayFirstTimeOrYear;
                } else {
                    state = Day;
                }
            } else if (ParseIsoDate(field, year, month, day)) {
                state = IsoTime;
            } else if (std::int64_t rounded = 0;
                       !lastWasNumber && size < 0 && ParseSizeWithUnit(field, rounded)) {
                size = rounded;
                entry.sizeApproximate = true;
                lastWasNumber = true;
                lastWasGroup = false;
            } else if (std::int64_t number = 0;
                       field.size() >= 2 && field.back() == L'\uB144' &&
                       ParseDecimal(field.substr(0, field.size() - 1), number)) {
                year = static_cast<int>(number);
                state = KoreanMonth;
            } else if (field.size() >= 2 && field.size() <= 3 && field.back() == L'.' &&
                       ParseDecimal(field.substr(0, field.size() - 1), number)) {
                // "26. Juli": a day written with a dot, before its month.
                sizeBefore = lastWasNumber && !lastWasGroup ? size : -1;
                size = number;
                lastWasNumber = true;
                lastWasGroup = false;
            } else {
                const std::int64_t before = size;
                if (ParseDecimal(field, size)) {
                    // Two numbers before the size: the owner and group are
                    // both numeric.
                    if (!numericGroup.empty() && entry.group.empty() && sizeBefore < 0) {
                        entry.group.assign(numericGroup);
                    }
                    sizeBefore = lastWasNumber && !lastWasGroup ? before : -1;
                    lastWasNumber = true;
                    lastWasGroup = false;
                } else {
                    size = -1;
                    sizeBefore = -1;
                    lastWasNumber = lastWasGroup = false;
                }
            }
            break;
        case Day:
            day = static_cast<int>(LeadingNumber(field));
            dayWithComma = !field.empty() && field.back() == L',';
            state = TimeOrYear;
            break;
        case DayFirstTimeOrYear:
            if (ParseTimeOfDay(field, hour, minute)) {
                yearGiven = false;
                state = DayFirstYear;
                break;
            }
            if (std::int64_t given = 0; field.size() == 4 && ParseDecimal(field, given)) {
                year = static_cast<int>(given);
                nameFollows = true;
                break;
            }
            return false;
        case KoreanMonth:
        case KoreanDay: {
            const wchar_t unit = state == KoreanMonth ? L'\uC6D4' : L'\uC77C';
            std::int64_t number = 0;
            if (field.size() < 2 || field.back() != unit ||
                !ParseDecimal(field.substr(0, field.size() - 1), number)) {
                return false;
            }
            (state == KoreanMonth ? month : day) = static_cast<int>(number);
            state = state == KoreanMonth ? KoreanDay : TimeOrName;
            break;
        }
        case TimeOrName:
            if (!ParseTimeOfDay(field, hour, minute)) {
                end = pos - 1; // the name begins with this field
            }
            nameFollows = true;
            break;
        case DayFirstYear:
            if (std::int64_t given = 0; field.size() == 4 && ParseDecimal(field, given)) {
                year = static_cast<int>(given);
                yearGiven = true;
            } else {
                end = pos - 1; // the name begins with this field
            }
            nameFollows = true;
            break;
        case TimeOrYear:
            if (ParseTimeOfDay(field, hour, minute)) {
                yearGiven = false;
            } else {
                if (field.size() < 4) {
                    return false;
                }
                year = static_cast<int>(LeadingNumber(field));
                hour = minute = 0;
                // "Oct 08, 2002 09:47 name": the time follows the year.
                const std::size_t next = line.find_first_not_of(L' ', end);
                if (dayWithComma && next != std::wstring_view::npos) {
                    const std::size_t after = std::min(line.find(L' ', next), line.size());
                    if (ParseTimeOfDay(line.substr(next, after - next), hour, minute)) {
                        end = after;
                        nameFollows = true;
                        break;
                    }
                }
                // The year stands in a field as wide as a time, "12:00":
                // written left-aligned ("Mar 11 2007  name") its padding
                // comes after it, and is no part of the name.
                if (field.size() == 4 && pos == previousEnd + 1 && end + 1 < line.size() &&
                    line[end + 1] == L' ') {
                    ++end;
                }
            }
            nameFollows = true;
            break;
        case IsoTime:
            if (!ParseTimeOfDay(field, hour, minute)) {
                return false;
            }
            nameFollows = true;
            break;
        }
        if (nameFollows) {
            if (end >= line.size()) {
                return false;
            }
            if (!LocalTimeToSeconds(year, month, day, hour, minute, entry.modificationTime)) {
                return false;
            }
            // A date shown without its year is within the last year: one more
            // than a day ahead of now is last year's.
            if (!yearGiven && context.now != 0 && entry.modificationTime > context.now + 86400 &&
                !LocalTimeToSeconds(year - 1, month, day, hour, minute, entry.modificationTime)) {
                return false;
            }
            entry.name.assign(line.substr(end + 1));
            if (entry.name.find_first_not_of(L' ') == std::wstring::npos) {
                return false; // a blank name is no entry
            }
            entry.sizeKnown = 1;
            entry.size = size;
            if ((line[1] == L' ' || line[1] == L'[') && entry.name.size() >= 4 &&
                entry.name.compare(0, 3, L"   ") == 0) {
                entry.name.erase(0, 3);
            }
            return true;
        }
        previousEnd = end;
        pos = line.find_first_not_of(L' ', end);
        if (pos == std::wstring_view::npos) {
            break;
        }
    }
    return false;
}

} // namespace nsFTP
