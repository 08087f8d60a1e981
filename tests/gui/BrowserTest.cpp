// The road of one connection through the real window against a real server:
// a new site, Connect, the listing, the folder box, Go, Up, F5, Enter,
// Disconnect; and the enable rules on the way.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/imaglist.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "platform/ShownText.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "sites/SitePropDlg.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/DataListener.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScriptedPeer.h"
#include "tests/support/TestFtpServer.h"
#include "widgets/TextDlg.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// Sets the text of the control straight away, with no key events. The cast takes the control with
// that id to be a wxTextCtrl.
void Type(wxWindow& dialog, int id, const wxString& text) {
    dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(text);
}

// The folder box entries, top to bottom.
std::vector<wxString> FolderItems(CQuarnView& view) {
    std::vector<wxString> items;
    for (unsigned i = 0; i < view.FolderBox()->GetCount(); ++i) {
        items.push_back(view.FolderBox()->GetString(i));
    }
    return items;
}

// The first-column text of every row, in order.
std::vector<wxString> Rows(CQuarnView& view) {
    std::vector<wxString> rows;
    for (long i = 0; i < view.List()->GetItemCount(); ++i) {
        rows.push_back(view.List()->GetItemText(i));
    }
    return rows;
}

// Panes as these tests read them: 0 holds messages, 1 the directory count, 2 the file count and 3
// the total bytes.
wxString Pane(CMainFrame& frame, int pane) {
    return frame.GetStatusBar()->GetStatusText(pane);
}

