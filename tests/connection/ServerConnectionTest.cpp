// The connection object against real servers, and the initial-directory and
// listing rules against the scripted peer.

#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "connection/ServerConnection.h"
#include "platform/SettingsStore.h"
#include "tests/support/DataListener.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/TempDir.h"

using testsupport::CDataListener;
using testsupport::CScriptedPeer;
using testsupport::CTempDir;
using testsupport::RealServerTest;
namespace fs = std::filesystem;

namespace {

// Each fixture gets its own settings file in a fresh temporary directory. ui is declared before
// connection, so the recording boxes and status texts exist while the connection is built, and
// they outlive it when members are destroyed in reverse order.
struct ConnectionFixture {
    CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::ClientFixture ui; // recording boxes and status texts
    CServerConnection connection{store};
};

// Every site is labelled "test" on loopback. Tests that expect that label in a box or a title
// depend on it.
Site SiteFor(unsigned short port, const std::wstring& user, const std::wstring& password) {
    Site site;
    site.label = L"test";
    site.host = L"127.0.0.1";
    site.port = port;
    site.userName = user;
    site.password = password;
    // The scripted peers play plain logons.
    site.encryption = nsFTP::Encryption::Plain;
    return site;
}

// Keeps only the names, in cache order, so a test can check the order the listing was sorted into.
std::vector<std::wstring> Names(const std::vector<ListingEntry>& entries) {
    std::vector<std::wstring> names;
    for (const ListingEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

} // namespace

// server comes from RealServerTest. gtest builds a new fixture, and so a fresh c, for each test
// and server parameter.
class ConnectionOnServer : public RealServerTest {
protected:
    Site NamedSite() const {
        return SiteFor(server->Port(), testsupport::Wide(server->User()),
                       testsupport::Wide(server->Password()));
    }
    ConnectionFixture c;
};

TEST_P(ConnectionOnServer, NamedAndAnonymousLogon) {
    // A count is put into pane 1 before the logon, so the test can see ConnectToSite clear it.
    platform::PostStatusText(1, L"Directories: 9");
    // TLS if available: these servers offer none, so the logon goes on in
    // plain FTP once the user agrees, and the status bar says so while
    // connected.
    Site named = NamedSite();
    named.encryption = nsFTP::Encryption::ExplicitIfAvailable;
    // The plain-logon question adds 1 and any other question adds 100. asked == 1 therefore proves
    // that exactly one question was asked, and that it was of that kind.
    int asked = 0;
    c.connection.SetDowngradeQuestion([&asked](nsFTP::Downgrade what, const Site&) {
        asked += what == nsFTP::Downgrade::PlainLogon ? 1 : 100;
        return nsFTP::DowngradeAnswer::Accept;
    });
    ASSERT_TRUE(c.connection.ConnectToSite(named));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(platform::StatusSlotText(1), L"") << "the count panes are cleared";
    EXPECT_EQ(platform::StatusSlotText(platform::PaneSecurity), L"Not encrypted");
    EXPECT_EQ(c.connection.CurrentDirectory(), L"/");
    EXPECT_EQ(c.connection.connectedSite.label, L"test");
    EXPECT_EQ(ConnectedTitle(c.connection.connectedSite),
              L"test (127.0.0.1:" + std::to_wstring(server->Port()) + L")");
    c.connection.Quit();
    EXPECT_FALSE(c.connection.IsConnected());
    EXPECT_EQ(platform::StatusSlotText(platform::PaneSecurity), L"");

    // anonymous is set, so the wrong user and password are not used. The logon still succeeds and
    // shows no box.
    Site anonymous = SiteFor(server->Port(), L"nobody-real", L"wrong");
    anonymous.anonymous = 1;
    EXPECT_TRUE(c.connection.ConnectToSite(anonymous));
    EXPECT_TRUE(c.ui.messages.Shown().empty()) << testing::PrintToString(c.ui.messages.Texts());

    // A wrong password fails the logon. connectedSite still carries the label of the earlier
    // successful logon, not "other".
    Site wrong = NamedSite();
    wrong.password = L"wrong";
    wrong.label = L"other";
    EXPECT_FALSE(c.connection.ConnectToSite(wrong));
    EXPECT_EQ(c.connection.connectedSite.label, L"test") << "a failed logon keeps the old site";
}

TEST_P(ConnectionOnServer, InitialDirectoryUnderTheRoot) {
    fs::create_directories(server->Root() / "pub" / "sub");
    server->HandOver(server->Root());
    // Blank or whitespace gives the root. A relative setting is taken under the root. Backslashes
    // become slashes and trailing space is dropped. A missing directory leaves the connection at
    // the root.
    struct Row {
        std::wstring initial;
        std::wstring opened;
    } rows[] = {{L"/pub", L"/pub"},
                {L"pub", L"/pub"},
                {L"  \t ", L"/"},
                {L"\\pub\\sub ", L"/pub/sub"},
                {L"/missing", L"/"}};
    for (const Row& row : rows) {
        // The test logs on again for each row, so each row starts from the logon directory and not
        // from the result of the row before.
        ASSERT_TRUE(c.connection.ConnectToSite(NamedSite()));
        c.ui.messages.Clear();
        c.connection.OpenInitialDirectory(row.initial);
        EXPECT_EQ(c.connection.WorkingDirectory(), row.opened)
            << testing::PrintToString(row.initial);
    }
}

// Mixed-case names show the order: directories first, then files, each compared by name without
// regard to case. The symlink to a.txt shows where a link goes.
TEST_P(ConnectionOnServer, RefreshListingSortsAndSplitsLinks) {
    fs::create_directory(server->Root() / "beta");
    fs::create_directory(server->Root() / "Alpha");
    fs::create_directory(server->Root() / "dir with space");
    std::ofstream(server->Root() / "dir with space" / "inside.txt") << "in";
    std::ofstream(server->Root() / "a.txt") << "abc";
    std::ofstream(server->Root() / "Zed.txt") << "z";
    fs::create_symlink("a.txt", server->Root() / "link");
    server->HandOver(server->Root());
    ASSERT_TRUE(c.connection.ConnectToSite(NamedSite()));
    c.connection.RefreshListing();
    // The expected order is the same either way. Only how the link entry is described depends on
    // whether the server offers MLST.
    if (c.connection.Client().Features().mlst) {
        // MLSD shows a link as what it points to, with its size.
        EXPECT_EQ(Names(c.connection.listingCache),
                  (std::vector<std::wstring>{L"Alpha", L"beta", L"dir with space", L"a.txt",
                                             L"link", L"Zed.txt"}));
        // Index 4 is the link: three directories, then a.txt, then link.
        const ListingEntry& link = c.connection.listingCache[4];
        EXPECT_EQ(link.isDirectory, 0);
        EXPECT_EQ(link.size, 3);
    } else {
        // A link LIST marks sorts by its own name among the files.
        EXPECT_EQ(Names(c.connection.listingCache),
                  (std::vector<std::wstring>{L"Alpha", L"beta", L"dir with space", L"a.txt",
                                             L"link", L"Zed.txt"}));
        const ListingEntry& link = c.connection.listingCache[4];
        EXPECT_EQ(link.ListedName(), L"link -> a.txt");
        EXPECT_EQ(link.isLink, 1);
        EXPECT_EQ(link.isDirectory, 0);
    }
    // a.txt holds "abc", so its size is 3. Its directory is the root, and its listed name has no
    // arrow.
    const auto txt =
        std::find_if(c.connection.listingCache.begin(), c.connection.listingCache.end(),
                     [](const ListingEntry& e) { return e.name == L"a.txt"; });
    ASSERT_NE(txt, c.connection.listingCache.end());
    EXPECT_EQ(txt->size, 3);
    EXPECT_EQ(txt->directory, L"/");
    EXPECT_EQ(txt->ListedName(), L"a.txt");
    // What entries hold alike is held once: a listing of millions stays small.
    const ListingEntry& zed = c.connection.listingCache.back();
    EXPECT_TRUE(txt->directory.SameAs(zed.directory));
    EXPECT_TRUE(txt->owner.SameAs(zed.owner));
    EXPECT_EQ(txt->attributes, zed.attributes.str());
    EXPECT_TRUE(txt->attributes.SameAs(zed.attributes));

    // A directory whose name holds a space lists too (some servers refuse
    // LIST with such a path).
    ASSERT_TRUE(c.connection.ChangeWorkingDirectory(L"/dir with space"));
    c.connection.RefreshListing();
    EXPECT_EQ(Names(c.connection.listingCache), std::vector<std::wstring>{L"inside.txt"});
    ASSERT_TRUE(c.connection.ChangeWorkingDirectory(L"/"));
    // ListFolder reads another folder without moving the working directory, which stays /. Its
    // entries carry the listed folder as their directory.
    const auto entries = c.connection.ListFolder(L"/dir with space");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].directory.str(), L"/dir with space");
    EXPECT_EQ(c.connection.WorkingDirectory(), L"/");
    EXPECT_TRUE(c.ui.messages.Shown().empty()) << testing::PrintToString(c.ui.messages.Texts());
}

