// What only a window manager shows, under a real one (openbox) with real
// input through the X server: which window is in front, where the focus is,
// Esc and the close box; and the window that keeps working while it waits
// for a server.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

#include "app/AboutDlg.h"
#include "app/CertificateService.h"
#include "app/MainFrame.h"
#include "app/QuarnApp.h"
#include "browser/QuarnView.h"
#include "connection/CertificateDlg.h"
#include "connection/FileAttributesDlg.h"
#include "connection/PropDlg.h"
#include "platform/SettingsStore.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "search/FindDlg.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "sites/SitePropDlg.h"
#include "tests/gui/GuiTestSupport.h"
#include "tests/gui/RealWindow.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/LoopbackListener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestFtpServer.h"
#include "transfer/run/TransferConnections.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "transfer/ui/ConnectionsDlg.h"
#include "widgets/BusyDlg.h"
#include "widgets/FrontWindow.h"
#include "widgets/TextDlg.h"

using namespace guitest;

TEST(WindowStacking, TheSiteManagerStaysInFrontOfTheMainWindowAndOfItsErrorBoxes) {
    CWindowManager& wm = WindowManager();
    // The expected error box says "Connection refused" for this port.
    const unsigned short refused = testsupport::FreePort();
    // Several starts: the window manager maps the two windows in either order.
    for (int round = 0; round < 4; ++round) {
        RealWindow f;
        f.AddSite(L"Refused", refused);
        wxString boxText;
        CSteps steps;
        steps
            .Wait("the Site Manager is above the main window and has the focus",
                  [&] {
                      return Above(wm, "Site Manager", MainTitle) && wm.Active() == "Site Manager";
                  })
            .Do("Enter: Connect", [] { Key(WXK_RETURN); })
            .Wait("the worker's error box is above the Site Manager and has the focus",
                  [&] {
                      // The error box carries the program's caption. It must sit above the Site
                      // Manager, which must still be above the main window.
                      return Above(wm, "Pellix FTP", "Site Manager") &&
                             Above(wm, "Site Manager", MainTitle) && wm.Active() == "Pellix FTP";
                  })
            .Do("read the box", [&] { boxText = FrontBoxText(); })
            .Do("Enter: OK", [] { Key(WXK_RETURN); })
            .Wait("the box is gone and the Site Manager is still in front",
                  [&] {
                      // After OK the box is gone from the stack, and the Site Manager must get the
                      // focus back without any help.
                      return wm.PlaceOf("Pellix FTP") < 0 && Above(wm, "Site Manager", MainTitle) &&
                             wm.Active() == "Site Manager";
                  })
            .Do(round % 2 == 0 ? "Esc" : "the close box",
                [&, round] {
                    if (round % 2 == 0) {
                        Key(WXK_ESCAPE);
                    } else {
                        wm.Close("Site Manager");
                    }
                })
            .Wait("the Site Manager is gone", [&] { return wm.PlaceOf("Site Manager") < 0; });
        f.Start();
        steps.Start();
        ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
        EXPECT_EQ(steps.Failure(), "") << "round " << round << ": " << StackText(wm);
        // The expected text is built with the refused port, so it matches only the port that this
        // round tried.
        EXPECT_EQ(boxText, wxString::Format(wxT("Cannot establish a connection to the server.\n"
                                                "127.0.0.1:%d: Connection refused\n\n"
                                                "Error code: 111"),
                                            refused));
        ASSERT_FALSE(f.results.closed.empty());
        // The last dialog closed is the Site Manager, and both Esc and the close box must return
        // wxID_CANCEL.
        EXPECT_EQ(f.results.closed.back(),
                  std::make_pair(wxString(wxT("Site Manager")), static_cast<int>(wxID_CANCEL)))
            << "every way out but Connect is Cancel";
        EXPECT_FALSE(f.frame->View()->IsConnected());
    }
}