// Leaves exactly the given row selected. With -1 no index matches, so every row ends up
// unselected.
void SelectRow(CQuarnView& view, long row) {
    for (long i = 0; i < view.List()->GetItemCount(); ++i) {
        view.List()->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

// Sends a list key-down event straight to the list's handler, so the test needs no real keyboard
// focus. An item index of -1 names no row.
void PressKey(CQuarnView& view, int key) {
    wxListEvent event(wxEVT_LIST_KEY_DOWN, view.List()->GetId());
    event.SetEventObject(view.List());
    wxKeyEvent keyEvent(wxEVT_KEY_DOWN);
    keyEvent.m_keyCode = key;
    event.m_code = key;
    event.m_itemIndex = -1;
    view.List()->GetEventHandler()->ProcessEvent(event);
}

} // namespace

// Every test gets its own running server holding folder a/b, a/one.txt (1 byte), a/two.txt (2
// bytes) and top.bin (3 bytes). The root therefore lists "a" and "top.bin".
class Browser : public ::testing::Test {
protected:
    void SetUp() override {
        server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
        fs::create_directories(server->Root() / "a" / "b");
        std::ofstream(server->Root() / "a" / "one.txt") << "1";
        std::ofstream(server->Root() / "a" / "two.txt") << "22";
        std::ofstream(server->Root() / "top.bin") << "xyz";
    }
    // The Site Manager: New (filled in Site Properties), then Connect.
    void ScriptNewSiteAndConnect(const wxString& password) {
        // New runs Site Properties to its end before Connect is pressed. A
        // Connect that fails leaves the dialog open: it is noted and closed.
        f.dialogs.Then(wxT("Site Manager"), [this](wxDialog& d) {
            // Clicking New runs Site Properties modally, and the next queued handler fills it in
            // before the click returns.
            Click(d, CSiteManager::NewId);
            Click(d, CSiteManager::ConnectId);
            // If the Site Manager is still modal after Connect, the logon failed.
            if (d.IsModal()) {
                managerStayedOpen = true;
                d.EndModal(wxID_CANCEL);
            }
        });
        f.dialogs.Then(wxT("Site Properties"), [this, password](wxDialog& d) {
            Type(d, CSiteProp::LabelId, wxT("Local test"));
            Type(d, CSiteProp::HostId, wxT("ftp://127.0.0.1"));
            // The server's port changes from run to run, so it is typed in here.
            Type(d, CSiteProp::PortId, wxString::Format(wxT("%d"), server->Port()));
            Type(d, CSiteProp::UserId, wxString::FromUTF8(server->User()));
            Type(d, CSiteProp::PasswordId, password);
            // The test server has no TLS: the site is plain FTP.
            dynamic_cast<wxChoice*>(d.FindWindow(CSiteProp::EncryptionId))
                ->SetStringSelection(wxT("Only use plain FTP (insecure)"));
            Click(d, wxID_OK);
        });
    }

    // Resetting this pointer stops the server; the tests below use that to lose the connection.
    std::unique_ptr<testsupport::CTestFtpServer> server;
    // Tests queue handlers by dialog title in f.dialogs, queue answers and read the shown texts in
    // f.messages, and read saved sites from f.store.
    GuiFixture f;
    // Set by the Site Manager handler when a failed Connect left the dialog open.
    bool managerStayedOpen = false;
};

TEST_F(Browser, TheWholeRoadOfOneConnection) {
    ScriptNewSiteAndConnect(wxString::FromUTF8(server->Password()));
    // Starting the fixture opens the main window, and the Site Manager comes up first to run the
    // handlers queued above.
    f.Start();
    // Waits up to 15 seconds for every queued dialog and for the connection. On failure the
    // message-box texts are printed.
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000))
        << testing::PrintToString(f.messages.Texts());
    CMainFrame& frame = *f.frame;
    CQuarnView& view = *frame.View();
    const wxString title =
        wxString::Format(wxT("Local test (127.0.0.1:%d) - Pellix FTP"), server->Port());
    // The title gives the site label, then host and port in brackets. It is kept to compare again
    // after reconnecting.
    EXPECT_EQ(frame.GetTitle(), title);
    EXPECT_EQ(view.List()->GetColumnCount(), 5);
    const wchar_t* headings[] = {L"Name", L"Time", L"Size", L"Attributes", L"Owner"};
    for (int c = 0; c < 5; ++c) {
        wxListItem column;
        view.List()->GetColumn(c, column);
        EXPECT_EQ(column.GetText(), wxString(headings[c]));
    }
    // Folders come before files. The size column of top.bin shows its 3 bytes as "3 B".
    EXPECT_EQ(Rows(view), (std::vector<wxString>{wxT("a"), wxT("top.bin")}));
    EXPECT_EQ(view.List()->GetItemText(1, 2), wxT("3 B"));
    // The status counts appear a little later than the rows, so the test waits for them.
    EXPECT_TRUE(PumpUntil([&] { return Pane(frame, 1) == wxT("Directories: 1"); }));
    EXPECT_EQ(Pane(frame, 2), wxT("Files: 1"));
    // Listed directory sizes count too.
    const std::int64_t folderSize = f.document.connection.listingCache[0].size;
    EXPECT_EQ(Pane(frame, 3),
              wxString::Format(wxT("%lld bytes"), static_cast<long long>(folderSize + 3)));
    EXPECT_EQ(FolderItems(view), std::vector<wxString>{wxT("/")});

    // Enable rules while connected, with none, one and two rows selected.
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    // UpdateWindowUI runs the update handlers, so the menu states read below match the current
    // connection and selection.
    wxMenuBar* bar = frame.GetMenuBar();
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdConnect))) << "it asks to end the connection first";
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdDisconnect)));
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdNewDirectory)));
    // Rename needs a selection, and none exists yet.
    EXPECT_FALSE(bar->IsEnabled(WxId(CmdRename)));
    SelectRow(view, 0);
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdRename)));
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdDelete)));
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdChmod)));
    // Maps each context-menu item's text to its enabled state. Items without a positive id are
    // left out.
    auto menuEnabled = [&] {
        std::map<std::wstring, bool> enabled;
        for (const ContextMenuItem& item : view.List()->MenuItems()) {
            if (item.itemId > 0) {
                enabled[item.text] = item.enabled;
            }
        }
        return enabled;
    };
    using Menu = std::map<std::wstring, bool>;
    // With exactly one row selected, every item is enabled.
    EXPECT_EQ(menuEnabled(), (Menu{{L"Copy", true},
                                   {L"Download...", true},
                                   {L"New Directory...", true},
                                   {L"Rename", true},
                                   {L"Delete", true},
                                   {L"CHMOD...", true},
                                   {L"Properties", true},
                                   {L"Icons", true},
                                   {L"List", true},
                                   {L"Details", true}}));
    // Adding row 1 gives two selected rows. Rename and Properties take a single row, so they grey
    // out, while the rest stay on.
    view.List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_EQ(menuEnabled(), (Menu{{L"Copy", true},
                                   {L"Download...", true},
                                   {L"New Directory...", true},
                                   {L"Rename", false},
                                   {L"Delete", true},
                                   {L"CHMOD...", true},
                                   {L"Properties", false},
                                   {L"Icons", true},
                                   {L"List", true},
                                   {L"Details", true}}));
    // With nothing selected, only the items that need no row stay enabled: New Directory and the
    // three display modes.
    SelectRow(view, -1);
    EXPECT_EQ(menuEnabled(), (Menu{{L"Copy", false},
                                   {L"Download...", false},
                                   {L"New Directory...", true},
                                   {L"Rename", false},
                                   {L"Delete", false},
                                   {L"CHMOD...", false},
                                   {L"Properties", false},
                                   {L"Icons", true},
                                   {L"List", true},
                                   {L"Details", true}}));
    // The menu bar follows the same rule as the context menu for two selected rows.
    SelectRow(view, 0);
    view.List()->SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(bar->IsEnabled(WxId(CmdRename)));
    EXPECT_FALSE(bar->IsEnabled(WxId(CmdProperties)));
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdCopy)));

    // The display modes keep the rows and the selection; details is virtual.
    EXPECT_TRUE(view.List()->IsVirtual());
    SelectRow(view, 1);
    // Each display mode is switched to in turn. Its menu item must be checked, the rows and the
    // single selection of row 1 must survive, and only Details is virtual.
    for (int command : {CmdIcons, CmdList, CmdDetails}) {
        view.OnCommand(command);
        frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_TRUE(bar->IsChecked(WxId(command))) << command;
        EXPECT_EQ(Rows(view), (std::vector<wxString>{wxT("a"), wxT("top.bin")})) << command;
        EXPECT_EQ(view.List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1)
            << command;
        EXPECT_EQ(view.List()->SelectedCount(), 1) << command;
        EXPECT_EQ(view.List()->IsVirtual(), command == CmdDetails) << command;
    }

    // Go to a typed path, with a trailing slash.
    f.dialogs.Then(wxT("Enter Path"), [](wxDialog& d) {
        Type(d, CTextDlg::EditId, wxT("/a/b/"));
        Click(d, wxID_OK);
    });
    // The queued Enter Path handler answers this command. The trailing slash is dropped and every
    // ancestor is listed, so "/a/b/" gives "/", "/a" and "/a/b", with index 2 selected. Folder b
    // is empty, so no rows are shown.
    view.OnCommand(CmdGo);
    EXPECT_EQ(FolderItems(view), (std::vector<wxString>{wxT("/"), wxT("/a"), wxT("/a/b")}));
    EXPECT_EQ(view.FolderBox()->GetSelection(), 2);
    EXPECT_TRUE(Rows(view).empty());

    // Up to the parent, then F5, then Enter on a directory.
    view.OnCommand(CmdUp);
    // Up from /a/b lists /a: the folder b first, then its two files.
    EXPECT_EQ(view.FolderBox()->GetStringSelection(), wxT("/a"));
    EXPECT_EQ(Rows(view), (std::vector<wxString>{wxT("b"), wxT("one.txt"), wxT("two.txt")}));
    // Rows of one kind share an image; a folder has another.
    EXPECT_EQ(view.List()->rowImage(1), view.List()->rowImage(2));
    // one.txt and two.txt share one image and folder b has another, so the image list holds
    // exactly two images.
    EXPECT_NE(view.List()->rowImage(0), view.List()->rowImage(1));
    EXPECT_EQ(view.List()->GetImageList(wxIMAGE_LIST_SMALL)->GetImageCount(), 2);
    // The new 3-byte file exists only on the server, so the fourth row can only come from a fresh
    // listing.
    std::ofstream(server->Root() / "a" / "three.txt") << "333";
    PressKey(view, WXK_F5);
    EXPECT_EQ(Rows(view).size(), 4u) << "F5 reads the listing again";
    // The expected total adds the 1 + 2 + 3 = 6 bytes of the three files to folderSize. This takes
    // folder b's listed size to equal that of folder a.
    EXPECT_TRUE(PumpUntil([&] {
        return Pane(frame, 3) ==
               wxString::Format(wxT("%lld bytes"), static_cast<long long>(folderSize + 6));
    }));
    SelectRow(view, 0);
    // Activating the selected row 0, folder b, enters it. Backspace then goes back up to /a.
    wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, view.List()->GetId());
    activate.SetEventObject(view.List());
    view.List()->GetEventHandler()->ProcessEvent(activate);
    EXPECT_EQ(view.FolderBox()->GetStringSelection(), wxT("/a/b"));
    PressKey(view, WXK_BACK);
    EXPECT_EQ(view.FolderBox()->GetStringSelection(), wxT("/a"));

    // A keep-alive tick talks to the server, and that socket activity starts
    // the 30-second wait again.
    Pump(100); // activity notes of the commands above
    // The earlier pump lets the activity notes of the commands above arrive first, so they cannot
    // reset the timer once it is set short. The 50 ms start is replaced by KeepAliveMs only when a
    // tick's socket activity restarts the wait, so seeing that interval again shows the tick
    // reached the server.
    view.KeepAliveTimer().Start(50);
    EXPECT_TRUE(PumpUntil(
        [&] { return view.KeepAliveTimer().GetInterval() == CQuarnView::KeepAliveMs; }, 3000));

    // Disconnect.
    view.OnCommand(CmdDisconnect);
    // Disconnecting resets the title and empties the rows. The count and total panes clear a
    // little later.
    EXPECT_EQ(frame.GetTitle(), wxT("Disconnected - Pellix FTP"));
    EXPECT_EQ(view.List()->GetItemCount(), 0);
    EXPECT_TRUE(PumpUntil([&] { return Pane(frame, 1).empty() && Pane(frame, 3).empty(); }));
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdConnect)));
    EXPECT_FALSE(bar->IsEnabled(WxId(CmdDisconnect)));

    // Connect with the saved site (a double click), then Connect again and
    // cancel: the connection is closed first, and the window says so.
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) {
        // Activating the first site in the tree does what a double click does: it connects with
        // that saved site.
        wxTreeCtrl* tree = dynamic_cast<CSiteManager&>(d).Tree();
        wxTreeItemIdValue cookie;
        const wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
        tree->SelectItem(item);
        wxTreeEvent activate(wxEVT_TREE_ITEM_ACTIVATED, tree, item);
        tree->GetEventHandler()->ProcessEvent(activate);
    });
    // The connection is made before OnCommand returns, so it is checked at once and without
    // pumping.
    view.OnCommand(CmdConnect);
    ASSERT_TRUE(view.IsConnected());
    EXPECT_EQ(frame.GetTitle(), title);
    // Connect while connected asks first. The queued OK answer closes the connection before the
    // Site Manager opens, and cancelling then leaves the view disconnected.
    f.dialogs.Then(wxT("Site Manager"), [&](wxDialog& d) {
        EXPECT_FALSE(view.IsConnected()) << "closed before the Site Manager opens";
        d.EndModal(wxID_CANCEL);
    });
    view.OnCommand(CmdConnect);
    EXPECT_FALSE(view.IsConnected());
    EXPECT_EQ(frame.GetTitle(), wxT("Disconnected - Pellix FTP"));
    EXPECT_TRUE(Rows(view).empty());
    // The list's own connected flag also drops to 0.
    EXPECT_EQ(view.List()->connected, 0);
    // Asked first, as it was connected (the boxes answer OK here).
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Disconnect from Local test (127.0.0.1:" +
                                        std::to_wstring(server->Port()) + L")?"});
    // No dialog came up that the script had no handler for.
    EXPECT_TRUE(f.dialogs.unexpected.empty());
}

