/*
 * Shows a modal wait dialog that ends itself: a 20 ms timer pulses the bar on every fifth tick and
 * calls EndModal once the caller's done predicate holds and no dialog of its own is above it.
 * RunUntil installs that predicate and shows the dialog. Cancel runs the callback once and leaves
 * the dialog up until the work ends. StandAside only hides it, so it still ends through the same
 * timer.
 */
#include "widgets/BusyDlg.h"

#include <wx/sizer.h>

#include "widgets/DialogUnits.h"
#include "widgets/FrontWindow.h"

CBusyDlg::CBusyDlg(wxWindow* parent, const wxString& text, std::function<void()> cancelAction)
    : wxDialog(parent, wxID_ANY, wxT("Please Wait")), onCancel(std::move(cancelAction)) {
    const int margin = DialogMargin(this);
    message = new wxStaticText(this, TextId, text);
    gauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, Dlu(this, 160, 8));
    cancel = new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(message, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    column->Add(gauge, 0, wxEXPAND | wxALL, margin);
    column->Add(cancel, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, margin);
    SetEscapeId(wxID_CANCEL);
    LayOutDialog(this, column);
    Bind(wxEVT_BUTTON, &CBusyDlg::OnCancel, this, wxID_CANCEL);
    poll.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (++ticks % 5 == 0) {
            gauge->Pulse();
        }
        // A box the work asked for may be open above: end only when in front.
        if (IsModal() && finished && finished() && (FrontWindow() == this || !IsShown())) {
            // After StandAside the hidden dialog is never the front window, so !IsShown() still
            // lets it end. The result is wxID_CANCEL whenever Cancel ran, even if the work then
            // finished normally.
            EndModal(cancelled ? wxID_CANCEL : wxID_OK);
        }
    });
}

void CBusyDlg::RunUntil(std::function<bool()> done) {
    finished = std::move(done);
    // Work that is already over never shows the dialog and never starts the timer.
    if (finished()) {
        return;
    }
    poll.Start(20);
    ShowModal();
    // ShowModal returns only after the timer's EndModal, so the timer cannot fire on a dialog that
    // is no longer modal.
    poll.Stop();
}

void CBusyDlg::StandAside() {
    Hide();
}

void CBusyDlg::OnCancel(wxCommandEvent&) {
    Cancel();
}

void CBusyDlg::Cancel() {
    // The dialog stays until the work has really ended.
    if (cancelled) {
        return;
    }
    cancelled = true;
    cancel->Disable();
    message->SetLabel(wxT("Cancelling..."));
    if (onCancel) {
        onCancel();
    }
}
