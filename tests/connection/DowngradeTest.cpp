// Somebody on the path between the program and a TLS server (a relay on
// loopback that can forge a refusal of AUTH or add text of its own before the
// handshake), a server that encrypts the logon only, and a stranger
// connecting to an active-mode port. No user name, password or file byte
// crosses in clear unless the user accepted it, and the status bar never
// says TLS for data that is not protected.

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/CertificateCheck.h"
#include "connection/CertificateTrust.h"
#include "platform/StatusText.h"
#include "tests/support/DataListener.h"
#include "tests/support/HeadlessTransferWindow.h"
#include "tests/support/ManInTheMiddle.h"
#include "tests/support/TempDir.h"
#include "tests/support/TransferFixture.h"
#include "transfer/ui/TransferDialogCore.h"

using namespace testsupport;
using nsFTP::Downgrade;
using nsFTP::DowngradeAnswer;
using nsFTP::Encryption;
namespace fs = std::filesystem;

namespace {

// A connection with a store of its own, whose downgrade questions are
// answered with `answer` and recorded.
struct Program {
    CTempDir local;
    platform::CSettingsStore store{local / "settings.reg"};
    CRecordingMessages messages;
    CRecordingStatusBar statusBar;
    CServerConnection connection{store};
    std::vector<Downgrade> asked;
    DowngradeAnswer answer = DowngradeAnswer::Cancel;

    explicit Program(const CTestFtpServer& server) {
        platform::SetStatusBarWindow(&statusBar);
        connection.SetDowngradeQuestion([this](Downgrade what, const Site&) {
            asked.push_back(what);
            return answer;
        });
        // The test server's own certificate is the real one.
        nsSocket::SetCertificateJudge(
            [fingerprint = server.CertificateFingerprint()](const nsSocket::CertificateInfo& i) {
                return i.fingerprint == fingerprint;
            });
    }
    ~Program() {
        connection.Quit();
        nsSocket::SetCertificateJudge({});
        platform::SetStatusBarWindow(nullptr);
    }
    Site SiteOn(unsigned short port, const CTestFtpServer& server, Encryption encryption) {
        Site site;
        site.label = L"secure";
        site.host = L"127.0.0.1";
        site.port = port;
        site.userName = Wide(server.User());
        site.password = Wide(server.Password());
        site.encryption = encryption;
        return site;
    }
};

std::string Content(int i) {
    return RandomContent(1000 + 37 * static_cast<std::size_t>(i), static_cast<unsigned>(i));
}

// One box that holds the text, or none when there is no text.
void ExpectBoxes(const std::vector<std::wstring>& texts, const wchar_t* box) {
    if (!box) {
        EXPECT_TRUE(texts.empty()) << testing::PrintToString(texts);
        return;
    }
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(box), std::wstring::npos) << testing::PrintToString(texts);
}

bool Sent(const CTestFtpServer& server, const std::string& command) {
    const auto lines = server.Commands();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.rfind(command, 0) == 0; });
}

} // namespace

