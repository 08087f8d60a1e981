// The questions asked before protection is given up, under a real window
// manager with real input: in front of the busy dialog with the focus,
// Cancel the default for Enter, Esc cancelling, and each answer holding.

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/checkbox.h>
#include <wx/statusbr.h>

#include "app/CertificateService.h"
#include "browser/QuarnView.h"
#include "connection/CertificateTrust.h"
#include "connection/Utilities.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/RealWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"
#include "widgets/RiskDlg.h"

using namespace guitest;

namespace {

// Looks only at the commands the server logged after index `before`, so logons from earlier rounds
// against the same server do not count. `rfind(..., 0) == 0` is a prefix test: it matches a line
// only if the line begins with USER. `before` is meant to be a count taken earlier from this
// server's Commands(), so it is no larger than the current size.
bool UserSentSince(const testsupport::CTestFtpServer& server, std::size_t before) {
    const auto commands = server.Commands();
    return std::any_of(commands.begin() + static_cast<long>(before), commands.end(),
                       [](const std::string& line) { return line.rfind("USER", 0) == 0; });
}

} // namespace

// Every round opens a new window on the same settings file. What one round saves, such as the
// "Always" answer, is therefore what the next round starts from, and the order of the rounds
// matters.
TEST(SecurityQuestions, DowngradeQuestionsAreInFrontAndCancelIsTheDefault) {
    CWindowManager& wm = WindowManager();
    // Two servers: the Plain site's and the "No PROT" site's. Which dialog each one raises comes
    // from the rounds below.
    auto plain = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    auto noProt = testsupport::CTestFtpServer::Start(testsupport::ServerKind::PyftpdlibTlsNoProt);
    // The directory outlives the loop, so the settings file persists across all rounds and can be
    // checked at the end.
    testsupport::CTempDir kept;
    const std::filesystem::path settings = kept.Path() / "settings.reg";
    {
        // The store lives only in this block and is gone before any round opens the same file
        // through a RealWindow.
        platform::CSettingsStore store(settings);
        for (const auto* server : {plain.get(), noProt.get()}) {
            Site site;
            // The label is chosen by comparing the server pointer, so each server gets its own
            // site.
            site.label = server == plain.get() ? L"Plain" : L"No PROT";
            site.host = L"127.0.0.1";
            site.port = server->Port();
            site.userName = platform::FromUtf8(server->User());
            site.password = platform::FromUtf8(server->Password());
            // Both sites start with the same encryption setting. The final checks show that
            // "Always" changed only the site it was given for.
            site.encryption = nsFTP::Encryption::ExplicitIfAvailable;
            ASSERT_GE(SiteList(store).AddSite(site), 0);
        }
        // The TLS server's certificate is trusted already: no certificate
        // question comes first.
        const std::string fingerprint = noProt->CertificateFingerprint();
        // The fingerprint's bytes are stored as a binary value under a name made from host and
        // port. It must match the server's port, or a certificate question would come before the
        // downgrade question.
        store.SetValue(TrustedCertificatesKey,
                       CCertificateTrust::ServerName("127.0.0.1", noProt->Port()),
                       platform::ValueType::Binary,
                       std::vector<std::uint8_t>(fingerprint.begin(), fingerprint.end()));
    }
    // The question is "" when no dialog is expected. A round that does not connect ends by closing
    // the Site Manager with Esc.
    struct Round {
        const char* name;
        const wchar_t* site;
        const char* question;
        int answer; // a key, or the dialog's go-on button
        bool always;
        bool connects;
        const wchar_t* pane; // how the status bar's last pane begins
    };
    // Round four depends on round three: "Always" saved the site as plain, so no question comes.
    // Enter and Esc must both refuse.
    const Round rounds[] = {
        {"no TLS: Enter is Cancel", L"Plain", "Encryption Not Available", WXK_RETURN, false, false,
         nullptr},
        {"no TLS: Esc", L"Plain", "Encryption Not Available", WXK_ESCAPE, false, false, nullptr},
        {"no TLS: send in clear, always", L"Plain", "Encryption Not Available", CRiskDlg::GoOnId,
         true, true, L"Not encrypted"},
        {"no TLS, plain since: not asked", L"Plain", "", 0, false, true, L"Not encrypted"},
        {"no PROT P: Esc", L"No PROT", "Files Not Encrypted", WXK_ESCAPE, false, false, nullptr},
        {"no PROT P: send in clear", L"No PROT", "Files Not Encrypted", CRiskDlg::GoOnId, false,
         true, L"Files and listings not encrypted (logon over TLSv1."},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        // The server is picked by the round's site label, and its command log is counted before
        // the round.
        const auto& server = std::wstring(round.site) == L"Plain" ? plain : noProt;
        const std::size_t commandsBefore = server->Commands().size();
        // A new window per round, so each round starts from the Site Manager again.
        RealWindow f(settings);
        CCertificateService certificates(f.store);
        wxString question;
        CSteps steps;
        // The steps are queued here and only run once steps.Start() is called below.
        steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
            .Do("choose the site and connect", [&] {
                wxWindow* manager = FrontWindow();
                // Finds the site tree by its id and selects every top-level item whose text equals
                // the round's site. If several matched, the last one would stay selected. Enter
                // then connects to the selected site.
                auto* tree = dynamic_cast<wxTreeCtrl*>(manager->FindWindow(CSiteManager::TreeId));
                wxTreeItemIdValue cookie;
                for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
                     item.IsOk(); item = tree->GetNextChild(tree->GetRootItem(), cookie)) {
                    if (tree->GetItemText(item) == round.site) {
                        tree->SelectItem(item);
                    }
                }
                Key(WXK_RETURN);
            });
        // Dereferencing the C string tests it for emptiness; the "not asked" round skips this
        // block.
        if (*round.question) {
            steps
                .Wait("the question is in front of the Site Manager and has the focus",
                      [&] { return InFrontOfTheLogon(wm, round.question); })
                .Do("read it and answer", [&] {
                    wxWindow* dialog = FrontWindow();
                    question = dialog->FindWindow(CRiskDlg::MessageId)->GetLabel();
                    // The Always box is ticked before the answer, so the choice is saved together
                    // with it.
                    if (round.always) {
                        ClickOn(dialog->FindWindow(CRiskDlg::AlwaysId));
                    }
                    // GoOnId is a button id, not a key, so it is clicked; any other value is sent
                    // as a key press.
                    if (round.answer == CRiskDlg::GoOnId) {
                        ClickOn(dialog->FindWindow(CRiskDlg::GoOnId));
                    } else {
                        Key(round.answer);
                    }
                });
        }
        // Connecting may take up to 15000 ms. Afterwards the security pane must begin with the
        // round's text; checking the field count first keeps the index within range.
        if (round.connects) {
            steps
                .Wait(
                    "connected", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000)
                .Wait("the status bar says how the data goes", [&] {
                    wxStatusBar* bar = f.frame->GetStatusBar();
                    return bar->GetFieldsCount() > platform::PaneSecurity &&
                           bar->GetStatusText(platform::PaneSecurity).StartsWith(round.pane);
                });
        } else {
            // A refusal must leave the Site Manager active with the question gone from the stack.
            // Esc then closes it with Cancel.
            steps
                .Wait(
                    "the Site Manager is back in front",
                    [&] { return wm.Active() == "Site Manager" && wm.PlaceOf(round.question) < 0; })
                .Do("Esc", [] { Key(WXK_ESCAPE); })
                .Wait("the Site Manager is gone", [&] { return wm.PlaceOf("Site Manager") < 0; });
        }
        // The window starts first, so the queued steps find its Site Manager. All steps must
        // finish within 60 s.
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // Keeps only the closed dialogs whose title is this round's question. For the "not asked"
        // round the title compared is "", and nothing should match.
        std::vector<std::pair<wxString, int>> questions;
        for (const auto& closed : f.results.closed) {
            if (closed.first == round.question) {
                questions.push_back(closed);
            }
        }
        if (*round.question) {
            ASSERT_EQ(questions.size(), 1u);
            // Enter and Esc must both come back as wxID_CANCEL; only the go-on button returns
            // GoOnId.
            EXPECT_EQ(questions[0].second, round.connects ? static_cast<int>(CRiskDlg::GoOnId)
                                                          : static_cast<int>(wxID_CANCEL));
            // The label may wrap; joining its lines lets the ending be checked as one sentence.
            question.Replace(wxT("\n"), wxT(" "));
            EXPECT_TRUE(question.EndsWith(wxT("in clear?"))) << question;
        } else {
            EXPECT_TRUE(questions.empty());
        }
        // The USER check is made only for the Plain site's rounds.
        if (std::wstring(round.site) == L"Plain") {
            // The password crossed only when the user let it.
            EXPECT_EQ(UserSentSince(*server, commandsBefore), round.connects);
        }
        // `f.frame` may be null when no main window was made; the check is then skipped.
        if (f.frame) {
            EXPECT_EQ(f.frame->View()->IsConnected(), round.connects);
        }
    }
    // Reopens the shared settings after every round to read what the answers saved.
    platform::CSettingsStore store(settings);
    SiteList sites(store);
    sites.LoadSites();
    EXPECT_EQ(sites.FindSite(L"Plain")->encryption, nsFTP::Encryption::Plain)
        << "\"Always for this site\" made the site plain";
    EXPECT_EQ(sites.FindSite(L"No PROT")->encryption, nsFTP::Encryption::ExplicitIfAvailable);
}

