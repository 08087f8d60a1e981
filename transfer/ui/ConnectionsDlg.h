#pragma once
// "Transfer Connections": how many connections a transfer job runs its
// files on at once, and how often it logs on again when one is lost.

#include <wx/dialog.h>
#include <wx/textctrl.h>

class CConnectionsDlg final : public wxDialog {
public:
    static constexpr int CountId = 1070;
    static constexpr int TriesId = 1071;

    CConnectionsDlg(wxWindow* parent, int count, int tries);
    // The count chosen (1-10) and the tries (0-10); valid after OK.
    int count;
    int tries;

private:
    // Refuses (with a word) anything but whole numbers in range.
    bool TransferDataFromWindow() override;
    wxTextCtrl* edit;
    wxTextCtrl* triesEdit;
};
