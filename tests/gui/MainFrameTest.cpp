#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <optional>
#include <thread>
#include <wx/display.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include "app/DisplayBackend.h"
#include "app/ToolBarEx.h"
#include "platform/StatusText.h"
#include "platform/WindowPlacement.h"
#include "tests/gui/GuiFixture.h"
#include "tests/gui/WindowManager.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestFtpServer.h"
#include "widgets/FileIcons.h"

using namespace guitest;

namespace {

// The window's rectangle once the window manager has stopped moving it.
wxRect SettledRect(wxWindow& window) {
    wxRect last = window.GetRect();
    for (int round = 0; round < 20; ++round) {
        Pump(150);
        if (window.GetRect() == last) {
            break;
        }
        last = window.GetRect();
    }
    return last;
}

// The whole toolbar shows: GTK puts the buttons that do not fit behind an
// overflow arrow, where they are not child-visible.
void ExpectWholeToolbar(wxFrame& frame) {
    ASSERT_TRUE(PumpUntil([&] { return frame.IsShownOnScreen(); }));
    Pump(300);
    GtkWidget* handle = frame.GetToolBar()->GetHandle();
    // wxGTK wraps the toolbar in an event box.
    GtkToolbar* gtkBar =
        GTK_TOOLBAR(GTK_IS_TOOLBAR(handle) ? handle : gtk_bin_get_child(GTK_BIN(handle)));
    const int items = gtk_toolbar_get_n_items(gtkBar);
    ASSERT_GT(items, 0);
    GtkToolItem* last = gtk_toolbar_get_nth_item(gtkBar, items - 1);
    EXPECT_TRUE(gtk_widget_get_child_visible(GTK_WIDGET(last)))
        << "the last button is behind the overflow arrow at " << frame.GetSize().GetWidth();
}

// Stores the window's last place as the program saves it on closing.
void StorePlacement(platform::CSettingsStore& store, const wxRect& rect, unsigned showCommand) {
    platform::WindowPlacement placement;
    placement.showCommand = showCommand;
    placement.left = rect.x;
    placement.top = rect.y;
    placement.right = rect.x + rect.width;
    placement.bottom = rect.y + rect.height;
    store.SetValue(LayoutKey, L"Main", platform::ValueType::Binary,
                   platform::EncodePlacement(placement));
}

} // namespace

TEST(MainFrame, FirstStartOpensTheDefaultWindowAndTheSiteManager) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); })) << "the Site Manager did not open";
    EXPECT_EQ(f.frame->GetTitle(), wxT("Disconnected - Pellix FTP"));
    EXPECT_EQ(f.frame->GetPosition(), wxPoint(150, 150));
    // 580 x 460, or wider where the toolkit's toolbar or the columns need it.
    EXPECT_GE(f.frame->GetSize().GetWidth(), 580);
    // The program's own icon, drawn sharp up to 256 pixels.
    EXPECT_EQ(f.frame->GetIcons().GetIconCount(), 7u);
    EXPECT_EQ(f.frame->GetIcons().GetIcon(wxSize(256, 256)).GetWidth(), 256);
    EXPECT_EQ(f.frame->GetSize().GetHeight(), 460);
    ASSERT_NE(f.frame->GetToolBar(), nullptr);
    ExpectWholeToolbar(*f.frame);
    // The five columns fit the list without cutting.
    wxListCtrl* list = f.frame->View()->List();
    int columns = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) {
        columns += list->GetColumnWidth(c);
    }
    EXPECT_LE(columns, list->GetClientSize().GetWidth());
    EXPECT_TRUE(f.frame->GetToolBar()->IsShown());
    EXPECT_EQ(f.frame->GetToolBar()->GetToolsCount(), 17u) << "15, then Refresh";
    EXPECT_EQ(f.frame->GetToolBar()->GetToolShortHelp(WxId(CmdChmod)), wxT("CHMOD"));
    EXPECT_TRUE(f.frame->GetStatusBar()->IsShown());
    EXPECT_EQ(f.frame->GetStatusBar()->GetFieldsCount(), 4);
    f.Close();
    EXPECT_TRUE(f.store.QueryValue(LayoutKey, L"Main"));
    EXPECT_EQ(f.store.QueryDword(LayoutKey, L"ToolBar"), 1u);
    EXPECT_EQ(f.store.QueryDword(LayoutKey, L"StatusBar"), 1u);
    EXPECT_TRUE(f.store.QueryValue(LayoutKey, L"View"));
    EXPECT_TRUE(f.store.QueryValue(LayoutKey, L"Col4"));
    EXPECT_TRUE(f.dialogs.unexpected.empty());
}

