// Drag-and-drop and the clipboard with a real file manager (pcmanfm) under
// a real window manager, with real input through the X server: files
// dropped and pasted in are uploaded, rows dragged out and copied arrive in
// the file manager's folder, and a drag of the program's own rows onto its
// own list is refused.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <wx/clipbrd.h>
#include <wx/uiaction.h>

#include "connection/Utilities.h"
#include "dragdrop/Clipboard.h"
#include "platform/TextCodec.h"
#include "sites/SiteList.h"
#include "sites/SiteManagerDlg.h"
#include "tests/gui/FileManager.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"
#include "transfer/ui/AskReplaceDlg.h"

using namespace guitest;
namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

namespace {

// Bytes that are not text: every value, in an order that is not a pattern.
std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Every file under a folder with its bytes, and every folder, by relative
// path: two trees are equal when these are.
std::map<std::string, std::string> Tree(const fs::path& top) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        const std::string name = fs::relative(entry.path(), top).string();
        tree[name] = entry.is_directory() ? std::string("<folder>") : ReadBytes(entry.path());
    }
    return tree;
}

bool AnyModalDialog() {
    return std::any_of(wxTopLevelWindows.begin(), wxTopLevelWindows.end(), [](wxWindow* w) {
        auto* dialog = dynamic_cast<wxDialog*>(w);
        return dialog && dialog->IsModal();
    });
}

const CWindowManager::Rect MainPlace{0, 0, 640, 480};
const CWindowManager::Rect FileManagerPlace{0, 520, 760, 480};

} // namespace

class DesktopFiles : public ::testing::Test {
protected:
    virtual testsupport::ServerKind Kind() const { return testsupport::ServerKind::Pyftpdlib; }
    void SetUp() override {
        WindowManager();
        server = testsupport::CTestFtpServer::Start(Kind());
        root = server->Root();
        server->HandOver(root);
        // The copied files wait in the test's own cache folder.
        cacheHome.emplace("XDG_CACHE_HOME", (local / "cache").string());
    }

    // The program connected to the server, in its root, at its place.
    void StartConnected() {
        StartConnectedTo(f, *server);
        if (HasFatalFailure()) {
            return;
        }
        f.frame->SetSize(MainPlace.x, MainPlace.y, MainPlace.width, MainPlace.height);
        const std::string title = f.frame->GetTitle().utf8_string();
        PumpUntil([&] {
            const CWindowManager::Rect now = WindowManager().Geometry(title);
            return now.x == MainPlace.x && now.y == MainPlace.y && now.width == MainPlace.width;
        });
        Pump(300);
    }
    CListCtrlEx& List() { return *f.frame->View()->List(); }

    void Select(std::initializer_list<wxString> texts) {
        for (long i = 0; i < List().GetItemCount(); ++i) {
            List().SetItemState(i, 0, wxLIST_STATE_SELECTED);
        }
        for (const wxString& text : texts) {
            const long row = List().FindItem(-1, text);
            ASSERT_NE(row, -1) << text;
            List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        }
    }
    // The middle of a row's name, on the screen.
    ScreenPoint RowPoint(const wxString& text) {
        const long row = List().FindItem(-1, text);
        EXPECT_NE(row, -1) << text;
        wxRect rect;
        List().GetItemRect(row, rect);
        const wxPoint at = List().ClientToScreen(wxPoint(rect.x + 30, rect.y + rect.height / 2));
        return {at.x, at.y};
    }
    // A point on the list below its rows.
    ScreenPoint EmptyListPoint() {
        const wxSize size = List().GetClientSize();
        const wxPoint at = List().ClientToScreen(wxPoint(size.x / 2, size.y - 15));
        return {at.x, at.y};
    }