// The first connection's logon through the relay.
TEST(Downgrade, ARefusedAuthOrTextBeforeTheHandshakeNeverLetsTheLogonGoOnInClear) {
    auto server = CTestFtpServer::Start(ServerKind::PyftpdlibTls);
    enum class Known { Nothing, CertificateKept, TlsSeen };
    struct Case {
        const char* name;
        CManInTheMiddle::Tamper tamper;
        Known known;
        DowngradeAnswer answer;
        bool loggedOn;
        bool inClear; // user name and password went in clear (the user accepted)
        int questions;
        const wchar_t* box; // part of the one box shown, or none
        const wchar_t* protection;
    };
    const Case cases[] = {
        {"untampered",
         {},
         Known::Nothing,
         DowngradeAnswer::Cancel,
         true,
         false,
         0,
         nullptr,
         L"TLSv1."},
        {"AUTH refused, nothing known, the user says no",
         {true, ""},
         Known::Nothing,
         DowngradeAnswer::Cancel,
         false,
         false,
         1,
         nullptr,
         L""},
        {"AUTH refused, nothing known, the user accepts",
         {true, ""},
         Known::Nothing,
         DowngradeAnswer::Accept,
         true,
         true,
         1,
         nullptr,
         L"Not encrypted"},
        {"AUTH refused, a certificate kept for the server",
         {true, ""},
         Known::CertificateKept,
         DowngradeAnswer::Accept,
         false,
         false,
         0,
         L"though it has offered it before",
         L""},
        {"AUTH refused, TLS seen at an earlier logon",
         {true, ""},
         Known::TlsSeen,
         DowngradeAnswer::Accept,
         false,
         false,
         0,
         L"though it has offered it before",
         L""},
        {"a forged 230 after the 234",
         {false, "230 Logged in.\r\n"},
         Known::Nothing,
         DowngradeAnswer::Accept,
         false,
         false,
         0,
         L"more than its answer to AUTH",
         L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t commandsBefore = server->Commands().size();
        CManInTheMiddle relay(server->Port(), [&](int) { return c.tamper; });
        Program program(*server);
        program.answer = c.answer;
        Site site = program.SiteOn(relay.Port(), *server, Encryption::ExplicitIfAvailable);
        if (c.known == Known::TlsSeen) {
            site.security = SiteTlsSeen;
        }
        if (c.known == Known::CertificateKept) {
            const std::string fingerprint = server->CertificateFingerprint();
            program.store.SetValue(
                TrustedCertificatesKey, CCertificateTrust::ServerName("127.0.0.1", relay.Port()),
                platform::ValueType::Binary,
                std::vector<std::uint8_t>(fingerprint.begin(), fingerprint.end()));
        }
        ASSERT_GE(program.connection.Sites().AddSite(site), 0);

        EXPECT_EQ(program.connection.ConnectToSite(site), c.loggedOn)
            << testing::PrintToString(program.messages.Texts());
        EXPECT_EQ(relay.CredentialsSeen(), c.inClear)
            << testing::PrintToString(relay.ClearCommands());
        EXPECT_EQ(static_cast<int>(program.asked.size()), c.questions);
        ExpectBoxes(program.messages.Texts(), c.box);
        EXPECT_EQ(platform::StatusSlotText(platform::PaneSecurity).rfind(c.protection, 0), 0u)
            << testing::PrintToString(platform::StatusSlotText(platform::PaneSecurity));
        if (!c.loggedOn) {
            // Not even over TLS did the server get the user's name.
            const auto lines = server->Commands();
            EXPECT_TRUE(std::none_of(lines.begin() + static_cast<long>(commandsBefore), lines.end(),
                                     [](const std::string& l) { return l.rfind("USER", 0) == 0; }))
                << testing::PrintToString(lines);
        }
    }
}

// What a logon learns is kept with the site: after one logon over TLS, a
// forged refusal is an error; "Always for this site" makes the site plain.
TEST(Downgrade, TheSiteRemembersTlsAndTheUsersAlways) {
    auto server = CTestFtpServer::Start(ServerKind::PyftpdlibTls);
    bool forge = false;
    CManInTheMiddle relay(server->Port(), [&](int) { return CManInTheMiddle::Tamper{forge, ""}; });
    Program program(*server);
    Site site = program.SiteOn(relay.Port(), *server, Encryption::ExplicitIfAvailable);
    ASSERT_GE(program.connection.Sites().AddSite(site), 0);
    ASSERT_TRUE(program.connection.ConnectToSite(site));
    program.connection.Quit();
    program.connection.Sites().LoadSites();
    site = *program.connection.Sites().FindSite(L"secure");
    EXPECT_EQ(site.security & SiteTlsSeen, SiteTlsSeen);

    forge = true;
    program.answer = DowngradeAnswer::AcceptAlways;
    EXPECT_FALSE(program.connection.ConnectToSite(site));
    EXPECT_TRUE(program.asked.empty());
    EXPECT_FALSE(relay.CredentialsSeen());

    // A site that never ran TLS: the user's "always" turns it to plain FTP.
    program.messages.Clear();
    Site other = program.SiteOn(relay.Port(), *server, Encryption::ExplicitIfAvailable);
    other.label = L"other";
    other.host = L"localhost";
    ASSERT_GE(program.connection.Sites().AddSite(other), 0);
    EXPECT_TRUE(program.connection.ConnectToSite(other))
        << testing::PrintToString(program.messages.Texts());
    EXPECT_EQ(program.asked, std::vector<Downgrade>{Downgrade::PlainLogon});
    program.connection.Sites().LoadSites();
    EXPECT_EQ(program.connection.Sites().FindSite(L"other")->encryption, Encryption::Plain);
    EXPECT_EQ(program.connection.Sites().FindSite(L"secure")->encryption,
              Encryption::ExplicitIfAvailable);
}

// A server that takes AUTH but refuses PROT P: never TLS in the status bar
// for listings and files that go in clear.
TEST(Downgrade, ARefusedProtPIsAnErrorOrAQuestionAndIsShownPlainly) {
    auto server = CTestFtpServer::Start(ServerKind::PyftpdlibTlsNoProt);
    fs::create_directories(server->Root() / "pub");
    struct Case {
        const char* name;
        Encryption encryption;
        std::uint32_t security;
        DowngradeAnswer answer;
        bool loggedOn;
        int questions;
        const wchar_t* box;
    };
    const Case cases[] = {
        {"required", Encryption::RequireExplicit, 0, DowngradeAnswer::Accept, false, 0,
         L"will not encrypt the data connections"},
        {"if available, the user says no", Encryption::ExplicitIfAvailable, 0,
         DowngradeAnswer::Cancel, false, 1, nullptr},
        {"if available, the user accepts", Encryption::ExplicitIfAvailable, 0,
         DowngradeAnswer::Accept, true, 1, nullptr},
        {"if available, accepted always before", Encryption::ExplicitIfAvailable,
         SiteClearDataAccepted, DowngradeAnswer::Cancel, true, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(*server);
        program.answer = c.answer;
        Site site = program.SiteOn(server->Port(), *server, c.encryption);
        site.security = c.security;
        ASSERT_GE(program.connection.Sites().AddSite(site), 0);
        EXPECT_EQ(program.connection.ConnectToSite(site), c.loggedOn);
        EXPECT_EQ(static_cast<int>(program.asked.size()), c.questions);
        ExpectBoxes(program.messages.Texts(), c.box);
        const std::wstring pane = platform::StatusSlotText(platform::PaneSecurity);
        if (c.loggedOn) {
            EXPECT_EQ(pane.rfind(L"Files and listings not encrypted (logon over TLSv1.", 0), 0u)
                << testing::PrintToString(pane);
            ASSERT_TRUE(program.connection.RefreshListing());
            EXPECT_EQ(program.connection.listingCache.size(), 1u);
        } else {
            EXPECT_EQ(pane, L"") << testing::PrintToString(pane);
            EXPECT_FALSE(Sent(*server, "LIST")) << "no listing went in clear";
        }
    }
}

// A job's extra connections: where somebody refuses AUTH on them they are
// dropped, and the job finishes on the connections that run TLS.
TEST(Downgrade, ExtraConnectionsAreNeverLessProtectedThanTheFirst) {
    auto server = CTestFtpServer::Start(ServerKind::PyftpdlibTls);
    for (int i = 0; i < 6; ++i) {
        WriteBytes(server->Root() / ("f" + std::to_string(i)), Content(i));
    }
    CManInTheMiddle relay(server->Port(), [](int connection) {
        return CManInTheMiddle::Tamper{connection > 0, ""};
    });
    Program program(*server);
    program.answer = DowngradeAnswer::Accept; // would let a plain logon through
    Site site = program.SiteOn(relay.Port(), *server, Encryption::ExplicitIfAvailable);
    ASSERT_GE(program.connection.Sites().AddSite(site), 0);
    ASSERT_TRUE(program.connection.ConnectToSite(site));

    auto list = std::make_unique<TransferList>(&program.connection);
    for (int i = 0; i < 6; ++i) {
        const std::wstring name = L"f" + std::to_wstring(i);
        list->AddItem(static_cast<std::int64_t>(Content(i).size()), 0, name, L"/" + name, {});
    }
    const fs::path target = program.local / "target";
    fs::create_directories(target);
    CHeadlessTransferWindow window;
    CTransferDialogCore core(program.connection, std::move(list), target.wstring(), ModeDownload,
                             window);
    core.SetConnections(4);
    core.AwaitLogons();
    EXPECT_EQ(window.Run(core), platform::IdOk) << testing::PrintToString(program.messages.Texts());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ReadBytes(target / ("f" + std::to_string(i))), Content(i)) << i;
    }
    EXPECT_GE(relay.Connections(), 2) << "the extra connections were tried";
    EXPECT_EQ(core.ConnectionsUsed(), 1);
    EXPECT_FALSE(relay.CredentialsSeen()) << testing::PrintToString(relay.ClearCommands());
    EXPECT_TRUE(program.asked.empty());
    EXPECT_TRUE(program.messages.Texts().empty())
        << testing::PrintToString(program.messages.Texts());
}

