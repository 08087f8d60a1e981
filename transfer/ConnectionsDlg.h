#pragma once
// "Transfer Connections": how many connections a transfer job runs its
// files on at once.

#include <wx/dialog.h>
#include <wx/textctrl.h>

class CConnectionsDlg final : public wxDialog {
public:
    static constexpr int CountId = 1070;

    CConnectionsDlg(wxWindow* parent, int count);
    // The count chosen (1-10); valid after OK.
    int count;

private:
    // Refuses (with a word) anything but a whole number from 1 to 10.
    bool TransferDataFromWindow() override;
    wxTextCtrl* edit;
};
