#pragma once

#include <string>

namespace nsFTP {

// How a connection is protected; the numbers are the ones sites store.
enum class Encryption : int {
    // Plain FTP: password and data in clear.
    Plain = 0,
    // AUTH TLS (or AUTH SSL); when the server does not know AUTH, plain FTP
    // only if the user agrees (or the server never showed TLS before and
    // the user chose plain FTP for the site).
    ExplicitIfAvailable = 1,
    // AUTH TLS (or AUTH SSL) or no logon at all.
    RequireExplicit = 2,
    // TLS from the first byte (port 990 by custom).
    RequireImplicit = 3,
};
inline constexpr int EncryptionCount = 4;

// Everything LogOn needs: the server, the user, and for the eight proxy
// logon types the firewall that stands in front of it.
struct LogonParameters {
    std::wstring host;
    int port = 21;
    std::wstring user = L"anonymous";
    std::wstring password;
    std::wstring account;
    std::wstring firewallHost;
    std::wstring firewallUser;
    std::wstring firewallPassword;
    int firewallPort = 21;
    // 0 is a direct logon; 1 to 8 go through a firewall or proxy.
    int logonType = 0;
    Encryption encryption = Encryption::Plain;
    // The server has shown TLS before (a certificate is kept for it, or an
    // earlier logon of the site ran TLS): a refused AUTH then stops the
    // logon, whatever the encryption choice allows.
    bool tlsExpected = false;
    // The user accepted listings and files in clear on a TLS logon to a
    // server that refuses PROT P: the logon goes on without asking.
    bool clearDataAccepted = false;
};

} // namespace nsFTP
