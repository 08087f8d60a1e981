/*
 * Builds and runs the question shown when a server certificate fails verification. Two free
 * functions produce the lead text and the details text. The constructor lays out an icon with the
 * lead text, a read-only details box sized to its text, and three buttons. Ask runs the dialog
 * modally and turns its end code into a TrustAnswer. A nonempty kept fingerprint switches the
 * title, icon, wording and bold face to the changed case.
 */
#include "connection/CertificateDlg.h"

#include <algorithm>
#include <wx/arrstr.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/ShownText.h"
#include "widgets/DialogUnits.h"

std::wstring CertificateQuestionText(const nsSocket::CertificateInfo& info, bool changed) {
    // Gives the lowercased host and the port, with a host containing ':' put in brackets:
    // "Example.COM" and 443 give "example.com:443".
    const std::wstring server = CCertificateTrust::ServerName(info.host, info.port);
    std::wstring text;
    if (changed) {
        text = L"WARNING: the certificate of " + server +
               L" is not the one you chose to trust for this server. The server may have been "
               L"given a new certificate, or someone may be intercepting the connection to read "
               L"your password and your files. Go on only if you know why it changed.";
    } else {
        text = L"The certificate of " + server +
               L" could not be verified, so the program cannot tell whether it is talking to "
               L"the real server.";
    }
    // The failure reason follows after a blank line, and only when there is one.
    if (!info.problem.empty()) {
        text += L"\n\nReason: " + info.problem;
    }
    return text;
}

std::wstring CertificateDetailsText(const nsSocket::CertificateInfo& info,
                                    const std::string& kept) {
    std::wstring text = L"Subject: " + info.subject + L"\nIssuer: " + info.issuer +
                        L"\nValid from: " + info.validFrom + L"\nValid until: " + info.validUntil +
                        L"\nSHA-256 fingerprint:\n" +
                        nsSocket::FingerprintText(info.fingerprint, 16);
    // Only after a change does the old fingerprint follow, so both can be compared in one box.
    if (!kept.empty()) {
        text += L"\n\nSHA-256 fingerprint of the certificate trusted for this server until now:\n" +
                nsSocket::FingerprintText(kept, 16);
    }
    return text;
}

CCertificateDlg::CCertificateDlg(wxWindow* parent, const nsSocket::CertificateInfo& info,
                                 const std::string& kept)
    : wxDialog(parent, wxID_ANY,
               kept.empty() ? wxT("Server Certificate") : wxT("Server Certificate Changed")) {
    const bool changed = !kept.empty();
    const int margin = DialogMargin(this);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* lead = new wxBoxSizer(wxHORIZONTAL);
    lead->Add(new wxStaticBitmap(this, wxID_ANY,
                                 wxArtProvider::GetBitmap(changed ? wxART_WARNING : wxART_QUESTION,
                                                          wxART_MESSAGE_BOX)),
              0, wxRIGHT, margin);
    // The names in a certificate are the server's text like any other.
    auto* message = new wxStaticText(this, MessageId,
                                     platform::ShownText(CertificateQuestionText(info, changed)));
    // Wrapped at 230 dialog units, so the wrap width follows the dialog font.
    message->Wrap(Dlu(this, 230, 8).GetWidth());
    if (changed) {
        MakeDlgItemBold(message);
    }
    lead->Add(message, 1);
    column->Add(lead, 0, wxEXPAND | wxALL, margin);

    // Read-only text, so that the fingerprint can be copied and compared;
    // as large as its text, so that nothing of the fingerprint is cut.
    const wxString detailText = platform::ShownText(CertificateDetailsText(info, kept));
    auto* details = new wxTextCtrl(this, DetailsId, detailText, wxDefaultPosition, wxDefaultSize,
                                   wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
    int width = 0;
    int lines = 0;
    // Measures the widest line and counts the lines. The '\0' escape means a backslash in the text
    // never joins two lines.
    for (const wxString& line : wxSplit(detailText, wxT('\n'), wxT('\0'))) {
        width = std::max(width, details->GetTextExtent(line).GetWidth());
        ++lines;
    }
    // Example: 8 lines at 16 pixels with margin 10 give 16 × 9 + 20 = 164 pixels of height. The
    // width never falls below 260 dialog units.
    const int lineHeight = details->GetCharHeight();
    // Room for the frame and for a scroll bar a theme may show anyway.
    details->SetMinSize(wxSize(std::max(width + 4 * margin, Dlu(this, 260, 8).GetWidth()),
                               lineHeight * (lines + 1) + 2 * margin));
    column->Add(details, 1, wxEXPAND | wxLEFT | wxRIGHT, margin);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, TrustOnceId, wxT("Trust once")), 0, wxRIGHT, margin / 2);
    buttons->Add(
        new wxButton(this, TrustAlwaysId, wxT("Always trust this certificate for this server")), 0,
        wxRIGHT, margin / 2);
    auto* cancel = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
    buttons->Add(cancel);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, margin);

    // Enter alone must not trust anything: Cancel is the default.
    cancel->SetDefault();
    cancel->SetFocus();
    // Each trust button ends the modal loop with its own id, which Ask maps. Cancel and closing
    // the window take the dialog's default end.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(TrustOnceId); }, TrustOnceId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(TrustAlwaysId); }, TrustAlwaysId);
    LayOutDialog(this, column);
}

// Any end code other than the two trust ids, closing the window included, counts as Cancel.
TrustAnswer CCertificateDlg::Ask() {
    switch (ShowModal()) {
    case TrustOnceId:
        return TrustAnswer::Once;
    case TrustAlwaysId:
        return TrustAnswer::Always;
    default:
        return TrustAnswer::Cancel;
    }
}
