#pragma once
// A question before something that may cost the user (a password sent in
// clear, a program run): a warning, what it means, an optional "always"
// check box, the button that goes on, and Cancel, which is the default, so
// that Enter or Esc alone never takes the risk.

#include <wx/checkbox.h>
#include <wx/dialog.h>

class CRiskDlg final : public wxDialog {
public:
    enum Ids {
        GoOnId = 1401,
        AlwaysId = 1402,
        MessageId = 1403,
        DetailsId = 1404,
    };

    // always: the check box's text, none when empty.
    CRiskDlg(wxWindow* parent, const wxString& title, const wxString& question,
             const wxString& details, const wxString& goOn, const wxString& always = {});

    enum class Answer { Cancel, GoOn, GoOnAlways };
    // Shows the dialog and waits for the choice.
    Answer Ask();

private:
    wxCheckBox* alwaysBox = nullptr;
};
