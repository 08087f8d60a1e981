/*
 * The browser's view of one server: a folder box with Go and Up buttons above a CListCtrlEx that
 * asks for rows only as it draws them, reading them from the connection's listing cache. Server
 * work such as connecting, reading, changing folder and quitting goes through RunWork or
 * RunServerWork. A read listing is stored in connection.listingCache, sorted in place by ApplySort
 * and shown by ShowListing, which also rebuilds the image lists and the folder box. When the
 * connection is found closed, ShowDisconnected empties the view. A keep-alive timer, restarted by
 * socket activity through CActivityTarget, sends keep-alives off the window thread, and the list's
 * mode, column widths and sort are kept in the settings store as 32-bit little-endian values.
 */
#include "browser/QuarnView.h"

#include <wx/app.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "connection/ServerWork.h"
#include "connection/Utilities.h"
#include "dragdrop/Clipboard.h"
#include "dragdrop/DroppedFiles.h"
#include "platform/LittleEndian.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/ShownText.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "sites/SiteManagerDlg.h"
#include "widgets/DialogUnits.h"
#include "widgets/FileIcons.h"
#include "widgets/FrontWindow.h"
#include "widgets/TextDlg.h"

namespace {

// The heading, the alignment and the least width in pixels of one list column.
struct Column {
    const wchar_t* heading;
    int format;
    int width;
};
// The order is the column number that ListingRowText switches on, and the order of the samples in
// the constructor.
const Column Columns[] = {{L"Name", wxLIST_FORMAT_LEFT, 180},
                          {L"Time", wxLIST_FORMAT_LEFT, 110},
                          {L"Size", wxLIST_FORMAT_RIGHT, 80},
                          {L"Attributes", wxLIST_FORMAT_RIGHT, 80},
                          {L"Owner", wxLIST_FORMAT_RIGHT, 60}};

// A default FILETIME is shown as an empty cell, not formatted as a time.
std::wstring TimeText(const platform::FILETIME& time) {
    if (time == platform::FILETIME{}) {
        return {};
    }
    return FormatTimeText(TimeFromFileTime(time));
}

} // namespace

// The state lives behind a shared_ptr so that a callback queued with CallAfter can outlive the
// view; Detach clears the view pointer that callback checks.
CQuarnView::CActivityTarget::CActivityTarget(CQuarnView* owner)
    : shared(std::make_shared<Shared>()) {
    shared->view = owner;
}

// The message arguments are ignored: any socket activity only restarts the keep-alive timer. Only
// the call that turns restartQueued from false to true posts, so a burst of a hundred
// notifications before the window thread runs yields one queued restart.
void CQuarnView::CActivityTarget::PostMessage(unsigned, std::uintptr_t, std::intptr_t) {
    if (!wxTheApp || shared->restartQueued.exchange(true)) {
        return;
    }
    wxTheApp->CallAfter([state = shared] {
        // Cleared first: activity from now on queues the next restart.
        state->restartQueued = false;
        // The view is loaded atomically because Detach may clear it from the destructor; after
        // that the queued call does nothing.
        if (CQuarnView* v = state->view.load()) {
            v->keepAlive.Start(KeepAliveMs);
        }
    });
}

// Called after the activity window is unset, so restarts already queued find no view.
void CQuarnView::CActivityTarget::Detach() {
    shared->view = nullptr;
}

