/*
 * A properties dialog for one site that the site manager opens for both new and edited sites.
 * FromSite copies a Site into member fields and ShowModal puts them into the controls. OnOk reads
 * and checks the controls, checks the label and the host, and only then closes with wxID_OK, after
 * which ToSite copies the fields back. The time-out, directory, keep-alive and parent group
 * controls are hidden but still carry their values both ways, and the reserved fields pass through
 * untouched.
 */
#include "sites/SitePropDlg.h"

#include <iterator>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "platform/EventPump.h"
#include "platform/Keyring.h"
#include "platform/MessageService.h"
#include "sites/SiteRules.h"
#include "widgets/DialogUnits.h"

namespace {

// Leading and trailing blanks are trimmed, so " 21 " reads as 21. Text that is not a whole number,
// or is outside the 32-bit signed range, is refused and leaves the value unchanged.
bool ParseSigned(const wxString& text, std::int32_t& value) {
    long parsed = 0;
    if (!text.Strip(wxString::both).ToLong(&parsed) || parsed < INT32_MIN || parsed > INT32_MAX) {
        return false;
    }
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// The minus sign is refused first because ToULong, like strtoul, accepts a leading minus and wraps
// it round to a large value.
bool ParseUnsigned(const wxString& text, std::uint32_t& value) {
    unsigned long parsed = 0;
    const wxString trimmed = text.Strip(wxString::both);
    if (trimmed.StartsWith(wxT("-")) || !trimmed.ToULong(&parsed) || parsed > UINT32_MAX) {
        return false;
    }
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// The choices in the order the list shows them.
constexpr nsFTP::Encryption EncryptionChoices[] = {
    nsFTP::Encryption::ExplicitIfAvailable, nsFTP::Encryption::RequireExplicit,
    nsFTP::Encryption::RequireImplicit, nsFTP::Encryption::Plain};
// Parallel to EncryptionChoices: entry i is the text of choice i, and the choice list is filled in
// this order.
constexpr const wchar_t* EncryptionTexts[] = {
    L"Use explicit FTP over TLS if available", L"Require explicit FTP over TLS",
    L"Require implicit FTP over TLS", L"Only use plain FTP (insecure)"};

// A value not in the list falls back to 0, the first choice.
int EncryptionIndex(nsFTP::Encryption encryption) {
    for (int i = 0; i < static_cast<int>(std::size(EncryptionChoices)); ++i) {
        if (EncryptionChoices[i] == encryption) {
            return i;
        }
    }
    return 0;
}

} // namespace

// Builds the visible fields, a hidden column of fields the user does not edit, and the OK and
// Cancel buttons. OK is bound to OnOk, so it closes only after its checks pass.
CSiteProp::CSiteProp(wxWindow* parent, SiteList& list)
    : wxDialog(parent, 136, wxT("Site Properties")), sites(list) {
    const int margin = DialogMargin(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    // Adds one row: a caption of at least 34 dialog units, then a text control that takes the rest
    // of the width.
    auto field = [&](wxSizer* to, const wxString& caption, int id, long style = 0) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* text = new wxStaticText(this, wxID_ANY, caption);
        text->SetMinSize(wxSize(Dlu(this, 34, 8).GetWidth(), -1));
        row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin / 2);
        row->Add(
            new wxTextCtrl(this, id, wxEmptyString, wxDefaultPosition, Dlu(this, 120, 12), style),
            1);
        to->Add(row, 0, wxEXPAND | wxALL, margin / 2);
        return row;
    };
    field(column, wxT("Site Label:"), LabelId);

    auto* hostBox = new wxStaticBoxSizer(wxVERTICAL, this, wxT("FTP Host Address"));
    field(hostBox, wxT("Host:"), HostId);
    field(hostBox, wxT("Port:"), PortId);
    hostBox->Add(new wxCheckBox(this, PassiveId, wxT("Use Passive Mode")), 0, wxALL, margin / 2);
    {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* text = new wxStaticText(this, wxID_ANY, wxT("Encryption:"));
        text->SetMinSize(wxSize(Dlu(this, 34, 8).GetWidth(), -1));
        row->Add(text, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin / 2);
        encryptionChoice = new wxChoice(this, EncryptionId);
        for (const wchar_t* choice : EncryptionTexts) {
            encryptionChoice->Append(choice);
        }
        row->Add(encryptionChoice, 1);
        hostBox->Add(row, 0, wxEXPAND | wxALL, margin / 2);
    }
    column->Add(hostBox, 0, wxEXPAND | wxLEFT | wxRIGHT, margin);

    auto* loginBox = new wxStaticBoxSizer(wxVERTICAL, this, wxT("Login Information"));
    field(loginBox, wxT("Login:"), UserId);
    field(loginBox, wxT("Password:"), PasswordId, wxTE_PASSWORD);
    loginBox->Add(new wxCheckBox(this, SavePasswordId, wxT("Save password")), 0, wxALL,
                  margin / 2);
    // Where the password goes, said where it is not safe.
    platform::CKeyring* keyring = platform::Keyring();
    // The availability check may block, so it runs off the window thread like the other keyring
    // calls. The note is added only when no keyring answers.
    bool keyringThere = false;
    platform::RunOffWindowThread([&] { keyringThere = keyring && keyring->Available(); });
    if (!keyringThere) {
        auto* line = new wxStaticText(this, KeyringLineId,
                                      wxT("No keyring is available: the password is kept in the "
                                          "settings file, masked but not encrypted."));
        line->Wrap(Dlu(this, 160, 8).GetWidth());
        loginBox->Add(line, 0, wxALL, margin / 2);
    }
    loginBox->Add(new wxCheckBox(this, AnonymousId, wxT("Anonymous")), 0, wxALL, margin / 2);
    column->Add(loginBox, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);

    // Settings the user does not edit here; they are carried all the same.
    auto* hidden = new wxBoxSizer(wxVERTICAL);
    // These hidden controls still take part in every transfer, which keeps the values they hold.
    field(hidden, wxT("Timeout (sec):"), TimeoutId);
    field(hidden, wxT("FTP Directory:"), DirectoryId);
    hidden->Add(new wxCheckBox(this, KeepAliveId, wxT("Keep Connection Alive")));
    hidden->Add(new wxStaticText(this, wxID_ANY, wxT("Parent Group:")));
    parentGroup = new wxChoice(this, ParentGroupId);
    hidden->Add(parentGroup);
    column->Add(hidden);
    column->Hide(hidden, true);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    ok->SetDefault();
    buttons->Add(ok, 0, wxRIGHT, margin / 2);
    buttons->Add(
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14)));
    column->Add(buttons, 0, wxALIGN_RIGHT | wxALL, margin);
    LayOutDialog(this, column);
    // The OK handler replaces the dialog's default OK handling, which would otherwise end the
    // dialog.
    Bind(wxEVT_BUTTON, &CSiteProp::OnOk, this, wxID_OK);
    Bind(wxEVT_CHOICE, &CSiteProp::OnEncryptionChosen, this, EncryptionId);
    Bind(
        wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnSavePasswordChanged(); }, SavePasswordId);
}

