// Listing lines -> entries, one table per format, with a fixed "now".

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

#include "Common/ListingParser.h"
#include "Common/RCIPtr.h"

using namespace nsFTP;

namespace {

// The current year every parameterised case passes in ListingContext, so the expected times of
// lines without a year are built from this constant rather than from the clock.
constexpr int ThisYear = 2026;

// Builds expected timestamps with mktime, so they follow the test machine's time zone just as the
// parser's results must. tm_isdst = -1 lets mktime choose whether daylight saving applies, and
// seconds stay zero; the VMS cases therefore expect seconds such as 03:33:12 to be dropped.
std::int64_t Local(int year, int month, int day, int hour = 0, int minute = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// One table row: the input line, whether ParseListLine should accept it, and the entry fields to
// compare when it does. Fields after name default to zero or empty, so a rejected row needs only a
// label and a line.
struct LineCase {
    const char* label;
    std::wstring line;
    bool accepted;
    std::wstring name;
    bool tryCwd = false;
    bool tryRetr = false;
    // Compared with entry.sizeKnown as a number. Every DOS <DIR> case and every VMS case expects
    // 0, and Unix and EPLF files expect 1.
    int sizeKnown = 0;
    // Can be -1 while sizeKnown is 1: the noNumericSize device line has no size column and still
    // expects sizeKnown 1.
    std::int64_t size = 0;
    std::int64_t time = 0;
    std::wstring owner = L"";
    std::wstring group = L"";
};

// gtest finds this overload by argument-dependent lookup in the same namespace as LineCase and
// prints only the label in failure output, not the whole struct.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.label;
}

// The remaining fields keep their defaults and are never compared, because the test returns once a
// rejection matches.
LineCase Rejected(const char* label, std::wstring line) {
    return {label, std::move(line), false, L""};
}

} // namespace

class ListLine : public ::testing::TestWithParam<LineCase> {};

// A single test body runs against every table instantiated below; each instantiation's name
// generator turns the row label into the test name.
TEST_P(ListLine, GivesTheExpectedEntry) {
    const LineCase& c = GetParam();
    CFTPFileStatus entry;
    // Seeded with a stale name so that an accepted line must overwrite it; a parser that kept a
    // previous entry's name would fail the name check.
    entry.name = L"left over from an earlier line";
    // ASSERT rather than EXPECT: if acceptance differs, the field checks below would compare an
    // entry that was never filled, so the case stops here.
    ASSERT_EQ(ParseListLine(c.line, entry, ListingContext{ThisYear}), c.accepted);
    if (!c.accepted) {
        return;
    }
    EXPECT_EQ(entry.name, c.name);
    EXPECT_EQ(entry.tryCwd, c.tryCwd);
    EXPECT_EQ(entry.tryRetr, c.tryRetr);
    EXPECT_EQ(entry.sizeKnown, c.sizeKnown);
    EXPECT_EQ(entry.size, c.size);
    EXPECT_EQ(entry.modificationTime, c.time);
    EXPECT_EQ(entry.owner, c.owner);
    EXPECT_EQ(entry.group, c.group);
}

