// What a new user trips over first, under a real window manager with real
// input: logon errors that say what happened, Return on an error box, Cancel
// of a download, Open without a program for the file, and the smaller things
// around the Site Manager and the main window; against pyftpdlib and vsftpd.

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <wx/listctrl.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "app/ToolBarEx.h"
#include "browser/QuarnView.h"
#include "browser/ViewRules.h"
#include "connection/FileAttributesDlg.h"
#include "connection/Utilities.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "search/FindDlg.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/RealWindow.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "transfer/ui/UploadDlg.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// A server that takes connections and never says a word; counts them.
class CSilentServer {
public:
    // port is declared before fd, so it is initialized before it is passed to ListenOnLoopback.
    // The tests then connect to it.
    CSilentServer() : fd(testsupport::ListenOnLoopback(port)) {
        // Polls in 50 ms slices, so the loop sees stopping within about 50 ms. Accepted sockets
        // stay open and are never written to.
        thread = std::thread([this] {
            while (!stopping) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0) {
                    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) {
                        // clients is touched only by this thread until join. After that, the
                        // destructor closes every socket in it.
                        clients.push_back(client);
                        ++connections;
                    }
                }
            }
        });
    }
    ~CSilentServer() {
        // stopping is set before join so the loop can exit; sockets are closed only after the
        // thread has ended.
        stopping = true;
        thread.join();
        for (int client : clients) {
            ::close(client);
        }
        ::close(fd);
    }
    CSilentServer(const CSilentServer&) = delete;
    CSilentServer& operator=(const CSilentServer&) = delete;

    unsigned short port = 0;
    // Atomic because the test reads it on the main thread while the accept thread increments it.
    std::atomic<int> connections{0};

private:
    int fd;
    std::atomic<bool> stopping{false};
    std::vector<int> clients;
    std::thread thread;
};

// A plain, unencrypted site on loopback at the given port, with the given timeout in seconds (10
// unless set).
Site SiteFor(const wchar_t* label, unsigned short port, const std::string& user,
             const std::string& password, int timeoutSeconds = 10) {
    Site site;
    site.label = label;
    site.host = L"127.0.0.1";
    site.port = port;
    site.userName = platform::FromUtf8(user);
    site.password = platform::FromUtf8(password);
    site.timeoutSeconds = timeoutSeconds;
    site.encryption = nsFTP::Encryption::Plain;
    return site;
}

} // namespace