// Unchecking clears the password and disables its field, so a site that does not save its password
// is saved with none.
void CSiteProp::OnSavePasswordChanged() {
    const bool save = Check(SavePasswordId)->GetValue();
    if (!save) {
        Text(PasswordId)->ChangeValue(wxEmptyString);
    }
    Text(PasswordId)->Enable(save);
}

// The port changes only when it still holds the other mode's default. Choosing implicit TLS turns
// 21 into 990, and choosing anything else turns 990 back into 21. Any other port is left as typed.
void CSiteProp::OnEncryptionChosen(wxCommandEvent&) {
    const int chosen = encryptionChoice->GetSelection();
    const bool implicit =
        chosen >= 0 && EncryptionChoices[chosen] == nsFTP::Encryption::RequireImplicit;
    wxTextCtrl* portText = Text(PortId);
    const wxString portNow = portText->GetValue().Strip(wxString::both);
    if (implicit && portNow == wxT("21")) {
        portText->ChangeValue(wxT("990"));
    } else if (!implicit && portNow == wxT("990")) {
        portText->ChangeValue(wxT("21"));
    }
}

// Finds the control by id and casts it; the result is null when no text control has that id.
wxTextCtrl* CSiteProp::Text(int id) const {
    return dynamic_cast<wxTextCtrl*>(FindWindow(id));
}

