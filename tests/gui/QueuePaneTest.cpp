// The pane under the file list: View shows and hides it, and its Log page
// follows what every connection says, copies and saves it, at the level
// chosen in Tools.

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/gauge.h>
#include <wx/time.h>
#include <wx/uiaction.h>

#include "app/AboutDlg.h"
#include "app/BackgroundTransfers.h"
#include "connection/Utilities.h"
#include "platform/TextCodec.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TransferFixture.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "transfer/ui/QueuePage.h"
#include "transfer/ui/QueuePane.h"
#include "transfer/ui/ServerLogPage.h"
#include "transfer/ui/UploadDlg.h"
#include <wx/msgdlg.h>

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// Sends the menu command with this id straight to the frame's event handler, as a click on that
// menu item would, without opening any menu. ProcessEvent handles it at once, so the handler has
// run by the time this returns.
void Menu(CMainFrame& frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame.GetEventHandler()->ProcessEvent(event);
}

// Copies the text of every log line, by index, into a snapshot that the checks and failure
// messages can search and print.
std::vector<wxString> LogTexts(CServerLogPage& log) {
    std::vector<wxString> texts;
    for (std::size_t i = 0; i < log.LineCount(); ++i) {
        texts.push_back(log.LineText(i));
    }
    return texts;
}

// True when at least one text contains part as a substring; an empty vector gives false.
bool AnyContains(const std::vector<wxString>& texts, const wxString& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const wxString& text) { return text.Contains(part); });
}

} // namespace

// The server holds one file, seen.txt, so that a listing at the listings level has a known name to
// show later.
TEST(QueuePane, TheLogPageFollowsTheConversationAtTheChosenLevel) {
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    testsupport::WriteBytes(server->Root() / "seen.txt", "x");
    GuiFixture f;
    StartConnectedTo(f, *server);
    CMainFrame& frame = *f.frame;
    EXPECT_FALSE(frame.IsQueuePaneShown()) << "hidden until asked for";
    // IdQueuePane toggles the pane: here it shows it, and the same command at the end of the test
    // hides it again.
    Menu(frame, CMainFrame::IdQueuePane);
    ASSERT_TRUE(frame.IsQueuePaneShown());
    CServerLogPage& log = *frame.QueuePane()->Log();
    EXPECT_TRUE(log.IsShownOnScreen()) << "with nothing queued, the pane opens on the log";

    // What the logon said is there, the password as asterisks.
    std::vector<wxString> texts = LogTexts(log);
    EXPECT_TRUE(AnyContains(texts, wxT("] USER ") + wxString(server->User())))
        << testing::PrintToString(texts);
    EXPECT_TRUE(AnyContains(texts, wxT("] PASS ****")));
    EXPECT_TRUE(AnyContains(texts, wxT("] 230")));
    // Besides the masked PASS line, the real password must appear in no line at all.
    EXPECT_FALSE(AnyContains(texts, wxString(server->Password())));

    // New lines come as the user browses; the list follows its end.
    const std::size_t before = log.LineCount();
    frame.View()->OnCommand(CmdRefresh);
    ASSERT_TRUE(PumpUntil([&] { return log.LineCount() > before; }));
    // The list has exactly one row per stored line.
    EXPECT_EQ(log.List()->GetItemCount(), static_cast<long>(log.LineCount()));
    const long last = log.List()->GetItemCount() - 1;
    wxRect lastRow;
    // GetItemRect gives the row in client coordinates, so a top between 0 and the client height
    // means the last row is scrolled into view.
    EXPECT_TRUE(log.List()->GetItemRect(last, lastRow));
    EXPECT_GE(lastRow.GetTop(), 0);
    EXPECT_LT(lastRow.GetTop(), log.List()->GetClientSize().GetHeight())
        << "the last line is in view";

    // Copy takes the selected lines as shown.
    log.List()->SetItemState(last, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    log.CopySelection();
    wxTextDataObject copied;
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->GetData(copied));
    wxTheClipboard->Close();
    EXPECT_EQ(copied.GetText(), log.LineText(static_cast<std::size_t>(last)) + wxT("\n"));

    // Save as writes every line.
    const fs::path saved = f.dir / "log.txt";
    // Each saved line ends in one newline, so the file's newline count equals the line count; the
    // masking also holds in the file.
    ASSERT_TRUE(log.SaveTo(saved.string()));
    const std::string file = testsupport::ReadBytes(saved);
    EXPECT_EQ(static_cast<std::size_t>(std::count(file.begin(), file.end(), '\n')),
              log.LineCount());
    EXPECT_NE(file.find("PASS ****"), std::string::npos);

    // Off keeps nothing more; the level is kept in the settings.
    Menu(frame, CMainFrame::IdLogOff);
    EXPECT_EQ(f.store.QueryDword(SettingsKeyPath, L"Log Level"), 0u);
    const std::size_t quiet = log.LineCount();
    frame.View()->OnCommand(CmdRefresh);
    // A fixed wait, because at this level no line should arrive and there is no condition to wait
    // for.
    Pump(300);
    EXPECT_EQ(log.LineCount(), quiet);
    // With listings, each listed line is there too.
    Menu(frame, CMainFrame::IdLogListings);
    frame.View()->OnCommand(CmdRefresh);
    ASSERT_TRUE(PumpUntil([&] { return AnyContains(LogTexts(log), wxT("seen.txt")); }));
    // Switches to the commands level before the pane is hidden.
    Menu(frame, CMainFrame::IdLogCommands);

    Menu(frame, CMainFrame::IdQueuePane);
    // Hiding the pane leaves the file view on screen.
    EXPECT_FALSE(frame.IsQueuePaneShown());
    EXPECT_TRUE(frame.View()->IsShownOnScreen());
}

