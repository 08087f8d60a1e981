#include "connection/ExtraConnection.h"

#include "Common/TlsSocket.h"
#include "connection/ServerConnection.h"

CExtraConnection::CExtraConnection(CServerConnection& connection)
    : owner(connection), client(std::make_unique<nsSocket::CTlsSocket>()),
      passive(connection.connectedSite.passiveMode != 0) {
    owner.RegisterExtraClient(client);
}

CExtraConnection::~CExtraConnection() {
    owner.UnregisterExtraClient(client);
    Close();
}

void CExtraConnection::Close() {
    if (client.IsConnected()) {
        client.SetQuietFailures(true);
        client.Quit();
    }
    if (client.IsConnected()) {
        client.CloseControlConnection();
    }
}

nsFTP::LogonParameters ExtraLogonParameters(const nsFTP::CFTPClient& first) {
    nsFTP::LogonParameters parameters = first.LastLogonParameters();
    if (first.SecurityText().empty()) {
        // The user has accepted plain FTP for this server (or chose it).
        parameters.encryption = nsFTP::Encryption::Plain;
        return parameters;
    }
    // Never less than the first connection: TLS it must have, and PROT P
    // unless the user accepted data in clear there. No question is asked
    // (the extra connection has none): a refusal drops this connection.
    if (parameters.encryption != nsFTP::Encryption::RequireImplicit) {
        parameters.encryption = nsFTP::Encryption::RequireExplicit;
    }
    parameters.tlsExpected = true;
    parameters.clearDataAccepted = !first.DataProtected();
    return parameters;
}

bool CExtraConnection::LogOn() {
    nsFTP::CFTPClient& first = owner.Client();
    if (first.AbortRaised() || client.AbortRaised()) {
        return false;
    }
    if (auto* tls = dynamic_cast<nsSocket::CTlsSocket*>(&first.ControlSocket())) {
        const std::string fingerprint = tls->PeerFingerprint();
        if (!fingerprint.empty()) {
            static_cast<nsSocket::CTlsSocket&>(client.ControlSocket()).PinCertificate(fingerprint);
        }
    }
    client.SetQuietFailures(true);
    const bool loggedOn = client.LogOn(ExtraLogonParameters(first), first.TimeoutSeconds());
    if (!loggedOn) {
        if (client.IsConnected()) {
            client.CloseControlConnection();
        }
        return false;
    }
    client.AdoptWireNames(first);
    // From here on its failures are the job's, told as on the first connection.
    client.SetQuietFailures(false);
    return true;
}
