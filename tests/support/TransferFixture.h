#pragma once
// A real server, a connection logged on to it, and helpers that build
// transfer lists the way the commands do.

#include <filesystem>
#include <fstream>
#include <random>

#include "Common/CertificateCheck.h"
#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HeadlessTransferWindow.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/TempDir.h"
#include "transfer/plan/LocalDirectory.h"

namespace testsupport {

inline std::string RandomContent(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator());
    }
    return bytes;
}

// Adds a local file or folder as a drop would.
inline void AddLocal(TransferList& list, const std::filesystem::path& path) {
    LocalEntry entry;
    ReadLocalEntry(path.wstring(), entry);
    list.AddItem(entry.size, entry.isDirectory ? LocalDirectoryAttribute : 0, entry.name,
                 path.wstring(), entry.modified);
}

// Adds remote entries of the connection's listing of a folder, as the view does.
inline void AddRemote(TransferList& list, CServerConnection& connection, const std::wstring& folder,
                      const std::vector<std::wstring>& names) {
    const auto entries = connection.ListFolder(folder);
    for (const std::wstring& name : names) {
        for (const ListingEntry& entry : entries.value_or(std::vector<ListingEntry>{})) {
            if (entry.name == name) {
                list.AddItem(entry.size, entry.isDirectory, entry.name,
                             JoinRemotePath(folder, entry.name), entry.modified);
            }
        }
    }
}

// A plain FTP site (as the demo site is) for the test server's user, on the
// given port (the server's, or that of something in between).
inline Site TestServerSite(const CTestFtpServer& server, unsigned short port) {
    Site site;
    site.label = L"test";
    site.host = L"127.0.0.1";
    site.port = port;
    site.userName = Wide(server.User());
    site.password = Wide(server.Password());
    site.encryption = nsFTP::Encryption::Plain;
    return site;
}

// The site of a test server of this kind; over TLS the server's own
// certificate is trusted (until SetCertificateJudge({})).
inline Site TrustedTestServerSite(const CTestFtpServer& server, ServerKind kind) {
    Site site = TestServerSite(server, server.Port());
    if (IsTls(kind)) {
        site.encryption = nsFTP::Encryption::RequireExplicit;
        nsSocket::SetCertificateJudge(
            [fingerprint = server.CertificateFingerprint()](const nsSocket::CertificateInfo& info) {
                return info.fingerprint == fingerprint;
            });
    }
    return site;
}

class TransferTest : public RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        ASSERT_TRUE(connection.ConnectToSite(TrustedTestServerSite(*server, GetParam())));
    }
    void TearDown() override { nsSocket::SetCertificateJudge({}); }
    // Runs a job to its end and returns the dialog's result.
    int Run(std::unique_ptr<TransferList> list, const std::wstring& target, TransferMode mode,
            int blockSize = DefaultTransferBlockSize) {
        CTransferDialogCore core(connection, std::move(list), target, mode, window);
        core.SetBlockSize(blockSize);
        return window.Run(core);
    }
    std::unique_ptr<TransferList> NewList() { return std::make_unique<TransferList>(&connection); }
    // Files written by the test become the server user's.
    void HandOver() { server->HandOver(server->Root()); }

    CTempDir local;
    platform::CSettingsStore store{local / ".settings.reg"};
    CServerConnection connection{store};
    CHeadlessTransferWindow window;
};

} // namespace testsupport
