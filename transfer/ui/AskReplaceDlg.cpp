/*
 * Builds the "Confirm Replace" dialog: the item's icon and question, the server and local
 * descriptions side by side, the "same for all" box and a row of answer buttons. Each button ends
 * the modal loop with its own id, so ShowModal returns wxID_OK, ResumeId, SkipId or wxID_CANCEL,
 * and the caller reads SameForAll afterwards.
 */
#include "transfer/ui/AskReplaceDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>

#include "platform/ShownText.h"
#include "widgets/DialogUnits.h"
#include "widgets/FileIcons.h"
#include "widgets/StaticEx.h"

// Static and needs no dialog; isDirectory picks one of two sentences and the name goes inside its
// quotes.
wxString CAskReplaceDlg::QuestionText(bool isDirectory, const wxString& itemName) {
    return wxString::Format(isDirectory ? wxT("The directory \"%s\" already exists. Would you "
                                              "like to replace it?")
                                        : wxT("The file \"%s\" already exists. Would you like "
                                              "to replace it?"),
                            itemName);
}

CAskReplaceDlg::CAskReplaceDlg(wxWindow* parent, bool isDirectory, const wxString& itemName,
                               const wxString& serverText, const wxString& localText,
                               bool offerResume)
    : wxDialog(parent, 132, wxT("Confirm Replace")) {
    const int margin = DialogMargin(this);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new CStaticEx(this, IconId, wxSize(32, 32));
    // The icon is looked up by name and kind at 32 pixels, the size of the control that holds it.
    icon->SetIcon(FileIcons().Icon(itemName, isDirectory, 32));
    top->Add(icon, 0, wxRIGHT, margin);
    // The name passes through platform::ShownName before it goes into the question, which wraps at
    // a width of 183 dialog units.
    auto* info = new wxStaticText(
        this, InfoId, QuestionText(isDirectory, platform::ShownName(itemName.ToStdWstring())));
    info->Wrap(Dlu(this, 183, 23).GetWidth());
    top->Add(info, 1, wxALIGN_CENTER_VERTICAL);
    column->Add(top, 0, wxEXPAND | wxALL, margin);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, margin);

    // The two copies side by side, each with its size and time (\r\n lines).
    auto* sides = new wxFlexGridSizer(2, margin / 2, 2 * margin);
    sides->Add(new wxStaticText(this, 1037, wxT("On FTP Server:")));
    sides->Add(new wxStaticText(this, 1038, wxT("On Local Computer:")));
    // Copies, because the texts arrive as const references; wxStaticText breaks lines at "\n", so
    // each "\r\n" pair becomes one "\n".
    wxString server = serverText, local = localText;
    server.Replace(wxT("\r\n"), wxT("\n"));
    local.Replace(wxT("\r\n"), wxT("\n"));
    sides->Add(new wxStaticText(this, ServerTextId, server));
    sides->Add(new wxStaticText(this, LocalTextId, local));
    column->Add(sides, 0, wxEXPAND | wxALL, margin);
    column->Add(new wxStaticLine(this), 0, wxEXPAND | wxLEFT | wxRIGHT, margin);

    // Kept as a member so SameForAll can still read the box once ShowModal has returned.
    sameForAll = new wxCheckBox(this, SameForAllId, wxT("Do the same for the remaining items"));
    column->Add(sameForAll, 0, wxLEFT | wxRIGHT | wxTOP, margin);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    // Enter answers OK, which replaces the item.
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, margin / 2);
    // The Resume button and its handler exist only when offerResume is set.
    if (offerResume) {
        buttons->Add(
            new wxButton(this, ResumeId, wxT("Resume"), wxDefaultPosition, Dlu(this, 50, 14)), 0,
            wxRIGHT, margin / 2);
        Bind(
            wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(ResumeId); }, ResumeId);
    }
    buttons->Add(new wxButton(this, SkipId, wxT("Skip"), wxDefaultPosition, Dlu(this, 50, 14)), 0,
                 wxRIGHT, margin / 2);
    buttons->Add(
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14)));
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, margin);
    SetEscapeId(wxID_CANCEL);
    LayOutDialog(this, column);
    // Skip has no standard id, so it needs its own handler to end with SkipId; OK and Cancel are
    // closed by wxDialog's own handlers for wxID_OK and wxID_CANCEL.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(SkipId); }, SkipId);
    ok->SetFocus();
}