TEST(MainFrame, StoredLayoutComesBackWithoutAToolbar) {
    GuiFixture f;
    StorePlacement(f.store, wxRect(40, 50, 600, 400), platform::ShowNormal);
    f.store.SetDword(LayoutKey, L"ToolBar", 0);
    f.store.SetValue(LayoutKey, L"View", platform::ValueType::Binary, {3, 0, 0, 0});
    f.store.SetValue(LayoutKey, L"Col1", platform::ValueType::Binary, {80, 0, 1, 0});
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    PumpUntil([&] { return f.dialogs.Done(); });
    EXPECT_FALSE(f.frame->IsMaximized());
    EXPECT_EQ(f.frame->GetRect(), wxRect(40, 50, 600, 400));
    EXPECT_FALSE(f.frame->GetToolBar()->IsShown());
    EXPECT_EQ(f.frame->View()->List()->Mode(), ModeList);
    f.frame->View()->OnCommand(CmdDetails);
    EXPECT_EQ(f.frame->View()->List()->GetColumnWidth(1), 80);
    f.Close();
    EXPECT_EQ(f.store.QueryDword(LayoutKey, L"ToolBar"), 0u);
}

// With the window manager's borders around it, too.
TEST(MainFrame, FirstStartUnderAWindowManagerShowsTheWholeToolbar) {
    WindowManager();
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    SettledRect(*f.frame);
    ExpectWholeToolbar(*f.frame);
    f.Close();
}

TEST(MainFrame, AStoredWindowLargerThanTheScreenIsFittedToIt) {
    GuiFixture f;
    StorePlacement(f.store, wxRect(400, 300, 4000, 3000), platform::ShowNormal);
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    const wxRect screen = wxDisplay(0u).GetClientArea();
    EXPECT_TRUE(screen.Contains(f.frame->GetRect()))
        << "window " << f.frame->GetRect().x << "," << f.frame->GetRect().y << " "
        << f.frame->GetRect().width << "x" << f.frame->GetRect().height;
    f.Close();
}

TEST(MainFrame, AWindowClosedMaximisedComesBackMaximisedOverItsNormalRectangle) {
    GuiFixture f;
    WindowManager();
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    const wxRect normal = SettledRect(*f.frame);
    // The window manager may still be starting: ask again until it acts.
    ASSERT_TRUE(PumpUntil(
        [&] {
            f.frame->Maximize();
            return PumpUntil([&] { return f.frame->IsMaximized(); }, 200);
        },
        8000))
        << "the window manager did not maximise the window";
    ASSERT_TRUE(PumpUntil([&] { return f.frame->GetSize().GetWidth() > normal.GetWidth(); }));
    f.Close();
    auto saved = platform::DecodePlacement(f.store.QueryValue(LayoutKey, L"Main")->data);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->showCommand, platform::ShowMaximized);
    EXPECT_EQ(
        wxRect(wxPoint(saved->left, saved->top), wxPoint(saved->right - 1, saved->bottom - 1)),
        normal);

    // The next start is maximised again; restored, it has its normal size.
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    EXPECT_TRUE(PumpUntil([&] { return f.frame->IsMaximized(); }, 8000));
    ASSERT_TRUE(PumpUntil(
        [&] {
            f.frame->Maximize(false);
            return PumpUntil([&] { return !f.frame->IsMaximized(); }, 200);
        },
        8000));
    // The window manager chooses the place (the test without one shows the
    // position coming back); the size is the normal one.
    const wxRect again = SettledRect(*f.frame);
    // Within the border GTK guesses before the window manager reports its
    // decorations (a pixel or two); a maximised window is hundreds larger.
    EXPECT_LE(std::abs(again.width - normal.width), 4)
        << "size " << again.width << "x" << again.height;
    EXPECT_LE(std::abs(again.height - normal.height), 4)
        << "size " << again.width << "x" << again.height;
}

