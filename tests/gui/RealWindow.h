#pragma once
// The program's main window as it starts, with its real message boxes and
// questions, for tests that answer them with real input under a real
// window manager; and helpers to read what the window manager shows.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "app/MainFrame.h"
#include "app/QuarnApp.h"
#include "app/WxUiBridge.h"
#include "connection/QuarnDoc.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "sites/SiteList.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/TempDir.h"
#include "widgets/FrontWindow.h"

namespace guitest {
inline const std::string MainTitle = "Disconnected - Pellix FTP";

// Every modal dialog that closed, with the code it closed with.
class CModalResults final : public wxModalDialogHook {
public:
    CModalResults() { Register(); }
    ~CModalResults() override { Unregister(); }
    std::vector<std::pair<wxString, int>> closed;

protected:
    int Enter(wxDialog*) override { return wxID_NONE; }
    void Exit(wxDialog* dialog) override {
        closed.emplace_back(dialog->GetTitle(), dialog->GetReturnCode());
    }
};

// The program as it starts, with its real message boxes.
struct RealWindow {
    testsupport::CTempDir dir;
    platform::CSettingsStore store;
    CWxMessageService boxes;
    CWxStatusBarTarget statusTarget;
    CQuarnDoc document{store};
    wxWeakRef<CMainFrame> frame;
    CModalResults results;

    // A settings file of its own, or the one given (kept across windows).
    explicit RealWindow(const std::filesystem::path& settings = {})
        : store(settings.empty() ? dir / "settings.reg" : settings) {
        platform::SetMessageService(&boxes);
    }
    ~RealWindow() {
        for (int round = 0; round < 10; ++round) {
            wxWindow* front = FrontWindow();
            auto* dialog = dynamic_cast<wxDialog*>(front);
            if (!dialog || !dialog->IsModal()) {
                break;
            }
            dialog->EndModal(wxID_CANCEL);
            Pump(50);
        }
        if (frame) {
            frame->Destroy();
            PumpUntil([this] { return !frame; });
        }
        platform::SetMessageService(nullptr);
    }
    void AddSite(const wchar_t* label, unsigned short port, int timeoutSeconds = 10) {
        Site site;
        site.label = label;
        site.host = L"127.0.0.1";
        site.port = port;
        site.userName = L"nobody";
        site.timeoutSeconds = timeoutSeconds;
        site.encryption = nsFTP::Encryption::Plain;
        SiteList(store).AddSite(site);
    }
    void Start() { frame = StartMainWindow(document, statusTarget, store); }
};

// The text of the message box in front, if one is.
inline wxString FrontBoxText() {
    auto* box = dynamic_cast<wxMessageDialog*>(FrontWindow());
    return box ? box->GetMessage() : wxString();
}

inline std::string StackText(const CWindowManager& wm) {
    std::string text;
    for (const std::string& title : wm.Stack()) {
        text += "[" + title + "] ";
    }
    return text + "active: " + wm.Active();
}

inline bool Above(const CWindowManager& wm, const std::string& upper, const std::string& lower) {
    const int up = wm.PlaceOf(upper);
    const int low = wm.PlaceOf(lower);
    return up >= 0 && low >= 0 && up > low;
}

// The window with this title has the focus, above the Site Manager and the
// busy dialog of a logon (when that is up).
inline bool InFrontOfTheLogon(const CWindowManager& wm, const std::string& title) {
    return wm.Active() == title && Above(wm, title, "Site Manager") &&
           (wm.PlaceOf("Please Wait") < 0 || Above(wm, title, "Please Wait"));
}

inline void Key(int key) {
    wxUIActionSimulator().Char(key);
}

// A click with the pointer in the middle of the control, through the X server.
inline void ClickOn(wxWindow* control) {
    wxUIActionSimulator pointer;
    pointer.MouseMove(control->GetScreenPosition() + control->GetSize() / 2);
    pointer.MouseClick();
}

} // namespace guitest
