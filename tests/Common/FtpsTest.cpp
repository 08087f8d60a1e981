// FTP over TLS against vsftpd and pyftpdlib with certificates made for the
// test: logon, listing and transfers both ways in both modes, AUTH refusals,
// the certificate decision, and session resumption on data connections.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "Common/CertificateCheck.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RealServerFixture.h"

using namespace nsFTP;
using testsupport::CTestFtpServer;
using testsupport::ServerKind;
using testsupport::Wide;

namespace {

// Installs a judge for the test's lifetime that records what it was shown and
// answers with `accept`.
struct JudgeRecorder {
    // Every certificate the judge was asked about, in the order it was asked.
    std::vector<nsSocket::CertificateInfo> shown;
    // The answer the judge returns; a test sets it to false to refuse the certificate.
    bool accept = true;
    JudgeRecorder() {
        // The lambda captures `this`, so the recorder must outlive every TLS handshake the test
        // makes.
        nsSocket::SetCertificateJudge([this](const nsSocket::CertificateInfo& info) {
            shown.push_back(info);
            return accept;
        });
    }
    // Clears the process-wide judge with an empty function, so a later test never calls into a
    // destroyed recorder.
    ~JudgeRecorder() { nsSocket::SetCertificateJudge({}); }
    // Copying is deleted because a copy would not be the object the installed judge writes to.
    JudgeRecorder(const JudgeRecorder&) = delete;
    JudgeRecorder& operator=(const JudgeRecorder&) = delete;
};

// A seeded mt19937 makes the content repeatable for a given seed; each byte is the low eight bits
// of one generator output.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(generator()); });
    return bytes;
}

// Uploads in 64 KiB blocks through an opened data connection. It returns false if the transfer
// cannot be opened or a block fails, closing the transfer first in the latter case. Otherwise the
// result is that of CloseTransfer, so a final reply refusing the upload also counts as failure.
bool Upload(CFTPClient& client, const std::wstring& path, const std::string& bytes, bool passive) {
    auto data = client.OpenTransfer(path, passive, true);
    if (!data) {
        return false;
    }
    constexpr std::size_t block = 64 * 1024;
    for (std::size_t at = 0; at < bytes.size(); at += block) {
        // The last block is whatever remains; for 3150049 bytes that is 3150049 − 48 × 65536 =
        // 4321 bytes.
        const int size = static_cast<int>(std::min(block, bytes.size() - at));
        int sent = 0;
        if (!client.SendBlock(*data, bytes.data() + at, size, sent)) {
            client.CloseTransfer(std::move(data));
            return false;
        }
    }
    return client.CloseTransfer(std::move(data));
}

