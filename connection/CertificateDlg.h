#pragma once
// The question about a server certificate that did not verify: who it names,
// who issued it, when it is valid, its SHA-256 fingerprint and why it failed;
// the user trusts it once, always for this server, or cancels the logon.

#include <wx/dialog.h>

#include "Common/CertificateCheck.h"
#include "connection/CertificateTrust.h"

class CCertificateDlg final : public wxDialog {
public:
    enum Ids {
        TrustOnceId = 1301,
        TrustAlwaysId = 1302,
        DetailsId = 1303,
        MessageId = 1304,
    };

    // kept: the fingerprint of another certificate trusted for this server
    // before ("" when none).
    CCertificateDlg(wxWindow* parent, const nsSocket::CertificateInfo& info,
                    const std::string& kept = {});

    // Shows the dialog and waits for the choice.
    TrustAnswer Ask();
};

// The dialog's lead text, for a certificate seen for the first time or one
// that differs from the one trusted before.
std::wstring CertificateQuestionText(const nsSocket::CertificateInfo& info, bool changed);
// The certificate's details, one per line, the fingerprint in two lines of
// 16 bytes; after a change, the kept certificate's fingerprint below it.
std::wstring CertificateDetailsText(const nsSocket::CertificateInfo& info,
                                    const std::string& kept = {});
