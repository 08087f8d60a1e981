#pragma once
// The decision about a server's certificate. The TLS socket describes the
// certificate it was shown; whoever the program installed decides whether the
// connection may go on (the window asks the user, the command-line tools
// compare a fingerprint they were given).

#include <functional>
#include <string>

namespace nsSocket {

struct CertificateInfo {
    // The server as the user named it; trust is kept per host and port.
    std::string host;
    unsigned short port = 0;
    std::wstring subject;
    std::wstring issuer;
    // "2026-12-12 23:41:24 UTC"
    std::wstring validFrom;
    std::wstring validUntil;
    // SHA-256 of the DER certificate: 64 upper-case hex digits.
    std::string fingerprint;
    // Why the certificate did not verify ("" when it did).
    std::wstring problem;
    // Chains to the system's trusted authorities, is in its validity period
    // and names the host.
    bool verified = false;
};

// Called on the thread that runs the handshake, which waits for the answer:
// true lets the connection go on.
using CertificateJudge = std::function<bool(const CertificateInfo&)>;

// Installs the process-wide judge; an empty one accepts verified
// certificates only.
void SetCertificateJudge(CertificateJudge judge);
// Asks the installed judge.
bool JudgeCertificate(const CertificateInfo& info);

// "AB:CD:..." for display; with bytesPerLine, broken into lines of that
// many bytes (16: a SHA-256 fingerprint in two lines).
std::wstring FingerprintText(const std::string& fingerprint, std::size_t bytesPerLine = 0);
// Reads a fingerprint as a user may write it (colons, spaces, any case) into
// 64 upper-case hex digits; "" when it is not one.
std::string NormalizeFingerprint(const std::string& text);

} // namespace nsSocket
