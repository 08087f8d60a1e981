// Find through the real window against a real server: the rows and their
// order, subfolders left out, Stop and Cancel in the middle of a deep
// search, Delete Selected followed by Goto and Copy Selected on the rows
// left, the results menu, and Ctrl+F.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <wx/checkbox.h>
#include <wx/eventfilter.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "platform/TextCodec.h"
#include "search/FindDlg.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"

using namespace guitest;
namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// rfind(…, 0) == 0 is a prefix test, so only commands that begin with LIST are counted.
std::size_t ListCommands(const std::vector<std::string>& commands) {
    return static_cast<std::size_t>(
        std::count_if(commands.begin(), commands.end(),
                      [](const std::string& c) { return c.rfind("LIST", 0) == 0; }));
}

} // namespace

class Find : public ::testing::Test {
protected:
    void SetUp() override {
        // The window manager is set up first, before the server and the fixture's window exist.
        WindowManager();
        server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
        root = server->Root();
        // Cache files go under local/cache, where the copy test looks for the downloaded file. The
        // override lives in an optional so it can be made in SetUp and undone when the fixture is
        // destroyed.
        cacheHome.emplace("XDG_CACHE_HOME", (local / "cache").string());
    }
    void StartConnected() { StartConnectedTo(f, *server); }
    // A deep tree: folders of folders, a match in each leaf.
    void MakeDeepTree(int wide, int deep) {
        for (int i = 0; i < wide; ++i) {
            fs::path folder = root / ("deep" + std::to_string(i));
            // Example: wide 2, deep 3 writes deep0/level0/level1/level2/hit.txt and
            // deep1/level0/level1/level2/hit.txt.
            for (int j = 0; j < deep; ++j) {
                folder /= "level" + std::to_string(j);
            }
            WriteBytes(folder / "hit.txt", "x");
        }
    }
    // Opens Find as the user does (Ctrl+F); the steps then run inside it.
    void OpenFind(CSteps& steps) {
        // Registered before Ctrl+F is sent, so it is in place when the Find dialog opens. The
        // steps start only after find is set, so every step can use it.
        f.dialogs.Then(wxT("Find"), [this, &steps](wxDialog& d) {
            find = dynamic_cast<CFindDlg*>(&d);
            steps.Start();
        });
        // The keys go where the user's would: to the main window, in front
        // with the pointer over it.
        f.frame->Raise();
        f.frame->View()->List()->SetFocus();
        const wxRect frame = f.frame->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(frame.x + frame.width / 2, frame.y + frame.height / 2);
        // Waits up to 3 s for the frame to become active, then 200 ms more. The result is not
        // checked, so the key is sent either way.
        PumpUntil([this] { return f.frame->IsActive(); }, 3000);
        Pump(200);
        sim.Char('f', wxMOD_CONTROL);
    }
    void Search(const wxString& text, bool subfolders = true, bool matchCase = false,
                bool wholeWord = false) {
        // Sets the controls by their ids instead of typing into them, then clicks Find, which
        // starts the search.
        dynamic_cast<wxTextCtrl*>(find->FindWindow(CFindDlg::FindWhatId))->SetValue(text);
        dynamic_cast<wxCheckBox*>(find->FindWindow(CFindDlg::SearchSubdirectoriesId))
            ->SetValue(subfolders);
        dynamic_cast<wxCheckBox*>(find->FindWindow(CFindDlg::MatchCaseId))->SetValue(matchCase);
        dynamic_cast<wxCheckBox*>(find->FindWindow(CFindDlg::MatchWholeWordId))
            ->SetValue(wholeWord);
        Click(*find, CFindDlg::FindId);
    }
    // Only StateFinished counts here. A stopped search goes to StateIdle instead, which the Stop
    // test waits for.
    bool Ended() const { return find->State() == CFindDlg::StateFinished; }
    std::vector<wxString> Rows() const {
        std::vector<wxString> rows;
        for (long i = 0; i < find->ResultList()->GetItemCount(); ++i) {
            rows.push_back(find->ResultList()->GetItemText(i));
        }
        return rows;
    }
    void SelectRow(long row) {
        wxListCtrl* list = find->ResultList();
        for (long i = 0; i < list->GetItemCount(); ++i) {
            // Every other row is deselected, so at most one row stays selected. An index equal to
            // the count, which std::find gives on a miss, selects no row.
            list->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
        }
    }
    wxString Label(int id) const { return find->FindWindow(id)->GetLabel(); }
    bool Enabled(int id) const { return find->FindWindow(id)->IsEnabled(); }
    // Runs the steps inside the dialog until they are done and it has closed.
    void Play(CSteps& steps) {
        // The 60 s limit covers both the steps and every dialog handler queued on f.dialogs. On
        // timeout, the failure text names the step that stalled.
        ASSERT_TRUE(PumpUntil([&] { return steps.Done() && f.dialogs.Done(); }, 60000))
            << steps.Failure();
        EXPECT_EQ(steps.Failure(), "");
    }

