// The operations on the selection through the real window against a real
// server: open, new directory, rename, delete, move, CHMOD, properties, the
// progress and replace dialogs, the keys, sorting and the temp directory.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "connection/FileAttributesDlg.h"
#include "connection/Utilities.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/GuiFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestFtpServer.h"
#include "transfer/run/TransferConnections.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "transfer/ui/ConnectionsDlg.h"
#include "transfer/ui/UploadDlg.h"
#include "widgets/TextDlg.h"

using namespace guitest;
namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// The file chooser's own widget, driven as the user's clicks would drive it.
extern "C" {
void gtk_dialog_response(void* dialog, int response);
int gtk_file_chooser_set_current_folder(void* chooser, const char* folder);
void gtk_file_chooser_select_all(void* chooser);
}

namespace {

constexpr int GtkResponseAccept = -3;

void Type(wxWindow& dialog, int id, const wxString& text) {
    dynamic_cast<wxTextCtrl*>(dialog.FindWindow(id))->SetValue(text);
}

wxString Label(wxWindow& dialog, int id) {
    return dialog.FindWindow(id)->GetLabel();
}

// What the progress dialog showed when it closed.
struct ProgressSeen {
    wxString title, path, count;
};

// Answers a text prompt with a text.
CDialogScript::Step Answer(const wxString& text) {
    return [text](wxDialog& d) {
        Type(d, CTextDlg::EditId, text);
        Click(d, wxID_OK);
    };
}

} // namespace