// The server refuses the wrong password, so the Site Manager stays open. Exactly one box appears,
// and it holds the server's reply starting with "530 ".
TEST_F(Browser, AFailedLogonKeepsTheSiteManagerOpen) {
    ScriptNewSiteAndConnect(wxT("wrong password"));
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }, 15000));
    EXPECT_TRUE(managerStayedOpen);
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_EQ(texts[0].rfind(L"530 ", 0), 0u);
    EXPECT_FALSE(f.frame->View()->IsConnected());
    EXPECT_EQ(f.frame->GetTitle(), wxT("Disconnected - Pellix FTP"));
    // Pressing New saved the site before Connect was tried, so the site remains in the store.
    EXPECT_TRUE(f.store.QueryValue(SitesKey, L"Local test"))
        << "the new site was saved all the same";
}

// The Site Manager is cancelled, so the window stays disconnected for the whole test.
TEST_F(Browser, ContextMenuGreysByConnectionAndSelection) {
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    PumpUntil([&] { return f.dialogs.Done(); });
    CListCtrlEx& list = *f.frame->View()->List();
    auto enabledOf = [&] {
        std::map<std::wstring, bool> enabled;
        for (const ContextMenuItem& item : list.MenuItems()) {
            if (item.itemId > 0) {
                enabled[item.text] = item.enabled;
            }
        }
        return enabled;
    };
    // While not connected, every item in the menu is greyed.
    for (const auto& [text, enabled] : enabledOf()) {
        EXPECT_FALSE(enabled) << "not connected: " << text;
    }
    EXPECT_EQ(enabledOf().count(L"Paste"), 0u) << "no file list on the clipboard: no Paste";

    // A file list on the clipboard brings Paste in (greyed while not
    // connected); the view looks at the clipboard at most once a second.
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard takes ownership of the data object passed to SetData, so it is not deleted
    // here.
    auto* files = new wxFileDataObject;
    files->AddFile(wxT("/etc/hostname"));
    wxTheClipboard->SetData(files);
    wxTheClipboard->Close();
    // Waits up to 3 seconds, since the view looks at the clipboard at most once a second.
    EXPECT_TRUE(PumpUntil([&] { return enabledOf().count(L"Paste") == 1; }, 3000));
    EXPECT_FALSE(enabledOf()[L"Paste"]);
    // Clearing the clipboard keeps the file list from reaching later tests.
    wxTheClipboard->Clear();
}