// Open on a file that would run a program: fetched, then asked about in
// front of the main window, Cancel the default; a plain document opens at
// once. The desktop's handler is a stand-in that notes what it was given.
TEST(SecurityQuestions, OpeningAFileThatRunsAProgramAsksFirst) {
    CWindowManager& wm = WindowManager();
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    // One file that the program should ask about before opening and one plain document that should
    // open at once.
    testsupport::WriteBytes(server->Root() / "install.sh", "#!/bin/sh\necho installed\n");
    testsupport::WriteBytes(server->Root() / "notes.txt", "just notes\n");
    RealWindow f;
    Site site;
    site.label = L"Plain";
    site.host = L"127.0.0.1";
    site.port = server->Port();
    site.userName = platform::FromUtf8(server->User());
    site.password = platform::FromUtf8(server->Password());
    // A plain site, so no encryption question comes before the connection.
    site.encryption = nsFTP::Encryption::Plain;
    ASSERT_GE(SiteList(f.store).AddSite(site), 0);
    // The fetched copies are placed in this directory through the temp-dir setting, which is why
    // the launched paths below lie inside it.
    const std::filesystem::path opened = f.dir / "opened";
    std::filesystem::create_directories(opened);
    // Registers the store globally so the temp-dir setting is written into it; it is unregistered
    // at the end of the test.
    platform::SetSettingsStore(&f.store);
    const std::vector<std::uint8_t> temp = EncodeTempDirSetting(opened.wstring());
    WriteTempDirSetting(temp.data(), temp.size());
    std::filesystem::create_directories(f.dir / "bin");
    {
        // A script named xdg-open that appends its first argument as one line to the file
        // "launched". It is put first in PATH, so every open the program makes is recorded in that
        // file.
        std::ofstream script(f.dir / "bin/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (f.dir / "launched").string() << "'\n";
    }
    // Without execute permission the PATH lookup would not run the script.
    std::filesystem::permissions(f.dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    testsupport::CScopedEnvironment path("PATH",
                                         (f.dir / "bin").string() + ":" + std::getenv("PATH"));
    // Returns the lines recorded so far; while the file does not exist yet, the result is empty.
    auto launched = [&] {
        std::vector<std::string> lines;
        std::ifstream in(f.dir / "launched");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    };
    // Selects the row as a click does (selected and current) and gives the
    // list the focus; Enter then opens it.
    auto select = [&](const wxString& name) {
        CListCtrlEx& list = *f.frame->View()->List();
        for (long i = 0; i < list.GetItemCount(); ++i) {
            // The mask covers both bits: the matching row gets both states, and every other row
            // has both cleared, so only one row is ever selected.
            const long state = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED;
            list.SetItemState(i, list.GetItemText(i) == name ? state : 0, state);
        }
        list.SetFocus();
    };
    // Enter reaches the list only when the main frame is the active window and the focus is in its
    // list.
    auto listHasFocus = [&] {
        return wm.Active() == f.frame->GetTitle().ToStdString() &&
               wxWindow::FindFocus() == f.frame->View()->List();
    };
    CSteps steps;
    // Connects through the Site Manager's default button before any file round is queued.
    steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
        .Do("Enter: Connect", [] { Key(WXK_RETURN); })
        .Wait(
            "connected", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000);
    struct Round {
        const char* name;
        int answer; // a key, or the dialog's Open button
        bool opens;
    };
    // Enter and Esc must both cancel; only the Open button hands the file over. All three rounds
    // are queued up front, five steps each.
    const Round rounds[] = {
        {"Enter is Cancel", WXK_RETURN, false},
        {"Esc", WXK_ESCAPE, false},
        {"Open", CRiskDlg::GoOnId, true},
    };
    std::vector<wxString> questions;
    for (const Round& round : rounds) {
        steps.Do("select install.sh", [&] { select(wxT("install.sh")); })
            .Wait("the list has the focus", listHasFocus)
            .Do(std::string("Enter: ") + round.name, [] { Key(WXK_RETURN); })
            .Wait("the question is in front with the focus",
                  [&] {
                      return wm.Active() == "Open File" &&
                             Above(wm, "Open File", f.frame->GetTitle().ToStdString());
                  })
            .Do("answer",
                [&, round] {
                    wxWindow* dialog = FrontWindow();
                    wxString text = dialog->FindWindow(CRiskDlg::MessageId)->GetLabel();
                    text.Replace(wxT("\n"), wxT(" "));
                    questions.push_back(text);
                    if (round.answer == CRiskDlg::GoOnId) {
                        ClickOn(dialog->FindWindow(CRiskDlg::GoOnId));
                    } else {
                        Key(round.answer);
                    }
                })
            .Wait("the question is gone", [&] { return wm.PlaceOf("Open File") < 0; });
    }
    // A single line after three rounds shows that Enter and Esc handed nothing over and Open
    // handed the file over once.
    steps.Wait("install.sh handed over once", [&] { return launched().size() == 1; })
        .Do("select notes.txt", [&] { select(wxT("notes.txt")); })
        .Wait("the list has the focus", listHasFocus)
        .Do("Enter", [] { Key(WXK_RETURN); })
        .Wait("notes.txt handed over without a question", [&] { return launched().size() == 2; });
    f.Start();
    steps.Start();
    ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 90000));
    EXPECT_EQ(steps.Failure(), "") << StackText(wm);
    // Three questions: one per install.sh round, none for notes.txt.
    EXPECT_EQ(questions.size(), 3u);
    for (const wxString& text : questions) {
        EXPECT_EQ(text, wxT("\"install.sh\" may run a program on this computer. Open it anyway?"));
    }
    EXPECT_EQ(launched(), (std::vector<std::string>{(opened / "install.sh").string(),
                                                    (opened / "notes.txt").string()}));
    // The copies are the program's, for reading only.
    struct stat info {};
    ASSERT_EQ(::stat((opened / "install.sh").c_str(), &info), 0);
    // The 0777 mask keeps the permission bits; 0600 is read and write for the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Every Open File dialog must have closed with either Cancel or the Open button.
    for (const auto& [title, code] : f.results.closed) {
        if (title == wxT("Open File")) {
            EXPECT_TRUE(code == wxID_CANCEL || code == CRiskDlg::GoOnId);
        }
    }
    // Unregisters the global store before `f`, which owns it, is destroyed.
    platform::SetSettingsStore(nullptr);
}

