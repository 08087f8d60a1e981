#include "app/MainFrame.h"

#include <algorithm>
#include <gtk/gtk.h>
#include <wx/accel.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/statusbr.h>

#include "app/AboutDlg.h"
#include "app/ApplicationIcon.h"
#include "app/BackgroundTransfers.h"
#include "app/ToolBarEx.h"
#include "app/WxUiBridge.h"
#include "browser/QuarnView.h"
#include "connection/ServerWork.h"
#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "platform/StatusText.h"
#include "platform/WindowPlacement.h"
#include "transfer/ui/LogLevelSetting.h"
#include "transfer/ui/QueuePage.h"
#include "transfer/ui/QueuePane.h"
#include "transfer/ui/ServerLogPage.h"
#include "widgets/FrontWindow.h"

namespace {

struct MenuEntry {
    int command; // 0: a separator
    const wchar_t* text;
    bool radio;
};

const int ViewCommands[] = {CmdConnect,      CmdDisconnect,
                            CmdNewDirectory, CmdRename,
                            CmdDelete,       CmdProperties,
                            CmdCopy,         CmdPaste,
                            CmdIcons,        CmdList,
                            CmdDetails,      CmdChmod,
                            CmdWebSite,      CmdMove,
                            CmdFind,         CmdSetTempDirectory,
                            CmdOverview,     CmdManual,
                            CmdRefresh,      CmdDownload,
                            CmdUpload,       CmdTransferConnections};

wxMenu* MakeMenu(std::initializer_list<MenuEntry> entries) {
    auto* menu = new wxMenu;
    for (const MenuEntry& e : entries) {
        if (e.command == 0) {
            menu->AppendSeparator();
        } else if (e.radio) {
            menu->AppendRadioItem(WxId(e.command), e.text, CommandPrompt(e.command));
        } else {
            menu->Append(WxId(e.command), e.text, CommandPrompt(e.command));
        }
    }
    return menu;
}

} // namespace

wxString MainFrameCaption(const wxString& documentTitle) {
    return documentTitle + wxT(" - Pellix FTP");
}