// Both sites are stored before the window opens. "zeta" is added first, so finding "Alpha" at the
// top shows the tree sorts by label.
TEST_F(Browser, SiteManagerEditsRenamesAndDeletes) {
    Site first;
    first.label = L"zeta";
    first.host = L"h1";
    Site second;
    second.label = L"Alpha";
    second.host = L"h2";
    SiteList sites(f.store);
    sites.AddSite(first);
    sites.AddSite(second);
    bool sortedAtOpening = false;
    // Every click below runs its dialog or question before it returns, so the handlers and answers
    // queued after this one are used in the order of the clicks.
    f.dialogs.Then(wxT("Site Manager"), [&](wxDialog& d) {
        auto& manager = dynamic_cast<CSiteManager&>(d);
        wxTreeCtrl* tree = manager.Tree();
        wxTreeItemIdValue cookie;
        wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
        sortedAtOpening = tree->GetItemText(item) == wxT("Alpha");
        tree->SelectItem(item);
        Click(d, CSiteManager::EditId);   // renames Alpha to ALPHA-2 below
        Click(d, CSiteManager::DeleteId); // cancelled below
        Click(d, CSiteManager::DeleteId); // confirmed below
        d.EndModal(wxID_CANCEL);
    });
    f.dialogs.Then(wxT("Site Properties"), [](wxDialog& d) {
        Type(d, CSiteProp::LabelId, wxT("ALPHA-2"));
        Click(d, wxID_OK);
    });
    // Answers go to the two delete questions in order: the first is cancelled and the second
    // confirmed.
    f.messages.QueueAnswer(platform::IdCancel);
    f.messages.QueueAnswer(platform::IdOk);
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    EXPECT_TRUE(sortedAtOpening);
    // If the rename had added a new value without removing the old one, an extra name would remain
    // after the delete.
    EXPECT_EQ(f.store.ValueNames(SitesKey), std::vector<std::wstring>{L"zeta"})
        << "renamed to one value, then deleted after one cancelled question";
    ASSERT_EQ(f.messages.Texts().size(), 2u);
    EXPECT_EQ(f.messages.Texts()[0],
              L"Are you sure you want to delete the selected site from Site Manager?");
}