// A logon that fails says what happened in the user's terms below the
// server's or the system's text; the busy dialog is gone before the box;
// Return closes the box and nothing else (it used to reach the Site
// Manager's Connect and start the same logon again).
TEST(FirstUse, LogonErrorsSayWhatHappenedAndReturnOnlyClosesTheBox) {
    CWindowManager& wm = WindowManager();
    auto pyftpdlib = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    auto vsftpd = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Vsftpd);
    CSilentServer silent;
    struct Row {
        const char* name;
        Site site;
        const wchar_t* line; // the line that says what happened
        // Counts the logons the server has seen so far. It is null for the row whose logons are
        // not counted.
        std::function<int()> attempts;
    };
    const Row rows[] = {
        {"wrong password, pyftpdlib",
         SiteFor(L"Wrong", pyftpdlib->Port(), pyftpdlib->User(), "not the password"),
         L"The server refused the user name or password.",
         [&] {
             const auto commands = pyftpdlib->Commands();
             return static_cast<int>(std::count(commands.begin(), commands.end(),
                                                std::string("PASS not the password")));
         }},
        {"wrong password, vsftpd",
         SiteFor(L"Wrong", vsftpd->Port(), vsftpd->User(), "not the password"),
         L"The server refused the user name or password.", nullptr},
        {"silent server", SiteFor(L"Silent", silent.port, "u", "p", 2),
         L"accepted the connection but sent no greeting within 2 s.",
         [&] { return silent.connections.load(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Read before this row's window starts, so the difference afterwards is the logons made by
        // this row alone.
        const int before = row.attempts ? row.attempts() : 0;
        RealWindow f;
        // AddSite gives a negative value on failure, so the site must be stored before the window
        // starts.
        ASSERT_GE(SiteList(f.store).AddSite(row.site), 0);
        wxString boxText;
        CSteps steps;
        steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
            .Do("Enter: Connect", [] { Key(WXK_RETURN); })
            .Wait(
                "the error box is in front, and no busy dialog behind it",
                [&] {
                    // Waits up to 20 s for the box titled with the program's name to be in front
                    // of the logon, with no Please Wait window left anywhere in the stack.
                    return InFrontOfTheLogon(wm, "Pellix FTP") && wm.PlaceOf("Please Wait") < 0;
                },
                20000)
            .Do("read it and press Return",
                [&] {
                    boxText = FrontBoxText();
                    Key(WXK_RETURN);
                })
            .Wait("the Site Manager is back in front",
                  [&] { return wm.Active() == "Site Manager" && wm.PlaceOf("Pellix FTP") < 0; })
            .Wait(
                "nothing starts again for a while",
                [&, started = std::chrono::steady_clock::now()] {
                    // Passes once 3 s have gone by since started. A second logon started by the
                    // Return would show up in attempts below.
                    return std::chrono::steady_clock::now() - started > std::chrono::seconds(3);
                },
                5000)
            .Do("Esc", [] { Key(WXK_ESCAPE); })
            .Wait("the Site Manager is gone", [&] { return wm.PlaceOf("Site Manager") < 0; });
        // The window starts first, then the steps run from the event loop; the whole row has 60 s.
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // Only requires that the box text contains the row's line somewhere, not that it matches
        // whole.
        EXPECT_NE(boxText.Find(row.line), wxNOT_FOUND) << boxText;
        if (row.attempts) {
            // Exactly one new attempt: the Return that closed the box did not start the logon
            // again.
            EXPECT_EQ(row.attempts() - before, 1) << "one logon, not two";
        }
        // The error box must have been closed exactly once.
        EXPECT_EQ(
            std::count_if(f.results.closed.begin(), f.results.closed.end(),
                          [](const auto& closed) { return closed.first == wxT("Pellix FTP"); }),
            1);
    }
}

// Where the desktop has no program to open with (no xdg-open, or one that
// fails), Open offers to save the file in the Downloads folder, and the
// Help menu's web site says where it is: never nothing.
TEST(FirstUse, WithoutAProgramToOpenWithOpenOffersToSaveAndHelpSaysWhere) {
    CWindowManager& wm = WindowManager();
    struct Row {
        const char* name;
        testsupport::ServerKind server;
        const char* opener; // the stand-in xdg-open's script, or none at all
    };
    const Row rows[] = {
        {"no opener, pyftpdlib", testsupport::ServerKind::Pyftpdlib, nullptr},
        {"an opener that fails, vsftpd", testsupport::ServerKind::Vsftpd, "exit 3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto server = testsupport::CTestFtpServer::Start(row.server);
        testsupport::WriteBytes(server->Root() / "notes.xyz", "some notes\n");
        server->HandOver(server->Root() / "notes.xyz");
        RealWindow f;
        ASSERT_GE(SiteList(f.store).AddSite(
                      SiteFor(L"Server", server->Port(), server->User(), server->Password())),
                  0);
        fs::create_directories(f.dir / "bin");
        fs::create_directories(f.dir / "dl");
        fs::create_directories(f.dir / "config");
        // With an opener, a shell script with the row's body becomes bin/xdg-open, executable for
        // its owner. Without one, bin stays empty.
        if (row.opener) {
            std::ofstream(f.dir / "bin/xdg-open") << "#!/bin/sh\n" << row.opener << "\n";
            fs::permissions(f.dir / "bin/xdg-open", fs::perms::owner_all);
        }
        // This file names dl as the Downloads folder, and the question then quotes that path.
        std::ofstream(f.dir / "config/user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (f.dir / "dl").string() << "\"\n";
        // PATH holds only bin, so no other xdg-open can be found. Both variables are restored when
        // they leave scope.
        testsupport::CScopedEnvironment path("PATH", (f.dir / "bin").string());
        testsupport::CScopedEnvironment config("XDG_CONFIG_HOME", (f.dir / "config").string());
        wxString question;
        wxString homePage;
        CSteps steps;
        steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
            .Do("Enter: Connect", [] { Key(WXK_RETURN); })
            .Wait(
                "connected", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000)
            .Do("select notes.xyz",
                [&] {
                    CListCtrlEx& list = *f.frame->View()->List();
                    const long state = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED;
                    // Marks the match as selected and current and clears both states on every
                    // other row, as a click would.
                    for (long i = 0; i < list.GetItemCount(); ++i) {
                        list.SetItemState(i, list.GetItemText(i) == wxT("notes.xyz") ? state : 0,
                                          state);
                    }
                    list.SetFocus();
                })
            .Wait("the list has the focus",
                  [&] { return wxWindow::FindFocus() == f.frame->View()->List(); })
            .Do("Enter: Open", [] { Key(WXK_RETURN); })
            .Wait(
                "the question is in front", [&] { return FrontBoxText().StartsWith(wxT("No")); },
                15000)
            .Do("read it; Enter: Yes",
                [&] {
                    question = FrontBoxText();
                    Key(WXK_RETURN);
                })
            .Wait("saved in the Downloads folder",
                  [&] { return fs::exists(f.dir / "dl/notes.xyz"); })
            .Do("Help > Web site", [&] { f.frame->View()->OnCommand(CmdWebSite); })
            .Wait(
                "where the home page is", [&] { return FrontBoxText().Contains(wxT("home page")); },
                10000)
            .Do("read it; Enter", [&] {
                homePage = FrontBoxText();
                Key(WXK_RETURN);
            });
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // The question must match exactly, including the Downloads path taken from user-dirs.dirs.
        EXPECT_EQ(question, wxT("No program is set to open \"notes.xyz\". Save it to ") +
                                wxString((f.dir / "dl").string()) + wxT(" instead?"));
        EXPECT_EQ(testsupport::ReadBytes(f.dir / "dl/notes.xyz"), "some notes\n");
        // PELLIX_TEST_HOME_PAGE is a string literal, joined to the text at compile time.
        EXPECT_EQ(homePage, wxT("No program is set to open web addresses. The program's home "
                                "page is " PELLIX_TEST_HOME_PAGE));
    }
}

namespace {

// The steps that connect a real window to the one site of its store.
void ConnectSteps(CSteps& steps, CWindowManager& wm, RealWindow& f) {
    // Appends three steps to the chain. f.frame is checked first because it may not exist until
    // the connect has gone through.
    steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
        .Do("Enter: Connect", [] { Key(WXK_RETURN); })
        .Wait(
            "connected", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000);
}

// Selects the row as a click does (selected and current) and gives the list
// the focus.
void SelectRow(RealWindow& f, const wxString& name) {
    CListCtrlEx& list = *f.frame->View()->List();
    const long state = wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED;
    for (long i = 0; i < list.GetItemCount(); ++i) {
        // A name that is not in the list leaves no row selected or current.
        list.SetItemState(i, list.GetItemText(i) == name ? state : 0, state);
    }
    list.SetFocus();
}

bool ListHasFocus(RealWindow& f) {
    // False before the main frame exists.
    return f.frame && wxWindow::FindFocus() == f.frame->View()->List();
}

// Files opened go to a folder of the test's; the desktop's handler is a
// stand-in that notes what it was given.
struct OpenedFiles {
    // The folder the program opens files into, written as its temporary-folder setting.
    fs::path folder;
    // The script appends each path it is given here, one per line.
    fs::path launched;
    std::unique_ptr<testsupport::CScopedEnvironment> path;
    explicit OpenedFiles(RealWindow& f) : folder(f.dir / "opened"), launched(f.dir / "launched") {
        fs::create_directories(folder);
        fs::create_directories(f.dir / "bin");
        // The store is set before writing, so the setting lands in f.store. The destructor clears
        // it again.
        platform::SetSettingsStore(&f.store);
        const std::vector<std::uint8_t> temp = EncodeTempDirSetting(folder.wstring());
        WriteTempDirSetting(temp.data(), temp.size());
        // The script appends its first argument as one line to launched.
        std::ofstream(f.dir / "bin/xdg-open")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << launched.string() << "'\n";
        fs::permissions(f.dir / "bin/xdg-open", fs::perms::owner_all);
        // bin goes ahead of the existing PATH, so this script is found first while other programs
        // stay reachable. The old PATH comes back when path is destroyed.
        path = std::make_unique<testsupport::CScopedEnvironment>(
            "PATH", (f.dir / "bin").string() + ":" + std::getenv("PATH"));
    }
    ~OpenedFiles() { platform::SetSettingsStore(nullptr); }
    std::vector<std::string> Launched() const {
        std::vector<std::string> lines;
        std::ifstream in(launched);
        // A launched file that does not exist reads as no lines.
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
};

} // namespace

// Cancel (Esc, or a click on the button) of a file on the way stops it at
// once and says nothing; the connection goes on. The servers send 2 MiB a
// second, so the file is still coming when the key is pressed.
TEST(FirstUse, CancelOfADownloadStopsAtOnceAndSaysNothing) {
    CWindowManager& wm = WindowManager();
    struct Row {
        const char* name;
        testsupport::ServerKind server;
        bool click;
    };
    const Row rows[] = {{"pyftpdlib, Esc", testsupport::ServerKind::Pyftpdlib, false},
                        {"vsftpd, the Cancel button", testsupport::ServerKind::Vsftpd, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The server sends at most 2 MiB a second, so the 32 MiB file would take about 16 s.
        auto server = testsupport::CTestFtpServer::Start(row.server, 2 * 1024 * 1024);
        testsupport::WriteBytes(server->Root() / "big.bin", std::string(32 * 1024 * 1024, 'b'));
        server->HandOver(server->Root() / "big.bin");
        RealWindow f;
        ASSERT_GE(SiteList(f.store).AddSite(
                      SiteFor(L"Server", server->Port(), server->User(), server->Password())),
                  0);
        // Opened files go to opened.folder, so the is_empty check below shows that no partial file
        // was left behind.
        OpenedFiles opened(f);
        CSteps steps;
        ConnectSteps(steps, wm, f);
        std::chrono::steady_clock::time_point pressed;
        steps.Do("select big.bin", [&] { SelectRow(f, wxT("big.bin")); })
            .Wait("the list has the focus", [&] { return ListHasFocus(f); })
            .Do("Enter: Open", [] { Key(WXK_RETURN); })
            .Wait("the download is under way, its dialog in front",
                  [&] { return wm.Active() == "Downloading..."; })
            .Wait("some of it has come",
                  [&] {
                      auto* count = FrontWindow()->FindWindow(CUploadDlg::CountId);
                      // Passes once the count label no longer starts with "Downloading 0 Kb",
                      // meaning some data has arrived.
                      return count && !count->GetLabel().StartsWith(wxT("Downloading 0 Kb"));
                  })
            .Do("cancel",
                [&] {
                    pressed = std::chrono::steady_clock::now();
                    if (row.click) {
                        ClickOn(FrontWindow()->FindWindow(wxID_CANCEL));
                    } else {
                        Key(WXK_ESCAPE);
                    }
                })
            .Wait(
                "the dialog is gone", [&] { return wm.PlaceOf("Downloading...") < 0; }, 3000)
            .Wait(
                "no box follows",
                [&, started = std::chrono::steady_clock::now()] {
                    // Waits 2 s more, so a late error box would still be seen.
                    return std::chrono::steady_clock::now() - started > std::chrono::seconds(2);
                },
                4000);
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // No box titled with the program's name is left on the stack.
        EXPECT_EQ(wm.PlaceOf("Pellix FTP"), -1) << StackText(wm);
        EXPECT_EQ(
            std::count_if(f.results.closed.begin(), f.results.closed.end(),
                          [](const auto& closed) { return closed.first == wxT("Pellix FTP"); }),
            0);
        // Cancel did not hand the file to the opener script.
        EXPECT_TRUE(opened.Launched().empty()) << "nothing opened";
        EXPECT_TRUE(fs::is_empty(opened.folder)) << "no part left";
        EXPECT_TRUE(f.frame->View()->IsConnected());
    }
}

// A link lists under its own name with a link's arrow on its icon, counts
// with the files, opens as what it leads to (here a file), and Find matches
// its own name, not its target's. Servers whose listings mark links.
TEST(FirstUse, LinksListAsThemselvesAndOpenAsWhatTheyLeadTo) {
    CWindowManager& wm = WindowManager();
    // Only server kinds whose listings mark links; for pyftpdlib that is the PyftpdlibListOnly
    // kind.
    for (const auto kind :
         {testsupport::ServerKind::Vsftpd, testsupport::ServerKind::PyftpdlibListOnly}) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        auto server = testsupport::CTestFtpServer::Start(kind);
        testsupport::WriteBytes(server->Root() / "docs/readme.txt", "read me");
        testsupport::WriteBytes(server->Root() / "plain.txt", "plain");
        // The target is relative, so the link resolves inside the server root to docs/readme.txt.
        fs::create_symlink("docs/readme.txt", server->Root() / "readme-link");
        server->HandOver(server->Root());
        RealWindow f;
        ASSERT_GE(SiteList(f.store).AddSite(
                      SiteFor(L"Server", server->Port(), server->User(), server->Password())),
                  0);
        OpenedFiles opened(f);
        std::vector<wxString> rows;
        int linkImage = -1;
        int fileImage = -1;
        std::vector<wxString> found;
        CSteps steps;
        ConnectSteps(steps, wm, f);
        steps
            .Do("read the rows",
                [&] {
                    CListCtrlEx& list = *f.frame->View()->List();
                    for (long i = 0; i < list.GetItemCount(); ++i) {
                        rows.push_back(list.GetItemText(i));
                        wxListItem item;
                        item.SetId(i);
                        item.SetMask(wxLIST_MASK_IMAGE);
                        list.GetItem(item);
                        (list.GetItemText(i) == wxT("readme-link") ? linkImage : fileImage) =
                            item.GetImage();
                    }
                    SelectRow(f, wxT("readme-link"));
                })
            .Wait("the list has the focus", [&] { return ListHasFocus(f); })
            .Do("Enter: Open the link", [] { Key(WXK_RETURN); })
            .Wait(
                "what it leads to is opened", [&] { return opened.Launched().size() == 1; }, 15000)
            .Wait("the main window has the focus again",
                  [&] { return wm.Active() == f.frame->GetTitle().ToStdString(); })
            .Do("Ctrl+F", [] { wxUIActionSimulator().Char('F', wxMOD_CONTROL); })
            .Wait("Find has the focus", [&] { return wm.Active() == "Find"; })
            .Do("type *.txt and Enter",
                [] {
                    wxUIActionSimulator keys;
                    // Typed into the Find dialog's text field, which has the focus; Return starts
                    // the search.
                    keys.Text("*.txt");
                    keys.Char(WXK_RETURN);
                })
            .Wait(
                "both text files are found",
                [&] {
                    auto* list =
                        dynamic_cast<wxListCtrl*>(FrontWindow()->FindWindow(CFindDlg::ResultsId));
                    // At least two rows; the check after the steps shows the link did not add a
                    // third.
                    return list && list->GetItemCount() >= 2;
                },
                15000)
            .Do("read the rows and Esc",
                [&] {
                    // Waits 300 ms more so any further row would appear before the rows are read.
                    Pump(300);
                    auto* list =
                        dynamic_cast<wxListCtrl*>(FrontWindow()->FindWindow(CFindDlg::ResultsId));
                    for (long i = 0; i < list->GetItemCount(); ++i) {
                        found.push_back(list->GetItemText(i));
                    }
                    Key(WXK_ESCAPE);
                })
            .Wait("Find is gone", [&] { return wm.PlaceOf("Find") < 0; });
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // The folder comes first, then the files by name, with the link listed under its own name.
        EXPECT_EQ(rows, (std::vector<wxString>{wxT("docs"), wxT("plain.txt"), wxT("readme-link")}));
        EXPECT_NE(linkImage, fileImage) << "the link's icon has its arrow";
        wxStatusBar* bar = f.frame->GetStatusBar();
        // Pane 1 counts folders and pane 2 counts files; the link counts as a file.
        EXPECT_EQ(bar->GetStatusText(1), wxT("Directories: 1"));
        EXPECT_EQ(bar->GetStatusText(2), wxT("Files: 2"));
        // The opener was given the link's own name inside the opened folder, not the target's
        // name.
        EXPECT_EQ(opened.Launched(),
                  std::vector<std::string>{(opened.folder / "readme-link").string()});
        // The opened file holds the target's bytes.
        EXPECT_EQ(testsupport::ReadBytes(opened.folder / "readme-link"), "read me");
        // Sorted because Find's order is not part of this check.
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, (std::vector<wxString>{wxT("/docs/readme.txt"), wxT("/plain.txt")}));
    }
}

// Replacing a folder asks once for the folder, without the sizes nobody
// knows, then about the one file inside whose local copy changed after the
// server's: Skip with "Do the same for the remaining items" keeps it and
// the rest is replaced. Answered with real keys and clicks.
TEST(FirstUse, ReplacingAFolderAsksAgainAboutANewerFileInside) {
    CWindowManager& wm = WindowManager();
    // Rounded down to a whole minute. Example: 1000000 - 1000000 % 60 = 999960.
    const std::int64_t now = std::time(nullptr) - std::time(nullptr) % 60;
    const auto stamp = [](const fs::path& file, std::int64_t time) {
        // Sets both the access and the modification time to the given time.
        const timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    };
    for (const auto kind : {testsupport::ServerKind::Pyftpdlib, testsupport::ServerKind::Vsftpd}) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        auto server = testsupport::CTestFtpServer::Start(kind);
        const fs::path site = server->Root() / "site";
        for (const char* name : {"index.html", "notes.txt", "style.css"}) {
            testsupport::WriteBytes(site / name, std::string("the server's ") + name);
            // Every server copy is two days old.
            stamp(site / name, now - 2 * 86400);
        }
        server->HandOver(server->Root());
        RealWindow f;
        const fs::path copy = f.dir / "local/site";
        testsupport::WriteBytes(copy / "index.html", "old");
        // index.html and style.css are three days old locally, older than the server's. notes.txt
        // is stamped now, so it is the only file newer than the server's copy.
        stamp(copy / "index.html", now - 3 * 86400);
        testsupport::WriteBytes(copy / "notes.txt", "changed here since");
        stamp(copy / "notes.txt", now);
        testsupport::WriteBytes(copy / "style.css", "old css");
        stamp(copy / "style.css", now - 3 * 86400);
        ASSERT_GE(SiteList(f.store).AddSite(
                      SiteFor(L"Server", server->Port(), server->User(), server->Password())),
                  0);
        std::vector<wxString> questions;
        const auto question = [&] {
            wxString text = FrontWindow()->FindWindow(CAskReplaceDlg::InfoId)->GetLabel();
            text.Replace(wxT("\n"), wxT(" "));
            questions.push_back(text);
        };
        int result = 0;
        CSteps steps;
        ConnectSteps(steps, wm, f);
        steps
            .Do("download the folder",
                [&] {
                    // From the event loop, not from inside this step.
                    f.frame->CallAfter([&] {
                        auto items = std::make_unique<TransferList>(&f.document.connection);
                        items->AddItem(0, 1, L"site", L"/site", {});
                        CUploadDlg download(f.frame, f.document.connection, std::move(items),
                                            (f.dir / "local").wstring(), ModeDownload);
                        // ShowModal blocks inside this handler until the transfer ends. result
                        // stays 0 until then, which the last wait tests.
                        result = download.ShowModal();
                    });
                })
            .Wait("the question about the folder is in front",
                  [&] { return wm.Active() == "Confirm Replace"; })
            .Do("read it, Return: OK",
                [&] {
                    // Records the folder question, then Return answers it with OK.
                    question();
                    Key(WXK_RETURN);
                })
            .Wait(
                "the question about the newer file is in front",
                [&] {
                    // Waits up to 15 s for the second question, the one that names notes.txt.
                    auto* info = FrontWindow()->FindWindow(CAskReplaceDlg::InfoId);
                    return wm.Active() == "Confirm Replace" && info &&
                           info->GetLabel().Contains(wxT("notes.txt"));
                },
                15000)
            .Do("read it, tick \"Do the same for the remaining items\"",
                [&] {
                    question();
                    // Ticks the box by a real click, then waits for it to read as checked.
                    ClickOn(FrontWindow()->FindWindow(CAskReplaceDlg::SameForAllId));
                })
            .Wait("ticked",
                  [&] {
                      auto* same = dynamic_cast<wxCheckBox*>(
                          FrontWindow()->FindWindow(CAskReplaceDlg::SameForAllId));
                      return same && same->GetValue();
                  })
            .Do("click Skip", [&] { ClickOn(FrontWindow()->FindWindow(CAskReplaceDlg::SkipId)); })
            .Wait(
                "the download is done", [&] { return result != 0; }, 15000);
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        EXPECT_EQ(result, wxID_OK);
        // Exactly two questions: one for the folder and one for notes.txt, none for the two older
        // files.
        ASSERT_EQ(questions.size(), 2u) << testing::PrintToString(questions);
        EXPECT_EQ(questions[0], wxT("The directory \"site\" already exists. Would you like to "
                                    "replace it?"));
        EXPECT_TRUE(questions[1].Contains(wxT("notes.txt"))) << questions[1];
        // Skip kept the newer local file; the older two now hold the server's bytes.
        EXPECT_EQ(testsupport::ReadBytes(copy / "notes.txt"), "changed here since");
        EXPECT_EQ(testsupport::ReadBytes(copy / "index.html"), "the server's index.html");
        EXPECT_EQ(testsupport::ReadBytes(copy / "style.css"), "the server's style.css");
        EXPECT_EQ(wm.PlaceOf("Pellix FTP"), -1) << "no box";
    }
}

// The smaller things, each with real input: Connect while connected asks
// first; the Site Manager keeps the size it was given and preselects the
// site last connected to; Properties closes with its Close button; CHMOD's
// boxes follow a typed value; Find has a Cancel button; the toolbar keeps
// every button in view at 800 pixels; the status bar and the Time column
// show their texts whole.
TEST(FirstUse, TheSmallerThingsAroundTheMainWindow) {
    CWindowManager& wm = WindowManager();
    for (const auto kind : {testsupport::ServerKind::Vsftpd, testsupport::ServerKind::Pyftpdlib}) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        auto server = testsupport::CTestFtpServer::Start(kind);
        testsupport::WriteBytes(server->Root() / "notes.txt", "notes");
        {
            // Creates an empty file, then extends it to 1127408470 bytes without writing any data.
            std::ofstream(server->Root() / "large.bin").flush();
            fs::resize_file(server->Root() / "large.bin", 1127408470); // sparse
        }
        server->HandOver(server->Root());
        RealWindow f;
        SiteList sites(f.store);
        ASSERT_GE(
            sites.AddSite(SiteFor(L"Server", server->Port(), server->User(), server->Password())),
            0);
        // First in the list, so that the preselection shows.
        ASSERT_GE(sites.AddSite(SiteFor(L"Alpha", 1, "a", "b")), 0);
        const std::string manager = "Site Manager";
        const std::string question = "Pellix FTP";
        CWindowManager::Rect given;
        CWindowManager::Rect reopened;
        wxString preselected;
        bool propertiesClosed = false;
        bool ownerAll = false;
        bool groupNone = false;
        bool captionsAt800 = true;
        bool fitsAt800 = false;
        bool captionsAt1200 = false;
        // File > Connect... from the keyboard: Alt+F opens the menu on its
        // first item, Return takes it.
        bool menuOpen = false;
        const auto openFileMenu = [&] {
            menuOpen = false;
            // Each call binds one more handler that sets the same flag. menuOpen is reset first so
            // the wait sees this opening.
            f.frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
                menuOpen = true;
                event.Skip();
            });
            // Alt+F opens the File menu.
            wxUIActionSimulator().Char('F', wxMOD_ALT);
        };
        CSteps steps;
        steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == manager; })
            .Do("select Server and make it larger",
                [&] {
                    auto* tree =
                        dynamic_cast<wxTreeCtrl*>(FrontWindow()->FindWindow(CSiteManager::TreeId));
                    wxTreeItemIdValue cookie;
                    for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie);
                         item.IsOk(); item = tree->GetNextChild(tree->GetRootItem(), cookie)) {
                        if (tree->GetItemText(item) == wxT("Server")) {
                            tree->SelectItem(item);
                        }
                    }
                    const CWindowManager::Rect now = wm.Geometry(manager);
                    // 160 pixels wider and 120 taller than now; compared with the size the Site
                    // Manager has after it reopens.
                    given = {now.x, now.y, now.width + 160, now.height + 120};
                    wm.Place(manager, given);
                })
            .Wait("larger", [&] { return wm.Geometry(manager).width == given.width; })
            .Do("Enter: Connect", [] { Key(WXK_RETURN); })
            .Wait(
                "connected", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000)
            .Wait("the main window has the focus",
                  [&] { return wm.Active() == f.frame->GetTitle().ToStdString(); })
            .Do("Connect while connected: Alt+F", openFileMenu)
            .Wait("the File menu open", [&] { return menuOpen; })
            .Do("Return: Connect...", [] { Key(WXK_RETURN); })
            .Wait("asked first", [&] { return FrontBoxText().StartsWith(wxT("Disconnect from")); })
            .Do("Esc: stay", [] { Key(WXK_ESCAPE); })
            .Wait("still connected, no Site Manager",
                  [&] {
                      return wm.PlaceOf(question) < 0 && wm.PlaceOf(manager) < 0 &&
                             f.frame->View()->IsConnected();
                  })
            .Do("Connect again: Alt+F", openFileMenu)
            .Wait("the File menu open", [&] { return menuOpen; })
            .Do("Return: Connect...", [] { Key(WXK_RETURN); })
            .Wait("asked again", [&] { return FrontBoxText().StartsWith(wxT("Disconnect from")); })
            .Do("Enter: OK", [] { Key(WXK_RETURN); })
            .Wait("the Site Manager, at the size it was given",
                  [&] { return wm.Active() == manager; })
            .Do("read it",
                [&] {
                    // Reads the reopened size and the preselected site, then Return connects to
                    // that site.
                    reopened = wm.Geometry(manager);
                    auto* tree =
                        dynamic_cast<wxTreeCtrl*>(FrontWindow()->FindWindow(CSiteManager::TreeId));
                    preselected = tree->GetItemText(tree->GetSelection());
                    Key(WXK_RETURN);
                })
            .Wait(
                "connected again", [&] { return f.frame && f.frame->View()->IsConnected(); }, 15000)
            .Do("select notes.txt", [&] { SelectRow(f, wxT("notes.txt")); })
            .Wait("the list has the focus", [&] { return ListHasFocus(f); })
            .Do("F4: Properties", [] { Key(WXK_F4); })
            .Wait("Properties in front", [&] { return wm.Active() == "Properties"; })
            .Do("click Close", [] { ClickOn(FrontWindow()->FindWindow(wxID_OK)); })
            .Wait("Properties closed",
                  [&] {
                      propertiesClosed = wm.PlaceOf("Properties") < 0;
                      return propertiesClosed;
                  })
            .Do("CHMOD",
                [&] { wxTheApp->CallAfter([&] { f.frame->View()->OnCommand(CmdChmod); }); })
            .Wait("CHMOD in front", [&] { return wm.Active() == "Change File(s) Attributes"; })
            .Do("click the value, type 700",
                [] {
                    wxWindow* value = FrontWindow()->FindWindow(CFileAttributes::ManualId);
                    ClickOn(value);
                    // The keys are sent later from the loop, after the click has focused the
                    // field. Ctrl+A selects the old value so that typing 700 replaces it.
                    wxTheApp->CallAfter([] {
                        wxUIActionSimulator keys;
                        keys.Char('A', wxMOD_CONTROL);
                        keys.Text("700");
                    });
                })
            .Wait("the boxes follow",
                  [&] {
                      auto* dialog = dynamic_cast<CFileAttributes*>(FrontWindow());
                      if (!dialog) {
                          return false;
                      }
                      // 700 means read, write and execute for the owner and nothing for the rest;
                      // group read and public read are the boxes checked as clear.
                      ownerAll = dialog->Box(CFileAttributes::OwnerReadId)->GetValue() &&
                                 dialog->Box(CFileAttributes::OwnerWriteId)->GetValue() &&
                                 dialog->Box(CFileAttributes::OwnerExecuteId)->GetValue();
                      groupNone = !dialog->Box(CFileAttributes::GroupReadId)->GetValue() &&
                                  !dialog->Box(CFileAttributes::PublicReadId)->GetValue();
                      return ownerAll && groupNone;
                  })
            .Do("Esc", [] { Key(WXK_ESCAPE); })
            .Wait("CHMOD closed", [&] { return wm.PlaceOf("Change File(s) Attributes") < 0; })
            .Do("Ctrl+F", [] { wxUIActionSimulator().Char('F', wxMOD_CONTROL); })
            .Wait("Find in front", [&] { return wm.Active() == "Find"; })
            .Do("click Cancel", [] { ClickOn(FrontWindow()->FindWindow(wxID_CANCEL)); })
            .Wait("Find closed", [&] { return wm.PlaceOf("Find") < 0; })
            .Do("800 pixels wide",
                [&] {
                    const CWindowManager::Rect now = wm.Geometry(f.frame->GetTitle().ToStdString());
                    wm.Place(f.frame->GetTitle().ToStdString(), {now.x, now.y, 800, now.height});
                })
            .Wait("laid out at 800",
                  [&] {
                      auto* bar = dynamic_cast<CToolBarEx*>(f.frame->GetToolBar());
                      captionsAt800 = bar->ShowsCaptions();
                      fitsAt800 =
                          bar->GetBestSize().GetWidth() <= f.frame->GetClientSize().GetWidth();
                      // Up to 810 pixels allows for frame slack. At that width, captions are off
                      // and the toolbar's best width fits in the client area.
                      return f.frame->GetSize().GetWidth() <= 810 && !captionsAt800 && fitsAt800;
                  })
            .Do("1200 pixels wide",
                [&] {
                    const CWindowManager::Rect now = wm.Geometry(f.frame->GetTitle().ToStdString());
                    wm.Place(f.frame->GetTitle().ToStdString(), {now.x, now.y, 1200, now.height});
                })
            .Wait("captions again", [&] {
                captionsAt1200 = dynamic_cast<CToolBarEx*>(f.frame->GetToolBar())->ShowsCaptions();
                // Captions come back at 1200 pixels wide.
                return captionsAt1200;
            });
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 90000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        // Up to 4 pixels of difference is allowed for the reopened size.
        EXPECT_LE(std::abs(reopened.width - given.width), 4);
        EXPECT_LE(std::abs(reopened.height - given.height), 4);
        EXPECT_EQ(preselected, wxT("Server")) << "the site last connected to";
        EXPECT_TRUE(propertiesClosed);
        EXPECT_TRUE(ownerAll && groupNone);
        EXPECT_FALSE(captionsAt800);
        EXPECT_TRUE(fitsAt800);
        EXPECT_TRUE(captionsAt1200);
        // The byte count and the dates show whole.
        wxStatusBar* bar = f.frame->GetStatusBar();
        const wxString bytes = bar->GetStatusText(platform::PaneBytes);
        // Only the leading digits of the byte count are checked.
        EXPECT_TRUE(bytes.StartsWith(wxT("112740"))) << bytes;
        wxRect field;
        ASSERT_TRUE(bar->GetFieldRect(platform::PaneBytes, field));
        // The byte count's text fits inside its status bar field.
        EXPECT_LE(bar->GetTextExtent(bytes).GetWidth(), field.GetWidth());
        CListCtrlEx& list = *f.frame->View()->List();
        // The Time text of the first row, plus 8 pixels, fits within column 1's width.
        EXPECT_LE(list.GetTextExtent(list.GetItemText(0, 1)).GetWidth() + 8, list.GetColumnWidth(1))
            << list.GetItemText(0, 1);
    }
}