// True if any logged command line begins with the prefix.
bool HasCommand(const std::vector<std::string>& commands, const std::string& prefix) {
    return std::any_of(commands.begin(), commands.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

} // namespace

class Ftps : public testsupport::RealServerTest {
protected:
    // Implicit TLS is required only for the implicit-TLS vsftpd kind; every other kind in this
    // suite uses explicit TLS through AUTH.
    LogonParameters TlsLogon() const {
        LogonParameters p = Logon();
        p.encryption = GetParam() == ServerKind::VsftpdImplicitTls ? Encryption::RequireImplicit
                                                                   : Encryption::RequireExplicit;
        return p;
    }
    // A member, so the judge is installed before any test body logs on and removed when the test
    // ends.
    JudgeRecorder judge;
};

TEST_P(Ftps, ListUploadAndDownloadByteIdenticalInBothModes) {
    ASSERT_TRUE(f.client->LogOn(TlsLogon(), 10)) << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(f.client->SecurityText().rfind(L"TLSv1.", 0), 0u)
        << testing::PrintToString(f.client->SecurityText());
    // DataProtected being true shows data connections are encrypted as well, not only the control
    // connection.
    EXPECT_TRUE(f.client->DataProtected());
    // The self-signed certificate was shown once, for the control connection.
    ASSERT_EQ(judge.shown.size(), 1u);
    EXPECT_EQ(judge.shown[0].fingerprint, server->CertificateFingerprint());
    // The certificate is self-signed, so it arrives unverified and with a problem text, and the
    // decision is left to the judge.
    EXPECT_FALSE(judge.shown[0].verified);
    EXPECT_FALSE(judge.shown[0].problem.empty());
    EXPECT_NE(judge.shown[0].subject.find(L"localhost"), std::wstring::npos);

    // Both modes run on the same session; SCOPED_TRACE tags each failure with the mode.
    for (bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        const std::string name = passive ? "passive.bin" : "active.bin";
        // Not a multiple of any record or block size.
        const std::string bytes = RandomBytes(3 * 1024 * 1024 + 4321, passive ? 1 : 2);
        ASSERT_TRUE(Upload(*f.client, L"/" + Wide(name), bytes, passive))
            << testing::PrintToString(f.messages.Texts());
        // The uploaded file is read straight from the server's disk and compared byte for byte.
        EXPECT_EQ(testsupport::ReadBytes(server->Root() / name), bytes);

        std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
        ASSERT_TRUE(f.client->ListDirectory(L"/", entries, passive))
            << testing::PrintToString(f.messages.Texts());
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const auto& e) { return e->name == Wide(name); });
        ASSERT_NE(entry, entries.end());
        // The listing must report the full size, showing the listing parsed over TLS agrees with
        // what was stored.
        EXPECT_EQ((*entry)->size, static_cast<std::int64_t>(bytes.size()));

        auto data = f.client->OpenTransfer(L"/" + Wide(name), passive, false);
        ASSERT_TRUE(data) << testing::PrintToString(f.messages.Texts());
        // ReceiveAll takes ownership of the transfer and yields nothing if the download fails.
        auto received = testsupport::ReceiveAll(*f.client, std::move(data));
        ASSERT_TRUE(received.has_value()) << testing::PrintToString(f.messages.Texts());
        EXPECT_TRUE(*received == bytes) << "downloaded " << received->size() << " bytes";
    }
    EXPECT_TRUE(f.messages.Shown().empty()) << testing::PrintToString(f.messages.Texts());
    // After two uploads, two listings and two downloads the judge still has one entry, so data
    // connections are not put to it.
    EXPECT_EQ(judge.shown.size(), 1u) << "data connections are not asked about again";
    EXPECT_EQ(f.client->Quit(), 0);
}

// With the judge refusing, logon fails and the connection is closed. The single text names the
// refusal. For pyftpdlib, whose commands can be read back here, the log shows AUTH TLS but no USER
// or PASS, so no credentials went out.
TEST_P(Ftps, RefusedCertificateEndsTheLogonBeforeTheUserName) {
    judge.accept = false;
    EXPECT_FALSE(f.client->LogOn(TlsLogon(), 10));
    EXPECT_FALSE(f.client->IsConnected());
    ASSERT_EQ(judge.shown.size(), 1u);
    ASSERT_EQ(f.messages.Texts().size(), 1u);
    EXPECT_NE(f.messages.Texts()[0].find(L"certificate was not accepted"), std::wstring::npos)
        << testing::PrintToString(f.messages.Texts());
    if (testsupport::IsPyftpdlib(GetParam())) {
        const auto commands = server->Commands();
        EXPECT_TRUE(HasCommand(commands, "AUTH TLS"));
        EXPECT_FALSE(HasCommand(commands, "USER")) << testing::PrintToString(commands);
        EXPECT_FALSE(HasCommand(commands, "PASS"));
    }
}

// Runs the Ftps tests against explicit and implicit TLS on vsftpd and explicit TLS on pyftpdlib;
// the lambda gives each instance a readable name.
INSTANTIATE_TEST_SUITE_P(Servers, Ftps,
                         ::testing::Values(ServerKind::VsftpdTls, ServerKind::VsftpdImplicitTls,
                                           ServerKind::PyftpdlibTls),
                         [](const auto& info) { return testsupport::ServerName(info.param); });