TEST(WindowStacking, ASilentServerShowsTheBusyDialogWhoseCancelEndsTheWaitAtOnce) {
    CWindowManager& wm = WindowManager();
    // Accepts connections (the system does) and never greets.
    unsigned short port = 0;
    // Fills `port` and returns the listening descriptor, which stays open until the steps are done
    // and is closed after them.
    const int silent = testsupport::ListenOnLoopback(port);
    RealWindow f;
    f.AddSite(L"Silent", port, 30);
    // The timer fires on the window thread every 20 ms, so a rising tick count shows the event
    // loop keeps running during the connection attempt.
    wxTimer ticker;
    int ticks = 0;
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    int ticksAtBusy = 0;
    int paints = 0;
    std::chrono::steady_clock::time_point cancelled;
    double secondsToEnd = -1;
    CSteps steps;
    steps.Wait("the Site Manager has the focus", [&] { return wm.Active() == "Site Manager"; })
        .Do("Enter: Connect",
            [&] {
                // Starting the ticker only at Connect keeps ticks counted before the attempt out
                // of the measure.
                ticker.Start(20);
                Key(WXK_RETURN);
            })
        .Wait("the busy dialog is in front of the Site Manager",
              [&] {
                  return Above(wm, "Please Wait", "Site Manager") && wm.Active() == "Please Wait";
              })
        .Do("note the ticks; ask the main window to paint",
            [&] {
                // The baseline is taken when the busy dialog appears. 25 more ticks at 20 ms each
                // is about 500 ms of a running loop, and at least one paint must also arrive.
                ticksAtBusy = ticks;
                f.frame->View()->List()->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
                    ++paints;
                    // Skip lets the list's own paint handler still run after the count.
                    e.Skip();
                });
                f.frame->View()->List()->Refresh();
            })
        .Wait("the window thread keeps running while the worker waits",
              [&] { return ticks >= ticksAtBusy + 25 && paints > 0; })
        .Do("Esc: Cancel",
            [&] {
                // The time is taken just before Esc. `secondsToEnd` stays -1 until the busy dialog
                // is first seen gone, which the check against 0.0 relies on.
                cancelled = std::chrono::steady_clock::now();
                Key(WXK_ESCAPE);
            })
        .Wait("the busy dialog is gone",
              [&] {
                  if (wm.PlaceOf("Please Wait") >= 0) {
                      return false;
                  }
                  secondsToEnd =
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled)
                          .count();
                  return true;
              })
        .Wait("the Site Manager is in front and takes keys again",
              [&] { return wm.Active() == "Site Manager" && Above(wm, "Site Manager", MainTitle); })
        .Do("Esc", [] { Key(WXK_ESCAPE); })
        .Wait("the Site Manager is gone", [&] { return wm.PlaceOf("Site Manager") < 0; });
    f.Start();
    steps.Start();
    ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
    ::close(silent);
    EXPECT_EQ(steps.Failure(), "") << StackText(wm);
    EXPECT_GE(secondsToEnd, 0.0);
    EXPECT_LT(secondsToEnd, 1.0) << "Cancel ends the attempt within a second";
    // No error box: the user asked for the end.
    std::vector<wxString> titles;
    for (const auto& [title, code] : f.results.closed) {
        titles.push_back(title);
    }
    // Exactly the busy dialog and then the Site Manager closed, with no error box between them.
    EXPECT_EQ(titles, (std::vector<wxString>{wxT("Please Wait"), wxT("Site Manager")}));
    EXPECT_FALSE(f.frame->View()->IsConnected());
}

