/*
 * Turns an OpenSSL certificate into the text fields of CertificateInfo. Subject and issuer are
 * printed through a memory BIO, the validity dates through strftime, and the fingerprint is
 * SHA-256. DescribeCertificate fills in host and port first, so a missing certificate still yields
 * a record with its problem text set. verified is true only when the chain check returned
 * X509_V_OK.
 */
#include "Common/TlsCertificate.h"

#include <ctime>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "platform/TextCodec.h"

namespace nsSocket {
namespace {

std::wstring NameText(const X509_NAME* name) {
    if (!name) {
        return {};
    }
    BIO* memory = BIO_new(BIO_s_mem());
    if (!memory) {
        return {};
    }
    // One line, "CN = host, O = ...", with UTF-8 left as it is.
    X509_NAME_print_ex(memory, name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory, &data);
    // The memory BIO's data has no terminating NUL, so the length it reports bounds the copy.
    std::string text(data ? data : "", length > 0 ? static_cast<std::size_t>(length) : 0);
    BIO_free(memory);
    return platform::FromUtf8(text);
}

std::wstring TimeText(const ASN1_TIME* time) {
    std::tm parts{};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        return L"(unknown)";
    }
    char text[32];
    // The tm fields are printed as converted and labelled UTC; the 23-character result fits in 32
    // bytes.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return platform::FromUtf8(text);
}

} // namespace

std::string CertificateFingerprint(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        return {};
    }
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first: 0x3A gives "3A", and SHA-256's 32 bytes
        // give 64 characters.
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

CertificateInfo DescribeCertificate(X509* certificate, long verifyResult, const std::string& host,
                                    unsigned short port) {
    CertificateInfo info;
    info.host = host;
    info.port = port;
    info.verified = certificate && verifyResult == X509_V_OK;
    if (!certificate) {
        info.problem = L"The server sent no certificate.";
        return info;
    }
    info.subject = NameText(X509_get_subject_name(certificate));
    info.issuer = NameText(X509_get_issuer_name(certificate));
    info.validFrom = TimeText(X509_get0_notBefore(certificate));
    info.validUntil = TimeText(X509_get0_notAfter(certificate));
    info.fingerprint = CertificateFingerprint(certificate);
    if (!info.verified) {
        // The reason text is OpenSSL's description of the verify code; a verified certificate
        // leaves problem empty.
        info.problem = platform::FromUtf8(X509_verify_cert_error_string(verifyResult));
    }
    return info;
}

} // namespace nsSocket
