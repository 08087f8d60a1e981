// CFTPClient: FTP over TLS (RFC 4217) on the control and data connections.

#include <cerrno>

#include "Common/FTPClient.h"
#include "platform/StatusText.h"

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
    // Whatever arrived before the handshake was sent in clear, by anybody on
    // the way: none of it may pass for an encrypted reply.
    pendingLines.Reset();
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
            CWithoutRefusals quiet(*this);
            if (!Exchange(command, reply)) {
                return false;
            }
        }
        // 234; old servers answer AUTH SSL with 334.
        if (reply.Class() == L'2' || reply.Class() == L'3') {
            if (!pendingLines.Empty()) {
                // A server says nothing after 234 until the handshake; text
                // here was put in by someone on the way, to be read later as
                // the answer to USER or PASS.
                FailControlConnection(L"The server sent more than its answer to AUTH before the "
                                      L"TLS handshake, as someone tampering with the connection "
                                      L"would; the connection was closed before the user name "
                                      L"was sent.\n" +
                                          serverText,
                                      true);
                return false;
            }
            return SecureControlConnection(host, port);
        }
        if (reply.Class() != L'5') {
            break;
        }
    }
    const bool required = logonParameters.encryption == Encryption::RequireExplicit;
    if (!required && NotImplemented(reply)) {
        return MayDowngrade(Downgrade::PlainLogon, reply.text);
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

bool CFTPClient::MayDowngrade(Downgrade what, const std::wstring& refusal) {
    const bool logon = what == Downgrade::PlainLogon;
    if (logon && logonParameters.tlsExpected) {
        // This server has shown TLS before: a refusal now is far more
        // likely someone on the way than a server that forgot TLS.
        ShowError(L"The server refused FTP over TLS, though it has offered it before:\n" + refusal +
                  L"\n\nSomeone may be interfering with the connection, so the logon was "
                  L"stopped before the user name was sent.\n" +
                  serverText);
        CloseControlConnection();
        return false;
    }
    const DowngradeAnswer answer =
        downgradeQuestion ? downgradeQuestion(what, serverText) : DowngradeAnswer::Cancel;
    if (answer != DowngradeAnswer::Cancel && !AbortRaised()) {
        return true;
    }
    if (!downgradeQuestion) {
        ShowError((logon ? L"The server does not offer FTP over TLS:\n"
                         : L"The server will not encrypt the data connections:\n") +
                  refusal +
                  (logon ? L"\n\nThe logon was stopped before the user name was sent.\n"
                         : L"\n\nThe connection was closed.\n") +
                  serverText);
    } else {
        // The user said no: nothing to add.
        PostStatus(platform::PaneMessage, logon ? L"Cancelled: the password was not sent in clear."
                                                : L"Cancelled: no file goes in clear.");
    }
    if (logon) {
        CloseControlConnection();
    } else {
        CWithoutRefusals quiet(*this);
        Quit();
        if (IsConnected()) {
            CloseControlConnection();
        }
    }
    return false;
}

bool CFTPClient::ProtectDataConnections() {
    if (SecurityText().empty()) {
        return true;
    }
    FTPReply reply;
    {
        CWithoutRefusals quiet(*this);
        if (!Exchange(L"PBSZ 0", reply)) {
            return false;
        }
        if (reply.Class() == L'2' && !Exchange(L"PROT P", reply)) {
            return false;
        }
    }
    dataProtected = reply.Class() == L'2';
    if (dataProtected || logonParameters.clearDataAccepted) {
        return true;
    }
    if (logonParameters.encryption == Encryption::ExplicitIfAvailable) {
        return MayDowngrade(Downgrade::PlainData, reply.text);
    }
    ShowError(L"The server will not encrypt the data connections:\n" + reply.text +
              L"\n\nThe site requires encryption, so the connection was closed.\n" + serverText);
    Quit();
    if (IsConnected()) {
        CloseControlConnection();
    }
    return false;
}

std::wstring CFTPClient::ProtectionText() const {
    if (!IsConnected()) {
        return {};
    }
    const std::wstring tls = SecurityText();
    if (tls.empty()) {
        return L"Not encrypted";
    }
    if (!dataProtected) {
        return L"Files and listings not encrypted (logon over " + tls + L")";
    }
    return tls;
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
    CWithoutRefusals quiet(*this);
    FTPReply reply;
    ReadReply(reply, true);
    return false;
}

} // namespace nsFTP