// vsftpd (require_ssl_reuse=YES by default) refuses a data connection that
// does not resume the control connection's session.
TEST(FtpsSessionReuse, VsftpdRefusesDataWithoutResumptionAndTakesOurs) {
    // Its own server, since the test reaches into the control socket and changes its resumption
    // setting.
    auto server = CTestFtpServer::Start(ServerKind::VsftpdTls);
    JudgeRecorder judge;
    testsupport::ClientFixture f;
    LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = server->Port();
    p.user = Wide(server->User());
    p.password = Wide(server->Password());
    p.encryption = Encryption::RequireExplicit;
    // A failed logon prints every recorded text.
    ASSERT_TRUE(f.client->LogOn(p, 10)) << testing::PrintToString(f.messages.Texts());
    // Many data connections in a row each resume a session (a TLS 1.3
    // ticket is good for one resumption on vsftpd).
    std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
    // Six listings alternate passive (even i) and active; every one must succeed, so every data
    // connection resumed a session vsftpd accepted.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(f.client->ListDirectory(L"/", entries, i % 2 == 0))
            << i << testing::PrintToString(f.messages.Texts());
    }
    EXPECT_TRUE(f.messages.Shown().empty());

    // dynamic_cast to a reference throws std::bad_cast if the control socket is not a TLS socket.
    auto& control = dynamic_cast<nsSocket::CTlsSocket&>(f.client->ControlSocket());
    // With resumption turned off, the next data connection starts a fresh session, which vsftpd
    // refuses.
    control.SetSessionResumption(false);
    EXPECT_FALSE(f.client->ListDirectory(L"/", entries, true));
    ASSERT_FALSE(f.messages.Texts().empty());
    // The first text is the server's own 522 reply, shown as it came.
    EXPECT_EQ(f.messages.Texts()[0], L"522 SSL connection failed: session reuse required");
}

// Servers without TLS: pyftpdlib answers AUTH with 500, vsftpd with 530.
// "If available" goes on in plain FTP once the question allows it, and
// stops before USER without one; "require" stops before USER.
TEST(FtpsRefused, IfAvailableFallsBackAndRequireSendsNoUser) {
    // One pass per server kind that does not offer TLS.
    for (ServerKind kind : {ServerKind::Pyftpdlib, ServerKind::Vsftpd}) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        auto server = CTestFtpServer::Start(kind);
        // Only the pyftpdlib kind's command log is read back in this test.
        const bool logged = testsupport::IsPyftpdlib(kind);
        LogonParameters p;
        p.host = L"127.0.0.1";
        p.port = server->Port();
        p.user = Wide(server->User());
        p.password = Wide(server->Password());
        {
            testsupport::ClientFixture f;
            p.encryption = Encryption::ExplicitIfAvailable;
            // With TLS only wanted if available and no downgrade question installed, nobody can
            // allow plain FTP, so logon fails with one text that the server does not offer TLS.
            EXPECT_FALSE(f.client->LogOn(p, 10)) << "nobody to ask: no plain logon";
            ASSERT_EQ(f.messages.Texts().size(), 1u);
            EXPECT_EQ(f.messages.Texts()[0].rfind(L"The server does not offer FTP over TLS:", 0),
                      0u)
                << testing::PrintToString(f.messages.Texts());
            f.messages.Clear();
            std::vector<std::wstring> asked;
            // The question is asked once, with what would be downgraded and the server as
            // host:port; answering Accept lets the logon go on in plain FTP.
            f.client->SetDowngradeQuestion([&](Downgrade what, const std::wstring& server) {
                EXPECT_EQ(what, Downgrade::PlainLogon);
                asked.push_back(server);
                return DowngradeAnswer::Accept;
            });
            ASSERT_TRUE(f.client->LogOn(p, 10)) << testing::PrintToString(f.messages.Texts());
            EXPECT_EQ(asked,
                      std::vector<std::wstring>{L"127.0.0.1:" + std::to_wstring(server->Port())});
            // An empty security text and unprotected data show the session really is plain.
            EXPECT_TRUE(f.client->SecurityText().empty());
            EXPECT_FALSE(f.client->DataProtected());
            EXPECT_TRUE(f.messages.Shown().empty());
            std::vector<nsSP::RCIPtr<CFTPFileStatus>> entries;
            EXPECT_TRUE(f.client->ListDirectory(L"/", entries, true));
            if (logged) {
                const auto commands = server->Commands();
                EXPECT_TRUE(HasCommand(commands, "AUTH TLS"));
                // The log shows AUTH TLS was tried first and USER came after it.
                EXPECT_TRUE(HasCommand(commands, "USER pellix"));
            }
            EXPECT_EQ(f.client->Quit(), 0);
        }
        // Counts the commands the first client left in the log, so only the second client's are
        // compared below.
        const std::size_t before = logged ? server->Commands().size() : 0;
        {
            testsupport::ClientFixture f;
            // Requiring TLS on a server without it must fail, close the connection and show one
            // refusal text.
            p.encryption = Encryption::RequireExplicit;
            EXPECT_FALSE(f.client->LogOn(p, 10));
            EXPECT_FALSE(f.client->IsConnected());
            ASSERT_EQ(f.messages.Texts().size(), 1u);
            EXPECT_EQ(f.messages.Texts()[0].rfind(L"The server refused FTP over TLS:", 0), 0u);
            if (logged) {
                auto commands = server->Commands();
                // The count is cast to long for iterator arithmetic; what remains must be exactly
                // AUTH TLS then AUTH SSL, so USER was never sent.
                commands.erase(commands.begin(), commands.begin() + static_cast<long>(before));
                EXPECT_EQ(commands, (std::vector<std::string>{"AUTH TLS", "AUTH SSL"}));
            }
        }
    }
}

