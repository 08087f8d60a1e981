#pragma once
// Sizes and spacing from dialog units, and the behaviour every dialog of
// the program shares.

#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/window.h>

// A size given in dialog units, in pixels for this window's font.
inline wxSize Dlu(wxWindow* window, int width, int height) {
    return window->ConvertDialogToPixels(wxSize(width, height));
}

// The space between controls and around a dialog's edge (7 dialog units).
inline int DialogMargin(wxWindow* window) {
    return window->ConvertDialogToPixels(wxSize(7, 7)).GetWidth();
}

// Gives a dialog its sizer, fits it around it and centres it on its parent,
// and makes Esc and the close box its Cancel, as every dialog of the
// program opens.
void LayOutDialog(wxDialog* dialog, wxSizer* sizer);

// Esc and the window manager's close box act as a click on the dialog's
// escape button (wxID_CANCEL unless the dialog chose another id); a modal
// dialog that has no handler for it ends with wxID_CANCEL.
void MakeEscapeCancel(wxDialog* dialog);

// Makes a control's font bold.
void MakeDlgItemBold(wxWindow* control);