namespace {

extern "C" {
// GTK's C functions are declared directly so the tests can answer native dialogs through
// wxDialog::GetHandle, which on GTK is the dialog's widget pointer.
void gtk_dialog_response(void* dialog, int response);
int gtk_file_chooser_set_current_folder(void* chooser, const char* folder);
}

// Answers the folder chooser of Download... with a folder.
void ChooseFolder(GuiFixture& f, const fs::path& into) {
    // The folder is captured as a string copy, so the handler stays valid after the caller's path
    // has gone.
    f.dialogs.Then(wxEmptyString, [into = into.string()](wxDialog& d) {
        gtk_file_chooser_set_current_folder(d.GetHandle(), into.c_str());
        // The answer comes from a one-shot timer 300 ms after the folder is set, not at once; the
        // heap timer deletes itself inside its own handler.
        auto* respond = new wxTimer;
        respond->Bind(wxEVT_TIMER, [&d, respond](wxTimerEvent&) {
            gtk_dialog_response(d.GetHandle(), -3); // accept
            delete respond;
        });
        respond->StartOnce(300);
    });
}

// Makes the selection exactly the named rows: every row is written, selected when its text matches
// any name and cleared otherwise, so earlier selections do not linger. Names with no row are
// ignored.
void SelectRows(CQuarnView& view, std::initializer_list<wxString> names) {
    CListCtrlEx& list = *view.List();
    for (long i = 0; i < list.GetItemCount(); ++i) {
        bool chosen = false;
        for (const wxString& name : names) {
            chosen = chosen || list.GetItemText(i) == name;
        }
        list.SetItemState(i, chosen ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    }
}

// Collects one column of a queue page top to bottom, so a whole column, such as the state column
// 6, can be compared at once.
std::vector<wxString> PageColumn(CQueuePage& page, long column) {
    std::vector<wxString> cells;
    for (long row = 0; row < page.RowCount(); ++row) {
        cells.push_back(page.CellText(row, column));
    }
    return cells;
}

} // namespace

// Each test gets its own server with known files, the bytes of big.bin for comparison, and a GUI
// fixture whose folder holds the download target.
class BackgroundTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        // Slow enough for the download to be under way while the user browses.
        server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib, 4 << 20);
        // 24 << 20 is 24 MiB, kept in big so that downloads can be compared byte for byte.
        big = testsupport::RandomContent(24 << 20, 3);
        testsupport::WriteBytes(server->Root() / "big.bin", big);
        testsupport::WriteBytes(server->Root() / "second.bin", std::string(3 << 20, 's'));
        // The folder holds exactly one entry, so opening it leaves a list of one row, which the
        // browsing test waits for.
        testsupport::WriteBytes(server->Root() / "folder/inside.txt", "inside");
        // The target folder exists before any test runs; f is a member, so it is built before
        // SetUp's body uses f.dir.
        fs::create_directories(f.dir / "into");
    }
    CMainFrame& Frame() { return *f.frame; }
    CTransferQueue& Queue() { return Frame().Background().Queue(); }
    // Starts Download... of the rows into the test's folder.
    void Download(std::initializer_list<wxString> rows, bool waitForDialogs = true) {
        SelectRows(*Frame().View(), rows);
        ChooseFolder(f, f.dir / "into");
        Frame().View()->OnCommand(CmdDownload);
        if (waitForDialogs) {
            ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
        }
    }

    std::unique_ptr<testsupport::CTestFtpServer> server;
    std::string big;
    GuiFixture f;
};