class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        // LIST only: links show as links (MLSD would show their targets).
        server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::PyftpdlibListOnly);
        root = server->Root();
        WriteBytes(root / "pub/readme.txt", "read me");
        WriteBytes(root / "pub/tree/a.txt", "a");
        WriteBytes(root / "pub/tree/sub/b.txt", "bb");
        WriteBytes(root / "pub/tree/sub/deeper/c.txt", "ccc");
        WriteBytes(root / "two-k.bin", std::string(2048, 'k'));
        fs::create_symlink("pub/readme.txt", root / "to-readme");
        // Files opened go to a folder of the test's, and the desktop's
        // handler is a stand-in that notes what it was asked to open.
        fs::create_directories(local / "opened");
        const std::vector<std::uint8_t> temp = EncodeTempDirSetting((local / "opened").wstring());
        platform::SetSettingsStore(&f.store);
        WriteTempDirSetting(temp.data(), temp.size());
        fs::create_directories(local / "bin");
        {
            std::ofstream script(local / "bin/xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (local / "launched").string()
                   << "'\n";
        }
        fs::permissions(local / "bin/xdg-open", fs::perms::owner_all);
        oldPath = std::getenv("PATH");
        setenv("PATH", ((local / "bin").string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", oldPath.c_str(), 1);
        platform::SetSettingsStore(nullptr);
    }

    // Starts the program connected to the server, in its root.
    void StartConnected() { StartConnectedTo(f, *server); }
    CQuarnView& View() { return *f.frame->View(); }

    std::vector<wxString> Rows() {
        std::vector<wxString> rows;
        for (long i = 0; i < View().List()->GetItemCount(); ++i) {
            rows.push_back(View().List()->GetItemText(i));
        }
        return rows;
    }
    long RowOf(const wxString& text) {
        const auto rows = Rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == text) {
                return static_cast<long>(i);
            }
        }
        ADD_FAILURE() << "no row " << text;
        return -1;
    }
    void Select(std::initializer_list<wxString> texts) {
        CListCtrlEx& list = *View().List();
        for (long i = 0; i < list.GetItemCount(); ++i) {
            list.SetItemState(i, 0, wxLIST_STATE_SELECTED);
        }
        for (const wxString& text : texts) {
            list.SetItemState(RowOf(text), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
    void Key(int key) {
        wxListEvent event(wxEVT_LIST_KEY_DOWN, View().List()->GetId());
        event.SetEventObject(View().List());
        event.m_code = key;
        event.m_itemIndex = -1;
        View().List()->GetEventHandler()->ProcessEvent(event);
    }
    void Activate(const wxString& row) {
        Select({row});
        wxListEvent activate(wxEVT_LIST_ITEM_ACTIVATED, View().List()->GetId());
        activate.SetEventObject(View().List());
        View().List()->GetEventHandler()->ProcessEvent(activate);
    }
    // The progress dialog of the next job runs by itself; what it showed at
    // its close is noted.
    void ExpectProgress(const wxString& title, ProgressSeen& seen) {
        f.dialogs.Then(title, [&seen](wxDialog& d) {
            seen.title = d.GetTitle();
            d.Bind(wxEVT_SHOW, [&seen, &d](wxShowEvent& event) {
                if (!event.IsShown()) {
                    seen.path = Label(d, CUploadDlg::PathId);
                    seen.count = Label(d, CUploadDlg::CountId);
                }
                event.Skip();
            });
        });
    }
    std::vector<std::string> Launched() {
        std::vector<std::string> lines;
        std::ifstream in(local / "launched");
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::unique_ptr<testsupport::CTestFtpServer> server;
    fs::path root;
    testsupport::CTempDir local;
    std::string oldPath;
    GuiFixture f;
};

TEST_F(Operations, OpenEntersFoldersAndOpensFilesAndLinksToFiles) {
    StartConnected();
    // A folder.
    Activate(wxT("pub"));
    EXPECT_EQ(View().FolderBox()->GetStringSelection(), wxT("/pub"));
    // A file: fetched into the temp folder, then handed to the desktop.
    ProgressSeen seen;
    ExpectProgress(wxT("Downloading..."), seen);
    Activate(wxT("readme.txt"));
    EXPECT_EQ(seen.count, wxT("Downloading 0 Kb of 0 Kb"));
    EXPECT_EQ(ReadBytes(local / "opened/readme.txt"), "read me");
    ASSERT_TRUE(PumpUntil([&] { return Launched().size() == 1; }));
    EXPECT_EQ(Launched()[0], (local / "opened/readme.txt").string());
    // A link to a file: the server will not enter it, so it is opened.
    View().Up();
    ProgressSeen link;
    ExpectProgress(wxT("Downloading..."), link);
    Activate(wxT("to-readme"));
    ASSERT_TRUE(PumpUntil([&] { return Launched().size() == 2; }));
    EXPECT_EQ(Launched()[1], (local / "opened/to-readme").string());
    EXPECT_EQ(ReadBytes(local / "opened/to-readme"), "read me");
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
    EXPECT_TRUE(f.dialogs.unexpected.empty());
}

TEST_F(Operations, NewDirectoryRenameMoveAndDeleteATree) {
    StartConnected();
    // New Directory with nothing selected: in the folder on show.
    f.dialogs.Then(wxT("New Directory"), Answer(wxT("made")));
    Key(WXK_INSERT);
    EXPECT_TRUE(fs::is_directory(root / "made"));
    EXPECT_NE(RowOf(wxT("made")), -1);
    // With a folder selected: inside it, and the view moves there.
    Select({wxT("made")});
    f.dialogs.Then(wxT("New Directory"), Answer(wxT("inner")));
    View().OnCommand(CmdNewDirectory);
    EXPECT_TRUE(fs::is_directory(root / "made/inner"));
    EXPECT_EQ(View().FolderBox()->GetStringSelection(), wxT("/made"));
    EXPECT_EQ(Rows(), std::vector<wxString>{wxT("inner")});
    View().Up();

    // F2 with three rows selected renames the first.
    Select({wxT("made"), wxT("pub"), wxT("two-k.bin")});
    f.dialogs.Then(wxT("Rename"), [](wxDialog& d) {
        EXPECT_EQ(dynamic_cast<wxTextCtrl*>(d.FindWindow(CTextDlg::EditId))->GetValue(),
                  wxT("made"));
        Type(d, CTextDlg::EditId, wxT("renamed"));
        Click(d, wxID_OK);
    });
    Key(WXK_F2);
    EXPECT_TRUE(fs::is_directory(root / "renamed/inner"));
    EXPECT_TRUE(fs::exists(root / "two-k.bin"));

    // Move To a typed folder.
    Select({wxT("two-k.bin")});
    f.dialogs.Then(wxT("Move To"), [](wxDialog& d) {
        EXPECT_EQ(dynamic_cast<wxTextCtrl*>(d.FindWindow(CTextDlg::EditId))->GetValue(), wxT("/"));
        Type(d, CTextDlg::EditId, wxT("/renamed"));
        Click(d, wxID_OK);
    });
    ProgressSeen moved;
    ExpectProgress(wxT("Moving..."), moved);
    View().OnCommand(CmdMove);
    EXPECT_EQ(moved.count, wxT("Moving 1 of 1"));
    EXPECT_EQ(ReadBytes(root / "renamed/two-k.bin"), std::string(2048, 'k'));

    // Delete a tree, after the question: five items, contents first.
    Activate(wxT("pub"));
    Select({wxT("tree")});
    ProgressSeen deleted;
    ExpectProgress(wxT("Deleting..."), deleted);
    Key(WXK_DELETE);
    EXPECT_EQ(f.messages.Texts(),
              std::vector<std::wstring>{L"Are you sure you want to delete the selected items?"});
    EXPECT_EQ(deleted.count, wxT("Deleting 6 of 6"));
    EXPECT_FALSE(fs::exists(root / "pub/tree"));
    EXPECT_EQ(Rows(), std::vector<wxString>{wxT("readme.txt")});
    EXPECT_TRUE(f.dialogs.unexpected.empty());
}

TEST_F(Operations, ChmodOfThreeRowsSendsThreeCommandsInRowOrderThenOneListing) {
    WriteBytes(root / "c1", "1");
    WriteBytes(root / "c2", "2");
    WriteBytes(root / "c3", "3");
    fs::permissions(root / "c1", fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
    StartConnected();
    Select({wxT("c1"), wxT("c2"), wxT("c3")});
    wxString startedFrom;
    f.dialogs.Then(wxT("Change File(s) Attributes"), [&](wxDialog& d) {
        auto& picker = dynamic_cast<CFileAttributes&>(d);
        startedFrom = picker.ManualBox()->GetValue();
        picker.ManualBox()->SetValue(wxT("600"));
        Click(d, wxID_OK);
    });
    const std::size_t before = server->Commands().size();
    View().OnCommand(CmdChmod);
    EXPECT_EQ(startedFrom, wxT("644")) << "from the first row's listed permissions";
    std::vector<std::string> sent = server->Commands();
    sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(before));
    std::vector<std::string> site, lists;
    for (const std::string& line : sent) {
        (line.rfind("SITE", 0) == 0 ? site : lists).push_back(line);
    }
    EXPECT_EQ(site, (std::vector<std::string>{"SITE CHMOD 600 /c1", "SITE CHMOD 600 /c2",
                                              "SITE CHMOD 600 /c3"}));
    EXPECT_EQ(std::count_if(lists.begin(), lists.end(),
                            [](const std::string& l) { return l.rfind("LIST", 0) == 0; }),
              1);
    for (const char* name : {"c1", "c2", "c3"}) {
        struct stat info {};
        ASSERT_EQ(::stat((root / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(Operations, PropertiesSortingGoAndTheTempDirectory) {
    StartConnected();
    Select({wxT("two-k.bin")});
    f.dialogs.Then(wxT("Properties"), [](wxDialog& d) {
        EXPECT_EQ(Label(d, 1015), wxT("2.00 Kb (2048 bytes)"));
        EXPECT_EQ(Label(d, 1013), wxT("two-k.bin"));
        EXPECT_EQ(Label(d, 1014), wxT("/"));
        d.EndModal(wxID_CANCEL);
    });
    Key(WXK_F4);

    // The Size header twice: the largest file first, folders still on top.
    WriteBytes(root / "small.txt", "s");
    Key(WXK_F5);
    auto click = [&](int column) {
        wxListEvent event(wxEVT_LIST_COL_CLICK, View().List()->GetId());
        event.SetEventObject(View().List());
        event.m_col = column;
        View().List()->GetEventHandler()->ProcessEvent(event);
    };
    click(2);
    click(2);
    const std::vector<wxString> rows = Rows();
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], wxT("pub"));
    EXPECT_EQ(rows[1], wxT("two-k.bin"));
    // A link lists under its own name, sorted as what it is listed as (14
    // bytes of "pub/readme.txt"), not as a folder.
    EXPECT_EQ(rows[2], wxT("to-readme"));
    EXPECT_EQ(rows.back(), wxT("small.txt"));
    // The choice is kept with the layout.
    f.Close();
    EXPECT_EQ(f.store.QueryValue(LayoutKey, L"Sort")->data,
              (std::vector<std::uint8_t>{3, 1, 0, 0}));

    // Go with a trailing slash; Set Temp Directory with nothing falls back
    // to the private default.
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { Click(d, CSiteManager::ConnectId); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done() && View().IsConnected(); }, 15000));
    f.dialogs.Then(wxT("Enter Path"), Answer(wxT("/pub/")));
    Key(WXK_F9);
    EXPECT_EQ(View().FolderBox()->GetStringSelection(), wxT("/pub"));
    f.dialogs.Then(wxT("Set Temp Directory"), Answer(wxEmptyString));
    View().OnCommand(CmdSetTempDirectory);
    setenv("XDG_CACHE_HOME", (local / "cache").c_str(), 1);
    EXPECT_EQ(GetTempDirectory(), (local / "cache/PellixFTP/opened/").wstring());
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(Operations, TheReplaceQuestionOKSkipTheSameForAllAndCancel) {
    WriteBytes(root / "up/one.txt", "server one");
    WriteBytes(root / "up/two.txt", "server two");
    WriteBytes(root / "up/three.txt", "server three");
    WriteBytes(local / "src/one.txt", "local one");
    WriteBytes(local / "src/two.txt", "local two");
    WriteBytes(local / "src/three.txt", "local three");
    StartConnected();
    Activate(wxT("up"));
    Select({});
    auto upload = [&] {
        auto items = std::make_unique<TransferList>(&f.document.connection);
        for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
            const fs::path path = local / "src" / name;
            items->AddItem(static_cast<std::int64_t>(fs::file_size(path)), 0,
                           path.filename().wstring(), path.wstring(), {});
        }
        View().UploadList(std::move(items));
    };
    // Each question answered by its name: OK for one and three, Skip for two.
    ProgressSeen seen;
    std::vector<wxString> asked;
    ExpectProgress(wxT("Uploading..."), seen);
    auto answerByName = [&](wxDialog& d) {
        wxString question = Label(d, CAskReplaceDlg::InfoId);
        question.Replace(wxT("\n"), wxT(" ")); // the label is wrapped
        asked.push_back(question);
        Click(d, question.Contains(wxT("two.txt")) ? static_cast<int>(CAskReplaceDlg::SkipId)
                                                   : static_cast<int>(wxID_OK));
    };
    for (int i = 0; i < 3; ++i) {
        f.dialogs.Then(wxT("Confirm Replace"), answerByName);
    }
    upload();
    ASSERT_TRUE(f.dialogs.Done());
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_NE(std::find(asked.begin(), asked.end(),
                        wxT("The file \"one.txt\" already exists. Would you like to replace it?")),
              asked.end());
    EXPECT_EQ(ReadBytes(root / "up/one.txt"), "local one");
    EXPECT_EQ(ReadBytes(root / "up/two.txt"), "server two") << "skipped";
    EXPECT_EQ(ReadBytes(root / "up/three.txt"), "local three");

    // "The same for the remaining items" with Skip: the two later clashes
    // are skipped without a question.
    WriteBytes(local / "src/one.txt", "newer one");
    WriteBytes(local / "src/two.txt", "newer two");
    WriteBytes(local / "src/three.txt", "newer three");
    ExpectProgress(wxT("Uploading..."), seen);
    f.dialogs.Then(wxT("Confirm Replace"), [](wxDialog& d) {
        dynamic_cast<wxCheckBox*>(d.FindWindow(CAskReplaceDlg::SameForAllId))->SetValue(true);
        Click(d, CAskReplaceDlg::SkipId);
    });
    upload();
    EXPECT_TRUE(f.dialogs.Done());
    EXPECT_TRUE(f.dialogs.unexpected.empty()) << "asked again";
    EXPECT_EQ(ReadBytes(root / "up/one.txt"), "local one");
    EXPECT_EQ(ReadBytes(root / "up/two.txt"), "server two");
    EXPECT_EQ(ReadBytes(root / "up/three.txt"), "local three");

    // Cancel: nothing is sent.
    ExpectProgress(wxT("Uploading..."), seen);
    f.dialogs.Then(wxT("Confirm Replace"), [](wxDialog& d) {
        dynamic_cast<wxCheckBox*>(d.FindWindow(CAskReplaceDlg::SameForAllId))->SetValue(true);
        Click(d, wxID_CANCEL);
    });
    upload();
    EXPECT_EQ(ReadBytes(root / "up/one.txt"), "local one");
    EXPECT_EQ(ReadBytes(root / "up/two.txt"), "server two");
    EXPECT_EQ(ReadBytes(root / "up/three.txt"), "local three");

    // On download too: the local copy is asked about.
    WriteBytes(local / "down/one.txt", "local copy");
    Select({wxT("one.txt")});
    ExpectProgress(wxT("Downloading..."), seen);
    f.dialogs.Then(wxT("Confirm Replace"), [](wxDialog& d) { Click(d, wxID_OK); });
    auto items = std::make_unique<TransferList>(&f.document.connection);
    items->AddItem(9, 0, L"one.txt", L"/up/one.txt", {});
    CUploadDlg download(f.frame, f.document.connection, std::move(items),
                        (local / "down").wstring(), ModeDownload);
    EXPECT_EQ(download.ShowModal(), wxID_OK);
    EXPECT_EQ(ReadBytes(local / "down/one.txt"), "local one");
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());

    // The part a broken download left: Resume goes on from it.
    WriteBytes(local / "down/.two.txt.pellix-part", "serv");
    ExpectProgress(wxT("Downloading..."), seen);
    wxString resumeLabel;
    f.dialogs.Then(wxT("Confirm Replace"), [&](wxDialog& d) {
        resumeLabel = Label(d, CAskReplaceDlg::ResumeId);
        Click(d, CAskReplaceDlg::ResumeId);
    });
    auto resumed = std::make_unique<TransferList>(&f.document.connection);
    resumed->AddItem(10, 0, L"two.txt", L"/up/two.txt", {});
    CUploadDlg resume(f.frame, f.document.connection, std::move(resumed),
                      (local / "down").wstring(), ModeDownload);
    EXPECT_EQ(resume.ShowModal(), wxID_OK);
    EXPECT_EQ(resumeLabel, wxT("Resume"));
    EXPECT_EQ(ReadBytes(local / "down/two.txt"), "server two");
    EXPECT_FALSE(fs::exists(local / "down/.two.txt.pellix-part"));
    const std::vector<std::string> commands = server->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "REST 4"), commands.end());
    EXPECT_TRUE(f.dialogs.unexpected.empty());
}

TEST_F(Operations, TheProgressDialogCountsAndACancelNeverBlocksTheWindow) {
    WriteBytes(local / "three-k.bin", std::string(3000, 't'));
    WriteBytes(root / "big.bin", std::string(64u << 20, 'b'));
    WriteBytes(local / "down/big.bin", "the old local copy");
    StartConnected();
    // An upload of 3000 bytes ends reading 2 Kb of 2 Kb, the bar full.
    Select({});
    ProgressSeen seen;
    ExpectProgress(wxT("Uploading..."), seen);
    auto items = std::make_unique<TransferList>(&f.document.connection);
    items->AddItem(3000, 0, L"three-k.bin", (local / "three-k.bin").wstring(), {});
    View().UploadList(std::move(items));
    EXPECT_EQ(seen.count, wxT("Uploading 2 Kb of 2 Kb"));
    EXPECT_EQ(fs::file_size(root / "three-k.bin"), 3000u);

    // Cancel half-way through a large download: the dialog ends with Cancel,
    // the window thread keeps running meanwhile, the old file stays.
    int ticks = 0;
    wxTimer ticker;
    ticker.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
    ticker.Start(10);
    int ticksAtCancel = -1;
    f.dialogs.Then(wxT("Downloading..."), [&](wxDialog& d) {
        auto* path = d.FindWindow(CUploadDlg::PathId);
        auto* cancelWhenHalf = new wxTimer;
        cancelWhenHalf->Bind(wxEVT_TIMER, [&, path, cancelWhenHalf](wxTimerEvent&) {
            // Once the file itself is on its way.
            if (path->GetLabel() == wxT("/big.bin") && ticksAtCancel < 0) {
                ticksAtCancel = ticks;
                Click(d, wxID_CANCEL);
                cancelWhenHalf->Stop();
            }
        });
        cancelWhenHalf->Start(5);
        d.Bind(wxEVT_DESTROY, [cancelWhenHalf](wxWindowDestroyEvent& e) {
            delete cancelWhenHalf;
            e.Skip();
        });
    });
    // The old local copy is to be replaced.
    f.dialogs.Then(wxT("Confirm Replace"), [](wxDialog& d) { Click(d, wxID_OK); });
    auto download = std::make_unique<TransferList>(&f.document.connection);
    download->AddItem(64 << 20, 0, L"big.bin", L"/big.bin", {});
    int result = 0;
    {
        CUploadDlg dialog(f.frame, f.document.connection, std::move(download),
                          (local / "down").wstring(), ModeDownload);
        dialog.SetBlockSize(16 * 1024);
        result = dialog.ShowModal();
    }
    ticker.Stop();
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_GE(ticksAtCancel, 0) << "never got to cancel";
    EXPECT_GT(ticks, ticksAtCancel) << "the window thread kept running";
    EXPECT_EQ(ReadBytes(local / "down/big.bin"), "the old local copy");
    for (const auto& entry : fs::directory_iterator(local / "down")) {
        EXPECT_EQ(entry.path().filename(), "big.bin") << "a part file was left";
    }
}

TEST_F(Operations, DownloadAndUploadWithTheFileChooser) {
    WriteBytes(root / "pub/second.bin", std::string(5000, '2'));
    WriteBytes(local / "pick/first.txt", "first");
    WriteBytes(local / "pick/second.txt", "second");
    // From an old Latin-1 disk: its name is not UTF-8.
    WriteBytes(local / "pick/caf\xE9.txt", "latin-1");
    WriteBytes(local / "elsewhere/not-this.txt", "no");
    fs::create_directories(local / "into");
    StartConnected();
    Activate(wxT("pub"));
    // Download... of two files and a folder into the folder chosen.
    Select({wxT("readme.txt"), wxT("second.bin"), wxT("tree")});
    const std::string into = (local / "into").string();
    // The toolkit's file choosers carry no title of their own to it.
    f.dialogs.Then(wxEmptyString, [into](wxDialog& d) {
        EXPECT_NE(dynamic_cast<wxDirDialog*>(&d), nullptr);
        gtk_file_chooser_set_current_folder(d.GetHandle(), into.c_str());
        auto* respond = new wxTimer;
        respond->Bind(wxEVT_TIMER, [&d, respond](wxTimerEvent&) {
            gtk_dialog_response(d.GetHandle(), GtkResponseAccept);
            delete respond;
        });
        respond->StartOnce(300);
    });
    ProgressSeen down;
    ExpectProgress(wxT("Downloading..."), down);
    View().OnCommand(CmdDownload);
    EXPECT_TRUE(f.dialogs.Done()) << testing::PrintToString(f.dialogs.unexpected) << " shown "
                                  << testing::PrintToString(f.dialogs.shown);
    EXPECT_EQ(ReadBytes(local / "into/readme.txt"), "read me");
    EXPECT_EQ(ReadBytes(local / "into/second.bin"), std::string(5000, '2'));
    EXPECT_EQ(ReadBytes(local / "into/tree/sub/deeper/c.txt"), "ccc");

    // Upload... of three files into the folder selected in the list.
    Select({wxT("tree")});
    const std::string pick = (local / "pick").string();
    f.dialogs.Then(wxEmptyString, [pick](wxDialog& d) {
        EXPECT_NE(dynamic_cast<wxFileDialog*>(&d), nullptr);
        gtk_file_chooser_set_current_folder(d.GetHandle(), pick.c_str());
        // The folder loads in the background: the files are picked once it
        // is there, and the choice is made a moment later.
        auto* respond = new wxTimer;
        auto* step = new int(0);
        respond->Bind(wxEVT_TIMER, [&d, respond, step](wxTimerEvent&) {
            if ((*step)++ == 0) {
                gtk_file_chooser_select_all(d.GetHandle()); // the folder's three files
                return;
            }
            respond->Stop();
            gtk_dialog_response(d.GetHandle(), GtkResponseAccept);
            delete step;
            delete respond;
        });
        respond->Start(400);
    });
    // The file chooser passes the modal hook twice on its way in.
    f.dialogs.Then(wxEmptyString, [](wxDialog&) {});
    ProgressSeen up;
    ExpectProgress(wxT("Uploading..."), up);
    View().OnCommand(CmdUpload);
    EXPECT_TRUE(f.dialogs.Done()) << testing::PrintToString(f.dialogs.kinds);
    EXPECT_EQ(ReadBytes(root / "pub/tree/first.txt"), "first");
    EXPECT_EQ(ReadBytes(root / "pub/tree/second.txt"), "second");
    EXPECT_EQ(ReadBytes(root / "pub/tree/caf\xE9.txt"), "latin-1") << "under the same bytes";
    EXPECT_FALSE(fs::exists(root / "pub/tree/not-this.txt"));
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

// Tools > Transfer Connections shows the stored count (4 when none is
// stored) and reconnect tries (5), and keeps what OK chose; Cancel keeps
// nothing. The jobs read them.
TEST_F(Operations, TransferConnectionsAreChosenInTheToolsMenu) {
    StartConnected();
    ASSERT_TRUE(f.frame);
    wxMenuBar* bar = f.frame->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    wxMenuItem* item = bar->FindItem(WxId(CmdTransferConnections));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetItemLabel(), wxT("Transfer &Connections..."));
    int shown = 0;
    int shownTries = 0;
    int shownJobs = 0;
    f.dialogs.Then(wxT("Transfer Connections"), [&](wxDialog& d) {
        auto* edit = static_cast<wxTextCtrl*>(d.FindWindow(CConnectionsDlg::CountId));
        auto* tries = static_cast<wxTextCtrl*>(d.FindWindow(CConnectionsDlg::TriesId));
        auto* jobs = static_cast<wxTextCtrl*>(d.FindWindow(CConnectionsDlg::JobsId));
        shown = wxAtoi(edit->GetValue());
        shownTries = wxAtoi(tries->GetValue());
        shownJobs = wxAtoi(jobs->GetValue());
        edit->SetValue(wxT("2"));
        tries->SetValue(wxT("0"));
        jobs->SetValue(wxT("3"));
        Click(d, wxID_OK);
    });
    View().OnCommand(CmdTransferConnections);
    EXPECT_TRUE(f.dialogs.Done());
    EXPECT_EQ(shown, 4);
    EXPECT_EQ(shownTries, 5);
    EXPECT_EQ(shownJobs, 2);
    EXPECT_EQ(StoredTransferConnections(f.store), 2);
    EXPECT_EQ(StoredReconnectTries(f.store), 0);
    EXPECT_EQ(StoredBackgroundJobs(f.store), 3);
    f.dialogs.Then(wxT("Transfer Connections"), [&shown](wxDialog& d) {
        auto* edit = static_cast<wxTextCtrl*>(d.FindWindow(CConnectionsDlg::CountId));
        shown = wxAtoi(edit->GetValue());
        edit->SetValue(wxT("9"));
        Click(d, wxID_CANCEL);
    });
    View().OnCommand(CmdTransferConnections);
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(StoredTransferConnections(f.store), 2);
    // A stored value out of range is brought into it.
    f.store.SetDword(SettingsKeyPath, L"Transfer Connections", 50);
    EXPECT_EQ(StoredTransferConnections(f.store), 10);
    f.store.SetDword(SettingsKeyPath, L"Transfer Connections", 0);
    EXPECT_EQ(StoredTransferConnections(f.store), 1);
}