// Unix long listings. A clock time without a year takes ThisYear, and a year column gives
// midnight. The name is everything after the one separator that follows the time, so "09:07
// spaced" yields " spaced" and a link keeps " -> a file.txt". Links expect both tryCwd and
// tryRetr, a line without a group column leaves group empty, and 5368709120 checks a size beyond
// 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Unix, ListLine,
    ::testing::Values(
        LineCase{"directoryWithGroup",
                 L"drwxr-xr-x   2 owner    group        4096 Jan  1 12:00 docs", true, L"docs",
                 true, false, 1, 4096, Local(ThisYear, 1, 1, 12, 0), L"owner", L"group"},
        LineCase{"directoryWithoutGroup", L"drwxr-xr-x   2 owner        4096 Jan  1 12:00 docs",
                 true, L"docs", true, false, 1, 4096, Local(ThisYear, 1, 1, 12, 0), L"owner"},
        LineCase{"folderWordSkipsOwner", L"-rw-r--r--   folder        2 May 10  1996 readme", true,
                 L"readme", false, true, 1, 2, Local(1996, 5, 10)},
        LineCase{"link",
                 L"lrwxrwxrwx   1 root     root           10 Dec 11 15:35 link -> a file.txt", true,
                 L"link -> a file.txt", true, true, 1, 10, Local(ThisYear, 12, 11, 15, 35), L"root",
                 L"root"},
        LineCase{"twoSpacesBeforeName", L"-rw-r--r--   1 u g 5 Feb  3 09:07  spaced", true,
                 L" spaced", false, true, 1, 5, Local(ThisYear, 2, 3, 9, 7), L"u", L"g"},
        LineCase{"laterInYearStillThisYear", L"-rw-r--r-- 1 u g 1 Dec 31 23:59 late", true, L"late",
                 false, true, 1, 1, Local(ThisYear, 12, 31, 23, 59), L"u", L"g"},
        LineCase{"oneDigitHour", L"-rw-r--r-- 1 u g 1 Mar  4 5:06 early", true, L"early", false,
                 true, 1, 1, Local(ThisYear, 3, 4, 5, 6), L"u", L"g"},
        LineCase{"sizeAbove4GiB", L"-rw-r--r-- 1 u g 5368709120 Mar  4  2010 huge.iso", true,
                 L"huge.iso", false, true, 1, 5368709120LL, Local(2010, 3, 4), L"u", L"g"},
        LineCase{"noNumericSize", L"crw-rw-rw- 1 root tty Jan 1 2020 tty", true, L"tty", false,
                 false, 1, -1, Local(2020, 1, 1), L"root", L"tty"},
        LineCase{"isoDateAndTime", L"-rw-r--r-- 1 user group 1234 2012-02-07 00:31 notes.txt", true,
                 L"notes.txt", false, true, 1, 1234, Local(2012, 2, 7, 0, 31), L"user", L"group"},
        LineCase{"pyftpdlib", L"-rw-r--r--   1 root     root     3000000000 Dec 11 15:35 big.bin",
                 true, L"big.bin", false, true, 1, 3000000000LL, Local(ThisYear, 12, 11, 15, 35),
                 L"root", L"root"},
        LineCase{"pyftpdlibOldYear",
                 L"-rw-r--r--   1 root     root            0 Mar 04  2010 old.txt", true,
                 L"old.txt", false, true, 1, 0, Local(2010, 3, 4), L"root", L"root"},
        LineCase{"vsftpdNumericOwnerAndGroup",
                 L"-rw-r--r--    1 999      0               3 Dec 11 15:35 a file.txt", true,
                 L"a file.txt", false, true, 1, 3, Local(ThisYear, 12, 11, 15, 35), L"999", L"0"},
        LineCase{"vsftpdDirectory", L"drwxr-xr-x    2 999      0            4096 Dec 11 15:35 sub",
                 true, L"sub", true, false, 1, 4096, Local(ThisYear, 12, 11, 15, 35), L"999", L"0"},
        Rejected("totalLine", L"total 24"),
        Rejected("endsBeforeName", L"-rw-r--r-- 1 u g 5 Feb  3 09:07"),
        Rejected("shortYearField", L"-rw-r--r-- 1 u g 5 Feb  3 99 name"),
        Rejected("badMonthDay", L"-rw-r--r-- 1 u g 5 Feb 45 10:00 name"),
        Rejected("singleCharacter", L"d")),
    [](const auto& info) { return std::string(info.param.label); });