TEST(WindowStacking, EscAndTheCloseBoxCancelEveryDialog) {
    CWindowManager& wm = WindowManager();
    testsupport::CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    SiteList sites(store);
    CServerConnection connection(store);
    // Created with new and released with Destroy() at the end, as wx frames are.
    auto* owner = new wxFrame(nullptr, wxID_ANY, wxT("Owner"));
    owner->Show();
    // A dialog mapped before its owner would not be kept above it.
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == "Owner"; }, 10000)) << StackText(wm);
    struct Row {
        const char* title;
        // A factory rather than an instance, so each of the two passes gets a new dialog.
        std::function<std::unique_ptr<wxDialog>()> make;
    };
    const Row rows[] = {
        {"Enter Path",
         [&] { return std::make_unique<CTextDlg>(owner, wxT("Enter Path"), wxT("/")); }},
        {"Change File(s) Attributes", [&] { return std::make_unique<CFileAttributes>(owner); }},
        {"Properties",
         [&] {
             auto dialog = std::make_unique<CPropDlg>(owner);
             dialog->nameText = wxT("a.txt");
             // Build() is called only after `nameText` is set.
             dialog->Build();
             return std::unique_ptr<wxDialog>(std::move(dialog));
         }},
        {"About Pellix FTP", [&] { return std::make_unique<CAboutDlg>(owner); }},
        {"Site Properties", [&] { return std::make_unique<CSiteProp>(owner, sites); }},
        {"Site Manager", [&] { return std::make_unique<CSiteManager>(owner, connection); }},
        {"Find",
         [&] { return std::make_unique<CFindDlg>(owner, connection, CFindDlg::Actions{}); }},
        {"Confirm Replace",
         [&] {
             return std::make_unique<CAskReplaceDlg>(owner, false, wxT("a.txt"), wxT("3 bytes"),
                                                     wxT("1 byte"), true);
         }},
        {"Transfer Connections", [&] { return std::make_unique<CConnectionsDlg>(owner, 4, 5); }},
        {"Server Certificate",
         [&] {
             nsSocket::CertificateInfo info;
             info.host = "ftp.example";
             info.port = 21;
             // A fingerprint of 64 characters.
             info.fingerprint = std::string(64, 'A');
             return std::make_unique<CCertificateDlg>(owner, info);
         }},
    };
    for (const Row& row : rows) {
        for (bool closeBox : {false, true}) {
            // Each pass makes its own dialog from the row's factory.
            std::unique_ptr<wxDialog> dialog = row.make();
            CSteps steps;
            steps
                .Wait("in front with the focus",
                      [&] { return wm.Active() == row.title && Above(wm, row.title, "Owner"); })
                .Do(closeBox ? "the close box" : "Esc",
                    [&] {
                        if (closeBox) {
                            wm.Close(row.title);
                        } else {
                            Key(WXK_ESCAPE);
                        }
                    })
                // Bounded: a dialog that stays open fails the test instead
                // of holding it in its modal loop.
                .Wait("closed", [&] { return !dialog->IsModal(); });
            // The steps start before ShowModal, whose own loop drives them. The last wait ends
            // once the dialog has left its modal state.
            steps.Start();
            EXPECT_EQ(dialog->ShowModal(), wxID_CANCEL)
                << row.title << (closeBox ? " (close box)" : " (Esc)");
            EXPECT_EQ(steps.Failure(), "") << row.title << ": " << StackText(wm);
        }
    }
    // The busy dialog: Cancel is asked for; it ends when the work has.
    for (bool closeBox : {false, true}) {
        bool asked = false;
        // The callback only records that cancelling was asked for. RunUntil returns once the
        // predicate holds, here as soon as `asked` is set.
        CBusyDlg busy(owner, wxT("Reading /..."), [&] { asked = true; });
        CSteps steps;
        steps.Wait("in front", [&] { return wm.Active() == "Please Wait"; })
            .Do("cancel",
                [&] {
                    if (closeBox) {
                        wm.Close("Please Wait");
                    } else {
                        Key(WXK_ESCAPE);
                    }
                })
            .Wait("cancel asked", [&] { return asked; });
        steps.Start();
        busy.RunUntil([&] { return asked; });
        // Esc and the close box must both mark the dialog as cancelled.
        EXPECT_TRUE(busy.Cancelled()) << (closeBox ? "close box" : "Esc");
        EXPECT_EQ(steps.Failure(), "");
    }
    owner->Destroy();
    // Gives the event loop 100 ms to finish destroying the owner.
    Pump(100);
}

