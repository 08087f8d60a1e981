/*
 * Asks the user whether to go on without encryption, either when the server refuses TLS for the
 * logon or when it refuses it for data connections. The question appears on the window thread, and
 * the answer comes back as Accept, AcceptAlways or Cancel.
 */
#include "app/SecurityQuestions.h"

#include "app/WxUiBridge.h"
#include "widgets/FrontWindow.h"
#include "widgets/RiskDlg.h"

nsFTP::DowngradeAnswer AskDowngrade(nsFTP::Downgrade what, const Site& site) {
    // For label Home, host h and port 21 this gives "Home" (h:21).
    const wxString server = wxT("\"") + wxString(site.label) + wxT("\" (") + wxString(site.host) +
                            wxString::Format(wxT(":%d)"), site.port);
    const bool logon = what == nsFTP::Downgrade::PlainLogon;
    const wxString title = logon ? wxT("Encryption Not Available") : wxT("Files Not Encrypted");
    const wxString question =
        logon ? wxT("The server does not offer encryption. Send the password in clear?")
              : wxT("The server encrypts the logon but not the files. Send listings and files "
                    "in clear?");
    const wxString details =
        logon ? server + wxT(" did not take FTP over TLS. Anyone on the way to the server can "
                             "then read your user name, your password and your files. \"Always "
                             "for this site\" makes the site use plain FTP.")
              : server + wxT(" refused to encrypt the data connections. Your password stays "
                             "encrypted, but anyone on the way can read the listings and the "
                             "files you move.");
    // The answer crosses RunOnWindowThread as an int and is cast back to DowngradeAnswer.
    return static_cast<nsFTP::DowngradeAnswer>(RunOnWindowThread([&] {
        // Parented to the window in front (the busy dialog while connecting)
        // so that it comes up above it.
        CRiskDlg dialog(FrontWindow(), title, question, details, wxT("Send in clear"),
                        wxT("Always for this site"));
        switch (dialog.Ask()) {
        case CRiskDlg::Answer::GoOn:
            return static_cast<int>(nsFTP::DowngradeAnswer::Accept);
        case CRiskDlg::Answer::GoOnAlways:
            return static_cast<int>(nsFTP::DowngradeAnswer::AcceptAlways);
        // Any answer other than the two go-on buttons becomes Cancel.
        default:
            return static_cast<int>(nsFTP::DowngradeAnswer::Cancel);
        }
    }));
}