// Active mode: the port is announced in clear, so anybody can connect to it
// first. Only the server's connection is taken.
TEST(Downgrade, AnActiveModeDataConnectionIsTakenFromTheServerOnly) {
    const std::string listing = "-rw-r--r-- 1 u g 4 Jan 1 2020 real\r\n";
    CScriptedPeer peer;
    // Connects to the port of the client's PORT line from the given local
    // address and sends the bytes.
    auto dial = [&peer](const char* from, const std::string& bytes) {
        const std::vector<std::string> lines = peer.Received();
        const auto port = *std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) {
            return l.rfind("PORT ", 0) == 0;
        });
        std::vector<int> numbers;
        for (std::size_t at = 5; at < port.size();) {
            const std::size_t comma = port.find(',', at);
            numbers.push_back(std::stoi(port.substr(at, comma - at)));
            at = comma == std::string::npos ? port.size() : comma + 1;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<unsigned short>(numbers.at(4) * 256 + numbers.at(5)));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            ::usleep(200000);
        }
        ::close(fd);
    };
    peer.Send("220 ready\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 no\r\n")
        .Expect("PWD")
        .Send("257 \"/\"\r\n")
        .ExpectAny() // PORT
        .Send("200 PORT ok\r\n")
        .Expect("LIST")
        .Send("150 here\r\n")
        .Run([&](int) {
            // The stranger comes first, from another address.
            dial("127.0.0.2", "-rw-r--r-- 1 u g 4 Jan 1 2020 forged\r\n");
            dial("127.0.0.1", listing);
        })
        .Send("226 done\r\n");
    peer.Start();
    ClientFixture f;
    nsFTP::LogonParameters logon;
    logon.host = L"127.0.0.1";
    logon.port = peer.Port();
    logon.user = L"u";
    ASSERT_TRUE(f.client->LogOn(logon, 5)) << testing::PrintToString(f.messages.Texts());
    std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
    ASSERT_TRUE(f.client->ListDirectory(L"", entries, false))
        << testing::PrintToString(f.messages.Texts()) << testing::PrintToString(peer.Received())
        << peer.Failures();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->name, L"real");
    f.client->CloseControlConnection();
    peer.Finish();
    EXPECT_EQ(peer.Failures(), "");
}