// A hundred thousand entries are placed in the cache directly, with no server involved.
TEST(ListCtrlEx, AHugeListingCostsOnlyTheRowsOnShow) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    CQuarnView& view = *f.frame->View();
    CListCtrlEx& list = *view.List();
    constexpr long Count = 100000;
    auto& cache = f.document.connection.listingCache;
    for (long i = 0; i < Count; ++i) {
        ListingEntry entry;
        entry.name = L"file" + std::to_wstring(i) + L".dat";
        entry.size = i;
        cache.push_back(std::move(entry));
    }
    long asked = 0;
    // The wrapper holds a copy of the original callback, counts every row text the list asks for,
    // then passes the call on.
    list.rowText = [&asked, inner = list.rowText](long row, long column) {
        ++asked;
        return inner(row, column);
    };
    // With fewer than 5000 requests for 100000 rows, the list must have asked only for the rows on
    // show.
    view.ShowListing();
    Pump(300);
    EXPECT_EQ(list.GetItemCount(), Count);
    EXPECT_LT(asked, 5000) << "the list asked for rows it does not show";
    // Scrolling to the last row makes the list ask for it; its size text uses the same formatter
    // as the view.
    list.EnsureVisible(Count - 1);
    Pump(100);
    EXPECT_EQ(list.GetItemText(Count - 1, 0), wxT("file99999.dat"));
    EXPECT_EQ(list.GetItemText(Count - 1, 2), FormatSizeText(Count - 1));
    EXPECT_TRUE(PumpUntil(
        [&] { return f.frame->GetStatusBar()->GetStatusText(2) == wxT("Files: 100000"); }));

    // The cache replaced under the list (an error box while re-reading it)
    // leaves rows past its end empty instead of reading beyond it.
    cache.resize(10);
    // Row 99999 now lies past the ten cached entries and comes back as empty text.
    EXPECT_EQ(list.GetItemText(Count - 1, 0), wxT(""));
}

