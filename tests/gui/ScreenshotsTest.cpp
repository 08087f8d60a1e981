// Pictures for the README, taken by scripts/screenshots (not a test run by
// ctest) under a window manager, with the window at its own first-start size
// and connected to the demo server scripts/run starts (its sample tree,
// downloads slowed so that the progress dialog can be seen): the main
// window, the Site Manager, Site Properties, Properties, CHMOD, Find, the
// replace question, the progress dialog during a download, and About.

#include <arpa/inet.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

#include "app/AboutDlg.h"
#include "app/BackgroundTransfers.h"
#include "app/SecurityQuestions.h"
#include "platform/Keyring.h"
#include "search/FindDlg.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "sites/SitePropDlg.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RealServerFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestKeyring.h"
#include "transfer/plan/TransferList.h"
#include "transfer/ui/QueuePane.h"

using namespace guitest;
namespace fs = std::filesystem;

namespace {

fs::path OutputDir() {
    const char* dir = std::getenv("PELLIX_SCREENSHOT_DIR");
    return dir ? fs::path(dir) : fs::path();
}

// Grabs the window's part of the X screen with ImageMagick's import: the
// toolkit's own screen reader hands back the screen as it was at its first
// use on this display.
void Capture(wxWindow& window, const std::string& name) {
    window.Raise();
    window.Refresh();
    window.Update();
    Pump(1000);
    const wxRect rect = window.GetScreenRect();
    const std::string command = "import -window root -crop " + std::to_string(rect.width) + "x" +
                                std::to_string(rect.height) + "+" + std::to_string(rect.x) + "+" +
                                std::to_string(rect.y) + " +repage '" +
                                (OutputDir() / (name + ".png")).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// 2121, the demo server's port in scripts/run, when it is free (the pictures
// then show what a user sees); another free port otherwise.
unsigned short DemoPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(2121);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free ? 2121 : testsupport::FreePort();
}

// The demo server of scripts/run, stopped by its process id.
struct DemoServer {
    testsupport::CTempDir dir;
    unsigned short port = DemoPort();
    testsupport::CChildProcess process{{"/usr/bin/python3",
                                        PELLIX_TEST_SUPPORT_DIR "/../../scripts/demo_server.py",
                                        "--root", (dir.Path() / "root").string(), "--port",
                                        std::to_string(port), "--download-kib-per-second", "256"},
                                       dir.Path() / "server.log"};
};

long RowOf(wxListCtrl& list, const wxString& name) {
    for (long i = 0; i < list.GetItemCount(); ++i) {
        if (list.GetItemText(i) == name) {
            return i;
        }
    }
    return -1;
}

void SelectOnly(wxListCtrl& list, const wxString& name) {
    for (long i = 0; i < list.GetItemCount(); ++i) {
        list.SetItemState(i, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    const long row = RowOf(list, name);
    ASSERT_GE(row, 0) << name;
    list.SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                      wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

} // namespace

TEST(Screenshots, MainWindowAndDialogs) {
    if (OutputDir().empty()) {
        GTEST_SKIP() << "set PELLIX_SCREENSHOT_DIR";
    }
    WindowManager();
    DemoServer demo;
    // A desktop's keyring, as users have one (Site Properties then keeps
    // the password there and says nothing about it).
    testsupport::CTestKeyring::Shared();
    platform::CKeyring keyring;
    platform::SetKeyring(&keyring);
    GuiFixture f;
    SiteList sites(f.store);
    Site site;
    site.label = L"Local demo server";
    site.host = L"127.0.0.1";
    site.port = demo.port;
    site.userName = L"demo";
    site.password = L"demo";
    site.encryption = nsFTP::Encryption::Plain;
    sites.AddSite(site);
    Site other;
    other.label = L"Mirror (example)";
    other.host = L"ftp.example.org";
    other.anonymous = 1;
    sites.AddSite(other);
    // The server greets once it has made its sample tree.
    ASSERT_TRUE(
        PumpUntil([&] { return fs::exists(demo.dir.Path() / "root/pub/random-4MiB.bin"); }, 15000));
    Pump(500);

    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) {
        auto& manager = dynamic_cast<CSiteManager&>(d);
        wxTreeItemIdValue cookie;
        manager.Tree()->SelectItem(
            manager.Tree()->GetFirstChild(manager.Tree()->GetRootItem(), cookie));
        Capture(d, "site-manager");
        Click(d, CSiteManager::EditId);
        Click(d, CSiteManager::ConnectId);
    });
    f.dialogs.Then(wxT("Site Properties"), [](wxDialog& d) {
        Capture(d, "site-properties");
        d.EndModal(wxID_CANCEL);
    });
    f.Start();
    ASSERT_TRUE(
        PumpUntil([&] { return f.dialogs.Done() && f.frame->View()->IsConnected(); }, 15000));
    CQuarnView& view = *f.frame->View();
    wxListCtrl& list = *view.List();
    ASSERT_TRUE(PumpUntil([&] { return RowOf(list, wxT("README.txt")) >= 0; }));
    SelectOnly(list, wxT("README.txt"));
    Capture(*f.frame, "main-window");

    f.dialogs.Then(wxT("Properties"), [](wxDialog& d) {
        Capture(d, "properties");
        d.EndModal(wxID_OK);
    });
    view.ShowProperties();
    f.dialogs.Then(wxT("Change File(s) Attributes"), [](wxDialog& d) {
        Capture(d, "chmod");
        d.EndModal(wxID_CANCEL);
    });
    view.Chmod();

    f.dialogs.Then(wxT("Find"), [](wxDialog& d) {
        dynamic_cast<wxTextCtrl*>(d.FindWindow(CFindDlg::FindWhatId))->SetValue(wxT("*.txt"));
        dynamic_cast<wxCheckBox*>(d.FindWindow(CFindDlg::SearchSubdirectoriesId))->SetValue(true);
        Click(d, CFindDlg::FindId);
        auto* results = dynamic_cast<wxListCtrl*>(d.FindWindow(CFindDlg::ResultsId));
        PumpUntil([&] { return results->GetItemCount() >= 4; }, 10000);
        Pump(500);
        Capture(d, "find");
        d.EndModal(wxID_CANCEL);
    });
    view.Find();
    PumpUntil([&] { return f.dialogs.Done(); });

    // An upload of a name the server holds asks first.
    testsupport::CTempDir local;
    { std::ofstream(local.Path() / "README.txt") << "A newer welcome text.\n"; }
    // The progress dialog runs the job, which asks from inside it.
    f.dialogs.Then(wxT("Uploading..."), [](wxDialog&) {});
    f.dialogs.Then(wxT("Confirm Replace"), [](wxDialog& d) {
        Capture(d, "replace-question");
        d.EndModal(wxID_CANCEL);
    });
    auto items = std::make_unique<TransferList>(&f.document.connection);
    const fs::path upload = local.Path() / "README.txt";
    items->AddItem(static_cast<std::int64_t>(fs::file_size(upload)), 0, L"README.txt",
                   upload.wstring(), {});
    view.UploadList(std::move(items));
    PumpUntil([&] { return f.dialogs.Done(); }, 10000);

    // A download under way (the server sends 256 KiB a second).
    view.Refresh();
    ASSERT_TRUE(PumpUntil([&] { return RowOf(list, wxT("pub")) >= 0; }))
        << list.GetItemCount() << " rows, first " << list.GetItemText(0) << "; shown "
        << testing::PrintToString(f.dialogs.shown) << " messages "
        << testing::PrintToString(f.messages.Texts());
    SelectOnly(list, wxT("pub"));
    view.OpenSelectedItem();
    ASSERT_TRUE(PumpUntil([&] { return RowOf(list, wxT("random-4MiB.bin")) >= 0; }, 10000));
    SelectOnly(list, wxT("random-4MiB.bin"));
    f.dialogs.Then(wxT("Downloading..."), [](wxDialog& d) {
        Pump(2500);
        Capture(d, "progress");
        Click(d, wxID_CANCEL);
    });
    view.CopySelected();
    PumpUntil([&] { return f.dialogs.Done(); }, 15000);

    // Two downloads in the background: the queue, then the log.
    testsupport::CTempDir into;
    f.frame->Background().SetEnabled(true);
    TransferList background(&f.document.connection);
    background.AddItem(4 << 20, 0, L"random-4MiB.bin", L"/pub/random-4MiB.bin", {});
    ASSERT_TRUE(f.frame->Background().Send(background, into.Path().wstring(), ModeDownload));
    TransferList waiting(&f.document.connection);
    waiting.AddItem(4 << 20, 0, L"random-4MiB.bin", L"/pub/random-4MiB.bin", {});
    ASSERT_TRUE(
        f.frame->Background().Send(waiting, (into.Path() / "copy").wstring(), ModeDownload));
    f.frame->Background().SetEnabled(false);
    ASSERT_TRUE(PumpUntil([&] { return f.frame->IsQueuePaneShown(); }));
    f.frame->QueuePane()->SetSelection(CQueuePane::QueuePage);
    Pump(3000);
    Capture(*f.frame, "queue");
    f.frame->QueuePane()->SetSelection(CQueuePane::LogPage);
    Capture(*f.frame, "log");
    f.frame->Background().Queue().Stop([&] {
        auto guard = f.frame->Background().Queue().Lock();
        return f.frame->Background().Queue().Rows(false);
    }());
    ASSERT_TRUE(PumpUntil([&] { return !f.frame->Background().Queue().Busy(); }, 10000));
    f.frame->ShowQueuePane(false);

    // The question before a password would go in clear.
    f.dialogs.Then(wxT("Encryption Not Available"), [](wxDialog& d) {
        Capture(d, "encryption-question");
        d.EndModal(wxID_CANCEL);
    });
    Site unencrypted = site;
    unencrypted.encryption = nsFTP::Encryption::ExplicitIfAvailable;
    EXPECT_EQ(AskDowngrade(nsFTP::Downgrade::PlainLogon, unencrypted),
              nsFTP::DowngradeAnswer::Cancel);

    f.dialogs.Then(wxT("About Pellix FTP"), [](wxDialog& d) {
        Capture(d, "about");
        d.EndModal(wxID_OK);
    });
    CAboutDlg(f.frame).ShowModal();
    EXPECT_TRUE(f.dialogs.unexpected.empty());
    f.Close();
    platform::SetKeyring(nullptr);
}