TEST(WindowStacking, ADestructorWaitingForAWorkerStillAnswersItsQuestion) {
    CWindowManager& wm = WindowManager();
    testsupport::CTempDir dir;
    platform::CSettingsStore store{dir / "settings.reg"};
    CWxMessageService boxes;
    // Messages are shown through this service until it is unregistered at the end.
    platform::SetMessageService(&boxes);
    auto* owner = new wxFrame(nullptr, wxID_ANY, wxT("Owner"));
    owner->Show();
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == "Owner"; }, 10000)) << StackText(wm);
    auto connection = std::make_unique<CServerConnection>(store);
    std::atomic<bool> holding{false};
    std::atomic<bool> ask{false};
    int answer = 0;
    // A worker that holds the client and asks the user something once the
    // window thread is inside the connection's destructor.
    std::thread worker([&] {
        // The lease is held until the worker's lambda returns, which is after the user has
        // answered.
        CServerConnection::CClientLease lease = connection->HoldClient();
        holding = true;
        // Polls up to 1000 × 5 ms, 5 s in all, for the signal and then asks anyway.
        for (int i = 0; i < 1000 && !ask; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        answer = platform::ShowMessage(L"Replace the file?", platform::ProgramCaption(),
                                       platform::MbOkCancel | platform::MbIconQuestion);
    });
    // The worker must hold the client before the destructor runs; otherwise the destructor would
    // have nothing to wait for.
    ASSERT_TRUE(PumpUntil([&] { return holding.load(); }));
    CSteps steps;
    // The steps are started before the destructor and are driven by the events it keeps running
    // while it waits.
    steps.Wait("the question is in front", [&] { return wm.Active() == "Pellix FTP"; })
        .Do("Enter: OK", [] { Key(WXK_RETURN); });
    steps.Start();
    // The window thread destroys the connection while the worker asks: the
    // destructor waits with the events running, so the question is answered.
    ask = true;
    // Blocks in the destructor until the worker lets go of the client.
    connection.reset();
    worker.join();
    EXPECT_EQ(steps.Failure(), "");
    EXPECT_EQ(answer, platform::IdOk);
    platform::SetMessageService(nullptr);
    owner->Destroy();
    Pump(100);
}

