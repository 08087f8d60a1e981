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
#include <wx/statusbr.h>

#include "browser/QuarnView.h"
#include "browser/ViewRules.h"
#include "platform/TextCodec.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/RealWindow.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

// A server that takes connections and never says a word; counts them.
class CSilentServer {
public:
    CSilentServer() : fd(testsupport::ListenOnLoopback(port)) {
        thread = std::thread([this] {
            while (!stopping) {
                pollfd entry{fd, POLLIN, 0};
                if (::poll(&entry, 1, 50) > 0) {
                    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client >= 0) {
                        clients.push_back(client);
                        ++connections;
                    }
                }
            }
        });
    }
    ~CSilentServer() {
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
    std::atomic<int> connections{0};

private:
    int fd;
    std::atomic<bool> stopping{false};
    std::vector<int> clients;
    std::thread thread;
};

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
        const int before = row.attempts ? row.attempts() : 0;
        RealWindow f;
        ASSERT_GE(SiteList(f.store).AddSite(row.site), 0);
        wxString boxText;
        CSteps steps;
        steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
            .Do("Enter: Connect", [] { Key(WXK_RETURN); })
            .Wait(
                "the error box is in front, and no busy dialog behind it",
                [&] {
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
                    return std::chrono::steady_clock::now() - started > std::chrono::seconds(3);
                },
                5000)
            .Do("Esc", [] { Key(WXK_ESCAPE); })
            .Wait("the Site Manager is gone", [&] { return wm.PlaceOf("Site Manager") < 0; });
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << StackText(wm);
        EXPECT_NE(boxText.Find(row.line), wxNOT_FOUND) << boxText;
        if (row.attempts) {
            EXPECT_EQ(row.attempts() - before, 1) << "one logon, not two";
        }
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
        if (row.opener) {
            std::ofstream(f.dir / "bin/xdg-open") << "#!/bin/sh\n" << row.opener << "\n";
            fs::permissions(f.dir / "bin/xdg-open", fs::perms::owner_all);
        }
        std::ofstream(f.dir / "config/user-dirs.dirs")
            << "XDG_DOWNLOAD_DIR=\"" << (f.dir / "dl").string() << "\"\n";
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
        EXPECT_EQ(question, wxT("No program is set to open \"notes.xyz\". Save it to ") +
                                wxString((f.dir / "dl").string()) + wxT(" instead?"));
        EXPECT_EQ(testsupport::ReadBytes(f.dir / "dl/notes.xyz"), "some notes\n");
        EXPECT_EQ(homePage, wxT("No program is set to open web addresses. The program's home "
                                "page is " PELLIX_TEST_HOME_PAGE));
    }
}