// Under a window manager, with the mouse: a 200 MiB download goes on in
// the background while folders open at once.
TEST_F(BackgroundTransfers, ADownloadInTheBackgroundLeavesTheWindowToBrowse) {
    WindowManager();
    // Every MiB differs from the others (its number leads it), so a range
    // written in the wrong place shows.
    const std::string noise = testsupport::RandomContent(1 << 20, 21);
    // Each block is its mark followed by noise from the mark's length on, so every block is
    // exactly 1 MiB. For block 7 the mark "MiB 7 " is 6 bytes, followed by 1048570 bytes of noise;
    // 200 blocks make 200 MiB.
    std::string huge;
    huge.reserve(std::size_t{200} << 20);
    for (int mib = 0; mib < 200; ++mib) {
        const std::string mark = "MiB " + std::to_string(mib) + " ";
        huge += mark + noise.substr(mark.size());
    }
    testsupport::WriteBytes(server->Root() / "huge.bin", huge);
    // Done rows are kept for 1 second, which is why the final wait of 4000 ms is enough for the
    // row to leave.
    f.store.SetDword(SettingsKeyPath, L"Keep Done Seconds", 1);
    StartConnectedTo(f, *server);
    // IdBackground turns background transfers on and stores 1 in the settings.
    Menu(Frame(), CMainFrame::IdBackground);
    EXPECT_EQ(f.store.QueryDword(SettingsKeyPath, L"Background Transfers"), 1u);
    Download({wxT("huge.bin")});
    // No progress dialog: the queue shows the file, and the window answers.
    EXPECT_TRUE(f.dialogs.unexpected.empty()) << testing::PrintToString(f.dialogs.unexpected);
    ASSERT_TRUE(PumpUntil([&] { return Frame().IsQueuePaneShown(); }));
    CQueuePage& page = *Frame().QueuePane()->Queue();
    // The page is reloaded on each poll so the check sees the queue's current rows. Column 6 holds
    // the state, 1 the local path, 2 the remote path, 4 the progress and 5 the speed.
    ASSERT_TRUE(PumpUntil([&] {
        page.Reload();
        return page.RowCount() == 1 && page.CellText(0, 6) == wxT("running");
    }));
    EXPECT_EQ(page.CellText(0, 1), wxString((f.dir / "into/huge.bin").string()));
    EXPECT_EQ(page.CellText(0, 2), wxT("/huge.bin"));

    // The browser's own connection is free: a double click opens a folder
    // at once.
    CListCtrlEx& list = *Frame().View()->List();
    // The scan keeps the index of the last row named folder, or -1 if there is none.
    long folderRow = -1;
    for (long i = 0; i < list.GetItemCount(); ++i) {
        folderRow = list.GetItemText(i) == wxT("folder") ? i : folderRow;
    }
    ASSERT_GE(folderRow, 0);
    // The event pump after EnsureVisible lets the scroll take effect before the row's rectangle is
    // read.
    list.EnsureVisible(folderRow);
    Pump(300);
    wxRect row;
    ASSERT_TRUE(list.GetItemRect(folderRow, row));
    wxUIActionSimulator mouse;
    // The pointer goes 20 pixels into the row, halfway down, converted to screen coordinates
    // because the simulator moves the real pointer.
    mouse.MouseMove(list.ClientToScreen(wxPoint(row.x + 20, row.y + row.height / 2)));
    Pump(100);
    // Times the span from the double click to the list showing the folder's single entry; it must
    // stay under 200 ms while the download runs.
    const wxLongLong before = wxGetLocalTimeMillis();
    mouse.MouseDblClick();
    ASSERT_TRUE(PumpUntil([&] { return list.GetItemCount() == 1; }));
    const long long took = (wxGetLocalTimeMillis() - before).GetValue();
    EXPECT_LT(took, 200) << "a folder change waited for the download";
    EXPECT_EQ(list.GetItemText(0), wxT("inside.txt"));
    EXPECT_TRUE(Queue().Busy()) << "the download went on meanwhile";
    EXPECT_TRUE(PumpUntil([&] { return !page.CellText(0, 5).empty(); }, 3000)) << "its speed";

    // Up to 90 seconds for all 200 MiB to arrive.
    ASSERT_TRUE(PumpUntil([&] { return !Queue().Busy(); }, 90000));
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/huge.bin") == huge) << "the file differs";
    page.Reload();
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(page.CellText(0, 6), wxT("done"));
    EXPECT_TRUE(page.CellText(0, 4).EndsWith(wxT("100%")));
    // Done items leave the list a few seconds later.
    EXPECT_TRUE(PumpUntil([&] { return page.RowCount() == 0; }, 4000))
        << "kept as long as the settings say";
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(BackgroundTransfers, JobsRunAFewAtATimeAndAQuestionWaitsForItsAnswer) {
    // With one job slot, big.bin's job holds the slot. second.bin already exists locally, so its
    // job must ask whether to replace it.
    f.store.SetDword(SettingsKeyPath, L"Background Transfers", 1);
    f.store.SetDword(SettingsKeyPath, L"Background Jobs", 1);
    testsupport::WriteBytes(f.dir / "into/second.bin", "the user's own");
    StartConnectedTo(f, *server);
    Download({wxT("big.bin")});
    // The second job waits while the first runs; its question waits for
    // the user without holding anything else.
    Download({wxT("second.bin")}, false);
    f.dialogs.Then(wxT("Confirm Replace - test"),
                   [](wxDialog& d) { Click(d, CAskReplaceDlg::SkipId); });
    CQueuePage& page = *Frame().QueuePane()->Queue();
    ASSERT_TRUE(PumpUntil([&] {
        page.Reload();
        return page.RowCount() == 2;
    }));
    // With one slot, the first job runs and the second waits.
    EXPECT_EQ(PageColumn(page, 6), (std::vector<wxString>{wxT("running"), wxT("waiting")}));
    // Samples RunningJobs on every poll and keeps the peak, which must never exceed the single
    // slot.
    int mostRunning = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            mostRunning = std::max(mostRunning, Queue().RunningJobs());
            return !Queue().Busy();
        },
        30000));
    EXPECT_EQ(mostRunning, 1);
    EXPECT_TRUE(f.dialogs.Done()) << "the replace question was asked";
    // Skip left the local file's own content in place.
    EXPECT_EQ(testsupport::ReadBytes(f.dir / "into/second.bin"), "the user's own")
        << "Skip left the user's file";
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/big.bin") == big);
}

