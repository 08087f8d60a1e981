#pragma once
// The TLS options of the command-line transfer tools:
//   --tls explicit|implicit|none   (none: plain FTP, the default)
//   --trust-fingerprint HEX        the SHA-256 fingerprint of the one
//                                  certificate accepted without the system's
//                                  authorities (colons and case do not matter)

#include <cstdio>
#include <string>

#include "Common/CertificateCheck.h"
#include "Common/LogonParameters.h"

struct TlsOptions {
    nsFTP::Encryption encryption = nsFTP::Encryption::Plain;
    std::string fingerprint;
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
        } else if (mode == "none") {
            tls.encryption = nsFTP::Encryption::Plain;
        } else {
            std::fprintf(stderr, "--tls takes explicit, implicit or none\n");
            return -1;
        }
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