// Registers ConnectionOnServer's tests for the server parameters that the macro supplies.
PELLIX_FOR_EACH_SERVER(ConnectionOnServer);

namespace {

// A scripted server whose logon directory is /home/u.
CScriptedPeer& ScriptLogonHome(CScriptedPeer& peer) {
    // Scripts only the logon; callers append more exchanges, which the peer plays in order. The
    // 500 to FEAT leaves the client without extensions, and the 257 reply makes /home/u the logon
    // directory.
    return peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("331 pass\r\n")
        .Expect("PASS p")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/home/u\"\r\n");
}

} // namespace

// Each row lists the CWDs the client must send, with the peer's replies. A setting already under
// /home/u is matched without regard to case and sent in the logon directory's own case. Another
// absolute path is tried under /home/u; after a 550 the client goes back to /home/u. The logon
// directory itself, or a blank setting, sends nothing.
TEST(ConnectionScripted, InitialDirectoryRelativeToTheLogonDirectory) {
    struct Row {
        std::wstring initial;
        std::vector<std::pair<std::string, std::string>> exchanges;
    } rows[] = {
        {L"/home/u/www", {{"CWD /home/u/www", "250 ok"}}},
        {L"/HOME/U/www", {{"CWD /home/u/www", "250 ok"}}},
        {L"/var/www", {{"CWD /home/u/var/www", "550 no"}, {"CWD /home/u", "250 ok"}}},
        // Only a whole path component is the logon directory's prefix.
        {L"/home/user2", {{"CWD /home/u/home/user2", "250 ok"}}},
        {L"/home/u", {}},
        {L"   ", {}},
    };
    for (const Row& row : rows) {
        CScriptedPeer peer;
        ScriptLogonHome(peer);
        // The expected list starts with the four logon commands and gains each row's CWDs. Any
        // extra command the client sends makes the comparison fail.
        std::vector<std::string> expected = {"USER u", "PASS p", "FEAT", "PWD"};
        for (const auto& [command, reply] : row.exchanges) {
            peer.Expect(command).Send(reply + "\r\n");
            expected.push_back(command);
        }
        peer.Start();
        ConnectionFixture c;
        ASSERT_TRUE(c.connection.ConnectToSite(SiteFor(peer.Port(), L"u", L"p")));
        c.connection.OpenInitialDirectory(row.initial);
        c.connection.Client().CloseControlConnection();
        peer.Finish();
        EXPECT_EQ(peer.Failures(), "") << testing::PrintToString(row.initial);
        EXPECT_EQ(peer.Received(), expected) << testing::PrintToString(row.initial);
    }
}