// A site that keeps no password: asked for at connect (typed unseen), kept
// for the run, and asked again after the server refused it.
TEST_F(Browser, APasswordNotSavedIsAskedAtConnectAndKeptForTheRun) {
    Site site;
    site.label = L"asked";
    site.host = L"127.0.0.1";
    site.port = server->Port();
    site.userName = platform::FromUtf8(server->User());
    site.encryption = nsFTP::Encryption::Plain;
    site.savePassword = false;
    ASSERT_GE(SiteList(f.store).AddSite(site), 0);
    const wxString question =
        wxT("Password for ") + wxString::FromUTF8(server->User()) + wxT("@127.0.0.1");
    bool unseen = false;
    // Refused first (the Site Manager stays), then right.
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) {
        // The first Connect uses the wrong password and is refused, which leaves the Site Manager
        // open. The second Connect asks again and gets the right one.
        Click(d, CSiteManager::ConnectId);
        Click(d, CSiteManager::ConnectId);
    });
    f.dialogs.Then(question, [&](wxDialog& d) {
        // The field of the question hides what is typed.
        unseen = d.FindWindow(CTextDlg::EditId)->HasFlag(wxTE_PASSWORD);
        Type(d, CTextDlg::EditId, wxT("wrong"));
        Click(d, wxID_OK);
    });
    f.dialogs.Then(question, [&](wxDialog& d) {
        Type(d, CTextDlg::EditId, wxString::FromUTF8(server->Password()));
        Click(d, wxID_OK);
    });
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000))
        << testing::PrintToString(f.messages.Texts());
    // The refusal produced the only box, holding the "530 " reply.
    EXPECT_TRUE(unseen);
    ASSERT_EQ(f.messages.Texts().size(), 1u);
    EXPECT_EQ(f.messages.Texts()[0].rfind(L"530 ", 0), 0u);
    // Connected again in this run: not asked.
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { Click(d, CSiteManager::ConnectId); });
    // The password given earlier is reused for this connection, so the question never comes up
    // again in this run. Across the whole test it was shown exactly twice.
    f.frame->View()->OnCommand(CmdConnect);
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000));
    // (A refusal takes pyftpdlib a while: the busy dialog came up meanwhile.)
    EXPECT_EQ(std::count(f.dialogs.shown.begin(), f.dialogs.shown.end(), question), 2);
    // The store file has been written, yet the password's bytes never appear in it.
    EXPECT_FALSE(testsupport::ReadBytes(f.store.File()).empty());
    EXPECT_EQ(testsupport::ReadBytes(f.store.File()).find(server->Password()), std::string::npos);
}

// A server's names and owners as the list shows them: hidden characters
// written out, and a name of megabytes cut (GTK laid it out whole, 40,000
// pixels wide, before).
TEST(ListCtrlEx, ServerNamesAreShownVisiblyAndNeverLaidOutWhole) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    CQuarnView& view = *f.frame->View();
    auto& cache = f.document.connection.listingCache;
    ListingEntry hiding;
    // The direction-control characters in the name and the owner are shown as their written-out
    // escapes, not passed to the list raw.
    hiding.name = L"invoice\u202Efdp.exe";
    hiding.owner = SharedText(L"root\u2066");
    cache.push_back(hiding);
    ListingEntry huge;
    // A name of more than two million characters is cut to ShownNameChars characters, and its
    // ".pdf" ending is kept.
    huge.name = L"start-" + std::wstring(2 * 1024 * 1024, L'm') + L".pdf";
    cache.push_back(huge);
    view.ShowListing();
    Pump(200);
    CListCtrlEx& list = *view.List();
    EXPECT_EQ(list.GetItemText(0, 0), wxT("invoice\\u202Efdp.exe"));
    EXPECT_EQ(list.GetItemText(0, 4), wxT("root\\u2066"));
    const wxString name = list.GetItemText(1, 0);
    EXPECT_EQ(name.length(), platform::ShownNameChars);
    EXPECT_TRUE(name.EndsWith(wxT(".pdf")));
}