// The certificate question of a logon comes up in front of the busy dialog
// with the focus; its answers hold: "Trust once" for that connection only,
// "Always trust" from then on, and a changed certificate is asked about with
// a warning; Cancel ends the logon before the user name is sent.
TEST(WindowStacking, TheCertificateQuestionIsInFrontAndItsAnswersHold) {
    CWindowManager& wm = WindowManager();
    // The same rounds run against both TLS server kinds, each with its own settings file.
    for (const auto kind :
         {testsupport::ServerKind::PyftpdlibTls, testsupport::ServerKind::VsftpdTls}) {
        SCOPED_TRACE(testsupport::ServerName(kind));
        auto server = testsupport::CTestFtpServer::Start(kind);
        testsupport::CTempDir kept;
        const std::filesystem::path settings = kept.Path() / "settings.reg";
        {
            platform::CSettingsStore store(settings);
            Site site;
            site.label = L"Secure";
            site.host = L"127.0.0.1";
            site.port = server->Port();
            site.userName = platform::FromUtf8(server->User());
            site.password = platform::FromUtf8(server->Password());
            // Encryption is required, so the logon cannot go on without trusting the certificate.
            site.encryption = nsFTP::Encryption::RequireExplicit;
            ASSERT_GE(SiteList(store).AddSite(site), 0);
        }
        struct Round {
            const char* name;
            const char* question; // "": none expected
            int answer;           // a button of the dialog, or Esc
            bool connects;
        };
        // The order matters: "always" in round two is what lets round three go unasked, and round
        // four replaces the certificate trusted in round two.
        const Round rounds[] = {
            {"unknown: trust once", "Server Certificate", CCertificateDlg::TrustOnceId, true},
            {"asked again: always", "Server Certificate", CCertificateDlg::TrustAlwaysId, true},
            {"kept: not asked", "", 0, true},
            {"changed: Esc", "Server Certificate Changed", WXK_ESCAPE, false},
        };
        std::string keptFingerprint;
        for (const Round& round : rounds) {
            SCOPED_TRACE(round.name);
            // The fingerprint trusted before is recorded before the server's certificate is
            // replaced, so both can be looked for in the details.
            if (std::string(round.question) == "Server Certificate Changed") {
                keptFingerprint = server->CertificateFingerprint(); // trusted by the round before
                server->ReplaceCertificate();
            }
            // Counted per round, so the USER check below sees only this round's logon.
            const std::size_t commandsBefore = server->Commands().size();
            RealWindow f(settings);
            CCertificateService certificates(f.store);
            wxString question;
            wxString details;
            wxString cutLine;
            CSteps steps;
            steps
                .Wait("the Site Manager has the focus",
                      [&] { return wm.Active() == "Site Manager"; })
                .Do("Enter: Connect", [] { Key(WXK_RETURN); });
            if (*round.question) {
                steps
                    .Wait("the question is in front of the busy dialog and has the focus",
                          [&] { return InFrontOfTheLogon(wm, round.question); })
                    .Do("read it and answer", [&] {
                        wxWindow* dialog = FrontWindow();
                        question = dialog->FindWindow(CCertificateDlg::MessageId)->GetLabel();
                        auto* text = dynamic_cast<wxTextCtrl*>(
                            dialog->FindWindow(CCertificateDlg::DetailsId));
                        details = text->GetValue();
                        // Every line shows whole: the box is laid out to fit.
                        for (const wxString& line : wxSplit(details, wxT('\n'), wxT('\0'))) {
                            if (text->GetTextExtent(line).GetWidth() >
                                text->GetClientSize().GetWidth()) {
                                cutLine = line;
                            }
                        }
                        if (round.answer == WXK_ESCAPE) {
                            Key(WXK_ESCAPE);
                        } else {
                            // `round.answer` is the id of the button to click.
                            ClickOn(dialog->FindWindow(round.answer));
                        }
                    });
            }
            if (round.connects) {
                steps
                    .Wait(
                        "connected", [&] { return f.frame && f.frame->View()->IsConnected(); },
                        15000)
                    .Wait("the status bar shows the TLS version and cipher", [&] {
                        wxStatusBar* bar = f.frame->GetStatusBar();
                        return bar->GetFieldsCount() > platform::PaneSecurity &&
                               bar->GetStatusText(platform::PaneSecurity).StartsWith(wxT("TLSv1."));
                    });
            } else {
                steps
                    .Wait("the refusal is told",
                          [&] {
                              // Cancelling the certificate question must produce a box saying the
                              // certificate was not accepted.
                              return FrontBoxText().Contains(wxT("certificate was not accepted"));
                          })
                    .Do("Enter: OK", [] { Key(WXK_RETURN); })
                    .Wait("the Site Manager is back in front",
                          [&] { return wm.Active() == "Site Manager"; })
                    .Do("Esc", [] { Key(WXK_ESCAPE); })
                    .Wait("the Site Manager is gone",
                          [&] { return wm.PlaceOf("Site Manager") < 0; });
            }
            f.Start();
            steps.Start();
            ASSERT_TRUE(PumpUntil([&] { return steps.Done(); }, 60000));
            EXPECT_EQ(steps.Failure(), "") << StackText(wm);
            std::vector<wxString> questions;
            for (const auto& [title, code] : f.results.closed) {
                // The prefix catches both "Server Certificate" and "Server Certificate Changed".
                if (title.StartsWith(wxT("Server Certificate"))) {
                    questions.push_back(title);
                }
            }
            if (*round.question) {
                // Exactly one certificate question per round, with the expected title.
                EXPECT_EQ(questions, std::vector<wxString>{wxString(round.question)});
                // In two lines of 16 bytes; after a change the kept one below it.
                const wxString fingerprint =
                    nsSocket::FingerprintText(server->CertificateFingerprint(), 16);
                EXPECT_TRUE(details.Contains(fingerprint)) << details;
                EXPECT_EQ(cutLine, wxT("")) << "cut: " << cutLine;
                // In the changed round the details must also show the fingerprint trusted before.
                if (!round.connects) {
                    EXPECT_TRUE(details.Contains(nsSocket::FingerprintText(keptFingerprint, 16)))
                        << details;
                }
                // The subject line is accepted in either of two spellings.
                EXPECT_TRUE(details.Contains(wxT("Subject: CN = localhost")) ||
                            details.Contains(wxT("CN=localhost")))
                    << details;
                // Only the question about a changed certificate begins with WARNING.
                EXPECT_EQ(question.StartsWith(wxT("WARNING")), !round.connects) << question;
            } else {
                EXPECT_TRUE(questions.empty());
            }
            const auto commands = server->Commands();
            // Commands logged after `commandsBefore` that begin with USER. The user name must be
            // sent exactly when the round connects.
            const bool userSent =
                std::any_of(commands.begin() + static_cast<long>(commandsBefore), commands.end(),
                            [](const std::string& line) { return line.rfind("USER", 0) == 0; });
            EXPECT_EQ(userSent, round.connects);
            if (f.frame) {
                EXPECT_EQ(f.frame->View()->IsConnected(), round.connects);
            }
        }
    }
}