CMainFrame::CMainFrame(CQuarnDoc& doc, CWxStatusBarTarget& target,
                       platform::CSettingsStore& settings)
    : wxFrame(nullptr, wxID_ANY, MainFrameCaption(doc.GetTitle()), wxPoint(150, 150),
              wxSize(580, 460)),
      document(doc), statusTarget(target), store(settings), readyTimer(this, ReadyTimerId) {
    SetIcons(ApplicationIcons());
    BuildMenu();
    toolBar = new CToolBarEx(this);
    SetToolBar(toolBar);

    wxStatusBar* bar = CreateStatusBar(StatusPaneCount, wxSTB_DEFAULT_STYLE, WxId(StatusBarId));
    // Wide enough for the counts of a large folder: digits are wider than
    // the spaces this was measured with once, which cut "1127408470 bytes".
    const wchar_t* sizing[] = {L"Directories: 9999999", L"Files: 99999999", L"999999999999 bytes"};
    int widths[StatusPaneCount] = {-1, 0, 0, 0};
    for (int pane = 1; pane < StatusPaneCount; ++pane) {
        widths[pane] = bar->GetTextExtent(sizing[pane - 1]).GetWidth() + 12;
    }
    bar->SetStatusWidths(StatusPaneCount, widths);
    statusTarget.Attach(bar);
    platform::SetStatusBarWindow(&statusTarget);
    platform::ClearCountPanes();
    // A new bar has no security pane: the stored text must agree.
    platform::PostStatusText(platform::PaneSecurity, L"");

    // The file list above, the queue and log pane below it when shown.
    splitter = new wxSplitterWindow(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                    wxSP_LIVE_UPDATE | wxSP_3DSASH);
    splitter->SetMinimumPaneSize(60);
    splitter->SetSashGravity(1.0);
    background = std::make_unique<CBackgroundTransfers>(*this, document, store);
    view = new CQuarnView(splitter, document);
    pane = new CQueuePane(splitter, background->Queue());
    pane->workArrived = [this] { ShowQueuePane(true); };
    if (const auto keep = store.QueryDword(SettingsKeyPath, L"Keep Done Seconds")) {
        pane->SetKeepDoneSeconds(static_cast<int>(std::min<std::uint32_t>(*keep, 86400)));
    }
    view->sendToQueue = [this](const TransferList& items, const std::wstring& target,
                               TransferMode mode) { return background->Send(items, target, mode); };
    view->handToQueue = [this](QueueRequest&& left) { background->HandOver(std::move(left)); };
    background->uploadEnded = [this] {
        // Read again when nothing else is going on in the window.
        if (FrontWindow() == this && view->IsConnected() && !ServerWorkRunning()) {
            view->Refresh();
        }
    };
    pane->Hide();
    splitter->Initialize(view);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(splitter, 1, wxEXPAND);
    SetSizer(sizer);
    nsFTP::ServerLog().SetLevel(StoredLogLevel(store));

    wxAcceleratorEntry keys[] = {
        {wxACCEL_CTRL, 'C', WxId(CmdCopy)},          {wxACCEL_CTRL, WXK_INSERT, WxId(CmdCopy)},
        {wxACCEL_CTRL, 'V', WxId(CmdPaste)},         {wxACCEL_CTRL, 'F', WxId(CmdFind)},
        {wxACCEL_SHIFT, WXK_INSERT, WxId(CmdPaste)},
    };
    SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));

    for (int command : ViewCommands) {
        Bind(wxEVT_MENU, &CMainFrame::OnCommand, this, WxId(command));
        Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUi, this, WxId(command));
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { ShowQueuePane(!IsQueuePaneShown()); }, IdQueuePane);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(IsQueuePaneShown()); }, IdQueuePane);
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { background->SetEnabled(!background->Enabled()); },
        IdBackground);
    Bind(
        wxEVT_UPDATE_UI, [this](wxUpdateUIEvent& e) { e.Check(background->Enabled()); },
        IdBackground);
    for (int id = IdLogOff; id <= IdLogListings; ++id) {
        const auto level = static_cast<nsFTP::LogLevel>(id - IdLogOff);
        Bind(
            wxEVT_MENU,
            [this, level](wxCommandEvent&) {
                nsFTP::ServerLog().SetLevel(level);
                StoreLogLevel(store, level);
            },
            id);
        Bind(
            wxEVT_UPDATE_UI,
            [level](wxUpdateUIEvent& e) { e.Check(nsFTP::ServerLog().Level() == level); }, id);
    }
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, WxId(CmdExit));
    Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { CAboutDlg(this).ShowModal(); }, WxId(CmdAbout));
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
    // A modal dialog stays in front of the window it belongs to: when the
    // main window comes to the front while one is open (a click on it, a
    // window manager that stacked it late), the dialog is raised over it.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
        event.Skip();
        if (event.GetActive()) {
            CallAfter([this] {
                auto* dialog = dynamic_cast<wxDialog*>(FrontWindow());
                if (dialog && dialog->IsModal() && dialog->IsShown()) {
                    dialog->Raise();
                }
            });
        }
    });
    Bind(
        wxEVT_TIMER,
        [](wxTimerEvent&) { platform::PostStatusText(platform::PaneMessage, L"Ready"); },
        ReadyTimerId);
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        RememberNormalRect();
        // After this size has been laid out: the toolbar's new form is laid
        // out again in its turn.
        CallAfter([this] { toolBar->FitWidth(GetClientSize().GetWidth()); });
        e.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        RememberNormalRect();
        e.Skip();
    });
    document.titleChanged = [this](const std::wstring& title) {
        SetTitle(MainFrameCaption(title));
    };
    closeRetry.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        if (ServerWorkRunning() || (closeWhenIdle && background->Queue().Busy())) {
            closeRetry.StartOnce(50);
        } else if (FrontWindow() == this) {
            Close(); // not while a dialog the user still sees is open
        }
    });
    readyTimer.Start(ReadyMs);
    normalRect = GetRect();
}

