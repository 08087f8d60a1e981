#pragma once
// A further logon to the server the program is connected to, for a job that
// runs its files on several connections at once. It logs on with the site's
// parameters, accepts exactly the certificate the first connection accepted,
// and knows the names that connection read as Latin-1. Its logon fails
// without a word: the job goes on with the connections it has.

#include <memory>
#include <string>

#include "Common/FTPClient.h"

class CServerConnection;

// The logon of a further connection to the server first is logged on to:
// first's parameters, with at least the protection first has (TLS when it
// runs TLS, and PROT P when it has it).
nsFTP::LogonParameters ExtraLogonParameters(const nsFTP::CFTPClient& first);

// SHA-256 of the certificate first's control connection accepted ("" for
// plain FTP).
std::string AcceptedFingerprint(nsFTP::CFTPClient& first);

// Logs client on with parameters, accepting exactly the certificate with
// fingerprint (when not ""), asking nobody and showing nothing. True when
// logged on.
bool LogOnQuietly(nsFTP::CFTPClient& client, const nsFTP::LogonParameters& parameters,
                  const std::string& fingerprint, int timeoutSeconds);

class CExtraConnection {
public:
    // Registers with owner, so that owner's AbortServerWork reaches this
    // connection too; logs on later, with LogOn.
    explicit CExtraConnection(CServerConnection& owner);
    // Sends QUIT when logged on.
    ~CExtraConnection();
    CExtraConnection(const CExtraConnection&) = delete;
    CExtraConnection& operator=(const CExtraConnection&) = delete;

    // Any thread but the one using owner's client. True when logged on.
    bool LogOn();
    // The same with the logon and certificate given (owner's connection
    // may be gone by now).
    bool LogOn(const nsFTP::LogonParameters& parameters, const std::string& fingerprint,
               int timeoutSeconds);
    nsFTP::CFTPClient& Client() { return client; }
    // Says QUIT (quietly) and closes; the destructor does it otherwise.
    void Close();
    bool Passive() const { return passive; }

private:
    CServerConnection& owner;
    nsFTP::CFTPClient client;
    bool passive;
};