    // A user's drag with the left button, in small steps, resting a moment
    // over the target before the button is let go.
    void Drag(ScreenPoint from, ScreenPoint to) {
        wxUIActionSimulator sim;
        sim.MouseMove(from.x, from.y);
        Pump(150);
        sim.MouseDown();
        Pump(150);
        for (int i = 1; i <= 8; ++i) {
            sim.MouseMove(from.x + 3 * i, from.y + 2 * i);
            Pump(30);
        }
        const ScreenPoint start{from.x + 24, from.y + 16};
        for (int i = 1; i <= 12; ++i) {
            sim.MouseMove(start.x + (to.x - start.x) * i / 12, start.y + (to.y - start.y) * i / 12);
            Pump(40);
        }
        sim.MouseMove(to.x + 1, to.y + 1);
        Pump(400);
        sim.MouseUp();
        Pump(200);
    }
    void ClickAt(ScreenPoint at) {
        wxUIActionSimulator sim;
        sim.MouseMove(at.x, at.y);
        Pump(100);
        sim.MouseClick();
        Pump(300);
    }
    void CtrlKey(int key) {
        wxUIActionSimulator().Char(key, wxMOD_CONTROL);
        Pump(300);
    }

    // Selects everything in the file manager and finds its first item.
    ScreenPoint SelectAllIn(const CFileManager& fm) {
        ClickAt(fm.EmptySpot());
        CWindowManager::Rect view = fm.Place();
        view.height -= 40; // the status bar tells the selection too
        const std::vector<std::uint32_t> before = ScreenPixels(view);
        CtrlKey('a');
        Pump(300);
        const std::optional<ScreenPoint> first = FirstChange(view, before, ScreenPixels(view));
        EXPECT_TRUE(first.has_value()) << "the file manager selected nothing";
        return first.value_or(ScreenPoint{});
    }

    // The progress dialog of the next job runs by itself; its title is noted.
    void ExpectProgress(const wxString& title) {
        f.dialogs.Then(title, [this](wxDialog& d) { progressTitles.push_back(d.GetTitle()); });
    }
    bool JobDone() { return f.dialogs.Done() && !AnyModalDialog(); }

    std::unique_ptr<testsupport::CTestFtpServer> server;
    fs::path root;
    testsupport::CTempDir local;
    std::optional<testsupport::CScopedEnvironment> cacheHome;
    std::vector<wxString> progressTitles;
    GuiFixture f;
};