CMainFrame::~CMainFrame() {
    view->sendToQueue = nullptr;
    view->handToQueue = nullptr;
    background->uploadEnded = nullptr;
    background->StopAll();
    background->Queue().SetListener({});
    document.titleChanged = nullptr;
    platform::SetStatusBarWindow(nullptr);
    statusTarget.Attach(nullptr);
}

void CMainFrame::BuildMenu() {
    auto* bar = new wxMenuBar;
    bar->Append(MakeMenu({{CmdConnect, L"Connect...", false},
                          {CmdDisconnect, L"Disconnect", false},
                          {0, nullptr, false},
                          {CmdDownload, L"D&ownload...\tCtrl+D", false},
                          {CmdUpload, L"&Upload...\tCtrl+U", false},
                          {0, nullptr, false},
                          {CmdNewDirectory, L"New Directory...\tIns", false},
                          {CmdRename, L"Rename\tF2", false},
                          {CmdDelete, L"&Delete\tDel", false},
                          {CmdMove, L"&Move To...", false},
                          {0, nullptr, false},
                          {CmdProperties, L"Properties\tF4", false},
                          {0, nullptr, false},
                          {CmdExit, L"E&xit", false}}),
                wxT("&File"));
    bar->Append(MakeMenu({{CmdCopy, L"&Copy\tCtrl+C", false},
                          {CmdPaste, L"&Paste\tCtrl+V", false},
                          {0, nullptr, false},
                          {CmdFind, L"&Find...\tCtrl+F", false}}),
                wxT("&Edit"));
    wxMenu* viewMenu = MakeMenu({{CmdIcons, L"&Icons", true},
                                 {CmdList, L"&List", true},
                                 {CmdDetails, L"&Details", true},
                                 {0, nullptr, false},
                                 {CmdRefresh, L"&Refresh\tF5", false}});
    viewMenu->AppendSeparator();
    viewMenu->AppendCheckItem(IdQueuePane, wxT("&Queue"),
                              wxT("Shows or hides the transfer queue and the server log"));
    bar->Append(viewMenu, wxT("&View"));
    wxMenu* tools = MakeMenu({{CmdChmod, L"CHMOD...", false},
                              {CmdSetTempDirectory, L"Set &Temp Directory...", false},
                              {CmdTransferConnections, L"Transfer &Connections...", false}});
    auto* logLevel = new wxMenu;
    logLevel->AppendRadioItem(IdLogOff, wxT("&Off"), wxT("Keeps no server log"));
    logLevel->AppendRadioItem(IdLogCommands, wxT("&Commands and Replies"),
                              wxT("Logs what is said with the server"));
    logLevel->AppendRadioItem(IdLogListings, wxT("With &Listings"),
                              wxT("Logs what is said with the server and every listing line"));
    tools->AppendCheckItem(IdBackground, wxT("Transfer in &Background"),
                           wxT("Downloads and uploads go to the queue while you browse on"));
    tools->AppendSubMenu(logLevel, wxT("Server &Log"));
    bar->Append(tools, wxT("Tools"));
    bar->Append(MakeMenu({{CmdWebSite, L"Visit PellixSoftware WebSite", false},
                          {CmdOverview, L"&Overview", false},
                          {CmdManual, L"&Manual", false},
                          {0, nullptr, false},
                          {CmdAbout, L"&About Pellix FTP...", false}}),
                wxT("&Help"));
    SetMenuBar(bar);
}

void CMainFrame::OnCommand(wxCommandEvent& event) {
    view->OnCommand(CommandOfWxId(event.GetId()));
}

void CMainFrame::OnUpdateUi(wxUpdateUIEvent& event) {
    const ViewState state = view->State();
    const int command = CommandOfWxId(event.GetId());
    event.Enable(IsCommandEnabled(command, state));
    if (command == CmdIcons || command == CmdList || command == CmdDetails) {
        event.Check(IsCommandChecked(command, state));
    }
}

