// The pane under the file list: View shows and hides it, and its Log page
// follows what every connection says, copies and saves it, at the level
// chosen in Tools.

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/clipbrd.h>

#include "connection/Utilities.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/FileBytes.h"
#include "transfer/ui/QueuePane.h"
#include "transfer/ui/ServerLogPage.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

void Menu(CMainFrame& frame, int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    frame.GetEventHandler()->ProcessEvent(event);
}

std::vector<wxString> LogTexts(CServerLogPage& log) {
    std::vector<wxString> texts;
    for (std::size_t i = 0; i < log.LineCount(); ++i) {
        texts.push_back(log.LineText(i));
    }
    return texts;
}

bool AnyContains(const std::vector<wxString>& texts, const wxString& part) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const wxString& text) { return text.Contains(part); });
}

} // namespace

TEST(QueuePane, TheLogPageFollowsTheConversationAtTheChosenLevel) {
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    testsupport::WriteBytes(server->Root() / "seen.txt", "x");
    GuiFixture f;
    StartConnectedTo(f, *server);
    CMainFrame& frame = *f.frame;
    EXPECT_FALSE(frame.IsQueuePaneShown()) << "hidden until asked for";
    Menu(frame, CMainFrame::IdQueuePane);
    ASSERT_TRUE(frame.IsQueuePaneShown());
    CServerLogPage& log = *frame.QueuePane()->Log();
    EXPECT_TRUE(log.IsShownOnScreen());

    // What the logon said is there, the password as asterisks.
    std::vector<wxString> texts = LogTexts(log);
    EXPECT_TRUE(AnyContains(texts, wxT("] USER ") + wxString(server->User())))
        << testing::PrintToString(texts);
    EXPECT_TRUE(AnyContains(texts, wxT("] PASS ****")));
    EXPECT_TRUE(AnyContains(texts, wxT("] 230")));
    EXPECT_FALSE(AnyContains(texts, wxString(server->Password())));

    // New lines come as the user browses; the list follows its end.
    const std::size_t before = log.LineCount();
    frame.View()->OnCommand(CmdRefresh);
    ASSERT_TRUE(PumpUntil([&] { return log.LineCount() > before; }));
    EXPECT_EQ(log.List()->GetItemCount(), static_cast<long>(log.LineCount()));
    const long last = log.List()->GetItemCount() - 1;
    wxRect lastRow;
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
    Pump(300);
    EXPECT_EQ(log.LineCount(), quiet);
    // With listings, each listed line is there too.
    Menu(frame, CMainFrame::IdLogListings);
    frame.View()->OnCommand(CmdRefresh);
    ASSERT_TRUE(PumpUntil([&] { return AnyContains(LogTexts(log), wxT("seen.txt")); }));
    Menu(frame, CMainFrame::IdLogCommands);

    Menu(frame, CMainFrame::IdQueuePane);
    EXPECT_FALSE(frame.IsQueuePaneShown());
    EXPECT_TRUE(frame.View()->IsShownOnScreen());
}
