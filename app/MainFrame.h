#pragma once
// The program's one main window: menu, toolbar, status bar, the browser
// view, the 15-second "Ready" timer and the saved window layout.

#include <memory>
#include <wx/frame.h>

#include "platform/WindowPlacement.h"
#include <wx/timer.h>

#include "connection/QuarnDoc.h"

class CWxStatusBarTarget;
class CQuarnView;
class CQueuePane;
class CBackgroundTransfers;
class wxSplitterWindow;
class CToolBarEx;

namespace platform {
class CSettingsStore;
}

inline const wchar_t* const LayoutKey = platform::LayoutKeyPath;

class CMainFrame final : public wxFrame {
public:
    // The security pane comes after these while there is a connection.
    static constexpr int StatusPaneCount = 4;
    static constexpr int StatusBarId = 59393;
    static constexpr int ReadyTimerId = 1;
    static constexpr int ReadyMs = 15000;

    CMainFrame(CQuarnDoc& document, CWxStatusBarTarget& statusTarget,
               platform::CSettingsStore& store);
    ~CMainFrame() override;

    // Places the window and its bars as last saved (first start: 150, 150,
    // 580 by 460); a window saved maximised comes back in its normal size.
    void RestoreLayout();
    // After Show: maximises the window when it was closed maximised.
    void RestoreMaximized();
    void SaveLayout();

    // Runs Connect (the Site Manager) once the window is on the screen.
    void ConnectWhenShown();

    // The menu ids of the frame's own commands.
    enum : int {
        IdQueuePane = 5301,
        IdLogOff,
        IdLogCommands,
        IdLogListings,
        IdBackground,
    };

    CQuarnView* View() const { return view; }
    CQueuePane* QueuePane() const { return pane; }
    CBackgroundTransfers& Background() { return *background; }
    bool IsQueuePaneShown() const;
    void ShowQueuePane(bool show);
    CToolBarEx* ToolBar() const { return toolBar; }
    wxTimer& ReadyTimer() { return readyTimer; }

private:
    void ConnectOnce();
    void BuildMenu();
    void OnCommand(wxCommandEvent& event);
    void OnUpdateUi(wxUpdateUIEvent& event);
    void OnClose(wxCloseEvent& event);
    void RememberNormalRect();
    void KeepNormalSize();
    // The first start's size: 580 x 460, wider when the toolbar's buttons
    // or the list's columns need it.
    wxSize FirstStartSize() const;

    CQuarnDoc& document;
    CWxStatusBarTarget& statusTarget;
    platform::CSettingsStore& store;
    std::unique_ptr<CBackgroundTransfers> background;
    CQuarnView* view;
    wxSplitterWindow* splitter;
    CQueuePane* pane;
    CToolBarEx* toolBar;
    wxTimer readyTimer;
    // Closes the window once server work the close cancelled has ended.
    wxTimer closeRetry;
    // Stands in for the map-event on a display that never sends one.
    wxTimer shownFallback;
    bool connectPending = false;
    wxRect normalRect;
    // The window was closed maximised: it comes back so once shown.
    bool maximizeWhenShown = false;
    // The window closes once the background jobs have ended.
    bool closeWhenIdle = false;
};

// The caption of the main window for a document title.
wxString MainFrameCaption(const wxString& documentTitle);