    std::unique_ptr<testsupport::CTestFtpServer> server;
    fs::path root;
    testsupport::CTempDir local;
    std::optional<testsupport::CScopedEnvironment> cacheHome;
    GuiFixture f;
    CFindDlg* find = nullptr;
};

TEST_F(Find, RowsInDepthFirstOrderWithTheWordAndCaseRules) {
    WriteBytes(root / "file", "1");
    WriteBytes(root / "file.txt", "2");
    WriteBytes(root / "profile.txt", "3");
    WriteBytes(root / "sub/FILE.TXT", "4");
    WriteBytes(root / "sub2/inner/file-2.log", "5");
    WriteBytes(root / "zz/file.md", "6");
    StartConnected();
    std::vector<std::vector<wxString>> seen;
    wxString status;
    std::size_t listsWithout = 0;
    CSteps steps;
    auto search = [&](const wxString& text, bool subfolders, bool matchCase, bool wholeWord) {
        steps
            .Do("search " + text.utf8_string(),
                [=, this] { Search(text, subfolders, matchCase, wholeWord); })
            .Wait("results", [this] { return Ended(); })
            .Do("note", [&] {
                seen.push_back(Rows());
                status = Label(CFindDlg::StatusId);
            });
    };
    // Whole word, any case, with subfolders. profile.txt is left out because "file" sits inside a
    // longer word there.
    search(wxT("file"), true, false, true);
    // Match case, with subfolders: only FILE.TXT matches.
    search(wxT("FILE"), true, true, false);
    // Taken between the second and third searches, so the check below shows that the third search
    // sent no LIST.
    steps.Do("note the listings", [&] { listsWithout = ListCommands(server->Commands()); });
    // No word rule and no subfolders: profile.txt now matches, and only the top listing is
    // searched.
    search(wxT("file"), false, false, false);
    steps.Do("close", [this] { Click(*find, wxID_CANCEL); });
    OpenFind(steps);
    Play(steps);

    // Folders before files in the listing on show; each folder searched
    // completely before the next entry.
    ASSERT_EQ(seen.size(), 3u);
    // sub, sub2 and zz are each searched to the bottom before the top-level files are reached.
    EXPECT_EQ(seen[0], (std::vector<wxString>{wxT("/sub/FILE.TXT"), wxT("/sub2/inner/file-2.log"),
                                              wxT("/zz/file.md"), wxT("/file"), wxT("/file.txt")}));
    EXPECT_EQ(seen[1], std::vector<wxString>{wxT("/sub/FILE.TXT")});
    // Without subfolders: the listing on show only, and no listing asked for.
    EXPECT_EQ(seen[2],
              (std::vector<wxString>{wxT("/file"), wxT("/file.txt"), wxT("/profile.txt")}));
    EXPECT_EQ(ListCommands(server->Commands()), listsWithout);
    // The status comes from the last search, the one without subfolders, which checked a single
    // folder.
    EXPECT_EQ(status, wxT("1 folder searched, 3 found."));
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(Find, StopKeepsTheRowsAndCancelClosesOnceTheSearchHasEnded) {
    // 40 leaves, each 12 levels down, so the search is still running when the first row appears.
    MakeDeepTree(40, 12);
    StartConnected();
    std::size_t rowsAtStop = 0;
    CSteps steps;
    steps.Do("search", [this] { Search(wxT("hit")); })
        .Wait("a first row", [this] { return find->ResultList()->GetItemCount() > 0; })
        .Do("stop",
            [&] {
                // While the search runs, the Find button is labelled Stop. After the click it
                // stays disabled until the worker has stopped.
                EXPECT_EQ(Label(CFindDlg::FindId), wxT("Stop"));
                EXPECT_FALSE(Enabled(CFindDlg::GotoId));
                Click(*find, CFindDlg::FindId);
                EXPECT_FALSE(Enabled(CFindDlg::FindId)) << "stopping";
            })
        .Wait("stopped", [this] { return find->State() == CFindDlg::StateIdle; })
        .Do("look",
            [&] {
                rowsAtStop = Rows().size();
                EXPECT_GT(rowsAtStop, 0u);
                // Fewer than 40 rows shows that the search ended before it reached every leaf.
                EXPECT_LT(rowsAtStop, 40u) << "the search stopped early";
                EXPECT_EQ(Label(CFindDlg::FindId), wxT("Find"));
                EXPECT_TRUE(Enabled(CFindDlg::FindId));
                EXPECT_TRUE(Enabled(CFindDlg::GotoId));
                EXPECT_TRUE(Label(CFindDlg::StatusId).StartsWith(wxT("Stopped: ")));
            })
        .Do("search again", [this] { Search(wxT("hit")); })
        .Wait("a first row", [this] { return find->ResultList()->GetItemCount() > 0; })
        .Do("cancel", [this] {
            Click(*find, wxID_CANCEL);
            // Not closed before the worker has ended.
            EXPECT_TRUE(find->IsModal());
        });
    OpenFind(steps);
    Play(steps);
    EXPECT_TRUE(f.frame->View()->IsConnected()) << "the worker stopped at its next entry";
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(Find, DeleteSelectedThenGotoAndCopyActOnTheRowsLeft) {
    WriteBytes(root / "a/hit-one.txt", "one");
    WriteBytes(root / "a/hit-two.txt", "two");
    WriteBytes(root / "b/hit-three.txt", "three");
    StartConnected();
    std::vector<wxString> after;
    CSteps steps;
    steps.Do("search", [this] { Search(wxT("hit")); })
        .Wait("results", [this] { return Ended() && Rows().size() == 3; })
        .Do("delete the first",
            [&] {
                const std::vector<wxString> rows = Rows();
                // Rows are found by name, because the results come in depth-first order rather
                // than the order they were written.
                SelectRow(static_cast<long>(
                    std::find(rows.begin(), rows.end(), wxT("/a/hit-one.txt")) - rows.begin()));
                // An empty handler for the Deleting... dialog is queued before the click, so
                // f.dialogs expects that dialog and does not list it as unexpected.
                f.dialogs.Then(wxT("Deleting..."), [](wxDialog&) {});
                Click(*find, CFindDlg::DeleteSelectedId);
                // Read in the same step, right after the click: the deleted row must already be
                // gone by then.
                after = Rows();
            })
        .Do("copy the row of hit-two",
            [&] {
                SelectRow(static_cast<long>(
                    std::find(after.begin(), after.end(), wxT("/a/hit-two.txt")) - after.begin()));
                f.dialogs.Then(wxT("Downloading..."), [](wxDialog&) {});
                Click(*find, CFindDlg::CopySelectedId);
            })
        .Do("go to the row of hit-three", [&] {
            SelectRow(static_cast<long>(
                std::find(after.begin(), after.end(), wxT("/b/hit-three.txt")) - after.begin()));
            Click(*find, CFindDlg::GotoId);
        });
    OpenFind(steps);
    Play(steps);

    EXPECT_FALSE(fs::exists(root / "a/hit-one.txt"));
    EXPECT_EQ((std::vector<wxString>{wxT("/a/hit-two.txt"), wxT("/b/hit-three.txt")}), after);
    // The copy holds the row's file.
    bool copied = false;
    // Walks the whole cache tree, because the test does not fix which folder under it the download
    // lands in.
    for (const auto& entry : fs::recursive_directory_iterator(local / "cache")) {
        if (entry.path().filename() == "hit-two.txt") {
            // copied reflects the last hit-two.txt found, and its bytes must be exactly "two".
            copied = ReadBytes(entry.path()) == "two";
        }
    }
    EXPECT_TRUE(copied);
    // Goto: the browser shows the folder with the row selected.
    CQuarnView& view = *f.frame->View();
    // Goto switched the browser to the row's folder, /b.
    EXPECT_EQ(view.FolderBox()->GetStringSelection(), wxT("/b"));
    const long selected = view.List()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    ASSERT_NE(selected, -1);
    EXPECT_EQ(view.List()->GetItemText(selected), wxT("hit-three.txt"));
    // The only message box is the confirmation for Delete Selected, and its text is matched
    // exactly.
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Are you sure you want to delete the selected items?"});
    EXPECT_TRUE(f.dialogs.unexpected.empty()) << testing::PrintToString(f.dialogs.unexpected);
}

// Counts the popup menus opened (wx sends the event to the menu and then to
// its window: one open is the first of those) and closes each with Escape,
// as a user would; the menu holds the keyboard, so a few tries at most.
class CMenuWatch : public wxEventFilter {
public:
    // As a global filter it sees events for every handler in the program, so the destructor must
    // remove it before the object goes away.
    CMenuWatch() {
        wxEvtHandler::AddFilter(this);
        closer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            // Ticks every 200 ms: tick 1 releases the right button, ticks 2 to 20 send Escape, and
            // tick 21 stops the timer but still sends one last Escape.
            if (++escapes > 20) {
                closer.Stop();
            }
            // The button comes up over the open menu, as a user's does.
            if (escapes == 1) {
                wxUIActionSimulator().MouseUp(wxMOUSE_BTN_RIGHT);
                return;
            }
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
    }
    ~CMenuWatch() override { wxEvtHandler::RemoveFilter(this); }
    CMenuWatch(const CMenuWatch&) = delete;
    CMenuWatch& operator=(const CMenuWatch&) = delete;

    int FilterEvent(wxEvent& event) override {
        // The timer-running check keeps the second delivery of the same open from being counted.
        // escapes resets to 0 for each new menu.
        if (event.GetEventType() == wxEVT_MENU_OPEN && !closer.IsRunning()) {
            ++opened;
            escapes = 0;
            closer.Start(200);
        } else if (event.GetEventType() == wxEVT_MENU_CLOSE) {
            // Stopping on close means a later open starts its own timer and count.
            closer.Stop();
        }
        // Event_Skip lets every event go on to its normal handlers; the filter only watches.
        return Event_Skip;
    }

    int opened = 0;

private:
    wxTimer closer;
    int escapes = 0;
};

TEST_F(Find, TheResultsMenuOpensOnlyOverResults) {
    WriteBytes(root / "hit.txt", "x");
    StartConnected();
    // Made before the steps, so it is already watching when the first right click happens.
    CMenuWatch menus;
    long long clickedAt = 0;
    // The press returns once its menu is closed again; with no menu the
    // button comes up at once.
    auto rightClickOnList = [&] {
        const wxRect rect = find->ResultList()->GetScreenRect();
        wxUIActionSimulator sim;
        sim.MouseMove(rect.x + rect.width / 2, rect.y + rect.height / 2);
        const int before = menus.opened;
        sim.MouseDown(wxMOUSE_BTN_RIGHT);
        // If a menu opened, the watch's first tick has already released the button, so it is not
        // released a second time.
        if (menus.opened == before) {
            sim.MouseUp(wxMOUSE_BTN_RIGHT);
        }
        clickedAt = wxGetLocalTimeMillis().GetValue();
    };
    // Waits 700 ms after the latest click, which gives a menu time to open and be counted before
    // the next check.
    auto aMoment = [&] { return wxGetLocalTimeMillis().GetValue() - clickedAt > 700; };
    CSteps steps;
    steps.Do("right click on the empty list", rightClickOnList)
        .Wait("a moment", aMoment)
        .Do("none opened", [&] { EXPECT_EQ(menus.opened, 0); })
        .Do("search", [this] { Search(wxT("hit")); })
        .Wait("results", [this] { return Ended() && !Rows().empty(); })
        .Do("right click on the results", rightClickOnList)
        .Wait("a moment", aMoment)
        .Do("close", [this] { Click(*find, wxID_CANCEL); });
    OpenFind(steps);
    Play(steps);
    // One menu in total: none over the empty list, one over the results.
    EXPECT_EQ(menus.opened, 1);
}