// DOS listings. A two-digit year like 13, 99 or 00 maps to 2013, 1999 or 2000, and the three-digit
// 102 maps to 2002. 12:05AM becomes 0:05, 12:05PM stays 12:05 and 01:00PM becomes 13:00. Grouped
// sizes such as 1,234,567 read as 1234567, <DIR> rows expect sizeKnown 0 and tryCwd, and a
// lower-case am is rejected.
INSTANTIATE_TEST_SUITE_P(
    Dos, ListLine,
    ::testing::Values(
        LineCase{"directoryMark", L"02-05-13  09:37AM       <DIR>          folder", true, L"folder",
                 true, false, 0, 0, Local(2013, 2, 5, 9, 37)},
        LineCase{"file", L"02-05-13  09:37PM                 1234 file name.txt", true,
                 L"file name.txt", false, true, 1, 1234, Local(2013, 2, 5, 21, 37)},
        LineCase{"twelveAm", L"01-01-99  12:05AM 1 a", true, L"a", false, true, 1, 1,
                 Local(1999, 1, 1, 0, 5)},
        LineCase{"twelvePm", L"01-01-99  12:05PM 1 a", true, L"a", false, true, 1, 1,
                 Local(1999, 1, 1, 12, 5)},
        LineCase{"onePm", L"01-01-00  01:00PM 1 a", true, L"a", false, true, 1, 1,
                 Local(2000, 1, 1, 13, 0)},
        LineCase{"twentyFourHourDirectory", L"09-13-10  13:08       <DIR>          Program Files",
                 true, L"Program Files", true, false, 0, 0, Local(2010, 9, 13, 13, 8)},
        LineCase{"yearFirstGroupedSize", L"2002-09-02  19:06             9,730 name", true, L"name",
                 false, true, 1, 9730, Local(2002, 9, 2, 19, 6)},
        LineCase{"fourDigitYearLast", L"09-02-2002  07:06PM   1,234,567 big", true, L"big", false,
                 true, 1, 1234567, Local(2002, 9, 2, 19, 6)},
        LineCase{"threeDigitYear", L"09-02-102  07:06PM 5 y", true, L"y", false, true, 1, 5,
                 Local(2002, 9, 2, 19, 6)},
        Rejected("lowerCaseAm", L"02-05-13  09:37am       <DIR>          folder"),
        Rejected("noName", L"02-05-13  09:37AM       <DIR>"), Rejected("noTime", L"02-05-13")),
    [](const auto& info) { return std::string(info.param.label); });

// VMS listings. The ";1" version is dropped, and an upper-case .DIR suffix is stripped and marks a
// directory, while "notes.dir" stays a file name. The block counts such as 213/216 give no size,
// so sizeKnown is 0. The owner bracket may come before the size, and a date with no time means
// midnight.
INSTANTIATE_TEST_SUITE_P(
    Vms, ListLine,
    ::testing::Values(
        LineCase{
            "directory",
            L"DOCS.DIR;1          1/3     29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS] (RWED,RWED,,)",
            true, L"DOCS", true, false, 0, 0, Local(1996, 1, 29, 3, 33)},
        LineCase{"file", L"CII-MANUAL.TEX;1  213/216  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS]",
                 true, L"CII-MANUAL.TEX", false, true, 0, 0, Local(1996, 1, 29, 3, 33)},
        LineCase{"lowerCaseDirSuffixIsAFile", L"notes.dir;2  1/3  01-FEB-2001 10:00:00 [X]", true,
                 L"notes.dir", false, true, 0, 0, Local(2001, 2, 1, 10, 0)},
        LineCase{"withoutTime", L"NAME.TXT;1  2/8  7-JAN-2000 [GROUP,OWNER] (RWED,RWED,RE,)", true,
                 L"NAME.TXT", false, true, 0, 0, Local(2000, 1, 7)},
        LineCase{"ownerBeforeSize",
                 L"NAME.TXT;1 [GROUP,OWNER] 2/8 7-JAN-2000 12:05:00 (RWED,RWED,RE,)", true,
                 L"NAME.TXT", false, true, 0, 0, Local(2000, 1, 7, 12, 5)},
        Rejected("badMonth", L"A.TXT;1  1/3  01-FOO-2001 10:00:00 [X]"),
        Rejected("endsEarly", L"A.TXT;1  1/3"),
        Rejected("lowerCaseGoesToUnixReader", L"dir.dir;1  1/3  01-FEB-2001 10:00:00 [X]")),
    [](const auto& info) { return std::string(info.param.label); });

