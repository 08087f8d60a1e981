/*
 * Checks the connection helpers one function at a time: joining paths, size and time texts,
 * turning server file statuses into listing entries and sorting and counting them, the
 * temporary-directory setting and its byte encoding, and the error box and desktop open. Tests
 * that change TZ, XDG_CACHE_HOME, PATH or the global settings store set them back at the end,
 * because these values are shared by the whole process and would otherwise reach later tests.
 */
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "browser/ViewRules.h"
#include "connection/ListingEntry.h"
#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/TempDir.h"

using testsupport::CTempDir;

// Both joins put exactly one separator between the parts and keep a trailing backslash. An empty
// first part is taken as the root, and an empty second part leaves a trailing slash.
TEST(Utilities, Joins) {
    struct Row {
        std::wstring a, b, joined;
    } rows[] = {{L"/", L"pub", L"/pub"},    {L"/pub/", L"x", L"/pub/x"},
                {L"/pub", L"x", L"/pub/x"}, {L"c:\\dir\\", L"x", L"c:\\dir\\x"},
                {L"", L"x", L"/x"},         {L"/a", L"", L"/a/"}};
    for (const Row& row : rows) {
        EXPECT_EQ(JoinRemotePath(row.a, row.b), row.joined);
        EXPECT_EQ(JoinLocalPath(row.a, row.b), row.joined);
    }
}

// Zero and UnknownSize both show blank. Below 1024 the text is bytes. Below 1 Mb it is Kb with two
// decimals: 1048575 / 1024 = 1023.999 rounds to 1024.00 Kb. Above that it stays Mb: 5368709120 /
// 1048576 = 5120.00 Mb.
TEST(Utilities, SizeTexts) {
    struct Row {
        std::int64_t size;
        std::wstring text;
    } rows[] = {{0, L""},
                {UnknownSize, L""},
                {1, L"1 B"},
                {1023, L"1023 B"},
                {1024, L"1.00 Kb"},
                {1048575, L"1024.00 Kb"},
                {1048576, L"1.00 Mb"},
                {3221225472LL, L"3072.00 Mb"},
                {4294967295LL, L"4096.00 Mb"},
                {5368709120LL, L"5120.00 Mb"}};
    for (const Row& row : rows) {
        EXPECT_EQ(FormatSizeText(row.size), row.text) << row.size;
    }
}

// TZ is pinned so the text is fixed. Under Europe/Berlin the same instant formats one hour later,
// while TimeFromFileTime returns the same number in both zones.
TEST(Utilities, TimeTexts) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(FormatTimeText(0), L"01/01/70 00:00:00");
    EXPECT_EQ(FormatTimeText(1798761599), L"12/31/26 23:59:59");
    platform::FILETIME f = platform::FileTimeFromUnix(1798761599);
    EXPECT_EQ(TimeFromFileTime(f), 1798761599);
    EXPECT_EQ(platform::UnixFromFileTime(f), 1798761599);
    EXPECT_EQ(TimeFromFileTime(platform::FILETIME{}), 0) << "1601 is before 1900";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    EXPECT_EQ(FormatTimeText(1798761599), L"01/01/27 00:59:59");
    EXPECT_EQ(TimeFromFileTime(f), 1798761599);
    unsetenv("TZ");
    tzset();
}

// name keeps only the part before the arrow, while ListedName keeps the whole line. isDirectory
// stays 0 even though tryCwd is set.
TEST(Utilities, ListingEntriesFromStatuses) {
    nsFTP::CFTPFileStatus link;
    link.name = L"www -> /var/www";
    link.attributes = L"lrwxrwxrwx";
    link.tryCwd = link.tryRetr = true;
    link.size = 15;
    link.path = L"/home";
    link.owner = L"root";
    link.modificationTime = 1000000000;
    ListingEntry e = MakeListingEntry(link);
    EXPECT_EQ(e.name, L"www");
    EXPECT_EQ(e.ListedName(), L"www -> /var/www");
    EXPECT_EQ(e.isLink, 1);
    EXPECT_EQ(e.isDirectory, 0) << "what it leads to is found when it is opened";
    EXPECT_EQ(e.directory, L"/home");
    EXPECT_EQ(e.owner, L"root");
    EXPECT_EQ(platform::UnixFromFileTime(e.modified), 1000000000);

    nsFTP::CFTPFileStatus noSize;
    noSize.name = L"tty";
    noSize.size = -1;
    // A size of -1 from the server becomes UnknownSize.
    EXPECT_EQ(MakeListingEntry(noSize).size, UnknownSize);
    EXPECT_EQ(MakeListingEntry(noSize).modified, platform::FILETIME{});

    auto entry = [](std::int32_t dir, const wchar_t* name) {
        ListingEntry x;
        x.isDirectory = dir;
        x.name = name;
        return x;
    };
    std::vector<ListingEntry> v = {entry(1, L"b"), entry(0, L"A"), entry(1, L"a"), entry(0, L"_z"),
                                   entry(1, L"Zed")};
    // Directories come first (a, b, Zed). Among the files, _z sorts before A, as it would if names
    // were compared lowercased, since '_' is 0x5F and 'a' is 0x61.
    std::sort(v.begin(), v.end(), CompareListingEntries);
    std::vector<std::wstring> names;
    for (const auto& x : v) {
        names.push_back(x.name);
    }
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b", L"Zed", L"_z", L"A"}));
}

