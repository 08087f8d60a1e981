/*
 * Tests CSettingsStore, which keeps keys of typed values in a registry-export style text file. It
 * also tests the ParseSettingsFile / FormatSettingsFile pair underneath it. Each store is given a
 * file in a temporary folder. Separate stores, or forked children, on the same file stand in for
 * separate processes. The tests pin down the store's rules: case-insensitive keys and value names,
 * values listed in the order they were first written, a file of mode 0600 in a 0700 folder, writes
 * by others becoming visible, a killed writer losing nothing saved earlier, and an unreadable file
 * being set aside and reported once through the recorded messages. A last test covers how the
 * file's location is chosen from HOME and XDG_CONFIG_HOME.
 */
#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/SettingsFile.h"
#include "platform/SettingsStore.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

using namespace platform;
using testsupport::CTempDir;
namespace fs = std::filesystem;

namespace {

// Backslash-separated, like a registry path. The tests also look it up under other spellings,
// since keys compare without case.
const std::wstring Key = L"Software\\PellixFTP\\Sites";

std::vector<std::uint8_t> AllBytes() {
    // 300 bytes count up from 0 and wrap after 255, so every byte value appears at least once and
    // the encoding must round-trip each one.
    std::vector<std::uint8_t> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads raw bytes. A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(SettingsStore, ValuesKeepTypeBytesAndFirstWrittenOrder) {
    CTempDir dir;
    const fs::path file = dir / "PellixFTP/settings.reg";
    {
        CSettingsStore store(file);
        EXPECT_FALSE(store.KeyExists(Key));
        EXPECT_TRUE(store.CreateKey(Key));
        // The same key found under a different spelling shows that key lookup ignores case.
        EXPECT_TRUE(store.KeyExists(L"SOFTWARE\\pellixftp\\sites"));
        EXPECT_TRUE(store.SetValue(Key, L"zeta", ValueType::Binary, AllBytes()));
        EXPECT_TRUE(
            store.SetValue(Key, L"Alpha \"quoted\" \\ \u00e9\u4e2d", ValueType::Binary, {}));
        EXPECT_TRUE(store.SetDword(L"SOFTWARE\\PellixFTP\\Layout", L"ToolBar", 0x0a));
        // "ZETA" matches "zeta" without case. The write replaces the data with {1, 2, 3} but keeps
        // the first name and its place, which is why ValueNames below still lists "zeta" first.
        EXPECT_TRUE(store.SetValue(Key, L"ZETA", ValueType::Binary, {1, 2, 3}));
        EXPECT_TRUE(store.SetValue(Key, L"middle", ValueType::Binary, {0}));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The file holds site data, so only the owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(ReadFile(file).find("[HKEY_CURRENT_USER\\Software\\PellixFTP\\Sites]"),
              std::string::npos);
    // A dword is written as 8 hex digits: 0x0a becomes 0000000a.
    EXPECT_NE(ReadFile(file).find("\"ToolBar\"=dword:0000000a"), std::string::npos);

    CSettingsStore reread(file);
    // A store reading the file anew keeps first-written order. The Layout key's value lives under
    // its own key, so it does not appear among these names.
    EXPECT_EQ(reread.ValueNames(Key),
              (std::vector<std::wstring>{L"zeta", L"Alpha \"quoted\" \\ \u00e9\u4e2d", L"middle"}));
    auto zeta = reread.QueryValue(Key, L"Zeta");
    ASSERT_TRUE(zeta);
    EXPECT_EQ(zeta->type, ValueType::Binary);
    EXPECT_EQ(zeta->data, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(reread.QueryValue(Key, L"alpha \"QUOTED\" \\ \u00e9\u4e2d")->data.size(), 0u);
    EXPECT_EQ(reread.QueryDword(L"software\\pellixftp\\layout", L"toolbar"), 0x0au);
    EXPECT_TRUE(reread.DeleteValue(Key, L"MIDDLE"));
    // Deleting a value that never existed still reports success.
    EXPECT_TRUE(reread.DeleteValue(Key, L"never there"));
    // A fresh store on the file sees the deletion, which shows that DeleteValue saved it.
    EXPECT_EQ(CSettingsStore(file).ValueNames(Key).size(), 2u);
    EXPECT_TRUE(reread.SetValue(Key, L"long", ValueType::Binary, AllBytes()));
    EXPECT_EQ(CSettingsStore(file).QueryValue(Key, L"long")->data, AllBytes());
}

// Two stores on one file. Each picks up the other's writes without being reopened, and the names
// keep first-write order a, b, c across both.
TEST(SettingsStore, SeesChangesOfAnotherProcess) {
    CTempDir dir;
    const fs::path file = dir / "settings.reg";
    CSettingsStore mine(file);
    CSettingsStore theirs(file); // stands in for another process: its own copy
    ASSERT_TRUE(mine.SetValue(Key, L"a", ValueType::Binary, {1}));
    ASSERT_TRUE(theirs.SetValue(Key, L"b", ValueType::Binary, {2}));
    EXPECT_EQ(mine.ValueNames(Key), (std::vector<std::wstring>{L"a", L"b"}));
    ASSERT_TRUE(mine.SetValue(Key, L"c", ValueType::Binary, {3}));
    EXPECT_EQ(theirs.ValueNames(Key), (std::vector<std::wstring>{L"a", L"b", L"c"}));
}

TEST(SettingsStore, TwoProcessesSavingAtOnceKeepEverything) {
    CTempDir dir;
    const fs::path file = dir / "settings.reg";
    constexpr int PerProcess = 40;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Each child writes 40 names of its own, such as p0-0 to p0-39. The parent expects all 80
        // at the end, so no save may drop the other child's values. _exit keeps a child from
        // running the test framework's teardown.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            CSettingsStore store(file);
            for (int i = 0; i < PerProcess; ++i) {
                store.SetValue(Key, L"p" + std::to_wstring(c) + L"-" + std::to_wstring(i),
                               ValueType::Binary, {static_cast<std::uint8_t>(i)});
            }
            ::_exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(CSettingsStore(file).ValueNames(Key).size(), 2u * PerProcess);
}

TEST(SettingsStore, AWriterKilledMidSaveLosesNothingSavedBefore) {
    CTempDir dir;
    const fs::path file = dir / "settings.reg";
    {
        CSettingsStore store(file);
        for (int i = 0; i < 20; ++i) {
            // 20 values of 1208 bytes each are saved before any killing starts.
            store.SetValue(Key, L"saved-" + std::to_wstring(i), ValueType::Binary,
                           std::vector<std::uint8_t>(1208, static_cast<std::uint8_t>(i)));
        }
    }
    for (int round = 0; round < 5; ++round) {
        pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            CSettingsStore store(file);
            // The child keeps rewriting 50 names per round (i % 50) until it is killed. The kill
            // comes after 20, 35, 50, 65 and then 80 ms, landing at different points of a save.
            for (int i = 0; i < 100000; ++i) {
                store.SetValue(Key,
                               L"busy-" + std::to_wstring(round) + L"-" + std::to_wstring(i % 50),
                               ValueType::Binary, std::vector<std::uint8_t>(1208, 7));
            }
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round * 15));
        ::kill(writer, SIGKILL);
        int status = 0;
        ::waitpid(writer, &status, 0);
        // Created before the store so that it catches any message the store shows while loading.
        testsupport::CRecordingMessages messages;
        CSettingsStore after(file);
        for (int i = 0; i < 20; ++i) {
            auto value = after.QueryValue(Key, L"saved-" + std::to_wstring(i));
            ASSERT_TRUE(value) << "round " << round << " lost saved-" << i;
            EXPECT_EQ(value->data, std::vector<std::uint8_t>(1208, static_cast<std::uint8_t>(i)));
        }
        EXPECT_TRUE(messages.Shown().empty()) << "the file was left unreadable";
    }
}

TEST(SettingsStore, AnUnreadableFileIsKeptAsideAndReportedOnce) {
    CTempDir dir;
    const fs::path file = dir / "settings.reg";
    // "zz" is not valid hex, so the parse of this file fails.
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\S]\n"
                           "\"x\"=hex:zz\n";
    testsupport::CRecordingMessages messages;
    CSettingsStore store(file);
    EXPECT_TRUE(store.ValueNames(L"S").empty());
    ASSERT_EQ(messages.Shown().size(), 1u);
    EXPECT_NE(messages.Shown()[0].text.find(L"could not be read"), std::wstring::npos);
    EXPECT_EQ(messages.Shown()[0].flags, static_cast<unsigned>(MbIconWarning));
    int kept = 0;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        // rfind with position 0 is a starts-with test. Exactly one copy kept beside the file is
        // expected, holding the original text.
        if (entry.path().filename().string().rfind("settings.reg.unreadable-", 0) == 0) {
            ++kept;
            EXPECT_NE(ReadFile(entry.path()).find("hex:zz"), std::string::npos);
        }
    }
    EXPECT_EQ(kept, 1);
    // After the failure the store starts empty and can still save. The message count stays at 1,
    // so the warning is not repeated.
    EXPECT_TRUE(store.SetValue(L"S", L"y", ValueType::Binary, {1}));
    EXPECT_EQ(store.ValueNames(L"S"), std::vector<std::wstring>{L"y"});
    EXPECT_EQ(messages.Shown().size(), 1u);
}