TEST_F(DesktopFiles, FilesDroppedFromTheFileManagerGoIntoTheRowsFolderOrTheWorkingDirectory) {
    fs::create_directories(root / "pub");
    const fs::path source = local / "fm-source";
    WriteBytes(source / "alpha.txt", "alpha");
    WriteBytes(source / "tree/sub/beta.bin", Binary(70000));
    fs::create_directories(source / "tree/empty");
    StartConnected();
    CFileManager fm(source, FileManagerPlace);
    const ScreenPoint item = SelectAllIn(fm);

    // Onto the row of a folder: into that folder.
    ExpectProgress(wxT("Uploading..."));
    Drag(item, RowPoint(wxT("pub")));
    ASSERT_TRUE(PumpUntil([&] { return JobDone() && fs::exists(root / "pub/tree/empty"); }, 20000))
        << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(Tree(root / "pub"), Tree(source));

    // Onto the empty part of the list: into the working directory.
    ExpectProgress(wxT("Uploading..."));
    Drag(item, EmptyListPoint());
    ASSERT_TRUE(PumpUntil([&] { return JobDone() && fs::exists(root / "tree/empty"); }, 20000));
    EXPECT_EQ(ReadBytes(root / "alpha.txt"), "alpha");
    EXPECT_EQ(Tree(root / "tree"), Tree(source / "tree"));
    EXPECT_EQ(progressTitles, (std::vector<wxString>{wxT("Uploading..."), wxT("Uploading...")}));
    EXPECT_TRUE(f.dialogs.unexpected.empty()) << testing::PrintToString(f.dialogs.unexpected);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(DesktopFiles, RowsDraggedOutArriveByteIdenticalAndAClashIsAsked) {
    WriteBytes(root / "one.txt", "one");
    WriteBytes(root / "two.bin", Binary(300000));
    WriteBytes(root / "three.txt", "three\r\nlines\n");
    WriteBytes(root / "dir/inner/deep.txt", "deep");
    fs::create_directories(root / "dir/void");
    const fs::path target = local / "fm-target";
    fs::create_directories(target);
    StartConnected();
    CFileManager fm(target, FileManagerPlace);
    const auto serverBefore = Tree(root);

    // Onto the program's own list: refused, nothing moves.
    Select({wxT("one.txt"), wxT("two.bin"), wxT("three.txt"), wxT("dir")});
    Drag(RowPoint(wxT("one.txt")), EmptyListPoint());
    Pump(1500);
    EXPECT_TRUE(f.dialogs.shown.size() == 1) << testing::PrintToString(f.dialogs.shown);
    EXPECT_EQ(Tree(root), serverBefore);

    // Into the file manager's folder: three files and a folder tree, through
    // the progress dialog.
    Select({wxT("one.txt"), wxT("two.bin"), wxT("three.txt"), wxT("dir")});
    ExpectProgress(wxT("Downloading..."));
    Drag(RowPoint(wxT("one.txt")), fm.EmptySpot());
    ASSERT_TRUE(PumpUntil([&] { return JobDone() && fs::exists(target / "dir/void"); }, 20000))
        << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(Tree(target), serverBefore);
    EXPECT_EQ(progressTitles, std::vector<wxString>{wxT("Downloading...")});

    // Again with a name that is there now: the replace question is asked.
    WriteBytes(root / "one.txt", "changed");
    Select({wxT("one.txt")});
    ExpectProgress(wxT("Downloading..."));
    wxString question;
    f.dialogs.Then(wxT("Confirm Replace"), [&](wxDialog& d) {
        question = d.FindWindow(CAskReplaceDlg::InfoId)->GetLabel();
        question.Replace(wxT("\n"), wxT(" "));
        Click(d, wxID_OK);
    });
    Drag(RowPoint(wxT("one.txt")), fm.EmptySpot());
    ASSERT_TRUE(
        PumpUntil([&] { return JobDone() && ReadBytes(target / "one.txt") == "changed"; }, 20000))
        << testing::PrintToString(Tree(target)) << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(question, wxT("The file \"one.txt\" already exists. Would you like to replace it?"));
    EXPECT_TRUE(f.dialogs.unexpected.empty()) << testing::PrintToString(f.dialogs.unexpected);
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(DesktopFiles, CopiedRowsPasteInTheFileManager) {
    WriteBytes(root / "report.bin", Binary(120000));
    WriteBytes(root / "set/a.txt", "a");
    WriteBytes(root / "set/b/c.txt", "c");
    WriteBytes(root / "other.txt", "not copied");
    const fs::path target = local / "fm-pasted";
    fs::create_directories(target);
    StartConnected();
    CFileManager fm(target, FileManagerPlace);

    // Ctrl+C fetches the rows at once, through the progress dialog.
    ClickAt(RowPoint(wxT("report.bin")));
    wxUIActionSimulator sim;
    sim.KeyDown(WXK_CONTROL);
    ClickAt(RowPoint(wxT("set")));
    sim.KeyUp(WXK_CONTROL);
    ExpectProgress(wxT("Downloading..."));
    CtrlKey('c');
    ASSERT_TRUE(PumpUntil([&] { return JobDone() && !progressTitles.empty(); }, 20000));
    // Where the copies wait: private to the user.
    const fs::path staging = local / "cache/PellixFTP";
    struct stat info {};
    ASSERT_EQ(::stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ClickAt(fm.EmptySpot());
    CtrlKey('v');
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(target / "set/b/c.txt"); }, 20000));
    Pump(500);
    EXPECT_EQ(ReadBytes(target / "report.bin"), ReadBytes(root / "report.bin"));
    EXPECT_EQ(Tree(target / "set"), Tree(root / "set"));
    EXPECT_FALSE(fs::exists(target / "other.txt"));
    EXPECT_TRUE(f.messages.Texts().empty()) << testing::PrintToString(f.messages.Texts());
}

TEST_F(DesktopFiles, FilesCopiedInTheFileManagerPasteIntoTheList) {
    const fs::path source = local / "fm-copied";
    WriteBytes(source / "photo.bin", Binary(90000));
    WriteBytes(source / "album/page.txt", "page");
    StartConnected();
    CFileManager fm(source, FileManagerPlace);
    SelectAllIn(fm);
    CtrlKey('c');

    // The context menu offers Paste now.
    ClickAt(EmptyListPoint());
    const auto items = List().MenuItems();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(),
                            [](const ContextMenuItem& item) { return item.command == CmdPaste; }));

    ExpectProgress(wxT("Uploading..."));
    CtrlKey('v');
    ASSERT_TRUE(PumpUntil([&] { return JobDone() && fs::exists(root / "album/page.txt"); }, 20000))
        << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(ReadBytes(root / "photo.bin"), ReadBytes(source / "photo.bin"));
    EXPECT_EQ(ReadBytes(root / "album/page.txt"), "page");
    EXPECT_EQ(progressTitles, std::vector<wxString>{wxT("Uploading...")});
}