wxCheckBox* CSiteProp::Check(int id) const {
    return dynamic_cast<wxCheckBox*>(FindWindow(id));
}

// Copies the record into the member fields. ShowModal later puts them into the controls.
void CSiteProp::FromSite(const Site& site) {
    label = site.label;
    host = site.host;
    port = site.port;
    passiveMode = site.passiveMode;
    userName = site.userName;
    password = site.password;
    anonymous = site.anonymous;
    reserved1 = site.reserved1;
    reserved2 = site.reserved2;
    reserved3 = site.reserved3;
    reservedText = site.reservedText;
    reserved4 = site.reserved4;
    // A stored time-out nobody could have meant comes up as the default
    // (the field is not on show, so the user could not mend it).
    timeoutSeconds = static_cast<std::uint32_t>(SiteTimeoutSeconds(site));
    initialDirectory = site.initialDirectory;
    keepAlive = site.keepAlive;
    parentGroupId = site.parentGroupId;
    encryption = site.encryption;
    savePassword = site.savePassword;
}

// Copies every field back, including the ones the dialog only carried.
void CSiteProp::ToSite(Site& site) const {
    site.label = label.ToStdWstring();
    site.host = host.ToStdWstring();
    site.port = port;
    site.passiveMode = passiveMode;
    site.userName = userName.ToStdWstring();
    site.password = password.ToStdWstring();
    site.anonymous = anonymous;
    site.reserved1 = reserved1;
    site.reserved2 = reserved2;
    site.reserved3 = reserved3;
    site.reservedText = reservedText.ToStdWstring();
    site.reserved4 = reserved4;
    site.timeoutSeconds = static_cast<std::int32_t>(timeoutSeconds);
    site.initialDirectory = initialDirectory.ToStdWstring();
    site.keepAlive = keepAlive;
    site.parentGroupId = parentGroupId;
    site.encryption = encryption;
    site.savePassword = savePassword;
    // The password field holds the password itself, so the site needs no keyring fetch afterwards.
    site.passwordKnown = true;
}