TEST_F(BackgroundTransfers, TheProgressDialogSendsItsJobToTheBackground) {
    StartConnectedTo(f, *server);
    // Background transfers are off by default, so Download shows its progress dialog.
    ASSERT_FALSE(Frame().Background().Enabled());
    SelectRows(*Frame().View(), {wxT("big.bin")});
    ChooseFolder(f, f.dir / "into");
    // Once bytes have come, Background.
    f.dialogs.Then(wxT("Downloading..."), [](wxDialog& d) {
        EXPECT_NE(d.FindWindow(CUploadDlg::BackgroundId), nullptr);
        auto* poll = new wxTimer;
        poll->Bind(wxEVT_TIMER, [&d, poll](wxTimerEvent&) {
            auto* bar = dynamic_cast<wxGauge*>(d.FindWindow(CUploadDlg::BarId));
            if (bar && bar->GetValue() > bar->GetRange() / 10) {
                poll->Stop();
                Click(d, CUploadDlg::BackgroundId);
                delete poll;
            }
        });
        poll->Start(50);
    });
    // Marks the end of the server's command log, so the REST check looks only at commands sent
    // after this point.
    const std::size_t commandsBefore = server->Commands().size();
    Frame().View()->OnCommand(CmdDownload);
    // Checked right after OnCommand: the test expects the modal dialog, and the handler's
    // Background click, to be over by the time the command returns.
    EXPECT_TRUE(f.dialogs.Done()) << testing::PrintToString(f.dialogs.unexpected);
    // The dialog is gone and the queue goes on with the file.
    ASSERT_TRUE(PumpUntil([&] { return Frame().IsQueuePaneShown(); }));
    CQueuePage& page = *Frame().QueuePane()->Queue();
    ASSERT_TRUE(PumpUntil([&] { return !Queue().Busy(); }, 30000));
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/big.bin") == big) << "the file differs";
    page.Reload();
    ASSERT_EQ(page.RowCount(), 1);
    EXPECT_EQ(page.CellText(0, 6), wxT("done"));
    const auto commands = server->Commands();
    // A REST with a nonzero offset among the new commands shows that the queue resumed at an
    // offset; rfind with position 0 is a prefix test.
    EXPECT_TRUE(
        std::any_of(commands.begin() + static_cast<std::ptrdiff_t>(commandsBefore), commands.end(),
                    [](const std::string& c) { return c.rfind("REST ", 0) == 0 && c != "REST 0"; }))
        << "the queue went on from what the dialog's job had moved";
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

// Builds what an interrupted run leaves: a queue store with one job and one item in the Running
// state, plus a part file next to the target.
TEST_F(BackgroundTransfers, WorkLeftByTheLastRunIsOfferedAtStart) {
    // What a run killed in the middle of the file left: the queue's row
    // and the part.
    {
        std::wstring error;
        auto db = CQueueStore::Open(f.dir / "data/PellixFTP/queue.sqlite3", error);
        ASSERT_TRUE(db);
        const std::int64_t job =
            db->AddJob({0, L"test", ModeDownload, (f.dir / "into").wstring(), L"/"});
        QueueItem item;
        item.job = job;
        item.localPath = (f.dir / "into/big.bin").string();
        item.remotePath = "/big.bin";
        item.size = static_cast<std::int64_t>(big.size());
        item.state = QueueState::Running;
        ASSERT_TRUE(db->AddItems({&item}));
    }
    // The part holds the first 5 << 20 = 5242880 bytes of big.bin.
    testsupport::WriteBytes(f.dir / "into/.big.bin.pellix-part", big.substr(0, 5 << 20));
    // The answer Yes is queued before start-up, so the resume question asked at start gets it.
    f.messages.QueueAnswer(platform::IdYes);
    StartConnectedTo(f, *server);
    const auto texts = f.messages.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], L"Resume the transfer left from last time?");
    ASSERT_TRUE(PumpUntil([&] { return !Queue().Busy(); }, 30000));
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/big.bin") == big) << "the file differs";
    const auto commands = server->Commands();
    // REST 5242880 shows the transfer went on from the part's size instead of from zero.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "REST " + std::to_string(5 << 20)),
              commands.end())
        << "went on from the part";
}

