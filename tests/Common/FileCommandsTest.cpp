// Logon and the file and directory commands against real servers, plus the
// replies only a scripted peer produces.

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Common/DirectoryReply.h"
#include "Common/SizeReply.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::ClientFixture;
using testsupport::CScriptedPeer;
using testsupport::RealServerTest;
namespace fs = std::filesystem;

// Fixture for the logon and file-command tests; it adds nothing to RealServerTest, so each test
// gets the server, the client `f` and its message and status-bar recorders from there, once for
// each server kind named by the instantiation macro at the end.
class FileCommands : public RealServerTest {};

// Two separate clients log on to the same server: the fixture's with the usual credentials, and a
// fresh ClientFixture that reuses Logon()'s host and port but swaps in the anonymous user. Both
// must succeed without showing a message box.
TEST_P(FileCommands, LogOnWithPasswordAndAnonymously) {
    LogOn();
    std::wstring directory;
    EXPECT_EQ(f.client->QueryCurrentDirectory(directory), 0);
    EXPECT_EQ(directory, L"/");
    EXPECT_TRUE(f.messages.Shown().empty());

    ClientFixture anonymous;
    LogonParameters p = Logon();
    p.user = L"anonymous";
    p.password = L"guest@example.com";
    EXPECT_TRUE(anonymous.client->LogOn(p, 10));
    EXPECT_TRUE(anonymous.messages.Shown().empty());
}

// rfind with position 0 is a prefix test, so the single text shown must begin with the server's
// own "530 " reply rather than a wording of the client's.
TEST_P(FileCommands, WrongPasswordShowsTheServersText) {
    LogonParameters p = Logon();
    p.password = L"wrong";
    EXPECT_FALSE(f.client->LogOn(p, 10));
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind(L"530 ", 0), 0u) << testing::PrintToString(texts[0]);
}