// The first LIST sends . and .. along with one file, and only file reaches the cache. Its
// directory is the logon directory /home/u. The second LIST gets a 550, and the cache ends up
// empty instead of keeping the earlier listing.
TEST(ConnectionScripted, ListingDropsDotsAndAFailedListingLeavesTheCacheEmpty) {
    CDataListener data;
    CScriptedPeer peer;
    ScriptLogonHome(peer)
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) {
            data.AcceptAndSend("drwxr-xr-x 2 u g 4096 Jan 1 2020 .\r\n"
                               "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..\r\n"
                               "-rw-r--r-- 1 u g 5 Jan 1 2020 file\r\n");
        })
        .Send("226 done\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("550 gone\r\n");
    peer.Start();
    ConnectionFixture c;
    Site site = SiteFor(peer.Port(), L"u", L"p");
    ASSERT_TRUE(c.connection.ConnectToSite(site));
    c.connection.RefreshListing();
    EXPECT_EQ(Names(c.connection.listingCache), std::vector<std::wstring>{L"file"});
    EXPECT_EQ(c.connection.listingCache[0].directory, L"/home/u");
    c.connection.RefreshListing();
    EXPECT_TRUE(c.connection.listingCache.empty());
    c.connection.Client().CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

// The peer expects USER anonymous and a fixed password. This shows that the site's own user and
// password are ignored when anonymous is set.
TEST(ConnectionScripted, AnonymousSitesAndPortsOutOfRange) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n")
        .Expect("USER anonymous")
        .Send("331 pass\r\n")
        .Expect(std::string("PASS ") + "pellixftp@example.com")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n");
    peer.Start();
    ConnectionFixture c;
    Site site = SiteFor(peer.Port(), L"someone", L"secret");
    site.anonymous = 1;
    // A stored port that is no port is refused, never wrapped into another.
    site.port = peer.Port() + 65536;
    EXPECT_FALSE(c.connection.ConnectToSite(site));
    EXPECT_EQ(c.ui.messages.Texts(),
              std::vector<std::wstring>{L"The site \"test\" has the port " +
                                        std::to_wstring(site.port) +
                                        L", which is not a port number (1 to 65535). Change it in "
                                        L"Site Properties."});
    site.port = peer.Port();
    // A stored time-out of 0 would fail every logon: it reads as the default.
    site.timeoutSeconds = 0;
    ASSERT_TRUE(c.connection.ConnectToSite(site));
    // After the stored 0, the client's time-out reads 10.
    EXPECT_EQ(c.connection.Client().TimeoutSeconds(), 10);
    c.connection.Client().CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}

