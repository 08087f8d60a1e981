#pragma once
// The TLS options of the command-line transfer tools:
//   --tls explicit|implicit|if-available|none   (none: plain FTP, the default;
//                                  if-available: TLS when the server takes
//                                  AUTH, else asked, as the window asks)
//   --allow-plain                  the answer to that question: go on without
//                                  encryption (without it the logon stops)
//   --trust-fingerprint HEX        the SHA-256 fingerprint of the one
//                                  certificate accepted without the system's
//                                  authorities (colons and case do not matter)

#include <cstdio>
#include <string>

#include "Common/CertificateCheck.h"
#include "Common/DowngradeQuestion.h"
#include "Common/LogonParameters.h"

struct TlsOptions {
    nsFTP::Encryption encryption = nsFTP::Encryption::Plain;
    std::string fingerprint;
    bool allowPlain = false;
};

// Takes the option at hand when it is one of these (reading its value with
// next). Returns 1 when taken, 0 when it is another option, -1 on a bad value.
template <typename Next> int ReadTlsOption(const std::string& option, Next next, TlsOptions& tls) {
    if (option == "--tls") {
        const std::string mode = next();
        if (mode == "explicit") {
            tls.encryption = nsFTP::Encryption::RequireExplicit;
        } else if (mode == "implicit") {
            tls.encryption = nsFTP::Encryption::RequireImplicit;
        } else if (mode == "if-available") {
            tls.encryption = nsFTP::Encryption::ExplicitIfAvailable;
        } else if (mode == "none") {
            tls.encryption = nsFTP::Encryption::Plain;
        } else {
            std::fprintf(stderr, "--tls takes explicit, implicit, if-available or none\n");
            return -1;
        }
        return 1;
    }
    if (option == "--allow-plain") {
        tls.allowPlain = true;
        return 1;
    }
    if (option == "--trust-fingerprint") {
        const std::string text = next();
        tls.fingerprint = nsSocket::NormalizeFingerprint(text);
        if (tls.fingerprint.empty()) {
            std::fprintf(stderr, "--trust-fingerprint takes 64 hex digits, not %s\n", text.c_str());
            return -1;
        }
        return 1;
    }
    return 0;
}

// Accepts certificates that verify, and the one given by fingerprint.
inline void InstallCertificateJudge(const TlsOptions& tls) {
    nsSocket::SetCertificateJudge([wanted =
                                       tls.fingerprint](const nsSocket::CertificateInfo& info) {
        if (info.verified || (!wanted.empty() && info.fingerprint == wanted)) {
            return true;
        }
        std::fprintf(stderr, "certificate of %s:%u refused: %ls (SHA-256 %s)\n", info.host.c_str(),
                     info.port, info.problem.c_str(), info.fingerprint.c_str());
        return false;
    });
}

// The question a logon with --tls if-available asks where the server will
// not encrypt: answered by --allow-plain, and said on stderr either way.
inline nsFTP::DowngradeQuestion CommandLineDowngrade(const TlsOptions& tls) {
    return [allow = tls.allowPlain](nsFTP::Downgrade what, const std::wstring& server) {
        const char* lost = what == nsFTP::Downgrade::PlainLogon
                               ? "takes no AUTH: the password and the files would go in clear"
                               : "refuses PROT P: the files would go in clear";
        std::fprintf(stderr, "%ls %s; %s\n", server.c_str(), lost,
                     allow ? "going on, as --allow-plain says"
                           : "stopped (--allow-plain goes on without encryption)");
        return allow ? nsFTP::DowngradeAnswer::Accept : nsFTP::DowngradeAnswer::Cancel;
    };
}
