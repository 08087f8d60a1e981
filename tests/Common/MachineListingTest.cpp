// MLSD: its lines, its place beside LIST, and the same entries as LIST from
// real servers, with exact sizes and UTC times.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

#include "Common/ListingParser.h"
#include "tests/support/DataListener.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::CDataListener;
using testsupport::ClientFixture;
using testsupport::CScriptedPeer;
using testsupport::ServerKind;
namespace fs = std::filesystem;

namespace {

using Entries = std::vector<nsSP::RCIPtr<CFTPFileStatus>>;

} // namespace

// Each row feeds one MLSD line to ParseMlsdLine. An empty expected name means the line must be
// rejected. So the cdir, pdir, no-type and no-name rows check that only real entries come out,
// while a malformed modify fact alone does not reject a line.
TEST(MachineListing, ReadsTheFactsOfEachLine) {
    // Zero and empty defaults let short rows leave out facts their line lacks, and those fields
    // must then stay unset. For example, "badTimeIgnored" expects a time of 0. Fact names are
    // matched in any case, as the "folder" row's Type and UNIX.mode show.
    struct Row {
        const char* label;
        std::wstring line;
        std::wstring name; // empty: no entry
        bool folder = false;
        bool link = false;
        int sizeKnown = 0;
        std::int64_t size = 0;
        std::int64_t time = 0;
        std::wstring attributes = L"";
        std::wstring owner = L"";
    } rows[] = {
        {"file",
         L"type=file;size=1234;modify=20200102030405;unix.mode=0644;unix.owner=bob; a b;c.txt",
         L"a b;c.txt", false, false, 1, 1234, 1577934245, L"-rw-r--r--", L"bob"},
        {"folder", L"Type=DIR;Modify=19991231235959.123;UNIX.mode=755;UNIX.uid=1000; docs", L"docs",
         true, false, 0, 0, 946684799, L"drwxr-xr-x", L"1000"},
        {"sizeAbove4GiB", L"type=file;size=5368709120; huge.iso", L"huge.iso", false, false, 1,
         5368709120LL},
        {"link", L"type=OS.unix=slink:/target;size=7; ln", L"ln", true, true, 1, 7},
        {"setuidAndSticky", L"type=file;unix.mode=4755; su", L"su", false, false, 0, 0, 0,
         L"-rwsr-xr-x"},
        {"leadingSpaceInName", L"type=file;size=1;  spaced", L" spaced", false, false, 1, 1},
        {"listedFolder", L"type=cdir;modify=20200101000000; /pub", L""},
        {"parentFolder", L"type=pdir; ..", L""},
        {"noType", L"size=1; name", L""},
        {"noName", L"type=file;size=1;", L""},
        {"badTimeIgnored", L"type=file;modify=2020; t", L"t"},
    };
    // The name starts after the first "; " that ends the facts. So "a b;c.txt" keeps its inner ';'
    // and space, and "  spaced" loses only the one separator space.
    for (const Row& row : rows) {
        CFTPFileStatus entry;
        const bool read = ParseMlsdLine(row.line, entry);
        // ASSERT rather than EXPECT ends the test at the first line accepted or rejected wrongly,
        // since the field checks below would mean nothing for it.
        ASSERT_EQ(read, !row.name.empty()) << row.label;
        if (!read) {
            continue;
        }
        EXPECT_EQ(entry.name, row.name) << row.label;
        // A link is tried both ways. The "link" row has folder and link set, so tryCwd is true and
        // tryRetr is !true || true, also true. A plain file gets only tryRetr, and a plain folder
        // only tryCwd.
        EXPECT_EQ(entry.tryCwd, row.folder) << row.label;
        EXPECT_EQ(entry.tryRetr, !row.folder || row.link) << row.label;
        EXPECT_EQ(entry.sizeKnown, row.sizeKnown) << row.label;
        // The "sizeAbove4GiB" row needs a 64-bit size: 5368709120 does not fit in 32 bits.
        EXPECT_EQ(entry.size, row.size) << row.label;
        // Times are Unix seconds in UTC. The folder row's ".123" fraction is dropped rather than
        // rounded, which is why it ends in 799 and not 800.
        EXPECT_EQ(entry.modificationTime, row.time) << row.label;
        // Attributes are built from unix.mode as an ls-style string, so mode 4755 shows 's' in the
        // owner execute place. Owner falls back to unix.uid when unix.owner is absent.
        EXPECT_EQ(entry.attributes, row.attributes) << row.label;
        EXPECT_EQ(entry.owner, row.owner) << row.label;
    }
}

