// CFTPClient::LogOn: one loop walks the logon table of the chosen type.

#include <algorithm>

#include "Common/FTPClient.h"
#include "Common/LogonTable.h"
#include "platform/StatusText.h"

namespace nsFTP {

bool CFTPClient::LogOn(const LogonParameters& parameters, int timeout) {
    logonParameters = parameters;
    timeoutSeconds = timeout;
    const bool direct = parameters.logonType == 0;
    if (parameters.logonType < 0 || parameters.logonType >= LogonTypeCount) {
        ShowError(L"Logon failed.");
        return false;
    }
    const std::wstring& targetHost = direct ? parameters.host : parameters.firewallHost;
    const int targetPort = direct ? parameters.port : parameters.firewallPort;
    const std::wstring hostPart = LogonHostPart(parameters);

    if (IsConnected()) {
        Quit();
    }
    dataProtected = false;
    if (!OpenControlConnection(targetHost, targetPort)) {
        return false;
    }
    if (parameters.encryption == Encryption::RequireImplicit &&
        !SecureControlConnection(targetHost, targetPort)) {
        return false;
    }
    FTPReply reply;
    if (!ReadGreeting(reply)) {
        return false;
    }
    if ((parameters.encryption == Encryption::ExplicitIfAvailable ||
         parameters.encryption == Encryption::RequireExplicit) &&
        !NegotiateTls(targetHost, targetPort)) {
        return false;
    }

    const LogonRow& row = LogonSequence(parameters.logonType);
    int state = 0;
    for (int step = 0; step < 6; ++step) {
        const std::wstring command =
            LogonCommand(row[static_cast<std::size_t>(state)], parameters, hostPart);
        if (!Exchange(command, reply)) {
            return false;
        }
        if (reply.Class() != L'2' && reply.Class() != L'3') {
            RefuseLogon(reply);
            return false;
        }
        const int next = row[static_cast<std::size_t>(state + (reply.Class() - L'0') - 1)];
        if (next == LoggedOn) {
            if (!ProtectDataConnections()) {
                return false;
            }
            LearnFeatures();
            cachedDirectory.clear();
            std::wstring directory;
            return QueryCurrentDirectory(directory) == 0;
        }
        if (next == LogonRefused) {
            break;
        }
        state = next;
    }
    ShowError(L"Logon failed.");
    return false;
}

bool CFTPClient::ReadGreeting(FTPReply& greeting) {
    if (ReadReply(greeting, false)) {
        // One line is all the status bar shows: the last, which holds the code.
        const std::size_t lastLine = greeting.text.rfind(L"\r\n");
        PostStatus(platform::PaneMessage, lastLine == std::wstring::npos
                                              ? greeting.text
                                              : greeting.text.substr(lastLine + 2));
        if (greeting.Class() == L'2') {
            return true;
        }
        ShowRefusal(greeting.text);
        if (greeting.Class() == L'4' || greeting.Class() == L'5') {
            // A server that refuses at its greeting (421: too many users)
            // has nothing more to say: the connection ends now, without a
            // QUIT whose answer might never come.
            CloseControlConnection();
        }
        // Otherwise (120: ready in a while) the connection stays open; the
        // next LogOn ends it with QUIT.
        return false;
    }
    if (IsConnected()) {
        ShowRefusal(greeting.text); // a reply without a valid code
        return false;
    }
    ShowError(lastFailure + L"\n\nThe server at " + serverText +
              (lastFailureTimedOut ? L" accepted the connection but sent no greeting within " +
                                         std::to_wstring(timeoutSeconds) + L" s."
                                   : L" ended the connection without a greeting."));
    return false;
}

void CFTPClient::RefuseLogon(const FTPReply& reply) {
    // 530 "Not logged in" (RFC 959) to USER or PASS: the account.
    const std::wstring code(reply.code, 3);
    ShowRefusal(code == L"530" ? reply.text + L"\n\nThe server refused the user name or password."
                               : reply.text);
}

void CFTPClient::LearnFeatures() {
    CWithoutRefusals quiet(*this);
    FTPReply reply;
    if (!SendCommandAndReadReply(L"FEAT", reply, true) || reply.Class() != L'2') {
        return;
    }
    features = ParseFeatures(reply.text);
    if (features.utf8) {
        // The reply does not matter: names are read the same way either way.
        SendCommandAndReadReply(L"OPTS UTF8 ON", reply, true);
    }
    if (!features.hashAlgorithms.empty() && features.hashChosen != L"SHA-256" &&
        features.hashChosen != L"SHA-1") {
        // Transfers are checked with SHA-256 or SHA-1 where the server has
        // them; MD5 only when it has nothing better.
        for (const wchar_t* wanted : {L"SHA-256", L"SHA-1"}) {
            if (std::find(features.hashAlgorithms.begin(), features.hashAlgorithms.end(), wanted) !=
                    features.hashAlgorithms.end() &&
                SendCommandAndReadReply(std::wstring(L"OPTS HASH ") + wanted, reply, true) &&
                reply.Class() == L'2') {
                features.hashChosen = wanted;
                break;
            }
        }
    }
}

} // namespace nsFTP
