#include "connection/CertificateTrust.h"

#include <cwctype>

#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"

CCertificateTrust::CCertificateTrust(platform::CSettingsStore& settings, TrustQuestion question)
    : store(settings), ask(std::move(question)) {}

std::wstring CCertificateTrust::ServerName(const std::string& host, unsigned short port) {
    std::wstring name = platform::FromUtf8(host);
    for (wchar_t& c : name) {
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    }
    if (name.find(L':') != std::wstring::npos) {
        name = L"[" + name + L"]";
    }
    return name + L":" + std::to_wstring(port);
}

std::string CCertificateTrust::TrustedFingerprint(const std::string& host, unsigned short port) {
    const auto value = store.QueryValue(TrustedCertificatesKey, ServerName(host, port));
    if (!value) {
        return {};
    }
    // Kept as its 64 hex digits; anything else is no trust at all.
    return nsSocket::NormalizeFingerprint(std::string(value->data.begin(), value->data.end()));
}

bool CCertificateTrust::Judge(const nsSocket::CertificateInfo& info) {
    if (info.verified) {
        return true;
    }
    const std::string trusted = TrustedFingerprint(info.host, info.port);
    if (!trusted.empty() && trusted == info.fingerprint) {
        return true;
    }
    const TrustAnswer answer = ask ? ask(info, trusted) : TrustAnswer::Cancel;
    if (answer == TrustAnswer::Always) {
        // The connection may go on even when the choice cannot be kept: the
        // user trusted it, and is asked again next time.
        store.SetValue(TrustedCertificatesKey, ServerName(info.host, info.port),
                       platform::ValueType::Binary,
                       std::vector<std::uint8_t>(info.fingerprint.begin(), info.fingerprint.end()));
    }
    return answer != TrustAnswer::Cancel;
}