TEST_F(Browser, SiteManagerShowsGroupsAsParentsAndGuardsThem) {
    SiteList sites(f.store);
    // In these records a groupId of -1 marks a site, and a parentGroupId of -1 the top level.
    // "alpha" therefore sits inside "Work", whose groupId is 0.
    auto add = [&](const wchar_t* label, std::int32_t groupId, std::int32_t parent) {
        Site record;
        record.label = label;
        record.groupId = groupId;
        record.parentGroupId = parent;
        sites.AddSite(record);
    };
    add(L"beta", -1, -1);
    add(L"Work", 0, -1);
    add(L"alpha", -1, 0);
    add(L"Old", 1, -1);
    std::vector<wxString> topLevel, underWork;
    wxString selectedAtOpening;
    f.dialogs.Then(wxT("Site Manager"), [&](wxDialog& d) {
        auto& manager = dynamic_cast<CSiteManager&>(d);
        wxTreeCtrl* tree = manager.Tree();
        // The selection at opening is the first site as shown. Both top-level entries before
        // "beta" are groups, so it is "alpha" inside "Work".
        selectedAtOpening = tree->GetItemText(tree->GetSelection());
        wxTreeItemIdValue cookie;
        std::map<wxString, wxTreeItemId> items;
        for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
             item = tree->GetNextChild(tree->GetRootItem(), cookie)) {
            topLevel.push_back(tree->GetItemText(item));
            items[tree->GetItemText(item)] = item;
        }
        wxTreeItemIdValue inner;
        for (wxTreeItemId item = tree->GetFirstChild(items[wxT("Work")], inner); item.IsOk();
             item = tree->GetNextChild(items[wxT("Work")], inner)) {
            underWork.push_back(tree->GetItemText(item));
        }
        tree->SelectItem(items[wxT("Work")]);
        // Deleting "Work" is refused because the group holds "alpha". Each Edit click takes the
        // next queued New Group answer: "beta" clashes with a site label, the empty answer is
        // refused, and "Jobs" is accepted.
        Click(d, CSiteManager::DeleteId);  // refused: not empty
        Click(d, CSiteManager::EditId);    // "beta": refused
        Click(d, CSiteManager::EditId);    // empty: refused
        Click(d, CSiteManager::EditId);    // "Jobs"
        Click(d, CSiteManager::ConnectId); // a group does not connect
        EXPECT_EQ(tree->GetItemText(items[wxT("Work")]), wxT("Jobs"));
        tree->SelectItem(items[wxT("Old")]);
        Click(d, CSiteManager::DeleteId); // asked, confirmed
        d.EndModal(wxID_CANCEL);
    });
    // One New Group handler is queued per typed label, in the order of the Edit clicks.
    for (const wchar_t* typed : {L"beta", L"", L"Jobs"}) {
        f.dialogs.Then(wxT("New Group"), [typed](wxDialog& d) {
            Type(d, CTextDlg::EditId, typed);
            Click(d, wxID_OK);
        });
    }
    // This single OK answers the one question asked, the delete of the empty group "Old".
    f.messages.QueueAnswer(platform::IdOk);
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    // Groups come first, then sites, and each kind is in label order.
    EXPECT_EQ(topLevel, (std::vector<wxString>{wxT("Old"), wxT("Work"), wxT("beta")}))
        << "groups first, each kind by label";
    EXPECT_EQ(underWork, std::vector<wxString>{wxT("alpha")});
    EXPECT_EQ(selectedAtOpening, wxT("alpha")) << "the first site as shown is selected";
    EXPECT_EQ(f.messages.Texts(),
              (std::vector<std::wstring>{L"The group is not empty.",
                                         L"A site or group with this label already exists.",
                                         L"The site label cannot be empty.",
                                         L"Are you sure you want to delete the selected group?"}));
    // "Work" is now stored as "Jobs", and "Old" is gone.
    std::vector<std::wstring> names = f.store.ValueNames(SitesKey);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Jobs", L"alpha", L"beta"}));
    EXPECT_FALSE(f.frame->View()->IsConnected());
}

// A real right click on row 1 must select that row before building the one menu, so Copy in it is
// enabled.
TEST_F(Browser, ARightClickSelectsTheRowBeforeItsOneMenuOpens) {
    ScriptNewSiteAndConnect(wxString::FromUTF8(server->Password()));
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000));
    CListCtrlEx& list = *f.frame->View()->List();
    ASSERT_EQ(list.GetItemCount(), 2);
    int menus = 0;
    bool copyEnabled = false;
    wxTimer closer;
    int escapes = 0;
    // While a popup is open it holds the keyboard, so the timer sends Escape every 200 ms and
    // stops itself after 20 tries.
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        // The menu holds the keyboard: Escape closes it (a few tries at most).
        if (++escapes > 20) {
            closer.Stop();
        }
        wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    list.Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        // Only popups holding an item with id 1 are counted, and the enabled state of that item is
        // read from the first such menu.
        if (event.IsPopup() && event.GetMenu() && event.GetMenu()->FindItem(1)) {
            if (++menus == 1) {
                copyEnabled = event.GetMenu()->FindItem(1)->IsEnabled();
            }
            closer.Start(200);
        }
        event.Skip();
    });
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(1, row));
    // The target is 20 pixels into row 1, halfway down, in screen coordinates for the simulated
    // mouse.
    const wxPoint at = list.ClientToScreen(wxPoint(row.x + 20, row.y + row.height / 2));
    Pump(300); // painted, so the pointer lands on the row
    wxUIActionSimulator mouse;
    mouse.MouseMove(at);
    Pump(100);
    mouse.MouseClick(wxMOUSE_BTN_RIGHT);
    EXPECT_TRUE(PumpUntil([&] { return menus >= 1; }, 5000));
    closer.Stop();
    // Gives a second menu time to open; the count must stay at 1.
    Pump(500); // a second menu would open now
    closer.Stop();
    EXPECT_EQ(menus, 1);
    EXPECT_TRUE(copyEnabled) << "the menu was built before the row was selected";
    EXPECT_EQ(list.GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 1);
}

