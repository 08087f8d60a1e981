#pragma once
// Which server certificates the program accepts: those that verify against
// the system's authorities for the host name, those the user chose to always
// trust for that host and port (kept in the settings store), and those the
// user trusts once when asked. A certificate that differs from the one kept
// for the server is never accepted without asking, and the question says so.

#include <functional>
#include <string>

#include "Common/CertificateCheck.h"

namespace platform {
class CSettingsStore;
}

inline const wchar_t* const TrustedCertificatesKey = L"Software\\PellixFTP\\Trusted Certificates";

enum class TrustAnswer { Cancel, Once, Always };

// Asks the user about a certificate that did not verify. kept: the
// fingerprint of another certificate kept for this server before ("" when
// none: the certificate is new to the program, not changed).
using TrustQuestion =
    std::function<TrustAnswer(const nsSocket::CertificateInfo&, const std::string& kept)>;

class CCertificateTrust {
public:
    CCertificateTrust(platform::CSettingsStore& store, TrustQuestion ask);

    // The certificate judge: true lets the connection go on.
    bool Judge(const nsSocket::CertificateInfo& info);

    // The fingerprint kept for the server ("" when none).
    std::string TrustedFingerprint(const std::string& host, unsigned short port);

    // "host:port" ("[::1]:990" for an IPv6 address), the name the trust is
    // kept under.
    static std::wstring ServerName(const std::string& host, unsigned short port);

private:
    platform::CSettingsStore& store;
    TrustQuestion ask;
};
