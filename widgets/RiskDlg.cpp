/*
 * Builds the warning dialog: an icon beside bold question text and details, both wrapped to a
 * fixed width, an optional check box, then the go-on button and Cancel. Ask maps the modal result
 * and the check box to an Answer.
 */
#include "widgets/RiskDlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "widgets/DialogUnits.h"

CRiskDlg::CRiskDlg(wxWindow* parent, const wxString& title, const wxString& question,
                   const wxString& details, const wxString& goOn, const wxString& always)
    : wxDialog(parent, wxID_ANY, title) {
    const int margin = DialogMargin(this);
    // Text wraps at 230 dialog units, so the width follows the font rather than fixed pixels.
    const int width = Dlu(this, 230, 8).GetWidth();
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* lead = new wxBoxSizer(wxHORIZONTAL);
    lead->Add(new wxStaticBitmap(this, wxID_ANY,
                                 wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)),
              0, wxRIGHT, margin);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    auto* message = new wxStaticText(this, MessageId, question);
    MakeDlgItemBold(message);
    message->Wrap(width);
    texts->Add(message);
    auto* more = new wxStaticText(this, DetailsId, details);
    more->Wrap(width);
    texts->Add(more, 0, wxTOP, margin);
    // Without check box text, alwaysBox stays null, and Ask then can only answer GoOn or Cancel.
    if (!always.empty()) {
        alwaysBox = new wxCheckBox(this, AlwaysId, always);
        texts->Add(alwaysBox, 0, wxTOP, margin);
    }
    lead->Add(texts, 1);
    column->Add(lead, 0, wxEXPAND | wxALL, margin);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, GoOnId, goOn), 0, wxRIGHT, margin / 2);
    auto* cancel = new wxButton(this, wxID_CANCEL, wxT("Cancel"));
    buttons->Add(cancel);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, margin);

    // Cancel is the default and has the focus, so Enter alone cancels.
    cancel->SetDefault();
    cancel->SetFocus();
    // Only this button ends the dialog with GoOnId.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(GoOnId); }, GoOnId);
    // Called last, so the fit covers every control added above.
    LayOutDialog(this, column);
}

CRiskDlg::Answer CRiskDlg::Ask() {
    // Cancel, Esc and the close box all give results other than GoOnId and count as Cancel.
    if (ShowModal() != GoOnId) {
        return Answer::Cancel;
    }
    // The check box counts only when going on.
    return alwaysBox && alwaysBox->GetValue() ? Answer::GoOnAlways : Answer::GoOn;
}