// EPLF lines: '+' then comma-terminated facts, a tab, then the name. The m fact is used as seconds
// directly with no local conversion, s is the size, '/' marks a directory and r means retrievable.
// In "+m1,s99\tname" only the comma-terminated m1 is read: time 1, while s99 before the tab leaves
// the size unknown and tryRetr false.
INSTANTIATE_TEST_SUITE_P(
    Eplf, ListLine,
    ::testing::Values(LineCase{"file", L"+i8388621.48594,m825718503,r,s280,\tdjb.html", true,
                               L"djb.html", false, true, 1, 280, 825718503},
                      LineCase{"directory", L"+i8388621.29609,m824255902,/,\tdev", true, L"dev",
                               true, false, 0, 0, 824255902},
                      LineCase{"factBeforeTabIgnored", L"+m1,s99\tname", true, L"name", false,
                               false, 0, 0, 1},
                      Rejected("noTab", L"+i1,r,s2,name"), Rejected("emptyName", L"+i1,r,s2,\t")),
    [](const auto& info) { return std::string(info.param.label); });

// Lines real servers send that an earlier reader got wrong; "now" is fixed
// at 2026-03-15 12:00 local time.
TEST(ListingParser, LinesRealServersSend) {
    // A fixed "now" lets yearless dates be placed relative to it. A month-day later in the year
    // than now, such as Oct 20, falls in the previous year, but one day ahead of now, as in Mar
    // 16, still counts as this year.
    const std::int64_t now = Local(2026, 3, 15, 12, 0);
    const ListingContext context{2026, now};
    // Each row must be accepted with sizeKnown 1, or rejected when name is empty. For the size
    // rows, 9.0M is 9 << 20 = 9437184 and 1.2G is 1073741824 + 2147483648 / 10 = 1288490188, with
    // integer division.
    struct Row {
        const char* label;
        std::wstring line;
        std::wstring name; // empty: rejected
        std::int64_t size;
        std::int64_t time;
        std::wstring owner = L"";
        std::wstring group = L"";
    } rows[] = {
        // The year field is as wide as a time; the name follows one space.
        {"yearRightAligned", L"-rw-r--r-- 1 u g 5 Mar 11  2007 name", L"name", 5,
         Local(2007, 3, 11), L"u", L"g"},
        {"yearLeftAligned", L"-rw-r--r-- 1 u g 5 Mar 11 2007  name", L"name", 5, Local(2007, 3, 11),
         L"u", L"g"},
        {"dayPaddedYearLeftAligned", L"-rw-r--r-- 1 u g 5 Mar  1 2007  name", L"name", 5,
         Local(2007, 3, 1), L"u", L"g"},
        {"singleSpacesThroughout", L"-rw-r--r-- 1 u g 5 Mar 11 2007 name", L"name", 5,
         Local(2007, 3, 11), L"u", L"g"},
        {"nameStartingWithASpace", L"-rw-r--r-- 1 u g 5 Mar 11  2007  name", L" name", 5,
         Local(2007, 3, 11), L"u", L"g"},
        // A date without a year is within the last twelve months.
        {"lastAutumn", L"-rw-r--r-- 1 u g 5 Oct 20 12:00 autumn", L"autumn", 5,
         Local(2025, 10, 20, 12, 0), L"u", L"g"},
        {"tomorrowIsThisYear", L"-rw-r--r-- 1 u g 5 Mar 16 10:00 soon", L"soon", 5,
         Local(2026, 3, 16, 10, 0), L"u", L"g"},
        {"earlierToday", L"-rw-r--r-- 1 u g 5 Mar 15 11:00 today", L"today", 5,
         Local(2026, 3, 15, 11, 0), L"u", L"g"},
        // No group column.
        {"numericOwnerNoGroup", L"-rw-r--r-- 1 1001 487 Jan 1 2020 name", L"name", 487,
         Local(2020, 1, 1), L"1001"},
        {"numericOwnerAndGroup", L"-rw-r--r-- 1 1001 1001 487 Jan 1 2020 name", L"name", 487,
         Local(2020, 1, 1), L"1001", L"1001"},
        {"numericGroupPadded", L"-rw-r--r--   1 1005     300      181234 Feb 18 2005 report.pdf",
         L"report.pdf", 181234, Local(2005, 2, 18), L"1005", L"300"},
        {"numericGroupSmallSize", L"-rw-r--r-- 1 u 300 5 Jan 1 2020 name", L"name", 5,
         Local(2020, 1, 1), L"u", L"300"},
        // Other date layouts; the first two were read with the time in the
        // name, or with the day as the size.
        {"timeAfterYear", L"-rw-r--r-- 1 u g 5 Oct 08, 2002 09:47 name", L"name", 5,
         Local(2002, 10, 8, 9, 47), L"u", L"g"},
        {"dayFirstTimeThenYear", L"-rw-r--r-- 1 u g 5 29 Jul 02:27 2014 Invoices", L"Invoices", 5,
         Local(2014, 7, 29, 2, 27), L"u", L"g"},
        {"dayFirstTimeWithoutYear", L"-rw-r--r-- 1 u g 5 29 Jul 02:27 name", L"name", 5,
         Local(2025, 7, 29, 2, 27), L"u", L"g"},
        {"dayFirstYear", L"-rw-r--r-- 1 u g 5 23 Jul 2011 name", L"name", 5, Local(2011, 7, 23),
         L"u", L"g"},
        {"dayFirstNumericGroup", L"-rw-r--r-- 1 1001 300 5 23 Jul 2011 name", L"name", 5,
         Local(2011, 7, 23), L"1001", L"300"},
        {"germanDayWithDotFullMonth", L"-rw-r--r-- 1 u g 5 26. Juli, 20:10 name", L"name", 5,
         Local(2025, 7, 26, 20, 10), L"u", L"g"},
        {"germanDayWithDotAndYear", L"-rw-r--r-- 1 u g 5 2. Okt. 2003 name", L"name", 5,
         Local(2003, 10, 2), L"u", L"g"},
        {"russianDayFirst", L"-rw-r--r-- 1 u g 5 23 \u043c\u0430\u0439 2011 name", L"name", 5,
         Local(2011, 5, 23), L"u", L"g"},
        {"russianDayFirstOctober", L"-rw-r--r-- 1 u g 5 19 \u043e\u043a\u0442 2011 name", L"name",
         5, Local(2011, 10, 19), L"u", L"g"},
        {"hungarian", L"-rw-r--r-- 1 u g 5 szept. 11  2007 hu", L"hu", 5, Local(2007, 9, 11), L"u",
         L"g"},
        {"korean", L"-rw-r--r-- 1 u g 5 2005\uB144 1\uC6D4 6\uC77C name", L"name", 5,
         Local(2005, 1, 6), L"u", L"g"},
        {"koreanWithoutYear", L"-rw-r--r-- 1 u g 5 1\uC6D4 6\uC77C 12:00 name", L"name", 5,
         Local(2026, 1, 6, 12, 0), L"u", L"g"},
        {"chineseYear", L"-rw-r--r-- 1 u g 5 8\u6708 17 2020\u5e74 zh", L"zh", 5,
         Local(2020, 8, 17), L"u", L"g"},
        {"noOwnerOrGroup", L"-r--r--r-- 0125039 12 Nov 11 2005 name", L"name", 12,
         Local(2005, 11, 11)},
        {"minuteOfOneDigit", L"-rw-r--r-- 1 u g 5 Jan 2 00:0 name", L"name", 5,
         Local(2026, 1, 2, 0, 0), L"u", L"g"},
        {"endOfTheDay", L"-rw-r--r-- 1 u g 5 Jan 2 24:00 name", L"name", 5, Local(2026, 1, 3), L"u",
         L"g"},
        {"blankName", L"-rw-r--r-- 1 u g 5 Jan 2 2020    ", L"", 0, 0},
        // Sizes as people read them: about so many bytes.
        {"sizeWithUnit", L"-rw-r--r-- 1 u g 9.0M Jan 2 2020 name", L"name", 9 << 20,
         Local(2020, 1, 2), L"u", L"g"},
        {"sizeInKilobytes", L"drwxr-xr-x 2 u g 12K Jan 2 2020 dir", L"dir", 12 << 10,
         Local(2020, 1, 2), L"u", L"g"},
        {"sizeInGigabytes", L"-rw-r--r-- 1 u g 1.2G Jan 2 2020 big", L"big",
         (std::int64_t{1} << 30) + (std::int64_t{2} << 30) / 10, Local(2020, 1, 2), L"u", L"g"},
        {"isoWithSlashes", L"-rw-r--r-- 1 u g 5 1999/10/12 17:12 name", L"name", 5,
         Local(1999, 10, 12, 17, 12), L"u", L"g"},
        {"isoWithDashes", L"-rw-r--r-- 1 u g 5 2001-03-14 10:11 name", L"name", 5,
         Local(2001, 3, 14, 10, 11), L"u", L"g"},
        // Month names of other locales.
        {"german", L"-rw-r--r-- 1 u g 5 M\u00e4r 11  2007 de", L"de", 5, Local(2007, 3, 11), L"u",
         L"g"},
        {"germanDecember", L"-rw-r--r-- 1 u g 5 Dez 24  2007 de", L"de", 5, Local(2007, 12, 24),
         L"u", L"g"},
        {"french", L"-rw-r--r-- 1 u g 5 f\u00e9vr. 11  2007 fr", L"fr", 5, Local(2007, 2, 11), L"u",
         L"g"},
        {"frenchAugust", L"-rw-r--r-- 1 u g 5 ao\u00fbt 11  2007 fr", L"fr", 5, Local(2007, 8, 11),
         L"u", L"g"},
        {"spanish", L"-rw-r--r-- 1 u g 5 ene 11  2007 es", L"es", 5, Local(2007, 1, 11), L"u",
         L"g"},
        {"italian", L"-rw-r--r-- 1 u g 5 giu 11  2007 it", L"it", 5, Local(2007, 6, 11), L"u",
         L"g"},
        {"russian", L"-rw-r--r-- 1 u g 5 \u041e\u043a\u0442 11  2007 ru", L"ru", 5,
         Local(2007, 10, 11), L"u", L"g"},
        {"chinese", L"-rw-r--r-- 1 u g 5 8\u6708 17  2007 zh", L"zh", 5, Local(2007, 8, 17), L"u",
         L"g"},
        {"japaneseWithoutYear", L"-rw-r--r-- 1 u g 5 8\u6708 17\u65e5 12:00 ja", L"ja", 5,
         Local(2025, 8, 17, 12, 0), L"u", L"g"},
        // DOS: the marker apart from the time; a size that cannot be read.
        {"dosSpaceBeforePm", L"03-04-26  03:09 PM                 1234 f.txt", L"f.txt", 1234,
         Local(2026, 3, 4, 15, 9)},
        {"dosSpaceBeforeAmTwelve", L"03-04-26  12:09 AM                 1 g.txt", L"g.txt", 1,
         Local(2026, 3, 4, 0, 9)},
        {"dosUnreadableSize", L"03-04-26  03:09PM   12x4 f.txt", L"", 0, 0},
    };
    // Rows are checked in one loop rather than as parameters, so every failure message carries the
    // row label through the << streams.
    for (const Row& row : rows) {
        CFTPFileStatus entry;
        const bool read = ParseListLine(row.line, entry, context);
        // Stops the whole test at the first acceptance mismatch; the field checks only make sense
        // for lines that were read.
        ASSERT_EQ(read, !row.name.empty()) << row.label;
        if (!read) {
            continue;
        }
        EXPECT_EQ(entry.name, row.name) << row.label;
        // Every accepted row, the DOS files included, must report a known size. This is why the
        // DOS <DIR> line is checked separately after the loop.
        EXPECT_EQ(entry.sizeKnown, 1) << row.label;
        EXPECT_EQ(entry.size, row.size) << row.label;
        EXPECT_EQ(entry.modificationTime, row.time) << row.label;
        EXPECT_EQ(entry.owner, row.owner) << row.label;
        EXPECT_EQ(entry.group, row.group) << row.label;
        // rfind("size", 0) == 0 is a prefix test: only rows labelled size... expect
        // sizeApproximate, and all other rows must report an exact size.
        EXPECT_EQ(entry.sizeApproximate, std::string(row.label).rfind("size", 0) == 0) << row.label;
    }
    CFTPFileStatus entry;
    // A space between time and PM on a directory line; it sits outside the loop because a <DIR>
    // entry does not report sizeKnown 1.
    ASSERT_TRUE(ParseListLine(L"03-04-26  03:09 PM       <DIR>          folder", entry, context));
    EXPECT_EQ(entry.name, L"folder");
    EXPECT_TRUE(entry.tryCwd);
}

