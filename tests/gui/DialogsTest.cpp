// The small dialogs and Site Properties, driven in their own modal loops.

#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include "app/AboutDlg.h"
#include "connection/FileAttributesDlg.h"
#include "connection/PropDlg.h"
#include "platform/Keyring.h"
#include "sites/SitePropDlg.h"
#include "sites/SiteRecord.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/TestKeyring.h"
#include "transfer/ui/UploadDlg.h"
#include "widgets/FileIcons.h"
#include "widgets/StaticEx.h"
#include "widgets/TextDlg.h"

using namespace guitest;

namespace {

// wxCheckBox::SetValue raises no event, so the click is also sent by hand. Only then does the
// dialog's checkbox handler run and rewrite the octal text in ManualBox, which is what the tests
// read back.
void Tick(CFileAttributes& dialog, int id, bool value) {
    wxCheckBox* box = dialog.Box(id);
    box->SetValue(value);
    wxCommandEvent click(wxEVT_CHECKBOX, id);
    click.SetEventObject(box);
    click.SetInt(value ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(click);
}

// The id must name a wxTextCtrl inside the dialog, because the result of the dynamic_cast is used
// without a check.
void Type(wxWindow& dialog, int id, const wxString& text) {
    dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(text);
}

// Like Type, this reads the control through a dynamic_cast, so the id must name a wxTextCtrl.
wxString TextOf(wxWindow& dialog, int id) {
    return dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->GetValue();
}

// These are the nine permission boxes, one per octal bit. Ticking all of them gives 777 and
// clearing all of them gives 000.
const int AllBoxes[] = {CFileAttributes::OwnerReadId,    CFileAttributes::OwnerWriteId,
                        CFileAttributes::OwnerExecuteId, CFileAttributes::GroupReadId,
                        CFileAttributes::GroupWriteId,   CFileAttributes::GroupExecuteId,
                        CFileAttributes::PublicReadId,   CFileAttributes::PublicWriteId,
                        CFileAttributes::PublicExecuteId};

} // namespace

// The boxes and the typed octal text drive each other. Ticking group write after 755 gives 775:
// owner rwx is 7, group r-x is 5 and public r-x is 5, and adding write (2) to the group digit
// turns its 5 into 7.
TEST(Dialogs, ChmodPickerBitsAndTypedValues) {
    CFileAttributes dialog(nullptr);
    EXPECT_EQ(dialog.GetTitle(), wxT("Change File(s) Attributes"));
    EXPECT_EQ(dialog.ManualBox()->GetValue(), wxT("644"));
    for (int id : AllBoxes) {
        Tick(dialog, id, true);
    }
    EXPECT_EQ(dialog.ManualBox()->GetValue(), wxT("777"));
    for (int id : AllBoxes) {
        Tick(dialog, id, false);
    }
    EXPECT_EQ(dialog.ManualBox()->GetValue(), wxT("000"));
    // The boxes follow a typed value, and a click then goes on from there.
    dialog.ManualBox()->SetValue(wxT("755"));
    // TransferDataFromWindow copies the typed text into manualValue. The same typed 755 is then
    // expected to show as ticked boxes.
    EXPECT_TRUE(dialog.TransferDataFromWindow());
    EXPECT_EQ(dialog.manualValue, wxT("755"));
    EXPECT_TRUE(dialog.Box(CFileAttributes::OwnerReadId)->GetValue());
    EXPECT_TRUE(dialog.Box(CFileAttributes::GroupExecuteId)->GetValue());
    EXPECT_FALSE(dialog.Box(CFileAttributes::GroupWriteId)->GetValue());
    Tick(dialog, CFileAttributes::GroupWriteId, true);
    EXPECT_EQ(dialog.ManualBox()->GetValue(), wxT("775"));
    // Half typed or not octal: the boxes stay as they are.
    dialog.ManualBox()->SetValue(wxT("9"));
    EXPECT_TRUE(dialog.Box(CFileAttributes::GroupWriteId)->GetValue());
}

// The script step is queued before ShowModal because ShowModal runs its own loop and returns only
// after the step clicks OK. The typed spaces must reach text unchanged.
TEST(Dialogs, TextPromptKeepsItsTitleAndText) {
    CDialogScript script;
    script.Then(wxT("Rename"), [](wxDialog& d) {
        EXPECT_EQ(TextOf(d, CTextDlg::EditId), wxT("old name.txt"));
        Type(d, CTextDlg::EditId, wxT("  new name  "));
        Click(d, wxID_OK);
    });
    CTextDlg dialog(nullptr, wxT("Rename"), wxT("old name.txt"));
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.text, wxT("  new name  ")) << "untrimmed";
}