TEST(MainFrame, MenusCarryTheirTextsAndFileExitCloses) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    PumpUntil([&] { return f.dialogs.Done(); });
    wxMenuBar* bar = f.frame->GetMenuBar();
    const wxString menus[] = {wxT("&File"), wxT("&Edit"), wxT("&View"), wxT("Tools"), wxT("&Help")};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(bar->GetMenuLabel(i), menus[i]);
    }
    const std::pair<int, const wchar_t*> items[] = {{CmdConnect, L"Connect..."},
                                                    {CmdDisconnect, L"Disconnect"},
                                                    {CmdNewDirectory, L"New Directory...\tIns"},
                                                    {CmdRename, L"Rename\tF2"},
                                                    {CmdDelete, L"&Delete\tDel"},
                                                    {CmdProperties, L"Properties\tF4"},
                                                    {CmdExit, L"E&xit"},
                                                    {CmdCopy, L"&Copy\tCtrl+C"},
                                                    {CmdPaste, L"&Paste\tCtrl+V"},
                                                    {CmdFind, L"&Find...\tCtrl+F"},
                                                    {CmdIcons, L"&Icons"},
                                                    {CmdList, L"&List"},
                                                    {CmdDetails, L"&Details"},
                                                    {CmdChmod, L"CHMOD..."},
                                                    {CmdWebSite, L"Visit PellixSoftware WebSite"},
                                                    {CmdAbout, L"&About Pellix FTP..."}};
    for (const auto& [id, text] : items) {
        wxMenuItem* item = bar->FindItem(WxId(id));
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->GetItemLabel(), wxString(text)) << id;
    }
    // The status-bar prompts of the commands that have one.
    EXPECT_EQ(bar->GetHelpString(WxId(CmdConnect)), wxT("Connect"));
    EXPECT_EQ(bar->GetHelpString(WxId(CmdNewDirectory)), wxT("New"));
    EXPECT_EQ(bar->GetHelpString(WxId(CmdAbout)), wxT("About"));
    EXPECT_EQ(bar->GetHelpString(WxId(CmdIcons)), wxT(""));
    // Not connected: only Connect, the view modes and the rest that are always on.
    f.frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_TRUE(bar->IsEnabled(WxId(CmdConnect)));
    for (int id : {CmdDisconnect, CmdNewDirectory, CmdRename, CmdDelete, CmdProperties, CmdCopy,
                   CmdPaste, CmdChmod, CmdFind}) {
        EXPECT_FALSE(bar->IsEnabled(WxId(id))) << id;
    }
    EXPECT_TRUE(bar->IsChecked(WxId(CmdDetails)));
    wxCommandEvent exit(wxEVT_MENU, WxId(CmdExit));
    f.frame->GetEventHandler()->ProcessEvent(exit);
    EXPECT_TRUE(PumpUntil([&] { return !f.frame; }));
    EXPECT_TRUE(f.store.QueryValue(LayoutKey, L"Main")) << "the menu's Exit saves the layout too";
}