// Replies real servers do not send: AUTH refused with a code that is not
// "unknown command", and a server that takes AUTH and then breaks the
// handshake. Neither may lead to a plain logon, even when TLS is only wanted
// if available.
TEST(FtpsRefused, NoPlainFallbackAfterATlsFailureOrAnotherRefusal) {
    struct Case {
        const char* name;
        const char* reply;
    };
    // A 534 refusal, which is not a refusal for an unknown command, and an accepted AUTH whose
    // handshake then fails.
    for (const Case& c : {Case{"not available", "534 Policy forbids TLS.\r\n"},
                          Case{"broken handshake", "234 Go ahead.\r\n"}}) {
        SCOPED_TRACE(c.name);
        testsupport::CScriptedPeer peer;
        peer.Send("220 ready\r\n").Expect("AUTH TLS").Send(c.reply);
        // After a 534 to AUTH TLS the client also tries AUTH SSL, so the script answers that one
        // with 534 too.
        if (std::string(c.reply).rfind("534", 0) == 0) {
            peer.Expect("AUTH SSL").Send("534 Policy forbids TLS.\r\n");
        } else {
            // After the 234 the peer sends bytes that are not a TLS record and closes, so the
            // handshake cannot complete.
            peer.Send("this is not a TLS record\r\n").Close();
        }
        testsupport::ClientFixture f;
        peer.Start();
        LogonParameters p;
        p.host = L"127.0.0.1";
        p.port = peer.Port();
        p.user = L"someone";
        p.password = L"secret";
        // If-available mode, so a plain logon would have been possible if the client treated
        // either case as a missing TLS offer.
        p.encryption = Encryption::ExplicitIfAvailable;
        EXPECT_FALSE(f.client->LogOn(p, 5));
        peer.Finish();
        // Every line the peer received starts with "AUTH ", so neither USER nor the password was
        // sent.
        for (const std::string& line : peer.Received()) {
            EXPECT_EQ(line.rfind("AUTH ", 0), 0u) << line;
        }
        // Each case ends with one message.
        EXPECT_EQ(f.messages.Texts().size(), 1u) << testing::PrintToString(f.messages.Texts());
        EXPECT_TRUE(peer.Failures().empty()) << peer.Failures();
    }
}
