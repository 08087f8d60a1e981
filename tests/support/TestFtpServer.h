#pragma once
// Real FTP servers for the tests, started on 127.0.0.1 on free ports and
// stopped by their process ids. A server that cannot be started throws, so
// the test that needs it fails.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace testsupport {

// VsftpdUtf8 is vsftpd with utf8_filesystem=YES: it announces UTF8 in FEAT.
// PyftpdlibIPv6 listens on ::1 instead of 127.0.0.1. PyftpdlibListOnly has
// no MLSD, so its listings mark links as LIST does (MLSD follows them).
// VsftpdTls takes AUTH TLS and requires TLS for the logon and the data, with
// vsftpd's default of data connections that resume the control connection's
// TLS session; VsftpdImplicitTls speaks TLS from the connect on. PyftpdlibTls
// offers AUTH TLS without requiring it. The TLS servers use a self-signed
// certificate made for the server (CertificateFingerprint()).
enum class ServerKind {
    Pyftpdlib,
    Vsftpd,
    VsftpdUtf8,
    PyftpdlibIPv6,
    PyftpdlibListOnly,
    VsftpdTls,
    VsftpdImplicitTls,
    PyftpdlibTls,
    // pyftpdlib taking at most two connections from one address.
    PyftpdlibTwoPerAddress,
    // pyftpdlib with TLS that refuses PROT P (536): the logon can be
    // encrypted, listings and files cannot.
    PyftpdlibTlsNoProt,
    // pyftpdlib with the HASH command, telling the truth or lying.
    PyftpdlibHash,
    PyftpdlibHashLies,
};

bool IsPyftpdlib(ServerKind kind);
bool IsTls(ServerKind kind);

// True when this machine can listen on ::1.
bool HasIPv6Loopback();

// The system user the vsftpd fixture logs on as (created by scripts/test).
inline constexpr const char* VsftpdUser = "pellixftp-test";
inline constexpr const char* VsftpdPassword = "Pellix-Test-Pw1";

class CTestFtpServer {
public:
    // bytesPerSecond above 0 sends file data no faster than that (a slow
    // link, for what happens while a transfer runs).
    static std::unique_ptr<CTestFtpServer> Start(ServerKind kind, long bytesPerSecond = 0);
    ~CTestFtpServer();
    CTestFtpServer(const CTestFtpServer&) = delete;
    CTestFtpServer& operator=(const CTestFtpServer&) = delete;

    ServerKind Kind() const { return kind; }
    unsigned short Port() const { return port; }
    const std::string& User() const { return user; }
    const std::string& Password() const { return password; }
    // The user's root directory on disk (what the server shows as "/").
    const std::filesystem::path& Root() const { return root; }
    // The SHA-256 fingerprint of the TLS servers' certificate (64 upper-case
    // hex digits); "" for plain servers.
    const std::string& CertificateFingerprint() const { return fingerprint; }
    // Makes the server use a new self-signed certificate from the next
    // connection on (it is restarted on the same port).
    void ReplaceCertificate();
    // Stops the server and every session it runs at once (killed, as in a
    // crash), and starts it again on the same port.
    void Restart();
    // The two halves of Restart, for a server that stays away a while.
    void Kill();
    void Relaunch();
    // Every command line clients have sent so far.
    std::vector<std::string> Commands() const;
    // Makes a file or directory created by the test readable and writable for
    // the server's user.
    void HandOver(const std::filesystem::path& path) const;

private:
    explicit CTestFtpServer(ServerKind kind);
    void StartPyftpdlib();
    void StartVsftpd();
    void WaitForGreeting();
    void MakeCertificate();
    void Launch();

    ServerKind kind;
    std::filesystem::path workDir;
    std::filesystem::path root;
    std::string user;
    std::string password;
    unsigned short port = 0;
    std::string fingerprint;
    unsigned pasvBase = 0;
    long maxRate = 0;
    CChildProcess process;
};

const char* ServerName(ServerKind kind);

// A free TCP port on 127.0.0.1 at this moment.
unsigned short FreePort();

} // namespace testsupport