// The list's row, image, state and command sources all capture this, as do the timer and activity
// hooks; the destructor unhooks activity before the view goes.
CQuarnView::CQuarnView(wxWindow* parent, CQuarnDoc& doc)
    : wxPanel(parent, wxID_ANY), document(doc), connection(doc.connection),
      keepAlive(this, KeepAliveTimerId) {
    folderLabel = new wxStaticText(this, FolderLabelId, wxT("Folder:"));
    MakeDlgItemBold(folderLabel);
    folderBox = new wxChoice(this, FolderBoxId);
    goButton =
        new wxButton(this, CmdGo, wxT("Go"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    upButton =
        new wxButton(this, CmdUp, wxT("Up"), wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    list = new CListCtrlEx(this);
    // Wide enough at first for what the columns show (a date and time whole,
    // in the font the list has), never narrower than they were made.
    const std::wstring samples[] = {L"", FormatTimeText(1767225599), L"999.99 Mb", L"drwxrwxrwx",
                                    L"owner group"};
    // Each column takes the larger of its fixed width and its sample's text width plus 24 pixels;
    // Name has no sample and so stays at 180.
    for (int c = 0; c < 5; ++c) {
        const int fit = samples[c].empty() ? 0 : list->GetTextExtent(samples[c]).GetWidth() + 24;
        list->AppendColumn(Columns[c].heading, static_cast<wxListColumnFormat>(Columns[c].format),
                           std::max(Columns[c].width, fit));
    }
    // This count bounds the width loops, the saved layout and the check on a loaded sort column.
    list->columnCount = 5;
    list->rowText = [this](long row, long column) { return ListingRowText(row, column); };
    list->rowImage = [this](long row) { return ListingRowImage(row); };
    // Setting the check time far in the past makes ClipboardHasFiles ask the clipboard again, not
    // use its answer of up to a second ago.
    list->state = [this] {
        // The menu shows Paste by what the clipboard offers now.
        clipboardCheckedMs = -1000000;
        return State();
    };
    list->sendCommand = [this](int command) { OnCommand(command); };

    // Two dialog units in pixels, so the spacing follows the font.
    const int gap = ConvertDialogToPixels(wxSize(2, 2)).GetWidth();
    auto* top = new wxBoxSizer(wxHORIZONTAL);
    top->Add(folderLabel, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    top->Add(folderBox, 1, wxALIGN_CENTER_VERTICAL);
    top->Add(goButton, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(upButton, 0, wxALIGN_CENTER_VERTICAL);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(top, 0, wxEXPAND | wxALL, gap);
    column->Add(list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap);
    SetSizer(column);

    folderBox->Bind(wxEVT_CHOICE, &CQuarnView::OnFolderSelected, this);
    goButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EnterPath(); });
    upButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Up(); });
    list->Bind(wxEVT_LIST_KEY_DOWN, &CQuarnView::OnListKey, this);
    list->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
        if (IsConnected()) {
            OpenSelectedItem();
        }
    });
    list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& event) { SortBy(event.GetColumn()); });
    list->Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent&) { StartDrag(); });
    // Dropped and pasted files arrive here, after the drop has returned.
    Bind(EVT_UPLOAD_LIST, [this](CUploadListEvent& event) { UploadList(event.TakeList()); });
    // Bound to the timer's id, so only keepAlive's ticks reach OnKeepAliveTimer.
    Bind(
        wxEVT_TIMER, [this](wxTimerEvent&) { OnKeepAliveTimer(); }, KeepAliveTimerId);
    keepAlive.Start(KeepAliveMs);
    // From here on, socket activity restarts the keep-alive count through activity.
    nsSocket::SetActivityWindow(&activity);
}

// Unhooked before detaching, so neither a new post nor one already queued reaches a destroyed
// view.
CQuarnView::~CQuarnView() {
    nsSocket::SetActivityWindow(nullptr);
    activity.Detach();
    keepAlive.Stop();
}

void CQuarnView::OnKeepAliveTimer() {
    // The keep-alive talks to the server, so it runs off the window thread,
    // and never beside other server work.
    if (!list->connected || ServerWorkRunning() || keepAliveTask.Busy()) {
        return;
    }
    // The check after the keep-alive runs back on the window thread, and repeats the conditions
    // because other server work may have started meanwhile; only a connection the view still shows
    // as open is reported lost.
    keepAliveTask.Start([this] {
        connection.SendKeepAlive();
        CallAfter([this] {
            if (list->connected && !ServerWorkRunning() && !connection.IsConnected()) {
                ShowDisconnected(L"The connection to " + connection.ServerText() + L" was lost.");
            }
        });
    });
}

// True only when the work ran and the connection is still open. A refusal changes nothing; a
// closed connection empties the view, with a note only when the user cancelled.
bool CQuarnView::RunWork(const wxString& text, const std::function<void()>& work) {
    const ServerWorkResult result = RunServerWork(connection, text, work);
    if (result == ServerWorkResult::Refused) {
        return false;
    }
    if (!connection.IsConnected()) {
        // The engine has said what happened; a cancel needs no box.
        ShowDisconnected(result == ServerWorkResult::Cancelled
                             ? L"Cancelled: the connection to " + connection.ServerText() +
                                   L" was closed."
                             : std::wstring());
        return false;
    }
    return true;
}

bool CQuarnView::IsConnected() const {
    return connection.IsConnected();
}

