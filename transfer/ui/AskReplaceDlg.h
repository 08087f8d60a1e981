#pragma once
// "Confirm Replace": an item the user chose already exists where it goes.
// OK replaces it, Skip leaves this one item out, Resume (when offered) goes
// on with a partly downloaded file, Cancel refuses the job; the
// box "Do the same for the remaining items" makes the answer good for every
// later question of the same job.

#include <wx/checkbox.h>
#include <wx/dialog.h>

class CAskReplaceDlg final : public wxDialog {
public:
    enum Ids {
        IconId = 1018,
        InfoId = 1039,
        ServerTextId = 1035,
        LocalTextId = 1036,
        SkipId = 1040,
        SameForAllId = 1041,
        ResumeId = 1042,
    };

    // offerResume adds "Resume": a part of the file is here from a download
    // that stopped, and the server can start in the middle of a file.
    CAskReplaceDlg(wxWindow* parent, bool isDirectory, const wxString& itemName,
                   const wxString& serverText, const wxString& localText, bool offerResume = false);

    // The question for an item of that kind and name.
    static wxString QuestionText(bool isDirectory, const wxString& itemName);
    // Whether "Do the same for the remaining items" is ticked (after the dialog).
    bool SameForAll() const { return sameForAll->GetValue(); }

private:
    wxCheckBox* sameForAll;
};