TEST_F(DesktopFiles, ThePasteItemIsThereExactlyWhenTheClipboardOffersFiles) {
    WriteBytes(root / "x.txt", "x");
    WriteBytes(local / "file.txt", "local");
    StartConnected();
    auto offersPaste = [&] {
        const auto items = List().MenuItems();
        return std::any_of(items.begin(), items.end(),
                           [](const ContextMenuItem& item) { return item.command == CmdPaste; });
    };
    auto put = [](wxDataObject* data) {
        wxClipboardLocker locker;
        ASSERT_TRUE(!!locker);
        wxTheClipboard->SetData(data);
    };

    put(new wxTextDataObject(wxT("some text")));
    EXPECT_FALSE(offersPaste()) << "text";

    auto* files = new wxFileDataObject;
    files->AddFile(platform::FromUtf8((local / "file.txt").string()));
    put(files);
    EXPECT_TRUE(offersPaste()) << "a file list";

    // The program's own copies are not a list to paste back.
    ASSERT_TRUE(PutFilesOnClipboard({platform::FromUtf8((local / "file.txt").string())}));
    EXPECT_FALSE(offersPaste()) << "the program's own copy";
}

// The same on each kind of server.
class DesktopFilesOn : public DesktopFiles,
                       public ::testing::WithParamInterface<testsupport::ServerKind> {
protected:
    testsupport::ServerKind Kind() const override { return GetParam(); }
};

// Local names are bytes: names from an old Latin-1 disk (byte 0xE9) go to
// the server under the same bytes, in a folder and alone, and what cannot
// go (a named pipe) is named in the job's one message instead of being
// dropped without a word.
TEST_P(DesktopFilesOn, NamesThatAreNotUtf8ArePastedUnderTheirOwnBytes) {
    const fs::path source = local / "latin1";
    WriteBytes(source / "caf\xE9.txt", "latin-1");
    WriteBytes(source / "r\xE9sum\xE9s/cv.txt", "cv");
    WriteBytes(source / "plain.txt", "plain");
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
    WriteBytes(local / "alone/\xE9t\xE9.txt", "summer");
    StartConnected();
    {
        CFileManager fm(source, FileManagerPlace);
        SelectAllIn(fm);
        CtrlKey('c');
        ExpectProgress(wxT("Uploading..."));
        ClickAt(EmptyListPoint());
        CtrlKey('v');
        ASSERT_TRUE(PumpUntil(
            [&] { return JobDone() && fs::exists(root / "r\xE9sum\xE9s/cv.txt"); }, 20000))
            << testing::PrintToString(f.messages.Texts());
        Pump(300);
    }
    EXPECT_EQ(ReadBytes(root / "caf\xE9.txt"), "latin-1");
    EXPECT_EQ(ReadBytes(root / "r\xE9sum\xE9s/cv.txt"), "cv");
    EXPECT_EQ(ReadBytes(root / "plain.txt"), "plain");
    EXPECT_FALSE(fs::exists(root / "pipe"));
    const auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(L"pipe"), std::wstring::npos) << texts[0];

    // Alone: the one file goes too.
    CFileManager fm(local / "alone", FileManagerPlace);
    SelectAllIn(fm);
    CtrlKey('c');
    ExpectProgress(wxT("Uploading..."));
    ClickAt(EmptyListPoint());
    CtrlKey('v');
    EXPECT_TRUE(PumpUntil([&] { return JobDone() && fs::exists(root / "\xE9t\xE9.txt"); }, 20000))
        << testing::PrintToString(f.messages.Texts());
    EXPECT_EQ(ReadBytes(root / "\xE9t\xE9.txt"), "summer");
    EXPECT_EQ(f.messages.Texts().size(), 1u) << testing::PrintToString(f.messages.Texts());
}

INSTANTIATE_TEST_SUITE_P(DesktopFiles, DesktopFilesOn,
                         ::testing::Values(testsupport::ServerKind::Pyftpdlib,
                                           testsupport::ServerKind::Vsftpd),
                         [](const auto& info) {
                             return std::string(testsupport::ServerName(info.param));
                         });