// The clipboard is asked at most once a second: checks at 0 ms and 400 ms give the same answer,
// one at 1000 ms asks again.
bool CQuarnView::ClipboardHasFiles() const {
    const long long now = wxGetLocalTimeMillis().GetValue();
    if (now - clipboardCheckedMs >= 1000) {
        clipboardCheckedMs = now;
        clipboardFiles = ClipboardOffersFiles();
    }
    return clipboardFiles;
}

ViewState CQuarnView::State() const {
    ViewState s;
    s.connected = IsConnected();
    s.selectedRows = list->SelectedCount();
    // The context menu shows Paste by the clipboard alone, connected or not.
    s.clipboardHasFiles = ClipboardHasFiles();
    s.listMode = list->Mode();
    return s;
}

// Commands not listed here are ignored.
void CQuarnView::OnCommand(int command) {
    switch (command) {
    case CmdConnect:
        Connect();
        break;
    case CmdDisconnect:
        Disconnect();
        break;
    // Widths are taken while details mode is still shown, since RememberColumnWidths reads them
    // only in that mode.
    case CmdIcons:
        RememberColumnWidths();
        list->SetMode(ModeIcons);
        break;
    case CmdList:
        RememberColumnWidths();
        list->SetMode(ModeList);
        break;
    case CmdDetails:
        list->SetMode(ModeReport);
        ApplySort(); // the header is new: its arrow too
        break;
    case CmdGo:
        EnterPath();
        break;
    case CmdUp:
        Up();
        break;
    // When nothing opens the page, the message naming it is shown on the window thread through
    // CallAfter.
    case CmdWebSite:
        OpenWithShell(platform::FromUtf8(PELLIX_HOME_PAGE), [] {
            wxTheApp->CallAfter([] {
                platform::ShowMessage(L"No program is set to open web addresses. The program's "
                                      L"home page is " +
                                          platform::FromUtf8(PELLIX_HOME_PAGE),
                                      platform::ProgramCaption(), platform::MbIconInformation);
            });
        });
        break;
    case CmdChmod:
        Chmod();
        break;
    case CmdNewDirectory:
        NewDirectory();
        break;
    case CmdRename:
        RenameSelected();
        break;
    case CmdDelete:
        DeleteSelected();
        break;
    case CmdProperties:
        ShowProperties();
        break;
    case CmdMove:
        MoveSelected();
        break;
    case CmdRefresh:
        Refresh();
        break;
    case CmdDownload:
        DownloadSelectedTo();
        break;
    case CmdUpload:
        UploadFiles();
        break;
    case CmdSetTempDirectory:
        SetTempDirectory();
        break;
    case CmdTransferConnections:
        SetTransferConnections();
        break;
    case CmdCopy:
        CopySelected();
        break;
    case CmdPaste:
        Paste();
        break;
    case CmdFind:
        Find();
        break;
    case CmdOverview:
        OpenDocument(L"Overview-FTP-Client.pdf");
        break;
    case CmdManual:
        OpenDocument(L"FTP-Client-Manual.html");
        break;
    default:
        break;
    }
}

// Nothing happens while other server work runs, so two connects never overlap.
void CQuarnView::Connect() {
    if (ServerWorkRunning()) {
        return;
    }
    // The old connection ends first (once the user agrees), and the window
    // says so even when the user then cancels the Site Manager.
    if (IsConnected()) {
        if (platform::ShowMessage(
                L"Disconnect from " + ConnectedTitle(connection.connectedSite) + L"?",
                platform::ProgramCaption(),
                platform::MbOkCancel | platform::MbIconQuestion) != platform::IdOk) {
            return;
        }
    }
    // The list can still be marked connected after the connection closed on its own; Disconnect
    // then empties the view.
    if (IsConnected() || list->connected) {
        Disconnect();
    }
    platform::ClearCountPanes();
    CSiteManager manager(FrontWindow(), connection);
    if (manager.ShowModal() != wxID_OK) {
        return;
    }
    // Only an accepted Site Manager sets the title, marks the list connected, takes drops and
    // reads the first listing.
    document.SetTitle(manager.connectedTitle.ToStdWstring());
    list->connected = 1;
    AcceptDrops(true);
    Refresh();
}

// The rows and images go before the quit, so the list paints no old rows while the modal work
// runs. A list marked connected over a closed connection is only emptied.
void CQuarnView::Disconnect() {
    if (IsConnected()) {
        folderBox->Clear();
        folderPaths.clear();
        list->ShowRows(0);
        DiscardImageLists();
        if (RunServerWork(connection,
                          wxT("Disconnecting from ") + connection.ServerText() + wxT("..."),
                          [this] { connection.Quit(); }) == ServerWorkResult::Refused) {
            return;
        }
    } else if (!list->connected) {
        return;
    }
    ShowDisconnected();
}

