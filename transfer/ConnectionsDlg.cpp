/*
 * Builds a dialog where the user picks how many connections a transfer uses, then reads the choice
 * back into count when OK is pressed. The constructor lays out a labelled spin control bounded by
 * MinTransferConnections and MaxTransferConnections, a note and OK/Cancel buttons. It focuses the
 * spin control with its text selected. Since count starts as the initial value, it keeps that
 * value if the dialog is cancelled.
 */
#include "transfer/ConnectionsDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "transfer/TransferConnections.h"
#include "widgets/DialogUnits.h"

CConnectionsDlg::CConnectionsDlg(wxWindow* parent, int initial)
    : wxDialog(parent, wxID_ANY, wxT("Transfer Connections")), count(initial) {
    const int margin = DialogMargin(this);
    auto* label = new wxStaticText(this, wxID_ANY, wxT("Connections per transfer (1-10):"));
    spin = new wxSpinCtrl(this, CountId, wxEmptyString, wxDefaultPosition, Dlu(this, 40, 12),
                          wxSP_ARROW_KEYS, MinTransferConnections, MaxTransferConnections, initial);
    auto* note = new wxStaticText(
        this, wxID_ANY,
        wxT("Uploads, downloads and deletes of several files use this many\nconnections to the "
            "server at once. Some servers allow fewer."));
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    auto* cancel =
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14));
    ok->SetDefault();
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    row->Add(spin, 0, wxALIGN_CENTER_VERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok);
    buttons->Add(cancel);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxALL, margin);
    column->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    LayOutDialog(this, column);
    // Focus and a full selection let the user type over the current number at once.
    spin->SetFocus();
    spin->SetSelection(-1, -1);
}

// Copies the spin control's value, which its range keeps within the limits, and always accepts.
bool CConnectionsDlg::TransferDataFromWindow() {
    count = spin->GetValue();
    return true;
}