TEST_P(FileCommands, DirectoriesFilesAndRenames) {
    LogOn();
    // A return of 0 means the command succeeded, and the directory is then checked on the server's
    // disk, not only through the reply.
    EXPECT_EQ(f.client->CreateRemoteDirectory(L"made", true), 0);
    EXPECT_TRUE(fs::is_directory(server->Root() / "made"));

    // An existing directory: refused; the box only when asked for.
    std::size_t posted = f.statusBar.Texts().size();
    // A refusal returns 1; with false as the second argument the failure stays off the message box
    // but is still posted to the status bar.
    EXPECT_EQ(f.client->CreateRemoteDirectory(L"made", false), 1);
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_EQ(f.statusBar.Texts().size(), posted + 1) << "the reply is still posted";
    EXPECT_EQ(f.client->CreateRemoteDirectory(L"made", true), 1);
    EXPECT_EQ(f.messages.Shown().size(), 1u);
    f.messages.Clear();

    // CWD keeps the path as given; PWD is answered from the cache.
    EXPECT_EQ(f.client->ChangeDirectory(L"made"), 0);
    // ReceiveCount is read before and after the query; an unchanged count shows the answer came
    // from the client's cached directory with no PWD round trip.
    std::size_t before = f.ReceiveCount();
    std::wstring directory;
    EXPECT_EQ(f.client->QueryCurrentDirectory(directory), 0);
    EXPECT_EQ(directory, L"made");
    EXPECT_EQ(f.ReceiveCount(), before) << "PWD was sent although the cache knew the answer";
    EXPECT_EQ(f.client->ChangeDirectory(L"/no/such/dir"), 1);
    ASSERT_EQ(f.messages.Shown().size(), 1u);
    // The server's text, then the folder it was about.
    const std::wstring refused = f.messages.Texts()[0];
    EXPECT_EQ(refused.rfind(L"550 ", 0), 0u) << testing::PrintToString(refused);
    // Everything from the first newline onward must be exactly the folder line, so the box holds
    // the server's reply line followed by the path that was refused.
    EXPECT_EQ(refused.substr(refused.find(L'\n')), L"\nFolder: /no/such/dir");
    f.messages.Clear();
    EXPECT_EQ(f.client->QueryCurrentDirectory(directory), 0);
    EXPECT_EQ(directory, L"made") << "a refused CWD leaves the cache";
    EXPECT_EQ(f.client->ChangeDirectory(L"/"), 0);

    std::ofstream(server->Root() / "old.txt") << "content";
    server->HandOver(server->Root() / "old.txt");
    // Renaming into a subdirectory also moves the file, which the disk check then confirms.
    EXPECT_EQ(f.client->RenameRemote(L"old.txt", L"made/new.txt"), 0);
    EXPECT_TRUE(fs::exists(server->Root() / "made" / "new.txt"));
    EXPECT_EQ(f.client->RenameRemote(L"missing.txt", L"x.txt"), 1);
    EXPECT_EQ(f.messages.Shown().size(), 1u);
    f.messages.Clear();

    // The SITE command is passed through as given; the stat check masks with 0777 so only the
    // permission bits are compared, not the file-type bits.
    EXPECT_EQ(f.client->SendSiteCommand(L"CHMOD 600 made/new.txt"), 0);
    struct stat info {};
    ASSERT_EQ(::stat((server->Root() / "made" / "new.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    EXPECT_EQ(f.client->DeleteRemoteFile(L"made/new.txt"), 0);
    EXPECT_FALSE(fs::exists(server->Root() / "made" / "new.txt"));
    // Deleting the same file a second time is refused with 1 and shows a box, the only one since
    // the clear above.
    EXPECT_EQ(f.client->DeleteRemoteFile(L"made/new.txt"), 1);
    EXPECT_EQ(f.client->RemoveRemoteDirectory(L"made"), 0);
    EXPECT_FALSE(fs::exists(server->Root() / "made"));
    // One box in total shows that the successful directory removal added none.
    EXPECT_EQ(f.messages.Shown().size(), 1u);
}

// A keep-alive posts nothing to the status bar and shows nothing; after Quit it returns -1, and
// that failure is also not shown.
TEST_P(FileCommands, KeepAliveIsSilent) {
    LogOn();
    std::size_t posted = f.statusBar.Texts().size();
    EXPECT_EQ(f.client->SendKeepAlive(), 0);
    EXPECT_EQ(f.statusBar.Texts().size(), posted);
    EXPECT_TRUE(f.messages.Shown().empty());
    EXPECT_EQ(f.client->Quit(), 0);
    EXPECT_EQ(f.client->SendKeepAlive(), -1);
    EXPECT_TRUE(f.messages.Shown().empty());
}

TEST_P(FileCommands, SizeIsTheFilesSizeNowAndNothingForAFolder) {
    { std::ofstream(server->Root() / "seven.bin", std::ios::binary) << "1234567"; }
    fs::create_directories(server->Root() / "folder");
    LogOn();
    EXPECT_EQ(f.client->RemoteFileSize(L"/seven.bin"), std::optional<std::int64_t>(7));
    // A folder and a missing path both give nullopt rather than a size.
    EXPECT_EQ(f.client->RemoteFileSize(L"/folder"), std::nullopt);
    EXPECT_EQ(f.client->RemoteFileSize(L"/missing"), std::nullopt);
    // Neither the folder nor the missing file raised a box, so the size query reports its failures
    // only through its return value.
    EXPECT_TRUE(f.messages.Shown().empty()) << "asked quietly";
}

// Instantiates each TEST_P above once per server kind.
PELLIX_FOR_EACH_SERVER(FileCommands);

// Table of SIZE replies and the value each must parse to. The number is taken from the last line
// of a multi-line reply. 999999999999999999 fits in int64_t, but 9999999999999999999 is above its
// maximum of 9223372036854775807 and gives nothing. Trailing text, a sign, an empty number, a code
// other than 213 and an empty reply also give nothing.
TEST(SizeReply, NumberOnTheLastLine) {
    const std::optional<std::int64_t> none;
    const std::pair<std::wstring, std::optional<std::int64_t>> rows[] = {
        {L"213 1048576", 1048576},
        {L"213 0\r\n", 0},
        {L"213-status\n213 42", 42},
        {L"213 999999999999999999", 999999999999999999},
        {L"213 9999999999999999999", none},
        {L"213 12 bytes", none},
        {L"213 -5", none},
        {L"213 ", none},
        {L"550 12", none},
        {L"", none},
    };
    // The reply is printed on failure so the row that failed can be told apart.
    for (const auto& [reply, size] : rows) {
        EXPECT_EQ(ParseSizeReply(reply), size) << testing::PrintToString(reply);
    }
}

// Table of PWD replies and the path each yields: a doubled quote inside quotes stands for one
// quote, single quotes are accepted, an unquoted path ends at the first space, an unclosed quote
// runs to the end, and a reply with no usable path gives an empty string.
TEST(DirectoryReply, PathFromPwdReplies) {
    struct Row {
        std::wstring reply;
        std::wstring path;
    } rows[] = {
        {L"257 \"/home/bob\" is the current directory", L"/home/bob"},
        {L"257 \"/a b\" is current", L"/a b"},
        {L"257 \"/it's here\"", L"/it's here"},
        {L"257 \"/say \"\"hi\"\"\" created", L"/say \"hi\""},
        {L"257 '/quoted'", L"/quoted"},
        {L"257 /plain is current", L"/plain"},
        {L"257 \"unterminated", L"unterminated"},
        {L"257 \"\"", L""},
        {L"257 \" ", L""},
        {L"257", L""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ParseDirectoryReply(row.reply), row.path) << testing::PrintToString(row.reply);
    }
}

// The script has only one PWD, answered during logon, so both later queries must come from the
// cache or the peer records a failure. The first RNFR refused with 550 returns 1, the unexpected
// 200 returns -1 and sends no RNTO, and 350 leads on to RNTO d. Both refusals show their server
// text in a box.
TEST(FileCommandsScripted, RenameRefusalsAndPwdAskedOnce) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n")
        .Expect("RNFR a")
        .Send("550 No such file\r\n")
        .Expect("RNFR b")
        .Send("200 odd\r\n")
        .Expect("RNFR c")
        .Send("350 ready\r\n")
        .Expect("RNTO d")
        .Send("250 renamed\r\n")
        .Expect("CWD ..")
        .Send("250 ok\r\n");
    peer.Start();
    ClientFixture f;
    LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = peer.Port();
    p.user = L"u";
    ASSERT_TRUE(f.client->LogOn(p, 5));
    std::wstring directory;
    EXPECT_EQ(f.client->QueryCurrentDirectory(directory), 0);
    EXPECT_EQ(f.client->RenameRemote(L"a", L"x"), 1);
    EXPECT_EQ(f.client->RenameRemote(L"b", L"x"), -1);
    EXPECT_EQ(f.client->RenameRemote(L"c", L"d"), 0);
    EXPECT_EQ(f.messages.Texts(), (std::vector<std::wstring>{L"550 No such file", L"200 odd"}));
    EXPECT_EQ(f.client->ChangeDirectory(L".."), 0);
    EXPECT_EQ(f.client->QueryCurrentDirectory(directory), 0);
    // After CWD the cache holds ".." exactly as it was given, not a resolved path.
    EXPECT_EQ(directory, L"..");
    // The control connection is closed before Finish, so the peer's script ends cleanly and
    // Failures can report any step that did not match.
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}
