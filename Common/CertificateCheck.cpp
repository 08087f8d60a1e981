/*
 * Keeps the process-wide certificate judge behind a mutex and asks it, falling back to the
 * verified flag when none is installed. It also formats SHA-256 fingerprints for display and reads
 * typed ones back into canonical form.
 */
#include "Common/CertificateCheck.h"

#include <cctype>
#include <mutex>

namespace nsSocket {
namespace {

std::mutex judgeLock;
CertificateJudge installedJudge;

} // namespace

void SetCertificateJudge(CertificateJudge judge) {
    std::lock_guard guard(judgeLock);
    installedJudge = std::move(judge);
}

bool JudgeCertificate(const CertificateInfo& info) {
    CertificateJudge judge;
    {
        std::lock_guard guard(judgeLock);
        // The judge is copied under the lock, so a replacement installed during a long call does
        // not affect the one running.
        judge = installedJudge;
    }
    // Called outside the lock: the judge may wait for the user for minutes.
    return judge ? judge(info) : info.verified;
}

std::wstring FingerprintText(const std::string& fingerprint, std::size_t bytesPerLine) {
    std::wstring text;
    for (std::size_t i = 0; i < fingerprint.size(); ++i) {
        // A separator goes before every byte after the first. For example, "ABCDEF" becomes
        // "AB:CD:EF"; with bytesPerLine 16, index 32 starts the second line with a newline instead
        // of a colon.
        if (i > 0 && i % 2 == 0) {
            const bool lineEnd = bytesPerLine > 0 && i % (2 * bytesPerLine) == 0;
            text += lineEnd ? L'\n' : L':';
        }
        text += static_cast<wchar_t>(fingerprint[i]);
    }
    return text;
}

std::string NormalizeFingerprint(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == ':' || c == ' ') {
            continue;
        }
        // Any character other than hex digits, colons and spaces rejects the whole text.
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return {};
        }
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // 64 digits are the 32 bytes of a SHA-256 digest; any other count gives "".
    return digits.size() == 64 ? digits : std::string();
}

} // namespace nsSocket
