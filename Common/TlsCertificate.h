#pragma once
// What the user is shown about a server's certificate, read with OpenSSL.

#include <string>

#include "Common/CertificateCheck.h"

using X509 = struct x509_st;

namespace nsSocket {

// SHA-256 of the certificate's DER bytes as 64 upper-case hex digits.
std::string CertificateFingerprint(X509* certificate);

// The certificate's names, dates and fingerprint, and the reason the chain
// check gave (verifyResult is OpenSSL's X509_V_ code; X509_V_OK: verified).
CertificateInfo DescribeCertificate(X509* certificate, long verifyResult, const std::string& host,
                                    unsigned short port);

} // namespace nsSocket