// The web-site command hands the home page to the desktop's launcher (a
// recorder here); a document that is neither beside the program (the test
// program's folder holds none) nor installed is told, naming both places.
TEST(MainFrame, HelpOpensTheHomePageAndTellsAMissingDocument) {
    GuiFixture f;
    const std::filesystem::path bin = f.dir / "bin";
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (f.dir / "launched").string() << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    testsupport::CScopedEnvironment path("PATH", bin.string() + ":" + std::getenv("PATH"));
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    f.frame->View()->OnCommand(CmdWebSite);
    ASSERT_TRUE(PumpUntil([&] { return std::filesystem::exists(f.dir / "launched"); }, 10000));
    std::string launched;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::ifstream in(f.dir / "launched");
            std::getline(in, launched);
            return !launched.empty();
        },
        5000));
    EXPECT_EQ(launched, "https://pellix.example/");
    f.frame->View()->OnCommand(CmdManual);
    ASSERT_EQ(f.messages.Texts().size(), 1u);
    EXPECT_EQ(f.messages.Texts()[0].rfind(L"The document \"FTP-Client-Manual.html\" could not be "
                                          L"found, neither beside the program",
                                          0),
              0u)
        << testing::PrintToString(f.messages.Texts());
    f.Close();
}

TEST(MainFrame, StatusTextFromAWorkerThreadAndTheReadyTimer) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    PumpUntil([&] { return f.dialogs.Done(); });
    std::thread worker([] { platform::PostStatusText(0, L"226 Transfer complete"); });
    worker.join();
    EXPECT_TRUE(PumpUntil(
        [&] { return f.frame->GetStatusBar()->GetStatusText(0) == wxT("226 Transfer complete"); }));
    f.frame->ReadyTimer().Start(50);
    EXPECT_TRUE(
        PumpUntil([&] { return f.frame->GetStatusBar()->GetStatusText(0) == wxT("Ready"); }));
}

namespace {

// How many pixels of a drawing at 64 x 64 differ (in alpha, by more than a
// rounding step) from the same image drawn at 32 x 32 and blown up: a 2x
// image made from the 1x one would differ nowhere.
int DetailBeyondDoubling(const wxBitmapBundle& image) {
    wxImage large = image.GetBitmap(wxSize(64, 64)).ConvertToImage();
    wxImage blownUp =
        image.GetBitmap(wxSize(32, 32)).ConvertToImage().Scale(64, 64, wxIMAGE_QUALITY_NEAREST);
    if (!large.HasAlpha() || !blownUp.HasAlpha()) {
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            differing += std::abs(large.GetAlpha(x, y) - blownUp.GetAlpha(x, y)) > 8 ? 1 : 0;
        }
    }
    return differing;
}

} // namespace

TEST(ToolBarEx, ImagesFromVectorSourcesAndCaptions) {
    const std::vector<wxBitmapBundle> images = CToolBarEx::LoadImages();
    ASSERT_EQ(images.size(), 10u);
    for (const wxBitmapBundle& image : images) {
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetDefaultSize(), wxSize(32, 32)) << "the 32 x 32 look at scale 1";
        EXPECT_EQ(image.GetBitmap(wxSize(64, 64)).GetSize(), wxSize(64, 64));
        EXPECT_TRUE(image.GetBitmap(wxSize(32, 32)).HasAlpha()) << "transparent around the drawing";
    }
    // The images with slants and curves show finer edges at 2x than a
    // doubled 1x image (Rename, Delete, CHMOD, About).
    for (std::size_t index : {5u, 6u, 8u, 9u}) {
        EXPECT_GT(DetailBeyondDoubling(images[index]), 10) << "image " << index;
    }
    EXPECT_EQ(CToolBarEx::CaptionOf(wxT("Connect to a site\nConnect")), wxT("Connect"));
    EXPECT_EQ(CToolBarEx::CaptionOf(wxT("Paste")), wxT("Paste"));
}