// While a worker holds the client through HoldClient, calls from another thread do not touch it.
// SendKeepAlive sends nothing, and the state queries return what the holder last left.
TEST(ConnectionScripted, KeepAliveLeavesTheClientToTheWorkerHoldingIt) {
    CScriptedPeer peer;
    peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n");
    peer.Start();
    ConnectionFixture c;
    Site site = SiteFor(peer.Port(), L"u", L"");
    ASSERT_TRUE(c.connection.ConnectToSite(site));
    {
        // The lease lasts until the closing brace, so the keep-alive inside the block must not
        // reach the peer.
        auto lease = c.connection.HoldClient();
        // The user interface's calls on another thread return at once.
        std::async(std::launch::async, [&] {
            c.connection.SendKeepAlive();
            EXPECT_TRUE(c.connection.IsConnected()) << "the state the holder last left";
            EXPECT_EQ(c.connection.WorkingDirectory(), L"");
        }).get();
        EXPECT_TRUE(c.connection.IsConnected()) << "the holder itself goes on";
    }
    c.connection.SendKeepAlive(); // the one PWD the peer sees after logon
    // With keepAlive at 0, this call sends nothing. The peer's list therefore ends with the one
    // keep-alive PWD.
    c.connection.connectedSite.keepAlive = 0;
    c.connection.SendKeepAlive();
    c.connection.Client().CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
    EXPECT_EQ(peer.Received(), (std::vector<std::string>{"USER u", "FEAT", "PWD", "PWD"}));
}

// A site without keep-alives sends nothing while idle, yet a server that
// said goodbye (421) and hung up is noticed at the next tick.
TEST(ConnectionScripted, AServerThatHungUpIsNoticedWithoutAKeepAlive) {
    CScriptedPeer peer;
    // After the logon the peer waits 300 ms, then sends 421 and closes the connection.
    peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n")
        .Pause(300)
        .Send("421 Timeout.\r\n")
        .Close();
    peer.Start();
    ConnectionFixture c;
    Site site = SiteFor(peer.Port(), L"u", L"");
    site.keepAlive = 0;
    ASSERT_TRUE(c.connection.ConnectToSite(site));
    c.connection.SendKeepAlive();
    EXPECT_TRUE(c.connection.IsConnected()) << "nothing said yet";
    // Each call is one tick, 20 ms apart, for up to 100 ticks (about two seconds). With keepAlive
    // 0 nothing is sent, yet the 421 and the close are noticed and IsConnected turns false without
    // showing a box.
    for (int tick = 0; tick < 100 && c.connection.IsConnected(); ++tick) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        c.connection.SendKeepAlive();
    }
    EXPECT_FALSE(c.connection.IsConnected());
    EXPECT_TRUE(c.ui.messages.Texts().empty()) << testing::PrintToString(c.ui.messages.Texts());
    peer.Finish();
    EXPECT_EQ(peer.Received(), (std::vector<std::string>{"USER u", "FEAT", "PWD"}))
        << "no command while idle";
}