TEST(SettingsFile, ParsesWhatRegistryExportsLookLike) {
    struct Row {
        const char* label;
        std::string text;
        bool ok;
    } rows[] = {
        {"empty", "", true},
        {"headerOnly", "Windows Registry Editor Version 5.00\r\n", true},
        {"wrapped",
         "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\K]\r\n"
         "\"v\"=hex:01,02,\\\r\n  03\r\n; comment\r\n",
         true},
        {"noHeader", "[HKEY_CURRENT_USER\\K]\n", false},
        {"otherRoot", "Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n", false},
        {"valueBeforeKey", "Windows Registry Editor Version 5.00\n\"v\"=hex:01\n", false},
        {"stringValue",
         "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=\"s\"\n", false},
        {"shortDword",
         "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n\"v\"=dword:1\n", false},
    };
    for (const Row& row : rows) {
        std::vector<SettingsKey> keys;
        std::string error;
        EXPECT_EQ(ParseSettingsFile(row.text, keys, error), row.ok) << row.label << ": " << error;
    }
    std::vector<SettingsKey> keys;
    std::string error;
    // rows[2] is the wrapped row. Its continued line joins into the bytes 1, 2, 3.
    ASSERT_TRUE(ParseSettingsFile(rows[2].text, keys, error));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].values[0].data, (std::vector<std::uint8_t>{1, 2, 3}));
    std::vector<SettingsKey> again;
    // Formatting the parsed keys and parsing the result again gives the same bytes.
    ASSERT_TRUE(ParseSettingsFile(FormatSettingsFile(keys), again, error));
    EXPECT_EQ(again[0].values[0].data, keys[0].values[0].data);
}