// Run with GDK_SCALE=2: the toolbar shows its buttons at 64 x 64 device
// pixels drawn at that size, and the window's icon is sharp as well.
TEST(HiDpi, AtScale2TheToolbarDrawsItsImagesAtTwiceTheSize) {
    GuiFixture f;
    f.dialogs.Then(wxT("Site Manager"), [](wxDialog& d) { d.EndModal(wxID_CANCEL); });
    f.Start();
    ASSERT_TRUE(PumpUntil([&] { return f.dialogs.Done(); }));
    ASSERT_EQ(f.frame->GetContentScaleFactor(), 2.0) << "run under GDK_SCALE=2";
    wxToolBar* bar = f.frame->GetToolBar();
    const wxToolBarToolBase* remove = bar->FindById(WxId(CmdDelete));
    ASSERT_NE(remove, nullptr);
    // What the button draws at the toolbar's scale.
    const wxBitmap shown = remove->GetNormalBitmapBundle().GetBitmapFor(bar);
    EXPECT_EQ(shown.GetSize(), wxSize(64, 64)) << "device pixels of the button's image";
    EXPECT_GT(DetailBeyondDoubling(remove->GetNormalBitmapBundle()), 10);
    EXPECT_EQ(f.frame->GetIcons().GetIcon(wxSize(64, 64)).GetWidth(), 64);
    f.Close();
}

// The list's file icons at scale 2: twice the pixels, marked as such, so the
// list draws them at their size without blowing them up.
TEST(HiDpi, AtScale2TheListsIconsHaveTwiceThePixels) {
    auto server = testsupport::CTestFtpServer::Start(testsupport::ServerKind::Pyftpdlib);
    std::ofstream(server->Root() / "notes.txt") << "text";
    GuiFixture f;
    StartConnectedTo(f, *server);
    wxListCtrl* list = f.frame->View()->List();
    ASSERT_TRUE(PumpUntil([&] { return list->GetItemCount() == 1; }, 10000));
    f.frame->View()->List()->Refresh();
    Pump(300);
    for (int which : {wxIMAGE_LIST_SMALL, wxIMAGE_LIST_NORMAL}) {
        wxImageList* images = list->GetImageList(which);
        ASSERT_NE(images, nullptr);
        ASSERT_GT(images->GetImageCount(), 0);
        const wxBitmap icon = images->GetBitmap(0);
        const int logical = which == wxIMAGE_LIST_SMALL ? 16 : 32;
        EXPECT_EQ(icon.GetWidth(), 2 * logical);
        EXPECT_EQ(icon.GetScaleFactor(), 2.0);
    }
    // The same pixels at another scale are another icon: a 32-pixel icon
    // at 1x must not come back as the 16-pixel one made for 2x.
    const wxIcon small = FileIcons().Icon(wxT("notes.txt"), false, 16, 2.0);
    const wxIcon large = FileIcons().Icon(wxT("notes.txt"), false, 32, 1.0);
    EXPECT_EQ(small.GetScaleFactor(), 2.0);
    EXPECT_EQ(large.GetWidth(), 32);
    EXPECT_EQ(large.GetScaleFactor(), 1.0);
    f.Close();
}

TEST(MainFrame, UnderWaylandTheProgramRunsOnX11UnlessTheUserChose) {
    struct Saved {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> saved;
    for (const char* name : {"WAYLAND_DISPLAY", "GDK_BACKEND"}) {
        const char* value = std::getenv(name);
        saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    auto backend = [] {
        const char* value = std::getenv("GDK_BACKEND");
        return std::string(value ? value : "(unset)");
    };

    unsetenv("WAYLAND_DISPLAY");
    unsetenv("GDK_BACKEND");
    EXPECT_FALSE(PreferX11UnderWayland());
    EXPECT_EQ(backend(), "(unset)") << "an X11 session";

    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    EXPECT_TRUE(PreferX11UnderWayland());
    EXPECT_EQ(backend(), "x11");
    ForgetChosenBackend();
    EXPECT_EQ(backend(), "(unset)") << "the program's children choose their own";

    setenv("GDK_BACKEND", "wayland", 1);
    EXPECT_FALSE(PreferX11UnderWayland());
    EXPECT_EQ(backend(), "wayland") << "the user's choice";

    for (const Saved& s : saved) {
        if (s.value) {
            setenv(s.name.c_str(), s.value->c_str(), 1);
        } else {
            unsetenv(s.name.c_str());
        }
    }
}