// The scripted peer expects exactly this conversation, in this order, and Failures() reports any
// command that differs.
TEST(MachineListingScripted, ARefusedMlsdFallsBackToList) {
    const std::string mlsd = "type=file;size=1; m\r\n";
    const std::string list = "-rw-r--r-- 1 u g 1 Jan 1 2020 l\r\n";
    CDataListener data;
    CScriptedPeer peer;
    // Each listing step queues PASV, the command, 150, the data bytes sent on the accepted data
    // connection, and then 226. bytes is copied into the callback because the parameter ends when
    // listing returns, while the callback runs only when the peer reaches that step.
    auto listing = [&](const std::string& command, const std::string& bytes) -> CScriptedPeer& {
        return peer.Expect("PASV")
            .Send(data.PassiveReply())
            .Expect(command)
            .Send("150 here\r\n")
            .Run([&, bytes](int) { data.AcceptAndSend(bytes); })
            .Send("226 done\r\n");
    };
    // The data connection the client opened for a refused command.
    auto drop = [&](int) { data.AcceptAndSend(""); };
    // FEAT announcing MLST is what makes the client start with MLSD rather than LIST.
    peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("211-Features:\r\n MLST type*;size*;modify*;\r\n211 End\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n");
    listing("MLSD", mlsd);
    // A folder it cannot list: LIST says why, and MLSD stays.
    peer.Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("MLSD /x")
        .Run(drop)
        .Send("550 No such folder\r\n");
    // After a 550 for MLSD, the client retries the same path with LIST, so the shown error comes
    // from LIST. The round after it goes back to MLSD, so a 550 does not mark MLSD as unsupported.
    peer.Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST /x")
        .Run(drop)
        .Send("550 No such folder\r\n");
    listing("MLSD", mlsd);
    // Not known after all: LIST from now on.
    peer.Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("MLSD")
        .Run(drop)
        .Send("502 Not implemented\r\n");
    // After the 502, the client lists with LIST in that same round, and the next round uses LIST
    // directly, so MLSD is not tried again.
    listing("LIST", list);
    listing("LIST", list);
    peer.Start();
    ClientFixture f;
    nsFTP::LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = peer.Port();
    p.user = L"u";
    ASSERT_TRUE(f.client->LogOn(p, 5));
    EXPECT_TRUE(f.client->Features().mlst);
    // Each pair is the path to list and the one name expected, or nullptr when the listing must
    // fail. The five rounds match the script's steps one to one.
    const std::pair<const wchar_t*, const wchar_t*> rounds[] = {
        {L"", L"m"}, {L"/x", nullptr}, {L"", L"m"}, {L"", L"l"}, {L"", L"l"}};
    for (const auto& [path, name] : rounds) {
        Entries entries;
        EXPECT_EQ(f.client->ListDirectory(path, entries, true), name != nullptr)
            << testing::PrintToString(path) << testing::PrintToString(f.messages.Texts());
        if (name) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0]->name, name);
        }
    }
    // Only the LIST 550 produces a message: the MLSD 550 and the 502 are handled silently.
    EXPECT_EQ(f.messages.Texts(), std::vector<std::wstring>{L"550 No such folder"})
        << "one box, from LIST";
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

// The same folder on a server with MLSD (pyftpdlib) and one without (vsftpd).
TEST(MachineListingOnServers, TheSameEntriesAsListWithExactSizesAndUtcTimes) {
    // Each name maps to whether it is a folder and its size. The folder's -1 is never compared,
    // since sizes are only checked for files.
    std::map<std::wstring, std::pair<bool, std::int64_t>> expected;
    // Going back 400 days puts the times where LIST shows no time of day. The extra 17 seconds
    // mean an exact MLSD match cannot come from a time rounded to the minute.
    const auto when =
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 400) + std::chrono::seconds(17);
    auto fill = [&](const fs::path& root) {
        fs::create_directory(root / "folder");
        std::ofstream(root / "small.txt") << "abc";
        std::ofstream(root / "name with spaces.bin") << std::string(5000, 'x');
        for (const char* name : {"small.txt", "name with spaces.bin", "folder"}) {
            fs::last_write_time(root / name, when);
        }
    };
    expected[L"folder"] = {true, -1};
    expected[L"small.txt"] = {false, 3};
    expected[L"name with spaces.bin"] = {false, 5000};
    // The file-clock time is converted through the system clock into Unix seconds, the unit
    // modificationTime uses. duration_cast drops any fraction of a second.
    const auto whenUnix = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::file_clock::to_sys(when).time_since_epoch())
                              .count();

    std::map<ServerKind, Entries> listed;
    // Pyftpdlib announces MLST and vsftpd does not, so the same folder goes through the MLSD
    // parser on one server and the LIST parser on the other.
    for (ServerKind kind : {ServerKind::Pyftpdlib, ServerKind::Vsftpd}) {
        auto server = testsupport::CTestFtpServer::Start(kind);
        fs::create_directory(server->Root() / "d");
        fill(server->Root() / "d");
        ClientFixture f;
        nsFTP::LogonParameters p;
        p.host = L"127.0.0.1";
        p.port = server->Port();
        p.user = testsupport::Wide(server->User());
        p.password = testsupport::Wide(server->Password());
        ASSERT_TRUE(f.client->LogOn(p, 10));
        EXPECT_EQ(f.client->Features().mlst, kind == ServerKind::Pyftpdlib);
        ASSERT_TRUE(f.client->ListDirectory(L"/d", listed[kind], true));
        // The server's own command log proves MLSD was really sent, so a silent fall back to LIST
        // would fail here.
        if (kind == ServerKind::Pyftpdlib) {
            const auto commands = server->Commands();
            EXPECT_NE(std::find(commands.begin(), commands.end(), "MLSD /d"), commands.end());
        }
    }
    for (const auto& [kind, entries] : listed) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        ASSERT_EQ(entries.size(), expected.size());
        for (const auto& entry : entries) {
            const auto it = expected.find(entry->name);
            ASSERT_NE(it, expected.end()) << testing::PrintToString(entry->name);
            EXPECT_EQ(entry->tryCwd, it->second.first);
            if (!it->second.first) {
                EXPECT_EQ(entry->size, it->second.second);
            }
            if (kind == ServerKind::Pyftpdlib) {
                EXPECT_EQ(entry->modificationTime, whenUnix) << "exact, in UTC";
            } else {
                // LIST shows an old date without its time of day.
                EXPECT_LE(std::llabs(entry->modificationTime - whenUnix), 86400);
            }
        }
    }
}