// Fills the controls from the fields, then rebuilds the parent group list on every call from the
// list's current groups. Entry 0, "No Parent Group", carries -1 and stays selected unless a
// group's id matches parentGroupId.
int CSiteProp::ShowModal() {
    TransferDataToWindow();
    parentGroup->Clear();
    // Each entry's client data holds a group id cast to a pointer; OnOk casts it back.
    parentGroup->Append(wxT("No Parent Group"), reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    parentGroup->SetSelection(0);
    for (const Site& site : sites.Sites()) {
        // Groups are told apart here by a groupId other than -1.
        if (site.groupId != -1) {
            int index = parentGroup->Append(
                site.label, reinterpret_cast<void*>(static_cast<intptr_t>(site.groupId)));
            if (site.groupId == parentGroupId) {
                parentGroup->SetSelection(index);
            }
        }
    }
    // Kept so that the label check in OnOk lets an edited site keep its own label.
    openingLabel = label;
    return wxDialog::ShowModal();
}

bool CSiteProp::TransferDataToWindow() {
    Text(LabelId)->ChangeValue(label);
    Text(HostId)->ChangeValue(host);
    Text(PortId)->ChangeValue(wxString::Format(wxT("%d"), port));
    Check(PassiveId)->SetValue(passiveMode != 0);
    Text(UserId)->ChangeValue(userName);
    Text(PasswordId)->ChangeValue(password);
    Check(AnonymousId)->SetValue(anonymous != 0);
    Text(TimeoutId)->ChangeValue(wxString::Format(wxT("%u"), timeoutSeconds));
    Text(DirectoryId)->ChangeValue(initialDirectory);
    Check(KeepAliveId)->SetValue(keepAlive != 0);
    encryptionChoice->SetSelection(EncryptionIndex(encryption));
    Check(SavePasswordId)->SetValue(savePassword);
    // Called last, so the password field's enabled state and contents match the Save password box.
    OnSavePasswordChanged();
    return true;
}

// Shows the error, then puts focus on the control that needs changing.
void CSiteProp::Refuse(const wxString& message, int focusId) {
    platform::ShowMessage(message.ToStdWstring(), platform::ProgramCaption(),
                          platform::MbIconError);
    if (wxWindow* control = FindWindow(focusId)) {
        control->SetFocus();
    }
}

bool CSiteProp::TransferDataFromWindow() {
    // In the order of the fields; the first that cannot be read stops it.
    const std::pair<int, const wchar_t*> texts[] = {{LabelId, L"site label"},
                                                    {HostId, L"host"},
                                                    {UserId, L"login"},
                                                    {PasswordId, L"password"},
                                                    {DirectoryId, L"directory"}};
    label = Text(LabelId)->GetValue();
    host = Text(HostId)->GetValue();
    // The port must read as a 32-bit number and then pass CheckPort. Either failure stops the read
    // with focus on the port field.
    if (!ParseSigned(Text(PortId)->GetValue(), port)) {
        Refuse(wxT("Please enter an integer."), PortId);
        return false;
    }
    if (const std::wstring problem = CheckPort(port); !problem.empty()) {
        Refuse(problem, PortId);
        return false;
    }
    passiveMode = Check(PassiveId)->GetValue() ? 1 : 0;
    userName = Text(UserId)->GetValue();
    savePassword = Check(SavePasswordId)->GetValue();
    // When the password is not saved, the password is emptied whatever the field holds.
    password = savePassword ? Text(PasswordId)->GetValue() : wxString();
    anonymous = Check(AnonymousId)->GetValue() ? 1 : 0;
    // The time-out is read as unsigned, so "-5" is refused here before CheckTimeout sees it.
    if (!ParseUnsigned(Text(TimeoutId)->GetValue(), timeoutSeconds)) {
        Refuse(wxT("Please enter a positive integer."), TimeoutId);
        return false;
    }
    if (const std::wstring problem = CheckTimeout(timeoutSeconds); !problem.empty()) {
        Refuse(problem, TimeoutId);
        return false;
    }
    initialDirectory = Text(DirectoryId)->GetValue();
    keepAlive = Check(KeepAliveId)->GetValue() ? 1 : 0;
    // No selection leaves the encryption unchanged.
    if (const int chosen = encryptionChoice->GetSelection(); chosen >= 0) {
        encryption = EncryptionChoices[chosen];
    }
    // Every text must fit its 95-character field of the stored record.
    for (const auto& [id, name] : texts) {
        std::wstring text = Text(id)->GetValue().ToStdWstring();
        if (id == HostId) {
            text = StripFtpScheme(text); // the prefix is not stored
        }
        // Each text goes through CheckFieldLength; the first text it refuses stops the read, with
        // focus on that field.
        std::wstring problem = CheckFieldLength(name, text);
        if (!problem.empty()) {
            Refuse(problem, id);
            return false;
        }
    }
    return true;
}

// Reads and checks the controls, checks the label against the other sites, strips the host's ftp
// prefix and reads the parent group. The dialog ends only when every step passes.
void CSiteProp::OnOk(wxCommandEvent&) {
    if (!TransferDataFromWindow()) {
        return;
    }
    std::wstring problem = CheckSiteLabel(label.ToStdWstring(), openingLabel.ToStdWstring(), sites);
    if (!problem.empty()) {
        Refuse(problem, LabelId);
        return;
    }
    // A stripped host is put back into the controls, so the dialog shows what will be saved.
    const wxString stripped = StripFtpScheme(host.ToStdWstring());
    if (stripped != host) {
        host = stripped;
        TransferDataToWindow();
    }
    int selection = parentGroup->GetSelection();
    if (selection != wxNOT_FOUND) {
        // Turns the client data pointer back into the group id, -1 for "No Parent Group".
        parentGroupId = static_cast<std::int32_t>(reinterpret_cast<intptr_t>(
            parentGroup->GetClientData(static_cast<unsigned>(selection))));
    }
    EndModal(wxID_OK);
}