// Quits without touching the view; the work's result is not looked at.
void CQuarnView::CloseConnection() {
    if (IsConnected()) {
        RunServerWork(connection, wxT("Disconnecting from ") + connection.ServerText() + wxT("..."),
                      [this] { connection.Quit(); });
    }
}

// The note goes to the message pane only when one is given.
void CQuarnView::ShowDisconnected(const std::wstring& note) {
    folderBox->Clear();
    folderPaths.clear();
    list->ShowRows(0);
    DiscardImageLists();
    platform::ClearCountPanes();
    document.DeleteContents();
    list->connected = 0;
    AcceptDrops(false);
    if (!note.empty()) {
        platform::PostStatusText(platform::PaneMessage, note);
    }
}

// The image lists are taken from the list before being freed, so the list never holds a freed one,
// and the cached indexes into them go too.
void CQuarnView::DiscardImageLists() {
    list->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
    list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    largeIcons.reset();
    smallIcons.reset();
    imageOfKind.clear();
}

// Nothing is read while disconnected; a listing left unset is shown as unreadable.
void CQuarnView::Refresh() {
    if (!IsConnected()) {
        return;
    }
    std::optional<std::vector<ListingEntry>> listing;
    if (RunWork(wxT("Reading ") + connection.KnownWorkingDirectory() + wxT("..."),
                [&] { listing = connection.ReadListing(); })) {
        ShowReadListing(std::move(listing));
    }
}

// The cache is replaced even when nothing was read, so rows of the previous folder never stay.
void CQuarnView::ShowReadListing(std::optional<std::vector<ListingEntry>> listing) {
    const bool read = listing.has_value();
    connection.listingCache = read ? std::move(*listing) : std::vector<ListingEntry>();
    ApplySort();
    ShowListing();
    if (!read) {
        // Never shown as an empty folder: no counts, and a word of why.
        platform::ClearCountPanes();
        platform::PostStatusText(platform::PaneMessage, L"The listing of " +
                                                            connection.KnownWorkingDirectory() +
                                                            L" could not be read.");
    }
}

// No answer means the work did not complete and RunWork has dealt with it; a refused change
// refills the box to show the folder the view is still in.
void CQuarnView::ChangeFolder(const std::wstring& path) {
    if (!IsConnected()) {
        return;
    }
    if (const std::optional<bool> entered = EnterFolder(path, false); entered && !*entered) {
        FillFolderBox(); // the folder box shows where the view still is
    }
}

// Returns no value when the work was refused or the connection closed, else whether the folder
// changed. The quiet guard lives only in the inner block, so it covers the change of folder and
// not the listing read.
std::optional<bool> CQuarnView::EnterFolder(const std::wstring& path, bool quietRefusal) {
    bool changed = false;
    std::optional<std::vector<ListingEntry>> listing;
    if (!RunWork(wxT("Opening ") + path + wxT("..."), [&] {
            {
                std::optional<nsFTP::CFTPClient::CWithoutRefusals> quiet;
                if (quietRefusal) {
                    quiet.emplace(connection.Client());
                }
                changed = connection.ChangeWorkingDirectory(path);
            }
            if (changed) {
                listing = connection.ReadListing();
            }
        })) {
        return std::nullopt;
    }
    if (changed) {
        ShowReadListing(std::move(listing));
    }
    return changed;
}

// Rows and old images go before the new image lists are set, so ListingRowImage never hands out an
// index into a freed list. The lists are 32 and 16 pixels, starting with room for 5 images.
void CQuarnView::ShowListing() {
    folderBox->Clear();
    folderPaths.clear();
    list->ShowRows(0);
    DiscardImageLists();
    largeIcons = std::make_unique<wxImageList>(32, 32, true, 5);
    smallIcons = std::make_unique<wxImageList>(16, 16, true, 5);
    list->SetImageList(largeIcons.get(), wxIMAGE_LIST_NORMAL);
    list->SetImageList(smallIcons.get(), wxIMAGE_LIST_SMALL);
    FillFolderBox();
    list->ShowRows(static_cast<long>(connection.listingCache.size()));
    const ListingCounts counts = CountListing(connection.listingCache);
    platform::PostStatusText(platform::PaneDirectories, DirectoriesText(counts.directories));
    platform::PostStatusText(platform::PaneFiles, FilesText(counts.files));
    platform::PostStatusText(platform::PaneBytes, BytesText(counts.bytes));
}

