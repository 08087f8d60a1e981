/*
 * Implements the shared dialog layout and turns Esc and the close box into a synthetic click on
 * the escape button, so they go through the same handler as a real Cancel click.
 */
#include "widgets/DialogUnits.h"

#include <wx/font.h>

namespace {

void SendCancel(wxDialog* dialog) {
    int id = dialog->GetEscapeId();
    // Both of these values mean no particular escape id was chosen, so the Cancel id is used.
    if (id == wxID_ANY || id == wxID_NONE) {
        id = wxID_CANCEL;
    }
    wxCommandEvent cancel(wxEVT_BUTTON, id);
    wxWindow* button = dialog->FindWindow(id);
    cancel.SetEventObject(button ? button : dialog);
    // Sent through the button's own handler when one exists, so it reaches handlers bound on the
    // dialog as a real click would.
    const bool handled = (button ? button : dialog)->GetEventHandler()->ProcessEvent(cancel);
    // If nothing handled the click, a modal dialog still ends with wxID_CANCEL, so Esc never does
    // nothing.
    if (!handled && dialog->IsModal()) {
        dialog->EndModal(wxID_CANCEL);
    }
}

} // namespace

void LayOutDialog(wxDialog* dialog, wxSizer* sizer) {
    dialog->SetSizerAndFit(sizer);
    dialog->CentreOnParent();
    MakeEscapeCancel(dialog);
}

void MakeEscapeCancel(wxDialog* dialog) {
    dialog->Bind(wxEVT_CHAR_HOOK, [dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
            SendCancel(dialog);
            return;
        }
        event.Skip();
    });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [dialog](wxCloseEvent& event) {
        if (dialog->IsModal()) {
            SendCancel(dialog);
            return;
        }
        // A modeless dialog's close goes on to the default close handling.
        event.Skip();
    });
}

void MakeDlgItemBold(wxWindow* control) {
    if (!control) {
        return;
    }
    wxFont font = control->GetFont();
    if (!font.IsOk()) {
        return;
    }
    font.SetWeight(wxFONTWEIGHT_BOLD);
    control->SetFont(font);
}
