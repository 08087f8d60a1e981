#pragma once
// Turns one line of a LIST reply into a CFTPFileStatus. The format (EPLF,
// UNIX, VMS, DOS) is chosen by the line's first character; lines that fit no
// format are rejected without a message.

#include <cstdint>
#include <string_view>

#include "Common/FTPFileStatus.h"

namespace nsFTP {

// What every line of one listing shares: the current year, for UNIX-style
// lines that show a time of day instead of a year, and the moment of the
// listing (seconds since 1970 UTC; 0 when unknown): such a date more than a
// day ahead of it belongs to the year before.
struct ListingContext {
    int currentYear = 1970;
    std::int64_t now = 0;
};

bool ParseListLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);

// One line of an MLSD listing (RFC 3659); false for the listed folder and
// its parent (cdir, pdir) and for lines without a type or a name.
bool ParseMlsdLine(std::wstring_view line, CFTPFileStatus& entry);
// An MLSD time, YYYYMMDDHHMMSS[.fff] in UTC, as seconds since 1970.
bool ParseMlsdTime(std::wstring_view text, std::int64_t& seconds);

// Reads a listing line by line. A VMS entry whose name is too long for its
// column stands alone on its line with its details on the next: the two are
// read as one entry.
class CListingLines {
public:
    // True when the line (with the one held before it) gave an entry.
    bool Feed(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);
    // The last entry's name came from the line before the one fed.
    bool Joined() const { return joined; }

private:
    std::wstring held;
    bool joined = false;
};

// "NAME.EXT;1" alone: a VMS name whose details follow on the next line.
bool IsVmsNameLine(std::wstring_view line);

bool ParseEplfLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);
bool ParseUnixLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);
bool ParseVmsLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);
bool ParseDosLine(std::wstring_view line, CFTPFileStatus& entry, const ListingContext& context);

// 1 to 12 for the three-letter month name (any case), or -1.
int LookupMonth(const wchar_t* name);
// 1 to 12 for a month as listings write it: English, German, French,
// Spanish, Italian and Russian names and abbreviations (any case, a trailing
// dot allowed), and the Chinese and Japanese "8月" form; -1 for anything else.
int LookupMonthName(std::wstring_view field);

// The value of the leading decimal digits; true only when all count
// characters are digits (and there is at least one).
bool ParseDecimal(const wchar_t* text, std::size_t count, std::int64_t& value);
bool ParseDecimal(std::wstring_view text, std::int64_t& value);

// Drops the local hours converted so far: call after changing the process's
// time zone (TZ and tzset).
void ForgetLocalTimes();

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);

// The calendar year (UTC) of an instant given in seconds since 1970.
int CurrentYearUtc(std::int64_t secondsSince1970);

// The listed local date and time as seconds since 1970 UTC (seconds 0, the
// local zone's rules decide daylight saving; in the hour a clock is set back
// the earlier instant). False for a date outside the usual
// ranges (year 1900 on, month 1-12, day 1-31, hour 0-23, minute 0-59).
bool LocalTimeToSeconds(int year, int month, int day, int hour, int minute, std::int64_t& seconds);

} // namespace nsFTP