TEST_F(Browser, AServerThatWentAwayLeavesTheViewDisconnected) {
    ScriptNewSiteAndConnect(wxString::FromUTF8(server->Password()));
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000));
    CMainFrame& frame = *f.frame;
    CQuarnView& view = *frame.View();
    ASSERT_EQ(Rows(view).size(), 2u);
    // Stopping the server ends the connection without the client being told, so the F5 below meets
    // a dead connection.
    server.reset(); // stopped by its process id
    PressKey(view, WXK_F5);
    // The one box that appears names the server by host and port.
    auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(L"127.0.0.1:"), std::wstring::npos) << "names the server";
    EXPECT_EQ(frame.GetTitle(), wxT("Disconnected - Pellix FTP"));
    // The folder box is emptied and the menus return to their disconnected states.
    EXPECT_TRUE(Rows(view).empty()) << "never an empty folder under a connected title";
    EXPECT_EQ(view.FolderBox()->GetCount(), 0u);
    EXPECT_TRUE(PumpUntil([&] { return Pane(frame, 1).empty() && Pane(frame, 3).empty(); }));
    frame.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(frame.GetMenuBar()->IsEnabled(WxId(CmdConnect)));
    EXPECT_FALSE(frame.GetMenuBar()->IsEnabled(WxId(CmdDisconnect)));
    // Nothing more is said: the connection is known to be gone.
    PressKey(view, WXK_F5);
    // Once the connection is known to be gone, F5 and Disconnect add no further box.
    view.OnCommand(CmdDisconnect);
    EXPECT_EQ(f.messages.Texts().size(), 1u);
}

TEST_F(Browser, AKeepAliveThatFindsTheServerGoneSaysSoQuietly) {
    ScriptNewSiteAndConnect(wxString::FromUTF8(server->Password()));
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000));
    CMainFrame& frame = *f.frame;
    const wxString lost =
        wxString::Format(wxT("The connection to 127.0.0.1:%d was lost."), server->Port());
    // The timer is started short so the keep-alive tick comes almost at once, meeting the stopped
    // server.
    server.reset();
    frame.View()->KeepAliveTimer().Start(50);
    EXPECT_TRUE(PumpUntil([&] { return Pane(frame, 0) == lost; }, 10000)) << Pane(frame, 0);
    EXPECT_EQ(frame.GetTitle(), wxT("Disconnected - Pellix FTP"));
    EXPECT_TRUE(Rows(*frame.View()).empty());
    // The loss is reported in status pane 0 and in the title only.
    EXPECT_TRUE(f.messages.Texts().empty()) << "the keep-alive never opens a box";
}

TEST(BrowserScripted, ARefusedListingIsNeverShownAsAnEmptyFolder) {
    testsupport::CDataListener data;
    testsupport::CScriptedPeer peer;
    // The peer answers the logon in this exact order and refuses LIST with 550. The PASV reply
    // points at the data listener.
    peer.Send("220 hi\r\n")
        .Expect("USER u")
        .Send("230 in\r\n")
        .Expect("FEAT")
        .Send("500 unknown\r\n")
        .Expect("PWD")
        .Send("257 \"/locked\"\r\n")
        .Expect("PASV")
        .Send(data.PassiveReply())
        .Expect("LIST")
        .Send("550 Permission denied.\r\n");
    peer.Start();
    GuiFixture f;
    Site site;
    site.label = L"locked";
    site.host = L"127.0.0.1";
    site.port = peer.Port();
    site.userName = L"u";
    // The site is in the store before the window opens, so the Site Manager can connect with it
    // straight away.
    site.encryption = nsFTP::Encryption::Plain; // the script is a plain logon
    SiteList(f.store).AddSite(site);
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { Click(d, CSiteManager::ConnectId); });
    f.Start();
    // The refused listing shows its reply in a box, yet the connection stays up under its
    // connected title.
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done() && !f.messages.Texts().empty(); }, 15000));
    CMainFrame& frame = *f.frame;
    EXPECT_EQ(f.messages.Texts(), std::vector<std::wstring>{L"550 Permission denied."});
    EXPECT_TRUE(frame.View()->IsConnected());
    EXPECT_EQ(frame.GetTitle(),
              wxString::Format(wxT("locked (127.0.0.1:%d) - Pellix FTP"), peer.Port()));
    EXPECT_TRUE(Rows(*frame.View()).empty());
    EXPECT_TRUE(PumpUntil(
        [&] { return Pane(frame, 0) == wxT("The listing of /locked could not be read."); }));
    // With no listing read, the count panes stay blank.
    EXPECT_EQ(Pane(frame, 1), wxT("")) << "no counts of a folder nobody has seen";
    EXPECT_EQ(Pane(frame, 2), wxT(""));
    // The connection is closed before the peer finishes its script.
    frame.View()->CloseConnection();
    peer.Finish();
}
