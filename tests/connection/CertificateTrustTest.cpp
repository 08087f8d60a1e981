// Which certificates are accepted, what the user is asked, and what is kept:
// first against a store alone, then end to end against a TLS server whose
// certificate is replaced between connections.

#include <gtest/gtest.h>

#include "connection/CertificateTrust.h"
#include "platform/SettingsStore.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/TempDir.h"

using nsSocket::CertificateInfo;
using testsupport::CTempDir;

namespace {

struct Asked {
    std::string fingerprint;
    bool changed = false;
};

// Answers the questions in turn and records them.
struct ScriptedUser {
    std::vector<TrustAnswer> answers;
    std::vector<Asked> asked;
    TrustQuestion Question() {
        return [this](const CertificateInfo& info, const std::string& kept) {
            asked.push_back({info.fingerprint, !kept.empty()});
            if (asked.size() > answers.size()) {
                return TrustAnswer::Cancel;
            }
            return answers[asked.size() - 1];
        };
    }
};

CertificateInfo Certificate(char digit, bool verified = false) {
    CertificateInfo info;
    info.host = "Ftp.Example";
    info.port = 990;
    info.fingerprint = std::string(64, digit);
    info.verified = verified;
    return info;
}

} // namespace

TEST(CertificateTrust, AnswersAndWhatIsKept) {
    CTempDir dir;
    platform::CSettingsStore store(dir.Path() / "settings.reg");
    ScriptedUser user;
    user.answers = {TrustAnswer::Once, TrustAnswer::Always, TrustAnswer::Cancel,
                    TrustAnswer::Always};
    CCertificateTrust trust(store, user.Question());

    // A verified certificate is never asked about nor kept.
    EXPECT_TRUE(trust.Judge(Certificate('A', true)));
    EXPECT_TRUE(user.asked.empty());
    // Trust once: accepted, nothing kept, asked again next time.
    EXPECT_TRUE(trust.Judge(Certificate('A')));
    EXPECT_EQ(trust.TrustedFingerprint("ftp.example", 990), "");
    // Always: kept per host (any case) and port, and not asked again.
    EXPECT_TRUE(trust.Judge(Certificate('A')));
    EXPECT_EQ(trust.TrustedFingerprint("FTP.example", 990), std::string(64, 'A'));
    EXPECT_EQ(trust.TrustedFingerprint("ftp.example", 21), "");
    EXPECT_TRUE(trust.Judge(Certificate('A')));
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_FALSE(user.asked[1].changed);
    // Another certificate for the same server: asked, marked as changed;
    // Cancel refuses it and keeps the old trust.
    EXPECT_FALSE(trust.Judge(Certificate('B')));
    ASSERT_EQ(user.asked.size(), 3u);
    EXPECT_TRUE(user.asked[2].changed);
    EXPECT_EQ(trust.TrustedFingerprint("ftp.example", 990), std::string(64, 'A'));
    // Always for the new one replaces the old.
    EXPECT_TRUE(trust.Judge(Certificate('B')));
    EXPECT_EQ(trust.TrustedFingerprint("ftp.example", 990), std::string(64, 'B'));
    EXPECT_EQ(CCertificateTrust::ServerName("::1", 21), L"[::1]:21");
}

// End to end with pyftpdlib's TLS handler, which logs every command: the
// trust decides before USER is sent.
TEST(CertificateTrust, AgainstAServerWhoseCertificateChanges) {
    using testsupport::ServerKind;
    auto server = testsupport::CTestFtpServer::Start(ServerKind::PyftpdlibTls);
    CTempDir dir;
    platform::CSettingsStore store(dir.Path() / "settings.reg");
    ScriptedUser user;
    user.answers = {TrustAnswer::Once, TrustAnswer::Always, TrustAnswer::Cancel};
    CCertificateTrust trust(store, user.Question());
    nsSocket::SetCertificateJudge([&](const CertificateInfo& info) { return trust.Judge(info); });

    nsFTP::LogonParameters p;
    p.host = L"127.0.0.1";
    p.port = server->Port();
    p.user = testsupport::Wide(server->User());
    p.password = testsupport::Wide(server->Password());
    p.encryption = nsFTP::Encryption::RequireExplicit;
    const auto logOn = [&] {
        testsupport::ClientFixture f;
        const bool loggedOn = f.client->LogOn(p, 10);
        if (loggedOn) {
            f.client->Quit();
        }
        return loggedOn;
    };
    EXPECT_TRUE(logOn()) << "trusted once";
    EXPECT_TRUE(logOn()) << "asked again, trusted always";
    EXPECT_TRUE(logOn()) << "not asked";
    ASSERT_EQ(user.asked.size(), 2u);
    EXPECT_EQ(user.asked[1].fingerprint, server->CertificateFingerprint());

    const std::string old = server->CertificateFingerprint();
    server->ReplaceCertificate();
    ASSERT_NE(server->CertificateFingerprint(), old);
    const std::size_t commandsBefore = server->Commands().size();
    EXPECT_FALSE(logOn()) << "a changed certificate is asked about; the user cancels";
    ASSERT_EQ(user.asked.size(), 3u);
    EXPECT_TRUE(user.asked[2].changed);
    EXPECT_EQ(user.asked[2].fingerprint, server->CertificateFingerprint());
    const auto commands = server->Commands();
    for (std::size_t i = commandsBefore; i < commands.size(); ++i) {
        EXPECT_NE(commands[i].rfind("USER", 0), 0u) << "no user name after Cancel";
    }
    nsSocket::SetCertificateJudge({});
}