void CMainFrame::ConnectWhenShown() {
    // The toolkit maps a main window only after the window manager has told
    // it the size of its frame, and a dialog mapped before its main window
    // may end up behind it. The Site Manager opens once the X server says
    // the main window is mapped (GTK's map-event); the timer stands in on a
    // display that never says so.
    connectPending = true;
    g_signal_connect(m_widget, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                         if ((e->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) != 0 &&
                             (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) == 0) {
                             static_cast<CMainFrame*>(self)->KeepNormalSize();
                         }
                         return FALSE;
                     }),
                     this);
    g_signal_connect(m_widget, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                         static_cast<CMainFrame*>(self)->ConnectOnce();
                         return FALSE;
                     }),
                     this);
    shownFallback.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { ConnectOnce(); });
    shownFallback.StartOnce(10000);
}

void CMainFrame::ConnectOnce() {
    if (connectPending) {
        connectPending = false;
        shownFallback.Stop();
        CallAfter([this] {
            // What the last run left is offered before anything else.
            background->OfferLeftFromLastTime();
            view->OnCommand(CmdConnect);
        });
    }
}

void CMainFrame::RestoreMaximized() {
    if (maximizeWhenShown) {
        maximizeWhenShown = false;
        Maximize();
    }
}

void CMainFrame::KeepNormalSize() {
    // The window manager restores the size it saw when the window was
    // mapped; a window mapped maximised may have been seen at the few pixels
    // GTK allocates before its first layout. The normal size is the one
    // this window kept, taken now, before the restored size is reported.
    const wxSize normal = normalRect.GetSize();
    CallAfter([this, normal] {
        if (!IsMaximized() && !IsIconized() && GetSize() != normal) {
            SetSize(normal);
        }
    });
}

void CMainFrame::RememberNormalRect() {
    if (!IsMaximized() && !IsIconized() && !IsFullScreen()) {
        normalRect = GetRect();
    }
}

void CMainFrame::RestoreLayout() {
    if (!store.CreateKey(LayoutKey)) {
        return;
    }
    auto main = store.QueryValue(LayoutKey, L"Main");
    std::optional<platform::WindowPlacement> placement;
    if (main) {
        placement = platform::DecodePlacement(main->data);
    }
    wxRect place(150, 150, 0, 0);
    if (placement && placement->right > placement->left && placement->bottom > placement->top) {
        // The normal rectangle; maximised again below when it was closed
        // so, never minimised.
        place = wxRect(placement->left, placement->top, placement->right - placement->left,
                       placement->bottom - placement->top);
    } else {
        place.SetSize(FirstStartSize());
    }
    // A window larger than the screen (stored on a larger one) is fitted to
    // it, so that its edges and its title bar can be reached.
    const int display = wxDisplay::GetFromPoint(place.GetTopLeft());
    const wxRect screen =
        wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetClientArea();
    if (place.width > screen.width || place.height > screen.height) {
        place.width = std::min(place.width, screen.width);
        place.height = std::min(place.height, screen.height);
        place.x = std::clamp(place.x, screen.x, screen.GetRight() + 1 - place.width);
        place.y = std::clamp(place.y, screen.y, screen.GetBottom() + 1 - place.height);
    }
    SetSize(place);
    normalRect = GetRect();
    // Maximised once shown, so that the toolkit keeps the normal size for
    // when the user restores it.
    maximizeWhenShown = placement && placement->showCommand == platform::ShowMaximized;
    if (auto shown = store.QueryDword(LayoutKey, L"ToolBar")) {
        toolBar->Show(*shown != 0);
    }
    if (auto shown = store.QueryDword(LayoutKey, L"StatusBar")) {
        GetStatusBar()->Show(*shown != 0);
    }
    view->LoadListLayout(store, LayoutKey);
    Layout();
    if (auto shown = store.QueryDword(LayoutKey, L"QueuePane"); shown && *shown != 0) {
        ShowQueuePane(true);
    }
}

bool CMainFrame::IsQueuePaneShown() const {
    return splitter->IsSplit();
}