// A second start on the same settings brings the first window to the front
// and ends; it opens no window of its own.
TEST(FirstUse, ASecondStartBringsTheFirstWindowToTheFront) {
    CWindowManager& wm = WindowManager();
    testsupport::CTempDir dir;
    fs::create_directories(dir / "home");
    testsupport::CScopedEnvironment home("HOME", (dir / "home").string());
    // nullopt unsets the variable, so both starts see only HOME.
    testsupport::CScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
    testsupport::CScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
    // The first start must reach the Site Manager before anything else happens.
    testsupport::CChildProcess first({PELLIX_PROGRAM}, dir / "first.log");
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == "Site Manager"; }, 20000)) << StackText(wm);
    // A frame in the test process takes the focus, so the second start has to bring the first
    // window back.
    auto* other = new wxFrame(nullptr, wxID_ANY, wxT("Other window"));
    other->Show();
    // The user clicks it in the task bar (a window that maps on its own may
    // be kept from taking the focus), again until it has it: a request that
    // comes while the window manager is still mapping it is dropped.
    auto lastTry = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (wm.Active() == "Other window") {
                return true;
            }
            // Asks again every 300 ms until the other window is active, giving up after 10 s.
            if (std::chrono::steady_clock::now() - lastTry > std::chrono::milliseconds(300)) {
                lastTry = std::chrono::steady_clock::now();
                wm.Activate("Other window");
            }
            return false;
        },
        10000))
        << StackText(wm);
    testsupport::CChildProcess second({PELLIX_PROGRAM}, dir / "second.log");
    // The second start must end within 15 s.
    EXPECT_TRUE(PumpUntil([&] { return second.Exited(); }, 15000)) << "the second start ends";
    EXPECT_TRUE(PumpUntil([&] { return wm.Active() == "Site Manager"; }, 10000))
        << "the first window came to the front: " << StackText(wm);
    const auto stack = wm.Stack();
    // Exactly one Site Manager on the stack: the second start opened none of its own.
    EXPECT_EQ(std::count(stack.begin(), stack.end(), std::string("Site Manager")), 1)
        << StackText(wm);
    // The first program is still running.
    EXPECT_FALSE(first.Exited());
    other->Destroy();
    // Pumps so that Destroy is processed before the test ends.
    Pump(100);
}