// The members are built in declaration order, and that order matters: store needs dir, and sites
// needs store. The two sites exist so that a label can clash with "Other", while "Mine" is the
// site being edited.
struct SitePropFixture {
    testsupport::CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::CRecordingMessages messages;
    SiteList sites{store};
    CDialogScript script;

    SitePropFixture() {
        Site other;
        other.label = L"Other";
        sites.AddSite(other);
        Site mine;
        mine.label = L"Mine";
        sites.AddSite(mine);
    }
};

TEST(Dialogs, SitePropertiesRefusesBadInputAndKeepsTheDialogOpen) {
    SitePropFixture f;
    f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
        Type(d, CSiteProp::LabelId, wxT(""));
        Click(d, wxID_OK);
        // "other" is refused because it matches the existing "Other" apart from letter case.
        // "MINE", typed next, is accepted because it matches only the label of the site being
        // edited.
        Type(d, CSiteProp::LabelId, wxT("other"));
        Click(d, wxID_OK);
        Type(d, CSiteProp::LabelId, wxT("MINE"));
        // "21x" is not an integer, so this attempt adds "Please enter an integer." instead of the
        // port range message.
        Type(d, CSiteProp::PortId, wxT("21x"));
        Click(d, wxID_OK);
        Type(d, CSiteProp::PortId, wxT("2121"));
        Type(d, CSiteProp::HostId, wxString(96, wxT('h')));
        Click(d, wxID_OK);
        EXPECT_TRUE(d.IsModal()) << "every refusal keeps the dialog open";
        Type(d, CSiteProp::HostId, wxT("FTP://ftp.example/pub"));
        Click(d, wxID_OK);
    });
    CSiteProp dialog(nullptr, f.sites);
    // The copy of "Mine" gets unusual values in fields the dialog has no controls for. This lets
    // ToSite be checked for carrying them through.
    Site record = *f.sites.FindSite(L"Mine");
    record.reserved1 = 11;
    record.reserved4 = 44;
    record.timeoutSeconds = 33;
    record.parentGroupId = 77; // a group that does not exist
    record.reservedText = L"kept";
    // FromSite has to come before ShowModal. It fills the controls and tells the label check which
    // site is being edited.
    dialog.FromSite(record);
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(f.messages.Texts(),
              (std::vector<std::wstring>{L"The site label cannot be empty.",
                                         L"A site or group with this label already exists.",
                                         L"Please enter an integer.",
                                         L"The host is too long: at most 95 characters fit."}));
    EXPECT_EQ(dialog.host, wxT("ftp.example/pub"));
    EXPECT_EQ(TextOf(dialog, CSiteProp::HostId), wxT("ftp.example/pub"));
    // out starts as a copy of record, and ToSite then writes the dialog's values into it. The
    // parent group id 77 names no group in f.sites and comes out as -1.
    Site out = record;
    dialog.ToSite(out);
    EXPECT_EQ(out.label, L"MINE") << "the own label in other letter case is accepted";
    EXPECT_EQ(out.port, 2121);
    EXPECT_EQ(out.reserved1, 11);
    EXPECT_EQ(out.reserved4, 44);
    EXPECT_EQ(out.timeoutSeconds, 33);
    EXPECT_EQ(out.reservedText, L"kept");
    EXPECT_EQ(out.parentGroupId, -1) << "a missing group becomes no group";
}