// CListingLines keeps state between Feed calls. A VMS name alone on a line yields nothing until
// the next line supplies its details, and then one entry carries that name and the second line's
// time. DANGLING.TXT, followed by a full line, is never reported. SHORT.DIR still loses its
// suffix, and details starting at column zero also join.
TEST(ListingParser, AVmsNameOnItsOwnLineJoinsTheDetailsBelow) {
    const std::vector<std::wstring> lines = {
        L"A_NAME_TOO_LONG_FOR_ITS_COLUMN.TXT;12",
        L"                         4/6     29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS] (RWED,,,)",
        L"SHORT.DIR;1  1/3  01-FEB-2001 10:00:00  [X]",
        L"DANGLING.TXT;1",
        L"NEXT.TXT;1  1/3  01-FEB-2001 10:00:00  [X]",
        // Details that start at the line's beginning.
        L"ANOTHER_NAME_TOO_LONG_FOR_ITS_COLUMN.TXT;3",
        L"4/6  29-JAN-1996 03:33:12  [ANONYMOU,ANONYMOUS] (RWED,,,)",
    };
    // One reader for all lines, because the pending name lives in it; each line gets a fresh
    // entry, so no field carries over through entry.
    CListingLines reader;
    std::vector<std::wstring> names;
    for (const std::wstring& line : lines) {
        CFTPFileStatus entry;
        if (reader.Feed(line, entry, ListingContext{2026})) {
            names.push_back(entry.name);
            if (entry.name == L"A_NAME_TOO_LONG_FOR_ITS_COLUMN.TXT") {
                EXPECT_EQ(entry.modificationTime, Local(1996, 1, 29, 3, 33));
            }
        }
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"A_NAME_TOO_LONG_FOR_ITS_COLUMN.TXT", L"SHORT",
                                                L"NEXT.TXT",
                                                L"ANOTHER_NAME_TOO_LONG_FOR_ITS_COLUMN.TXT"}));
}