// A row outside the cache gives no entry, and callers show it empty or without image.
const ListingEntry* CQuarnView::EntryAt(long row) const {
    // An error box shown while the listing is re-read lets the list paint
    // rows of a cache that has just been replaced.
    if (row < 0 || static_cast<std::size_t>(row) >= connection.listingCache.size()) {
        return nullptr;
    }
    return &connection.listingCache[static_cast<std::size_t>(row)];
}

wxString CQuarnView::ListingRowText(long row, long column) const {
    const ListingEntry* entry = EntryAt(row);
    if (!entry) {
        return {};
    }
    switch (column) {
    case 0:
        return entry->name;
    case 1:
        return TimeText(entry->modified);
    case 2:
        // A size the server only gave rounded is shown as about that much.
        return entry->sizeApproximate ? L"~" + FormatSizeText(entry->size)
                                      : FormatSizeText(entry->size);
    case 3:
        return entry->attributes.str();
    case 4:
        return entry->owner.str();
    default:
        return {};
    }
}

// Images are added to both lists together, so one index names the same image in each. Rows are
// asked for no image once the lists are discarded.
int CQuarnView::ListingRowImage(long row) {
    const ListingEntry* entry = EntryAt(row);
    if (!entry || !largeIcons) {
        return -1;
    }
    // One image per kind and type, shared by every row that shows it, made
    // when a row first needs it.
    const bool isDirectory = entry->isDirectory != 0;
    const bool isLink = entry->isLink != 0;
    const std::wstring kind = IconKind(entry->name, isDirectory, isLink);
    // A row whose IconKind key was seen before gets the same index, so a folder of many files of
    // one kind holds one image pair.
    if (auto found = imageOfKind.find(kind); found != imageOfKind.end()) {
        return found->second;
    }
    // Drawn at the display's scale (2 at GDK_SCALE=2), so they stay sharp.
    const double scale = list->GetContentScaleFactor();
    const int image =
        largeIcons->Add(FileIcons().Icon(entry->name, isDirectory, 32, scale, isLink));
    smallIcons->Add(FileIcons().Icon(entry->name, isDirectory, 16, scale, isLink));
    imageOfKind.emplace(kind, image);
    return image;
}

// folderPaths keeps the paths as they are while the box shows them through ShownName; the two
// share indexes.
void CQuarnView::FillFolderBox() {
    folderBox->Clear();
    folderPaths.clear();
    const FolderBoxContent content =
        FolderBoxItems(connection.KnownWorkingDirectory(), connection.CurrentDirectory());
    folderPaths = content.items;
    for (const std::wstring& item : content.items) {
        folderBox->Append(platform::ShownName(item));
    }
    if (content.selected >= 0) {
        folderBox->SetSelection(content.selected);
    }
}

// True whenever connected: a selected folder as the first selected row gives its full path,
// anything else the working folder. No selection passes -1 to EntryAt, which gives no entry.
bool CQuarnView::TargetDirectory(std::wstring& target) {
    if (!IsConnected()) {
        return false;
    }
    const ListingEntry* first =
        EntryAt(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED));
    if (first && first->isDirectory) {
        target = JoinRemotePath(first->directory, first->name);
        return true;
    }
    target = connection.KnownWorkingDirectory();
    return true;
}

// A selection beyond the stored paths is ignored.
void CQuarnView::ChangeToSelectedFolder() {
    if (!IsConnected()) {
        return;
    }
    const int selection = folderBox->GetSelection();
    if (selection == wxNOT_FOUND) {
        return;
    }
    // The paths themselves: the box shows them written out where needed.
    if (static_cast<std::size_t>(selection) < folderPaths.size()) {
        ChangeFolder(folderPaths[static_cast<std::size_t>(selection)]);
    }
}

void CQuarnView::OnFolderSelected(wxCommandEvent&) {
    ChangeToSelectedFolder();
}

// No selection (-1) or the first item (0) has no parent, so nothing happens.
void CQuarnView::Up() {
    // The item before the selected one is the parent folder.
    const int selection = folderBox->GetSelection();
    if (selection <= 0) {
        return;
    }
    folderBox->SetSelection(selection - 1);
    ChangeToSelectedFolder();
}