// Without a home folder the program has nowhere of the user's own to keep
// the sites: it says so in a box and ends, writing nothing (it used to
// write into /tmp, where anybody could read the passwords).
TEST(SecurityQuestions, WithoutAHomeTheProgramSaysSoAndEnds) {
    CWindowManager& wm = WindowManager();
    // The file's existence is recorded beforehand, so the test checks that the program left it
    // unchanged rather than absent.
    const std::filesystem::path oldPlace = "/tmp/.config/PellixFTP/settings.reg";
    const bool wasThere = std::filesystem::exists(oldPlace);
    testsupport::CTempDir dir;
    std::unique_ptr<testsupport::CChildProcess> program;
    {
        // HOME and XDG_CONFIG_HOME are unset only while the child is started. The child keeps that
        // environment, and this process gets its own back when the scope ends.
        testsupport::CScopedEnvironment home("HOME", std::nullopt);
        testsupport::CScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
        program = std::make_unique<testsupport::CChildProcess>(
            std::vector<std::string>{PELLIX_PROGRAM}, dir / "program.log");
    }
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == "Pellix FTP"; }, 20000)) << StackText(wm);
    EXPECT_EQ(wm.PlaceOf("Disconnected - Pellix FTP"), -1) << "no main window";
    // Enter answers the box; the program must then exit within 10 s.
    Key(WXK_RETURN);
    EXPECT_TRUE(PumpUntil([&] { return program->Exited(); }, 10000)) << StackText(wm);
    EXPECT_EQ(std::filesystem::exists(oldPlace), wasThere);
}