// Every hour of two years in a zone with daylight saving, against the C
// library's own conversion.
TEST(ListingParser, LocalTimesFollowTheZonesDaylightSaving) {
    // The value is copied into a string before setenv, since the pointer getenv returns may not
    // survive a later setenv; it is restored after the loop.
    const char* was = std::getenv("TZ");
    const std::string saved = was ? was : "";
    ::setenv("TZ", "America/New_York", 1);
    ::tzset();
    // Called after each tzset in this test: here once the zone is set, and again once the previous
    // zone is restored.
    ForgetLocalTimes();
    const std::time_t first = 1735689600; // 2025-01-01 00:00 UTC
    int compared = 0;
    // 731 steps of 86400 seconds from a UTC midnight. gmtime_r gives each step's calendar day
    // without depending on the zone just set.
    for (int day = 0; day < 731; ++day) {
        const std::time_t midnight = first + static_cast<std::time_t>(day) * 86400;
        std::tm date{};
        ::gmtime_r(&midnight, &date);
        for (int hour = 0; hour < 24; ++hour) {
            std::tm local{};
            local.tm_year = date.tm_year;
            local.tm_mon = date.tm_mon;
            local.tm_mday = date.tm_mday;
            local.tm_hour = hour;
            local.tm_min = 17;
            local.tm_isdst = -1;
            // mktime rewrites local when the requested time does not exist in the zone, which is
            // what the tm_hour check below relies on.
            const std::time_t expected = std::mktime(&local);
            // In the spring-forward gap mktime moves the hour, so the changed tm_hour marks a time
            // with no local meaning, and it is left out of the comparison.
            if (local.tm_hour != hour) {
                continue; // the hour the clock skips
            }
            std::int64_t got = 0;
            ASSERT_TRUE(LocalTimeToSeconds(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, hour,
                                           17, got));
            // The hour the clock is set back happens twice: the earlier.
            EXPECT_TRUE(got == expected || got == expected - 3600)
                << date.tm_year + 1900 << "-" << date.tm_mon + 1 << "-" << date.tm_mday << " "
                << hour << ": " << got << " vs " << expected;
            // About 731 * 24 = 17544 hours, less the skipped gap hours, so more than 17000 means
            // almost every hour was compared.
            ++compared;
        }
    }
    if (was) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
    ForgetLocalTimes();
    EXPECT_GT(compared, 17000);
}