// Build lays out the dialog from the fields set beforehand. The table pairs each control id with
// the text that control must carry after Build. With isFolder set, the icon is the folder icon
// even though the path does not exist locally.
TEST(Dialogs, PropertiesAndAboutShowTheirTexts) {
    CPropDlg properties(nullptr);
    properties.isFolder = 1;
    properties.nameText = wxT("no-such-local-folder");
    properties.pathText = wxT("/pub");
    properties.sizeText = wxT("4.00 Kb");
    properties.modifiedText = wxT("12/12/26 12:40");
    properties.attributesText = wxT("drwxr-xr-x");
    properties.ownerText = wxT("ftp");
    properties.Build();
    EXPECT_EQ(properties.GetTitle(), wxT("Properties"));
    const std::pair<int, const wchar_t*> statics[] = {
        {1013, L"no-such-local-folder"}, {1014, L"/pub"},       {1015, L"4.00 Kb"},
        {1017, L"12/12/26 12:40"},       {1016, L"drwxr-xr-x"}, {1019, L"ftp"},
        {1032, L"Attributes:"},          {1033, L"Owner:"}};
    for (const auto& [id, text] : statics) {
        ASSERT_NE(properties.FindWindow(id), nullptr) << id;
        EXPECT_EQ(properties.FindWindow(id)->GetLabel(), wxString(text)) << id;
    }
    auto* icon = dynamic_cast<CStaticEx*>(properties.FindWindow(1018));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->GetIcon().IsSameAs(FileIcons().Icon(wxT("any"), true, 32)))
        << "the folder icon, though no such local folder exists";
    // These three controls are expected to be hidden for this dialog.
    for (int id : {1010, 1011, 1012}) {
        EXPECT_FALSE(properties.FindWindow(id)->IsShown()) << id;
    }

    CAboutDlg about(nullptr);
    EXPECT_EQ(about.GetTitle(), wxT("About Pellix FTP"));
    bool found = false;
    // found becomes true once any direct child carries the version label. The search does not look
    // at children of children.
    for (wxWindow* child : about.GetChildren()) {
        found = found || child->GetLabel() == wxT("Pellix FTP  v1.0");
    }
    EXPECT_TRUE(found);
}

TEST(Dialogs, SitePropertiesMeasuresTheHostWithoutItsScheme) {
    SitePropFixture f;
    const wxString host(MaxTextUnits, wxT('h'));
    f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
        Type(d, CSiteProp::LabelId, wxT("new"));
        Type(d, CSiteProp::HostId, wxT("ftp://") + host);
        Click(d, wxID_OK);
    });
    CSiteProp dialog(nullptr, f.sites);
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(dialog.host, host);
    EXPECT_TRUE(f.messages.Texts().empty());
}

// Each row gets a fresh fixture, so messages from one row never reach the next. Both ends of the
// range, 1 and 65535, are accepted, while 0, 65536, 67667 and -21 are refused.
TEST(Dialogs, SitePropertiesTakesOnlyPortsFrom1To65535) {
    const std::pair<const wchar_t*, bool> rows[] = {
        {L"0", false},   {L"65536", false}, {L"67667", false},
        {L"-21", false}, {L"1", true},      {L"65535", true},
    };
    for (const auto& [typed, accepted] : rows) {
        SitePropFixture f;
        // typed is copied into the capture because a structured binding cannot be captured by a
        // lambda before C++20.
        f.script.Then(wxT("Site Properties"), [&, typed = typed](wxDialog& d) {
            Type(d, CSiteProp::LabelId, wxT("ports"));
            Type(d, CSiteProp::PortId, typed);
            Click(d, wxID_OK);
            // A refused port keeps the dialog modal, so the step ends it with Cancel. That is why
            // ShowModal returns wxID_CANCEL for a refused row.
            if (d.IsModal()) {
                d.EndModal(wxID_CANCEL);
            }
        });
        CSiteProp dialog(nullptr, f.sites);
        EXPECT_EQ(dialog.ShowModal(), accepted ? wxID_OK : wxID_CANCEL) << typed;
        if (accepted) {
            EXPECT_TRUE(f.messages.Texts().empty()) << typed;
            // The stored port, printed again, must equal the typed text. For example, "65535"
            // becomes 65535 and prints as "65535".
            EXPECT_EQ(std::to_wstring(dialog.port), typed);
        } else {
            EXPECT_EQ(f.messages.Texts(),
                      std::vector<std::wstring>{L"The port must be a number from 1 to 65535."})
                << typed;
        }
    }
}

