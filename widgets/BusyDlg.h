#pragma once
// The small dialog shown while the window waits for server work that takes
// longer than a moment: what is being done, a moving bar, and Cancel.

#include <functional>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

class CBusyDlg final : public wxDialog {
public:
    static constexpr int TextId = 1101;

    // onCancel runs once, on the window thread, when the user cancels with
    // the Cancel button, Esc or the close box.
    CBusyDlg(wxWindow* parent, const wxString& text, std::function<void()> onCancel);

    // Shows the dialog modally until done() holds (looked at every few
    // milliseconds, and only while no dialog of its own is open above it).
    void RunUntil(std::function<bool()> done);
    bool Cancelled() const { return cancelled; }
    // What the Cancel button does (once).
    void Cancel();
    // Hides the dialog for good (an error box is about to say how the work
    // ended); it still ends once the work has.
    void StandAside();

private:
    void OnCancel(wxCommandEvent& event);

    std::function<void()> onCancel;
    std::function<bool()> finished;
    wxStaticText* message;
    wxGauge* gauge;
    wxButton* cancel;
    wxTimer poll;
    bool cancelled = false;
    unsigned ticks = 0;
};
