#include "app/CertificateService.h"

#include "app/WxUiBridge.h"
#include "connection/CertificateDlg.h"
#include "widgets/FrontWindow.h"

namespace {

TrustAnswer AskTheUser(const nsSocket::CertificateInfo& info, const std::string& kept) {
    return static_cast<TrustAnswer>(RunOnWindowThread([&] {
        // Parented to the window in front (the busy dialog while connecting)
        // so that it comes up above it.
        return static_cast<int>(CCertificateDlg(FrontWindow(), info, kept).Ask());
    }));
}

} // namespace

CCertificateService::CCertificateService(platform::CSettingsStore& store)
    : trust(store, &AskTheUser) {
    nsSocket::SetCertificateJudge(
        [this](const nsSocket::CertificateInfo& info) { return trust.Judge(info); });
}

CCertificateService::~CCertificateService() {
    nsSocket::SetCertificateJudge({});
}
