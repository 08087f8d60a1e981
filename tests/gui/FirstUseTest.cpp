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