// Transfer Connections: in front of its owner with the focus in the count,
// which typing replaces; a count out of range is refused with a box in
// front of the dialog, and Enter keeps a good one.
TEST(WindowStacking, TransferConnectionsTakesATypedCountAndEnter) {
    CWindowManager& wm = WindowManager();
    CWxMessageService boxes;
    platform::SetMessageService(&boxes);
    auto* owner = new wxFrame(nullptr, wxID_ANY, wxT("Owner"));
    owner->Show();
    ASSERT_TRUE(PumpUntil([&] { return wm.Active() == "Owner"; }, 10000)) << StackText(wm);
    auto dialog = std::make_unique<CConnectionsDlg>(owner, 4, 5);
    CSteps steps;
    steps
        .Wait("in front with the focus in the count",
              [&] {
                  wxWindow* focus = wxWindow::FindFocus();
                  return wm.Active() == "Transfer Connections" &&
                         Above(wm, "Transfer Connections", "Owner") && focus &&
                         focus->GetId() == CConnectionsDlg::CountId;
              })
        // From the event loop, not from inside this step: the refusal's box
        // is modal, and the steps must go on while it shows.
        .Do("type 12 and Enter",
            [] {
                // Queued on the event loop, so this step returns before the refusal's modal box
                // blocks. Typing replaces the focused count with 12, which is outside 1 to 10, and
                // Enter then brings the refusal.
                wxTheApp->CallAfter([] {
                    wxUIActionSimulator keys;
                    keys.Text("12");
                    keys.Char(WXK_RETURN);
                });
            })
        .Wait("the refusal in front of the dialog",
              [&] {
                  return wm.Active() == "Pellix FTP" &&
                         Above(wm, "Pellix FTP", "Transfer Connections") &&
                         FrontBoxText() == wxT("Enter a whole number from 1 to 10.");
              })
        .Do("OK the refusal", [] { Key(WXK_RETURN); })
        .Wait("back in the count",
              [&] {
                  wxWindow* focus = wxWindow::FindFocus();
                  return wm.Active() == "Transfer Connections" && focus &&
                         focus->GetId() == CConnectionsDlg::CountId;
              })
        .Do("type 7 and Enter",
            [] {
                // A valid count closes the dialog, and no modal box follows, so the keys can be
                // sent directly from the step.
                wxUIActionSimulator keys;
                keys.Text("7");
                keys.Char(WXK_RETURN);
            })
        .Wait("closed", [&] { return !dialog->IsModal(); });
    steps.Start();
    // ShowModal returns once Enter accepts 7. Any steps still waiting are pumped to the end
    // afterwards.
    EXPECT_EQ(dialog->ShowModal(), wxID_OK);
    PumpUntil([&] { return steps.Done(); });
    EXPECT_EQ(steps.Failure(), "") << StackText(wm);
    EXPECT_EQ(dialog->count, 7);
    // The dialog is destroyed before its owner frame.
    dialog.reset();
    platform::SetMessageService(nullptr);
    owner->Destroy();
    Pump(100);
}