// The i fact's text is kept verbatim, dot included, and idKnown is set to 1.
TEST(ListingParser, EplfIdIsKept) {
    CFTPFileStatus entry;
    ASSERT_TRUE(ParseListLine(L"+i8388621.48594,m825718503,r,s280,\tdjb.html", entry, {ThisYear}));
    EXPECT_EQ(entry.idKnown, 1);
    EXPECT_EQ(entry.id, L"8388621.48594");
}

// Permissions and link count are kept as the listing's text, not converted to numbers.
TEST(ListingParser, UnixFieldsKeptAsText) {
    CFTPFileStatus entry;
    ASSERT_TRUE(
        ParseListLine(L"drwxr-x---  12 owner group 4096 Jan  1 12:00 d", entry, {ThisYear}));
    EXPECT_EQ(entry.attributes, L"drwxr-x---");
    EXPECT_EQ(entry.linkCount, L"12");
}

// LookupMonth ignores letter case, returns 1 to 12 and gives -1 for an unknown name. ParseDecimal
// accepts leading zeros, leaves value untouched on failure (42 survives "42a") and rejects an
// empty string. CurrentYearUtc is checked on both sides of the epoch and of a year boundary, at
// 1767225599 and 1767225600, up to year 9999.
TEST(ListingParser, MonthsAndDecimalsAndYears) {
    const wchar_t* months[] = {L"Jan", L"FEB", L"mar", L"Apr", L"may", L"Jun",
                               L"jul", L"AUG", L"Sep", L"oct", L"Nov", L"dec"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(LookupMonth(months[i]), i + 1) << i;
    }
    EXPECT_EQ(LookupMonth(L"xyz"), -1);
    std::int64_t value = 0;
    EXPECT_TRUE(ParseDecimal(L"0042", value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(ParseDecimal(L"42a", value));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(ParseDecimal(L"", value));
    struct {
        std::int64_t seconds;
        int year;
    } years[] = {{0, 1970},          {-1, 1969},         {951782400, 2000},   {1767225599, 2025},
                 {1767225600, 2026}, {4102444800, 2100}, {-2208988800, 1900}, {253402300799, 9999}};
    for (const auto& y : years) {
        EXPECT_EQ(CurrentYearUtc(y.seconds), y.year) << y.seconds;
    }
}

// Copy construction and copy assignment both share the one Tracked and raise the count to 3. When
// the copies leave scope it falls back to 1, and the destructor runs only when the last reference
// goes.
TEST(RCIPtr, SharesOneObjectAndDeletesItWithTheLastReference) {
    struct Tracked {
        bool* deleted;
        ~Tracked() { *deleted = true; }
    };
    bool deleted = false;
    {
        nsSP::RCIPtr<Tracked> first(new Tracked{&deleted});
        EXPECT_EQ(first.ReferenceCount(), 1);
        {
            nsSP::RCIPtr<Tracked> second = first;
            nsSP::RCIPtr<Tracked> third;
            third = second;
            EXPECT_EQ(first.ReferenceCount(), 3);
            EXPECT_EQ(third.get(), first.get());
        }
        EXPECT_EQ(first.ReferenceCount(), 1);
        EXPECT_FALSE(deleted);
    }
    EXPECT_TRUE(deleted);
}
