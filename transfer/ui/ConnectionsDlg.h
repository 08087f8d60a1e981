#pragma once
// "Transfer Connections": how many connections a transfer job runs its
// files on at once, how often it logs on again when one is lost, and how
// many background jobs run at once.

#include <wx/dialog.h>
#include <wx/textctrl.h>

class CConnectionsDlg final : public wxDialog {
public:
    static constexpr int CountId = 1070;
    static constexpr int TriesId = 1071;
    static constexpr int JobsId = 1072;

    CConnectionsDlg(wxWindow* parent, int count, int tries, int jobs = 2);
    // The count chosen (1-10), the tries (0-10) and the background jobs
    // (1-10); valid after OK.
    int count;
    int tries;
    int jobs;

private:
    // Refuses (with a word) anything but whole numbers in range.
    bool TransferDataFromWindow() override;
    wxTextCtrl* edit;
    wxTextCtrl* triesEdit;
    wxTextCtrl* jobsEdit;
};
