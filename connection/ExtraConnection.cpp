#include "connection/ExtraConnection.h"

#include "Common/TlsSocket.h"
#include "connection/ServerConnection.h"

CExtraConnection::CExtraConnection(CServerConnection& connection)
    : owner(connection), client(std::make_unique<nsSocket::CTlsSocket>()),
      passive(connection.connectedSite.passiveMode != 0) {
    // Its replies go where its job's own connection's go.
    client.SetStatusSink(connection.Client().StatusSinkOf());
    owner.RegisterExtraClient(client);
}

CExtraConnection::~CExtraConnection() {
    owner.UnregisterExtraClient(client);
    Close();
}

void CExtraConnection::Close() {
    nsFTP::CFTPClient::CFailureScope quiet(client, nsFTP::CFTPClient::Dropping());
    if (client.IsConnected()) {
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

std::string AcceptedFingerprint(nsFTP::CFTPClient& first) {
    if (auto* tls = dynamic_cast<nsSocket::CTlsSocket*>(&first.ControlSocket())) {
        return tls->PeerFingerprint();
    }
    return {};
}

bool LogOnQuietly(nsFTP::CFTPClient& client, const nsFTP::LogonParameters& parameters,
                  const std::string& fingerprint, int timeoutSeconds) {
    auto* tls = dynamic_cast<nsSocket::CTlsSocket*>(&client.ControlSocket());
    if (tls && !fingerprint.empty()) {
        tls->PinCertificate(fingerprint);
    }
    bool loggedOn = false;
    {
        nsFTP::CFTPClient::CFailureScope quiet(client, nsFTP::CFTPClient::Dropping());
        loggedOn = client.LogOn(parameters, timeoutSeconds);
        if (!loggedOn && client.IsConnected()) {
            client.CloseControlConnection();
        }
    }
    if (tls) {
        tls->PinCertificate({});
    }
    return loggedOn;
}

bool CExtraConnection::LogOn() {
    nsFTP::CFTPClient& first = owner.Client();
    return LogOn(ExtraLogonParameters(first), AcceptedFingerprint(first), first.TimeoutSeconds());
}

bool CExtraConnection::LogOn(const nsFTP::LogonParameters& parameters,
                             const std::string& fingerprint, int timeoutSeconds) {
    nsFTP::CFTPClient& first = owner.Client();
    if (first.AbortRaised() || client.AbortRaised()) {
        return false;
    }
    if (!LogOnQuietly(client, parameters, fingerprint, timeoutSeconds)) {
        return false;
    }
    client.AdoptWireNames(first);
    // What the server refuses is learned once for all of the job's
    // connections.
    client.ShareFacts(first);
    // From here on its failures go where the job sends them.
    return true;
}