// A stored timeout of 0 opens as 10. A line break in the label is refused. Timeouts 0 and 3601 are
// each refused with the same message, and 3600 is accepted, so the upper bound is inclusive.
TEST(Dialogs, SitePropertiesRefusesControlCharactersAndTimeOutsNobodyMeant) {
    SitePropFixture f;
    f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
        EXPECT_EQ(TextOf(d, CSiteProp::TimeoutId), wxT("10")) << "a stored 0 opens as 10";
        Type(d, CSiteProp::LabelId, wxT("two\nlines"));
        Click(d, wxID_OK);
        Type(d, CSiteProp::LabelId, wxT("fine"));
        Type(d, CSiteProp::TimeoutId, wxT("0"));
        Click(d, wxID_OK);
        Type(d, CSiteProp::TimeoutId, wxT("3601"));
        Click(d, wxID_OK);
        Type(d, CSiteProp::TimeoutId, wxT("3600"));
        Click(d, wxID_OK);
    });
    CSiteProp dialog(nullptr, f.sites);
    Site stored = *f.sites.FindSite(L"Mine");
    stored.timeoutSeconds = 0;
    dialog.FromSite(stored);
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(f.messages.Texts(),
              (std::vector<std::wstring>{
                  L"The site label cannot hold line breaks or other control characters.",
                  L"The time-out must be a number of seconds from 1 to 3600.",
                  L"The time-out must be a number of seconds from 1 to 3600."}));
    EXPECT_EQ(dialog.timeoutSeconds, 3600u);
}

// The first argument is a speed in bytes per second, and the second is the bytes left. For 1e6
// bytes per second and 3,723,000,000 bytes, 3723 seconds remain, which is 1 hour, 2 minutes and 3
// seconds, shown as "1:02:03". A zero speed gives an empty line.
TEST(Dialogs, TheProgressDialogsSpeedLine) {
    EXPECT_EQ(CUploadDlg::SpeedText(12.3e6, static_cast<std::uint64_t>(12.3e6 * 42)),
              wxT("12.3 MB/s, 0:42 left"));
    EXPECT_EQ(CUploadDlg::SpeedText(1e6, 3723000000ULL), wxT("1.0 MB/s, 1:02:03 left"));
    EXPECT_EQ(CUploadDlg::SpeedText(0, 100), wxT("")) << "no speed yet: nothing to say";
}

// The Encryption list: its four choices, a new site's default, a stored
// site's choice kept, and implicit TLS moving the port between 21 and 990.
TEST(Dialogs, SitePropertiesEncryptionChoice) {
    SitePropFixture f;
    wxArrayString choices;
    wxString defaultChoice;
    wxString portAfterImplicit;
    wxString portAfterPlain;
    f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
        auto* list = dynamic_cast<wxChoice*>(d.FindWindow(CSiteProp::EncryptionId));
        choices = list->GetStrings();
        defaultChoice = list->GetStringSelection();
        Type(d, CSiteProp::LabelId, wxT("secure"));
        // SetSelection raises no wxEVT_CHOICE event, so the event is sent by hand to run the
        // dialog's handler. The indices follow the order of the expected list: 2 is implicit TLS
        // and 3 is plain FTP.
        const auto choose = [&](int index) {
            list->SetSelection(index);
            wxCommandEvent chosen(wxEVT_CHOICE, CSiteProp::EncryptionId);
            chosen.SetEventObject(list);
            chosen.SetInt(index);
            list->GetEventHandler()->ProcessEvent(chosen);
        };
        choose(2);
        portAfterImplicit = TextOf(d, CSiteProp::PortId);
        choose(3);
        portAfterPlain = TextOf(d, CSiteProp::PortId);
        // Choosing implicit TLS again moves the port back to 990, and that value is what ToSite
        // must then store.
        choose(2);
        Click(d, wxID_OK);
    });
    CSiteProp dialog(nullptr, f.sites);
    ASSERT_EQ(dialog.ShowModal(), wxID_OK);
    const std::vector<wxString> expected = {
        wxT("Use explicit FTP over TLS if available"), wxT("Require explicit FTP over TLS"),
        wxT("Require implicit FTP over TLS"), wxT("Only use plain FTP (insecure)")};
    EXPECT_EQ(std::vector<wxString>(choices.begin(), choices.end()), expected);
    EXPECT_EQ(defaultChoice, wxT("Use explicit FTP over TLS if available"));
    EXPECT_EQ(portAfterImplicit, wxT("990"));
    EXPECT_EQ(portAfterPlain, wxT("21"));
    Site site;
    dialog.ToSite(site);
    EXPECT_EQ(site.encryption, nsFTP::Encryption::RequireImplicit);
    EXPECT_EQ(site.port, 990);

    // A stored plain site opens with plain chosen.
    wxString shown;
    // This second step goes into the same script and is taken by the next dialog with this title.
    // It only reads the selection and cancels, so the result of ShowModal is not checked.
    f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
        shown =
            dynamic_cast<wxChoice*>(d.FindWindow(CSiteProp::EncryptionId))->GetStringSelection();
        d.EndModal(wxID_CANCEL);
    });
    CSiteProp stored(nullptr, f.sites);
    Site plain;
    plain.encryption = nsFTP::Encryption::Plain;
    stored.FromSite(plain);
    stored.ShowModal();
    EXPECT_EQ(shown, wxT("Only use plain FTP (insecure)"));
}

