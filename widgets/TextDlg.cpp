/*
 * Builds a one-line prompt with OK and Cancel. When OK is pressed, the dialog copies the edit's
 * value into text; after Cancel, text keeps its initial value.
 */
#include "widgets/TextDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "widgets/DialogUnits.h"

CTextDlg::CTextDlg(wxWindow* parent, const wxString& title, const wxString& initial, bool secret)
    : wxDialog(parent, 133, title), text(initial) {
    const int margin = DialogMargin(this);
    edit = new wxTextCtrl(this, EditId, text, wxDefaultPosition, Dlu(this, 123, 12),
                          secret ? wxTE_PASSWORD : 0);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    auto* cancel =
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14));
    ok->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok);
    buttons->Add(cancel);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(edit, 0, wxEXPAND | wxALL, margin);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    LayOutDialog(this, column);
    edit->SetFocus();
    // With the initial text selected, the first keystroke replaces it.
    edit->SelectAll();
}

bool CTextDlg::TransferDataFromWindow() {
    // Called by the dialog's OK handling before it ends; Cancel does not call it.
    text = edit->GetValue();
    // Always true, so OK always closes the dialog.
    return true;
}