TEST_F(BackgroundTransfers, AFailedFileWaitsOnTheFailedPageAndRetrySendsItAgain) {
    f.store.SetDword(SettingsKeyPath, L"Background Transfers", 1);
    f.store.SetDword(SettingsKeyPath, L"Background Jobs", 1);
    StartConnectedTo(f, *server);
    Download({wxT("big.bin")});
    Download({wxT("second.bin")});
    // Gone from the server before its job runs: the server refuses it.
    fs::remove(server->Root() / "second.bin");
    ASSERT_TRUE(PumpUntil([&] { return !Queue().Busy(); }, 30000));
    CQueuePage& failed = *Frame().QueuePane()->Failed();
    failed.Reload();
    ASSERT_EQ(failed.RowCount(), 1);
    EXPECT_EQ(failed.CellText(0, 2), wxT("/second.bin"));
    // The server's 550 reply shows up in the failed row's column 4.
    EXPECT_TRUE(failed.CellText(0, 4).Contains(wxT("550"))) << failed.CellText(0, 4);
    EXPECT_TRUE(PumpUntil([&] {
        return Frame().QueuePane()->GetPageText(CQueuePane::FailedPage) == wxT("Failed (1)");
    })) << "the page's title counts its files";
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/big.bin") == big) << "the other arrived";

    // The file is back on the server, and the failed row is selected so that its commands apply.
    // Retry is enabled for it while Move Up is not.
    testsupport::WriteBytes(server->Root() / "second.bin", "back again");
    failed.List()->SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EXPECT_TRUE(failed.IsCommandEnabled(CQueuePage::IdRetry));
    EXPECT_FALSE(failed.IsCommandEnabled(CQueuePage::IdMoveUp));
    failed.RunCommand(CQueuePage::IdRetry);
    ASSERT_TRUE(PumpUntil([&] { return !Queue().Busy(); }, 30000));
    failed.Reload();
    // The retried file arrived, so the failed page is empty.
    EXPECT_EQ(failed.RowCount(), 0);
    EXPECT_EQ(testsupport::ReadBytes(f.dir / "into/second.bin"), "back again");
}