void CMainFrame::ShowQueuePane(bool show) {
    if (show == IsQueuePaneShown()) {
        return;
    }
    if (show) {
        const int height = splitter->GetClientSize().GetHeight();
        splitter->SplitHorizontally(view, pane, std::max(height - std::max(height / 3, 120), 60));
        // With nothing queued the log is what there is to see.
        if (!background->Queue().Busy() && pane->Queue()->RowCount() == 0 &&
            pane->Failed()->RowCount() == 0) {
            pane->SetSelection(CQueuePane::LogPage);
        }
        pane->Log()->TakeNewLines();
        // Once the pane has its size.
        CallAfter([this] { pane->Log()->ShowEnd(); });
    } else {
        splitter->Unsplit(pane);
    }
}

wxSize CMainFrame::FirstStartSize() const {
    // The toolkit's buttons are wider than the ones 580 was made for: the
    // whole toolbar, captions included, must show without its overflow
    // arrow, and the five columns without cutting.
    const int frameExtra = GetSize().GetWidth() - GetClientSize().GetWidth();
    const int toolbarWidth = toolBar->GetBestSize().GetWidth();
    int columnsWidth = 0;
    wxListCtrl* list = view->List();
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        columnsWidth += list->GetColumnWidth(c);
    }
    // Room for the list's border and a vertical scroll bar (GTK answers -1
    // for metrics it does not know).
    columnsWidth += 2 * std::max(0, wxSystemSettings::GetMetric(wxSYS_EDGE_X, list)) +
                    std::max(16, wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, list)) + 8;
    // Before the window is first shown the window manager's borders are not
    // known yet (frameExtra is then 0): room is kept for them.
    const int borders = std::max(frameExtra, 0) + 32;
    return wxSize(std::max({580, toolbarWidth + borders, columnsWidth + borders}), 460);
}

void CMainFrame::SaveLayout() {
    if (!store.CreateKey(LayoutKey)) {
        return;
    }
    platform::WindowPlacement placement;
    placement.showCommand = IsMaximized() ? platform::ShowMaximized : platform::ShowNormal;
    placement.left = normalRect.GetLeft();
    placement.top = normalRect.GetTop();
    placement.right = normalRect.GetRight() + 1;
    placement.bottom = normalRect.GetBottom() + 1;
    store.SetValue(LayoutKey, L"Main", platform::ValueType::Binary,
                   platform::EncodePlacement(placement));
    store.SetDword(LayoutKey, L"ToolBar", toolBar->IsShown() ? 1 : 0);
    store.SetDword(LayoutKey, L"StatusBar", GetStatusBar()->IsShown() ? 1 : 0);
    store.SetDword(LayoutKey, L"QueuePane", IsQueuePaneShown() ? 1 : 0);
    view->SaveListLayout(store, LayoutKey);
}

void CMainFrame::OnClose(wxCloseEvent& event) {
    if (event.CanVeto() && !closeWhenIdle && background->Queue().Busy()) {
        wxMessageDialog question(
            this,
            wxT("Transfers are still going on in the background. Quit now? What they have not "
                "moved yet is offered at the next start."),
            wxT("Pellix FTP"), wxYES_NO | wxCANCEL | wxICON_QUESTION);
        question.SetYesNoCancelLabels(wxT("&Quit"), wxT("&Finish First"), wxT("Cancel"));
        const int answer = question.ShowModal();
        if (answer == wxID_CANCEL) {
            event.Veto();
            return;
        }
        if (answer == wxID_YES) {
            background->StopAll();
        }
        // Closed once the jobs have ended (stopped, or finished).
        closeWhenIdle = true;
        closeRetry.StartOnce(50);
        event.Veto();
        return;
    }
    if (closeWhenIdle && background->Queue().Busy() && event.CanVeto()) {
        closeRetry.StartOnce(50);
        event.Veto();
        return;
    }
    if (ServerWorkRunning() && event.CanVeto()) {
        // The work is cut short, and the window closes once it has ended.
        CancelServerWork();
        closeRetry.StartOnce(50);
        event.Veto();
        return;
    }
    SaveLayout();
    readyTimer.Stop();
    view->CloseConnection();
    event.Skip();
}
