// CFTPClient: FTP over TLS (RFC 4217) on the control and data connections.

#include <cerrno>

#include "Common/FTPClient.h"

namespace nsFTP {
namespace {

using nsSocket::CBlockingSocketException;

// The host as the certificate must name it: an IPv6 address without brackets.
std::string CertificateHost(const std::wstring& host) {
    std::wstring name = host;
    if (name.size() > 2 && name.front() == L'[' && name.back() == L']') {
        name = name.substr(1, name.size() - 2);
    }
    std::string bytes;
    return EncodeWireText(name, WireEncoding::Utf8, bytes) ? bytes : std::string();
}

// The reply of a server that does not offer AUTH at all: it does not know
// the command (500, 502, 504), or wants the logon first (530: vsftpd and
// others without TLS). Other refusals (534 "policy", 4xx) stop the logon.
bool NotImplemented(const FTPReply& reply) {
    const std::wstring code(reply.code, 3);
    return code == L"500" || code == L"502" || code == L"504" || code == L"530";
}

} // namespace

bool CFTPClient::SecureControlConnection(const std::wstring& host, int port) {
    try {
        controlSocket->StartTls(CertificateHost(host), static_cast<unsigned short>(port),
                                timeoutSeconds);
        return true;
    } catch (CBlockingSocketException& e) {
        FailControlConnection(SocketErrorText(e, serverText), true);
        return false;
    }
}

bool CFTPClient::NegotiateTls(const std::wstring& host, int port) {
    FTPReply reply;
    for (const wchar_t* command : {L"AUTH TLS", L"AUTH SSL"}) {
        {
            CQuietRefusals quiet(*this);
            if (!Exchange(command, reply)) {
                return false;
            }
        }
        // 234; old servers answer AUTH SSL with 334.
        if (reply.Class() == L'2' || reply.Class() == L'3') {
            return SecureControlConnection(host, port);
        }
        if (reply.Class() != L'5') {
            break;
        }
    }
    const bool required = logonParameters.encryption == Encryption::RequireExplicit;
    if (!required && NotImplemented(reply)) {
        // The server knows no AUTH: plain FTP, as the site allows.
        return true;
    }
    // Nothing more is sent, least of all the password.
    ShowError(L"The server refused FTP over TLS:\n" + reply.text +
              (required ? L"\n\nThe site requires an encrypted connection, so the logon was "
                          L"stopped before the user name was sent."
                        : L"\n\nThe logon was stopped.") +
              L"\n" + serverText);
    CloseControlConnection();
    return false;
}

bool CFTPClient::ProtectDataConnections() {
    if (SecurityText().empty()) {
        return true;
    }
    FTPReply reply;
    {
        CQuietRefusals quiet(*this);
        if (!Exchange(L"PBSZ 0", reply)) {
            return false;
        }
        if (reply.Class() == L'2' && !Exchange(L"PROT P", reply)) {
            return false;
        }
    }
    dataProtected = reply.Class() == L'2';
    if (dataProtected || logonParameters.encryption == Encryption::ExplicitIfAvailable) {
        return true;
    }
    ShowError(L"The server will not encrypt the data connections:\n" + reply.text +
              L"\n\nThe site requires encryption, so the connection was closed.\n" + serverText);
    Quit();
    return false;
}

bool CFTPClient::SecureDataSocket(nsSocket::IBlockingSocket& dataSocket) {
    if (!dataProtected) {
        return true;
    }
    try {
        dataSocket.StartTls(CertificateHost(logonParameters.host),
                            static_cast<unsigned short>(logonParameters.port), timeoutSeconds);
        return true;
    } catch (CBlockingSocketException& e) {
        ShowError(SocketErrorText(e, serverText + L" (data connection)"));
        dataSocket.CloseQuietly();
    }
    // The server ends the command with a refusal of its own; it is read so
    // that the next command's reply is not taken for it.
    CQuietRefusals quiet(*this);
    FTPReply reply;
    ReadReply(reply, true);
    return false;
}

} // namespace nsFTP
