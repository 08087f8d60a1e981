/*
 * Builds the "Transfer Connections" dialog: three text fields, for connections per transfer,
 * logons again after a lost connection and background jobs, each with a note under it. The public
 * members count, tries and jobs start as the values passed in and are overwritten only when all
 * three fields pass the check in TransferDataFromWindow. After Cancel, or after a refused OK, they
 * still hold the values they had.
 */
#include "transfer/ui/ConnectionsDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "platform/MessageService.h"
#include "transfer/run/TransferConnections.h"
#include "widgets/DialogUnits.h"

// The members start as the values passed in, so they hold a usable answer even when the dialog is
// cancelled.
CConnectionsDlg::CConnectionsDlg(wxWindow* parent, int initial, int initialTries, int initialJobs)
    : wxDialog(parent, wxID_ANY, wxT("Transfer Connections")), count(initial), tries(initialTries),
      jobs(initialJobs) {
    const int margin = DialogMargin(this);
    auto* label = new wxStaticText(this, wxID_ANY, wxT("Connections per transfer (1-10):"));
    // Each field shows its starting number formatted with %d and is 30 by 12 dialog units.
    edit = new wxTextCtrl(this, CountId, wxString::Format(wxT("%d"), initial), wxDefaultPosition,
                          Dlu(this, 30, 12));
    auto* note = new wxStaticText(
        this, wxID_ANY,
        wxT("Uploads, downloads and deletes of several files use this many\nconnections to the "
            "server at once. Some servers allow fewer."));
    auto* triesLabel =
        new wxStaticText(this, wxID_ANY, wxT("Logons again after a lost connection (0-10):"));
    triesEdit = new wxTextCtrl(this, TriesId, wxString::Format(wxT("%d"), initialTries),
                               wxDefaultPosition, Dlu(this, 30, 12));
    auto* triesNote = new wxStaticText(
        this, wxID_ANY,
        wxT("A transfer whose connection is lost waits 1, 2, 4, 8, 16... seconds,\nlogs on "
            "again and goes on where it stopped."));
    auto* jobsLabel = new wxStaticText(this, wxID_ANY, wxT("Background jobs at once (1-10):"));
    jobsEdit = new wxTextCtrl(this, JobsId, wxString::Format(wxT("%d"), initialJobs),
                              wxDefaultPosition, Dlu(this, 30, 12));
    auto* jobsNote = new wxStaticText(
        this, wxID_ANY,
        wxT("Transfers in the background run this many jobs at once, each on\nconnections of "
            "its own; the others wait in the queue."));
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    auto* cancel =
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14));
    ok->SetDefault();
    // Each label sits left of its field, centred vertically; each note goes under its row, and the
    // buttons are right-aligned at the bottom.
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    row->Add(edit, 0, wxALIGN_CENTER_VERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok);
    buttons->Add(cancel);
    auto* triesRow = new wxBoxSizer(wxHORIZONTAL);
    triesRow->Add(triesLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    triesRow->Add(triesEdit, 0, wxALIGN_CENTER_VERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row, 0, wxALL, margin);
    column->Add(note, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    column->Add(triesRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    column->Add(triesNote, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    auto* jobsRow = new wxBoxSizer(wxHORIZONTAL);
    jobsRow->Add(jobsLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    jobsRow->Add(jobsEdit, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(jobsRow, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    column->Add(jobsNote, 0, wxLEFT | wxRIGHT | wxBOTTOM, margin);
    column->Add(buttons, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    LayOutDialog(this, column);
    // The first field has focus with its text selected, so typing replaces the number.
    edit->SetFocus();
    edit->SelectAll();
}

// Called by wxDialog's handler for OK; returning false keeps the dialog open. The fields are
// checked in order and the first bad one gets the message and the focus. Spaces at both ends are
// stripped first, so " 3 " passes as 3, while "", "3.5" or "abc" fail in ToLong.
bool CConnectionsDlg::TransferDataFromWindow() {
    long value = 0;
    const wxString text = edit->GetValue().Strip(wxString::both);
    // The bounds are MinTransferConnections and MaxTransferConnections from TransferConnections.h.
    if (!text.ToLong(&value) || value < MinTransferConnections || value > MaxTransferConnections) {
        platform::ShowMessage(L"Enter a whole number from 1 to 10.", platform::ProgramCaption(),
                              platform::MbIconError);
        edit->SetFocus();
        edit->SelectAll();
        return false;
    }
    long triesValue = 0;
    const wxString triesText = triesEdit->GetValue().Strip(wxString::both);
    // Zero is accepted here: no logons again after a lost connection.
    if (!triesText.ToLong(&triesValue) || triesValue < 0 || triesValue > MaxReconnectTries) {
        platform::ShowMessage(L"Enter a whole number from 0 to 10.", platform::ProgramCaption(),
                              platform::MbIconError);
        triesEdit->SetFocus();
        triesEdit->SelectAll();
        return false;
    }
    long jobsValue = 0;
    const wxString jobsText = jobsEdit->GetValue().Strip(wxString::both);
    if (!jobsText.ToLong(&jobsValue) || jobsValue < 1 || jobsValue > 10) {
        platform::ShowMessage(L"Enter a whole number from 1 to 10.", platform::ProgramCaption(),
                              platform::MbIconError);
        jobsEdit->SetFocus();
        jobsEdit->SelectAll();
        return false;
    }
    // The members change only once all three fields have passed, so they never hold a mix of new
    // and old values; each value already lies within its range, so the cast to int keeps it.
    count = static_cast<int>(value);
    tries = static_cast<int>(triesValue);
    jobs = static_cast<int>(jobsValue);
    return true;
}
