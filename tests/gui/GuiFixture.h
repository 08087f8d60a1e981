#pragma once
// A main window as the program starts it, on a settings store of its own,
// with the modal dialogs it opens answered by a script.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>

#include "app/MainFrame.h"
#include "app/QuarnApp.h"
#include "browser/QuarnView.h"
#include "platform/TextCodec.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/support/RecordingUi.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFtpServer.h"

namespace guitest {

// Answers modal dialogs in order. A step sees the dialog inside its own
// modal loop and ends it (EndModal) or leaves it to a later step.
class CDialogScript final : public wxModalDialogHook {
public:
    using Step = std::function<void(wxDialog&)>;
    CDialogScript() { Register(); }
    ~CDialogScript() override { Unregister(); }

    void Then(const wxString& title, Step step) { steps.push_back({title, std::move(step)}); }
    bool Done() const { return steps.empty(); }
    std::vector<wxString> shown;
    std::vector<std::string> kinds; // the classes of the dialogs shown
    std::vector<wxString> unexpected;

protected:
    int Enter(wxDialog* dialog) override {
        shown.push_back(dialog->GetTitle());
        kinds.push_back(typeid(*dialog).name());
        if (steps.empty() || steps.front().first != dialog->GetTitle()) {
            unexpected.push_back(dialog->GetTitle());
            return wxID_CANCEL; // never hang on a dialog nobody expects
        }
        Step step = std::move(steps.front().second);
        steps.pop_front();
        wxWeakRef<wxDialog> alive(dialog);
        dialog->CallAfter([alive, step] {
            if (alive) {
                step(*alive);
            }
        });
        return wxID_NONE;
    }
    void Exit(wxDialog*) override {}

private:
    std::deque<std::pair<wxString, Step>> steps;
};

// Clicks a dialog's button as the user would.
inline void Click(wxWindow& dialog, int id) {
    wxWindow* button = dialog.FindWindow(id);
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    (button ? button : &dialog)->GetEventHandler()->ProcessEvent(click);
}

struct GuiFixture {
    testsupport::CTempDir dir;
    // The queue database of the test's program lives in the test's folder.
    testsupport::CScopedEnvironment dataHome{"XDG_DATA_HOME", (dir.Path() / "data").string()};
    platform::CSettingsStore store{dir / "settings.reg"};
    testsupport::CRecordingMessages messages;
    CWxStatusBarTarget statusTarget;
    CQuarnDoc document{store};
    CDialogScript dialogs;
    wxWeakRef<CMainFrame> frame;

    // Starts like the program; the first dialog step answers the Site Manager.
    void Start() {
        frame = StartMainWindow(document, statusTarget, store);
        PumpUntil([this] { return frame && frame->IsShownOnScreen(); });
    }
    void Close() {
        if (frame) {
            frame->Close();
            PumpUntil([this] { return !frame; });
        }
    }
    // Ends every modal dialog still open (a failed test must not hang).
    static void EndOpenDialogs() {
        for (int round = 0; round < 10; ++round) {
            bool any = false;
            for (wxWindow* window : wxTopLevelWindows) {
                if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                    dialog->EndModal(wxID_CANCEL);
                    any = true;
                }
            }
            if (!any) {
                return;
            }
            Pump(50);
        }
    }
    ~GuiFixture() {
        EndOpenDialogs();
        if (frame) {
            frame->Destroy();
            PumpUntil([this] { return !frame; });
        }
    }
};

// Saves the server as a site and starts the program, whose Site Manager
// connects to it; fails the test when the window is not connected in time.
inline void StartConnectedTo(GuiFixture& f, const testsupport::CTestFtpServer& server) {
    Site site;
    site.label = L"test";
    site.host = L"127.0.0.1";
    site.port = server.Port();
    site.userName = platform::FromUtf8(server.User());
    site.password = platform::FromUtf8(server.Password());
    site.encryption = nsFTP::Encryption::Plain; // the test servers are plain FTP
    SiteList(f.store).AddSite(site);
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { Click(d, CSiteManager::ConnectId); });
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000))
        << testing::PrintToString(f.messages.Texts());
}

} // namespace guitest