// "Save password": unchecked, the password field is cleared and closed and
// the site keeps none. Where no keyring answers, one line says where a
// saved password goes; with the desktop's keyring there it is not shown.
TEST(Dialogs, SitePropertiesSavePasswordAndWhereItGoes) {
    // Both passes share one fixture, so each pass queues its own script step. SetKeyring(nullptr)
    // at the end of a pass clears the global before the keyring object it points to is destroyed
    // with the loop scope.
    SitePropFixture f;
    for (bool keyringThere : {false, true}) {
        SCOPED_TRACE(keyringThere ? "keyring" : "no keyring");
        std::unique_ptr<platform::CKeyring> keyring;
        if (keyringThere) {
            testsupport::CTestKeyring::Shared();
            keyring = std::make_unique<platform::CKeyring>();
            platform::SetKeyring(keyring.get());
        }
        bool checkedAtFirst = false;
        bool fieldOpenAfter = true;
        wxString fieldAfter;
        wxString line;
        f.script.Then(wxT("Site Properties"), [&](wxDialog& d) {
            auto* save = dynamic_cast<wxCheckBox*>(d.FindWindow(CSiteProp::SavePasswordId));
            checkedAtFirst = save->GetValue();
            // FindWindow gives null when the keyring line was never created. line then stays
            // empty, which is what the pass with a keyring expects.
            if (wxWindow* shown = d.FindWindow(CSiteProp::KeyringLineId)) {
                line = shown->GetLabel();
            }
            Type(d, CSiteProp::LabelId, wxT("asked"));
            Type(d, CSiteProp::PasswordId, wxT("typed"));
            // As with Tick, SetValue raises no event, so the checkbox event is sent by hand. It is
            // the handler that clears and disables the password field.
            save->SetValue(false);
            wxCommandEvent changed(wxEVT_CHECKBOX, CSiteProp::SavePasswordId);
            changed.SetEventObject(save);
            save->GetEventHandler()->ProcessEvent(changed);
            fieldOpenAfter = d.FindWindow(CSiteProp::PasswordId)->IsEnabled();
            fieldAfter = TextOf(d, CSiteProp::PasswordId);
            Click(d, wxID_OK);
        });
        CSiteProp dialog(nullptr, f.sites);
        ASSERT_EQ(dialog.ShowModal(), wxID_OK);
        EXPECT_TRUE(checkedAtFirst) << "a new site saves its password";
        EXPECT_FALSE(fieldOpenAfter);
        EXPECT_EQ(fieldAfter, wxT(""));
        Site site;
        dialog.ToSite(site);
        EXPECT_FALSE(site.savePassword);
        EXPECT_EQ(site.password, L"");
        // Line breaks in the label are turned into spaces, so a label laid out over several lines
        // compares equal to the one-line sentence.
        line.Replace(wxT("\n"), wxT(" "));
        EXPECT_EQ(line, keyringThere
                            ? wxString()
                            : wxString(wxT("No keyring is available: the password is kept in the "
                                           "settings file, masked but not encrypted.")));
        platform::SetKeyring(nullptr);
    }
}