TEST(SettingsStore, TheNextSaveRemovesWhatADeadWriterLeft) {
    CTempDir dir;
    const fs::path file = dir / "settings.reg";
    CSettingsStore store(file);
    ASSERT_TRUE(store.SetDword(Key, L"one", 1));
    // What a save killed between writing and renaming leaves behind.
    for (const char* name : {"settings.reg.tmp-4242-1", "settings.reg.tmp-99999-17"}) {
        std::ofstream(dir / name) << "masked passwords";
    }
    std::ofstream(dir / "unrelated.tmp-1") << "kept";
    ASSERT_TRUE(store.SetDword(Key, L"two", 2));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left,
              (std::vector<std::string>{"settings.reg", "settings.reg.lock", "unrelated.tmp-1"}));
    EXPECT_EQ(store.QueryDword(Key, L"two"), 2u);
}

// The settings hold the sites: they live under the user's own folders, and
// without a usable HOME or XDG_CONFIG_HOME nowhere at all (never /tmp).
TEST(SettingsStore, LivesUnderXdgConfigHomeOrHomeAndNowhereElse) {
    testsupport::CTempDir dir;
    fs::create_directories(dir / "home");
    std::ofstream(dir / "a-file") << "x";
    struct Row {
        const char* name;
        std::optional<std::string> home;
        std::optional<std::string> config;
        std::string file; // "" when refused
    };
    const std::string home = (dir / "home").string();
    // HOME alone gives HOME/.config/PellixFTP/settings.reg. An absolute XDG_CONFIG_HOME takes
    // precedence, and a relative one is ignored. With no HOME, or one that is empty, relative, a
    // plain file or missing, the path is empty and a problem is reported.
    const Row rows[] = {
        {"HOME", home, std::nullopt, home + "/.config/PellixFTP/settings.reg"},
        {"XDG_CONFIG_HOME first", home, (dir / "config").string(),
         (dir / "config/PellixFTP/settings.reg").string()},
        {"a relative XDG_CONFIG_HOME is ignored", home, "relative",
         home + "/.config/PellixFTP/settings.reg"},
        {"neither", std::nullopt, std::nullopt, ""},
        {"an empty HOME", "", std::nullopt, ""},
        {"a relative HOME", "home", std::nullopt, ""},
        {"HOME is a file", (dir / "a-file").string(), std::nullopt, ""},
        {"HOME is missing", (dir / "gone").string(), std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both variables are put back at the end of each iteration, and SCOPED_TRACE labels any
        // failure with the row's name.
        testsupport::CScopedEnvironment setHome("HOME", row.home);
        testsupport::CScopedEnvironment setConfig("XDG_CONFIG_HOME", row.config);
        const platform::CSettingsStore::Location location =
            platform::CSettingsStore::FindLocation();
        EXPECT_EQ(location.file.string(), row.file);
        EXPECT_EQ(location.problem.empty(), !row.file.empty())
            << testing::PrintToString(location.problem);
        if (!row.file.empty()) {
            struct stat info {};
            // FindLocation leaves the folder in place with mode 0700, since the test finds it
            // there with that mode.
            ASSERT_EQ(::stat(location.file.parent_path().c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder of the user's alone";
        }
    }
    // A missing HOME is refused, not created.
    EXPECT_FALSE(fs::exists(dir / "gone"));
    // A store with nowhere to live writes nowhere.
    platform::CSettingsStore nowhere{fs::path()};
    // With an empty path the store refuses to save.
    EXPECT_FALSE(nowhere.SetDword(L"Software\\PellixFTP\\Settings", L"x", 1));
}