// Closing the window while the queue moves files asks first: Finish First
// closes it once they have arrived, Quit closes it at once and leaves the
// work (and the part) for the next start.
TEST_F(BackgroundTransfers, ClosingWhileTheQueueRunsAsksFirst) {
    constexpr int GtkResponseNo = -9;
    f.store.SetDword(SettingsKeyPath, L"Background Transfers", 1);
    StartConnectedTo(f, *server);
    Download({wxT("big.bin")});
    // Waits until some bytes have moved, so the window is closed in the middle of the transfer.
    ASSERT_TRUE(PumpUntil([&] { return Queue().Totals().moved > 0; }));
    std::wstring asked;
    // Keeps the message box's text for the check below, then answers No, which here means Finish
    // First.
    f.dialogs.Then(wxT("Pellix FTP"), [&asked](wxDialog& d) {
        if (auto* box = dynamic_cast<wxMessageDialog*>(&d)) {
            asked = box->GetMessage().ToStdWstring();
        }
        gtk_dialog_response(d.GetHandle(), GtkResponseNo); // Finish First
    });
    Frame().Close();
    EXPECT_TRUE(f.dialogs.Done());
    EXPECT_NE(asked.find(L"Transfers are still going on in the background."), std::wstring::npos)
        << platform::ToUtf8(asked);
    // After 300 ms the frame still exists; the fixture's frame pointer becomes null only once the
    // window has closed, which must happen within 30 s.
    Pump(300);
    ASSERT_TRUE(f.frame) << "the window waits for the queue";
    ASSERT_TRUE(PumpUntil([&] { return !f.frame; }, 30000)) << "closed once the file was in";
    EXPECT_TRUE(testsupport::ReadBytes(f.dir / "into/big.bin") == big) << "the file differs";
}

TEST_F(BackgroundTransfers, QuitLeavesTheWorkForTheNextStart) {
    constexpr int GtkResponseYes = -8;
    f.store.SetDword(SettingsKeyPath, L"Background Transfers", 1);
    StartConnectedTo(f, *server);
    Download({wxT("big.bin")});
    // More than 1 MiB has arrived, so the part file holds data when Quit is chosen.
    ASSERT_TRUE(PumpUntil([&] { return Queue().Totals().moved > (1 << 20); }));
    f.dialogs.Then(wxT("Pellix FTP"),
                   [](wxDialog& d) { gtk_dialog_response(d.GetHandle(), GtkResponseYes); });
    Frame().Close();
    ASSERT_TRUE(PumpUntil([&] { return !f.frame; }, 10000)) << "Quit closes the window";
    // Quit leaves no finished file, only the part.
    EXPECT_FALSE(fs::exists(f.dir / "into/big.bin"));
    EXPECT_TRUE(fs::exists(f.dir / "into/.big.bin.pellix-part")) << "what arrived stays";
    std::wstring error;
    // The queue store still holds the one item, so the next start can offer it.
    auto db = CQueueStore::Open(f.dir / "data/PellixFTP/queue.sqlite3", error);
    ASSERT_TRUE(db);
    const auto items = db->Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].remotePath, "/big.bin");
}

// A background job's question waits while the user is in another dialog,
// and opens once that one has gone.
TEST_F(BackgroundTransfers, AQuestionWaitsWhileAnotherDialogIsOpen) {
    f.store.SetDword(SettingsKeyPath, L"Background Transfers", 1);
    testsupport::WriteBytes(f.dir / "into/second.bin", "the user's own");
    StartConnectedTo(f, *server);
    // Starts true, so if the About handler never ran the check below fails instead of passing.
    bool askedMeanwhile = true;
    f.dialogs.Then(wxT("About Pellix FTP"), [&](wxDialog& d) {
        // The download is queued while About is open.
        ChooseFolder(f, f.dir / "into");
        f.dialogs.Then(wxT("Confirm Replace - test"),
                       [](wxDialog& question) { Click(question, CAskReplaceDlg::SkipId); });
        SelectRows(*Frame().View(), {wxT("second.bin")});
        Frame().View()->OnCommand(CmdDownload);
        // Runs events for 1.5 s, then records whether the replace question was shown during that
        // time, before About closes.
        Pump(1500);
        askedMeanwhile = std::count(f.dialogs.shown.begin(), f.dialogs.shown.end(),
                                    wxString(wxT("Confirm Replace - test"))) > 0;
        d.EndModal(wxID_OK);
    });
    // ShowModal returns only after the handler's EndModal.
    CAboutDlg(f.frame).ShowModal();
    EXPECT_FALSE(askedMeanwhile) << "the question opened over the other dialog";
    // Once About has gone the question may open; waits until every scripted dialog has been
    // answered and the queue is idle.
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done() && !Queue().Busy(); }, 20000))
        << testing::PrintToString(f.dialogs.shown);
    EXPECT_EQ(testsupport::ReadBytes(f.dir / "into/second.bin"), "the user's own");
}