// A link counts as what it is listed as (a file) until it is opened, so the
// counts add up to the rows.
TEST(Utilities, LinksCountAsFilesUntilOpened) {
    std::vector<ListingEntry> entries(3);
    entries[0].isDirectory = 1;
    entries[1].size = 10;
    entries[2].isLink = 1;
    entries[2].size = 7;
    // Sizes add across the file and the link, 10 + 7 = 17, and the link counts as a file.
    const ListingCounts counts = CountListing(entries);
    EXPECT_EQ(counts.directories + counts.files, 3);
    EXPECT_EQ(counts.directories, 1);
    EXPECT_EQ(counts.bytes, 17);
}

// With nothing stored, the folder comes from XDG_CACHE_HOME, ends with a separator, and is created
// with mode 0700.
TEST(Utilities, TempDirectorySetting) {
    CTempDir dir;
    platform::CSettingsStore store(dir / "settings.reg");
    platform::SetSettingsStore(&store);
    const std::wstring fallback = (dir / "cache/PellixFTP/opened/").wstring();
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), fallback) << "nothing set: a private folder, with a separator";
    struct stat info {};
    ASSERT_EQ(::stat((dir / "cache/PellixFTP/opened").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "nobody else can read the opened files";

    // Each character takes two bytes, plus one final zero byte. /data/témp is 10 characters, so 2
    // × 10 + 1 = 21 bytes, and the é comes back unchanged.
    auto bytes = EncodeTempDirSetting(L"/data/t\u00e9mp");
    EXPECT_EQ(bytes.size(), 2u * 10 + 1);
    EXPECT_EQ(bytes.back(), 0);
    ASSERT_TRUE(WriteTempDirSetting(bytes.data(), bytes.size()));
    EXPECT_EQ(GetTempDirectory(), L"/data/t\u00e9mp");

    // An empty setting encodes to the lone zero byte, and reading it falls back to the cache
    // folder.
    auto empty = EncodeTempDirSetting(L"");
    ASSERT_EQ(empty.size(), 1u);
    ASSERT_TRUE(WriteTempDirSetting(empty.data(), empty.size()));
    EXPECT_EQ(GetTempDirectory(), fallback);

    // 8192 bytes, with 'a' in every even byte and zero in every odd one, are 4096 characters with
    // no terminator and read as all 4096. One byte more puts the value over the limit.
    std::vector<std::uint8_t> full(8192);
    for (std::size_t i = 0; i < full.size(); i += 2) {
        full[i] = 'a';
    }
    ASSERT_TRUE(WriteTempDirSetting(full.data(), full.size()));
    EXPECT_EQ(GetTempDirectory(), std::wstring(4096, L'a')) << "a full buffer ends at its end";
    full.push_back(0);
    ASSERT_TRUE(WriteTempDirSetting(full.data(), full.size()));
    EXPECT_EQ(GetTempDirectory(), fallback) << "a value over the limit is not read";
    unsetenv("XDG_CACHE_HOME");
    platform::SetSettingsStore(nullptr);
}

TEST(Utilities, LastErrorBoxAndShellOpen) {
    testsupport::CRecordingMessages messages;
    errno = ENOENT;
    // ShowLastErrorBox reads errno. ENOENT is code 2, and the box puts the code, the system text
    // and the given text on three lines.
    ShowLastErrorBox(L"Cannot open /x");
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(messages.Texts()[0], L"Error code: 2\nNo such file or directory\nCannot open /x");

    // A stand-in desktop handler records what it was asked to open.
    CTempDir dir;
    // A script named xdg-open, put first on PATH, writes its first argument to opened.txt. PATH is
    // set back right after the call.
    const auto record = dir / "opened.txt";
    {
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s' \"$1\" > '" << record.string() << "'\n";
    }
    std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir.Path().string() + ":" + oldPath).c_str(), 1);
    OpenWithShell(L"/tmp/some file.txt");
    setenv("PATH", oldPath.c_str(), 1);
    std::string opened;
    // The handler can finish after OpenWithShell returns, so the file is polled every 10 ms for up
    // to about two seconds. The path with a space must arrive as a single argument.
    for (int i = 0; i < 200 && opened.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(record);
        opened.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(opened, "/tmp/some file.txt");
}