// One trailing slash is dropped unless the path is that slash alone: "/pub/" becomes "/pub", "/"
// stays. An unchanged or empty path reads nothing.
void CQuarnView::EnterPath() {
    if (!IsConnected()) {
        return;
    }
    const std::wstring working = connection.KnownWorkingDirectory();
    CTextDlg ask(FrontWindow(), wxT("Enter Path"), working);
    if (ask.ShowModal() != wxID_OK) {
        return;
    }
    std::wstring path = ask.text.ToStdWstring();
    if (path.size() > 1 && (path.back() == L'/' || path.back() == L'\\')) {
        path.pop_back();
    }
    if (!path.empty() && path != working) {
        ChangeFolder(path);
    }
}

// Keys not handled are skipped, so the list keeps its own handling of them.
void CQuarnView::OnListKey(wxListEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_BACK:
        Up();
        break;
    case WXK_INSERT:
    case WXK_NUMPAD_INSERT:
        NewDirectory();
        break;
    case WXK_F2:
        RenameSelected();
        break;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE:
        DeleteSelected();
        break;
    case WXK_F4:
        ShowProperties();
        break;
    case WXK_F5:
        Refresh();
        break;
    case WXK_F9:
        EnterPath();
        break;
    default:
        event.Skip();
        break;
    }
}

// Values of any size but 4 bytes are ignored. A width is the low 16 bits. Sort 0x103 gives column
// 2 in descending order; 0 gives -1, the default order.
void CQuarnView::LoadListLayout(platform::CSettingsStore& store, const std::wstring& key) {
    // Widths first: columns can be sized only while the list shows them.
    for (int c = 0; c < list->columnCount; ++c) {
        auto width = store.QueryValue(key, L"Col" + std::to_wstring(c));
        if (width && width->data.size() == 4) {
            list->SetColumnWidth(c, static_cast<int>(platform::ReadLe32(width->data) & 0xFFFF));
        }
    }
    // The loaded widths are kept, so saving from another mode writes them back.
    RememberColumnWidths();
    if (auto view = store.QueryValue(key, L"View"); view && view->data.size() == 4) {
        list->SetMode(static_cast<int>(platform::ReadLe32(view->data) & 3));
    }
    // The sort column plus one in the low byte (0: the default order), and
    // bit 8 for the other way round.
    if (auto sort = store.QueryValue(key, L"Sort"); sort && sort->data.size() == 4) {
        const std::uint32_t value = platform::ReadLe32(sort->data);
        const int column = static_cast<int>(value & 0xFF) - 1;
        sortColumn = column >= 0 && column < list->columnCount ? column : -1;
        sortAscending = (value & 0x100) == 0;
        ApplySort();
    }
}

// The same column again flips the order; a new column starts ascending. ShowListing redraws from
// the re-sorted cache.
void CQuarnView::SortBy(int column) {
    if (column == sortColumn) {
        sortAscending = !sortAscending;
    } else {
        sortColumn = column;
        sortAscending = true;
    }
    ApplySort();
    ShowListing();
}

// The cache is sorted in place and row i shows entry i, so rows follow without reading the server
// again. The header arrow exists only in details mode.
void CQuarnView::ApplySort() {
    SortListing(connection.listingCache, sortColumn, sortAscending);
    if (list->Mode() == ModeReport) {
        if (sortColumn >= 0) {
            list->ShowSortIndicator(sortColumn, sortAscending);
        } else {
            list->RemoveSortIndicator();
        }
    }
}

// Only details mode has real column widths; other modes keep the last ones remembered.
void CQuarnView::RememberColumnWidths() {
    if (list->Mode() != ModeReport) {
        return;
    }
    columnWidths.clear();
    for (int c = 0; c < list->columnCount; ++c) {
        columnWidths.push_back(list->GetColumnWidth(c));
    }
}

// The encodings match LoadListLayout: no sort in ascending order is 0, column 1 descending is
// 0x102.
void CQuarnView::SaveListLayout(platform::CSettingsStore& store, const std::wstring& key) {
    RememberColumnWidths();
    store.SetValue(key, L"View", platform::ValueType::Binary,
                   platform::Le32Bytes(static_cast<std::uint32_t>(list->Mode())));
    for (std::size_t c = 0; c < columnWidths.size(); ++c) {
        store.SetValue(key, L"Col" + std::to_wstring(c), platform::ValueType::Binary,
                       platform::Le32Bytes(static_cast<std::uint32_t>(columnWidths[c])));
    }
    store.SetValue(key, L"Sort", platform::ValueType::Binary,
                   platform::Le32Bytes(static_cast<std::uint32_t>(sortColumn + 1) |
                                       (sortAscending ? 0u : 0x100u)));
}
