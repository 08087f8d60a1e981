/*
 * Runs a search of the server's folders on a worker thread and lists the hits, which the user can
 * go to, copy, drag or delete. The worker reports through CSink into a mutex-guarded Inbox and
 * posts at most one CallAfter wake-up at a time. TakeOver drains the inbox on the window thread;
 * once the worker has reported its end, WorkerEnded joins it and resets the buttons. Stop, Cancel
 * and the destructor set stopRequested. Cancel also arms a grace timer that aborts the server
 * work, and the dialog closes only after the worker has ended.
 */
#include "search/FindDlg.h"

#include <mutex>
#include <wx/menu.h>
#include <wx/sizer.h>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/ShownText.h"
#include "search/SearchWalk.h"
#include "transfer/ui/UploadDlg.h"
#include "widgets/DialogUnits.h"
#include "widgets/EventLoop.h"
#include "widgets/FileIcons.h"

// Everything the worker hands to the window, taken out under the lock by TakeOver. The dialog and
// the worker's lambda both own it, so it lives as long as either needs it.
struct CFindDlg::Inbox {
    std::mutex lock;
    std::vector<ListingEntry> found;
    std::wstring examining;
    // A running total, not a delta: TakeOver copies it rather than adding it up.
    int folders = 0;
    bool ended = false;
    // A wake-up is on its way: the worker posts no other until it arrives,
    // so a fast search cannot flood the window's queue.
    bool wakePending = false;
};

// The worker's side: everything goes into the inbox, with one wake-up for
// the window at a time.
class CFindDlg::CSink final : public ISearchSink {
public:
    CSink(CFindDlg& owner, std::shared_ptr<Inbox> box)
        : dialog(owner), inbox(std::move(box)), stop(owner.stopRequested) {}

    // Reads the dialog's own flag, so Stop, Cancel and the destructor reach the walk without going
    // through the inbox.
    bool StopRequested() override { return stop.load(); }
    void Examining(const std::wstring& path) override {
        Hand([&](Inbox& box) { box.examining = path; });
    }
    void Found(const ListingEntry& entry) override {
        Hand([&](Inbox& box) { box.found.push_back(entry); });
    }
    void FolderSearched() override {
        Hand([](Inbox& box) { ++box.folders; });
    }
    void Ended() {
        Hand([](Inbox& box) { box.ended = true; });
    }

private:
    // The change and the wake-up decision are made under one lock, so a change made while a wake
    // is pending is picked up by that wake's TakeOver.
    template <typename Change> void Hand(Change change) {
        bool wake = false;
        {
            std::lock_guard guard(inbox->lock);
            change(*inbox);
            wake = !inbox->wakePending;
            inbox->wakePending = true;
        }
        if (wake) {
            // The dialog outlives the worker: it joins it before it goes.
            dialog.CallAfter(&CFindDlg::TakeOver);
        }
    }

    CFindDlg& dialog;
    std::shared_ptr<Inbox> inbox;
    std::atomic<bool>& stop;
};

namespace {

// The result list's columns, in the order AddFoundRow fills them by index.
const struct {
    const wchar_t* title;
    wxListColumnFormat format;
    int width;
} Columns[] = {{L"Name", wxLIST_FORMAT_LEFT, 360},
               {L"Time", wxLIST_FORMAT_LEFT, 110},
               {L"Size", wxLIST_FORMAT_RIGHT, 80},
               {L"Attributes", wxLIST_FORMAT_RIGHT, 80},
               {L"Owner", wxLIST_FORMAT_RIGHT, 80}};

std::wstring Trimmed(const wxString& text) {
    wxString copy = text;
    copy.Trim(true).Trim(false);
    return copy.ToStdWstring();
}

// Example: 1 folder and 3 hits give "1 folder searched, 3 found."; with 2 folders it reads "2
// folders searched, ...".
std::wstring CountText(int folders, std::size_t found) {
    return std::to_wstring(folders) + (folders == 1 ? L" folder" : L" folders") + L" searched, " +
           std::to_wstring(found) + L" found.";
}

} // namespace

CFindDlg::CFindDlg(wxWindow* parent, CServerConnection& server, Actions handlers)
    : wxDialog(parent, 139, wxT("Find"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      connection(server), actions(std::move(handlers)) {
    const int margin = DialogMargin(this);
    auto* column = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(this, wxID_ANY, wxT("Find what:"));
    top->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    findWhat = new wxTextCtrl(this, FindWhatId, wxEmptyString, wxDefaultPosition,
                              wxSize(Dlu(this, 225, 13).GetWidth(), -1));
    top->Add(findWhat, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, margin);
    findButton = new wxButton(this, FindId, wxT("Find"), wxDefaultPosition, Dlu(this, 52, 14));
    findButton->SetDefault();
    MakeDlgItemBold(findButton);
    top->Add(findButton, 0, wxALIGN_CENTER_VERTICAL);
    column->Add(top, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);

    auto* options = new wxBoxSizer(wxHORIZONTAL);
    searchSubdirectories =
        new wxCheckBox(this, SearchSubdirectoriesId, wxT("Search Subdirectories"));
    searchSubdirectories->SetValue(true);
    matchCase = new wxCheckBox(this, MatchCaseId, wxT("Match case"));
    matchWholeWord = new wxCheckBox(this, MatchWholeWordId, wxT("Match whole word only"));
    options->Add(searchSubdirectories, 0, wxRIGHT, 2 * margin);
    options->Add(matchCase, 0, wxRIGHT, 2 * margin);
    options->Add(matchWholeWord);
    column->Add(options, 0, wxALL, margin);

    resultList = new wxListCtrl(this, ResultsId, wxDefaultPosition, Dlu(this, 319, 164),
                                wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN);
    for (std::size_t i = 0; i < std::size(Columns); ++i) {
        resultList->AppendColumn(Columns[i].title, Columns[i].format, Columns[i].width);
    }
    resultList->SetImageList(&smallIcons, wxIMAGE_LIST_SMALL);
    column->Add(resultList, 1, wxEXPAND | wxLEFT | wxRIGHT, margin);

    status = new wxStaticText(this, StatusId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    column->Add(status, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    gotoButton = new wxButton(this, GotoId, wxT("Goto"), wxDefaultPosition, Dlu(this, 50, 14));
    copyButton = new wxButton(this, CopySelectedId, wxT("Copy Selected"), wxDefaultPosition,
                              Dlu(this, 62, 14));
    deleteButton = new wxButton(this, DeleteSelectedId, wxT("Delete Selected"), wxDefaultPosition,
                                Dlu(this, 62, 14));
    buttons->Add(gotoButton);
    buttons->Add(copyButton);
    buttons->Add(deleteButton);
    buttons->AddStretchSpacer();
    buttons->Add(
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14)));
    column->Add(buttons, 0, wxEXPAND | wxALL, margin);

    LayOutDialog(this, column);
    findWhat->SetFocus();

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnFind(); }, FindId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnGoto(); }, GotoId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopySelected(); }, CopySelectedId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteSelected(); }, DeleteSelectedId);
    // Cancel, Esc and the close box.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelSearch(); }, wxID_CANCEL);
    resultList->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnGoto(); });
    // A new right press clears the flag, so the menu may be shown once for this press.
    resultList->Bind(wxEVT_RIGHT_DOWN, [this](wxMouseEvent& event) {
        menuShownForPress = false;
        event.Skip();
    });
    // An event with a position came from the mouse. A second one for the same press is dropped, so
    // one press shows one menu. Keyboard requests carry no position and always show it.
    resultList->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent& event) {
        const bool fromMouse = event.GetPosition() != wxDefaultPosition;
        if (fromMouse && menuShownForPress) {
            return;
        }
        menuShownForPress = fromMouse;
        OnResultsMenu();
    });
    resultList->Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent&) { OnResultsDrag(); });
    // Armed only by OnCancelSearch; it fires once, after CancelGraceMs.
    graceTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // Still inside a listing: cut it short (the connection ends).
        if (worker.joinable()) {
            connection.AbortServerWork();
        }
    });
}

CFindDlg::~CFindDlg() {
    // Stopped first so it cannot fire while the dialog is being taken down.
    graceTimer.Stop();
    if (worker.joinable()) {
        // Only when the dialog goes without having been closed: the worker
        // must not outlive what it reports to.
        // The events keep running: the worker may be waiting for a box.
        stopRequested = true;
        connection.AbortServerWork();
        // Waits on workerDone rather than on the final wake, because the worker sets it just
        // before its last report; the join then returns promptly.
        RunEventLoopUntil([this] { return workerDone.load(); });
        worker.join();
        // Pairs with the AbortServerWork above.
        connection.ResetAbort();
    }
}

void CFindDlg::OnFind() {
    SearchOptions options;
    options.findWhat = Trimmed(findWhat->GetValue());
    options.searchSubdirectories = searchSubdirectories->GetValue();
    options.matchCase = matchCase->GetValue();
    options.matchWholeWord = matchWholeWord->GetValue();
    // An empty pattern or a pending close does nothing, whether or not a search runs.
    if (options.findWhat.empty() || closing) {
        return;
    }
    // While a worker runs, the Find button reads Stop, so a press here stops the search rather
    // than starting one.
    if (worker.joinable()) {
        // Stop: the rows found so far stay.
        findButton->Disable();
        SetSearchState(StateStopping);
        stopRequested = true;
        return;
    }
    StartSearch(std::move(options));
}

// Every search gets a fresh inbox and cleared flags. WorkerEnded has already joined any earlier
// worker, because OnFind starts a search only when no worker is joinable.
void CFindDlg::StartSearch(SearchOptions options) {
    resultList->DeleteAllItems();
    results.clear();
    foldersSearched = 0;
    stopRequested = false;
    workerDone = false;
    inbox = std::make_shared<Inbox>();
    SetSearchState(StateSearching);
    // The folder on show, as the browser holds it, taken here on the window
    // thread: the worker never reads what the window may change.
    std::vector<ListingEntry> shown = connection.listingCache;
    std::wstring directory = connection.KnownWorkingDirectory();
    // The lambda holds copies of the options, listing and directory plus its own reference to the
    // inbox. Of the window's state it touches only the connection and the stop and done flags.
    worker = std::thread([this, options = std::move(options), shown = std::move(shown),
                          directory = std::move(directory), box = inbox] {
        CSink sink(*this, box);
        try {
            // The lease is held until the try block ends, across the whole walk.
            CServerConnection::CClientLease lease = connection.HoldClient();
            // A folder the server will not list is passed over without a box.
            nsFTP::CFTPClient::CWithoutRefusals quiet(connection.Client());
            SearchTree(connection, shown, directory, options, sink);
        } catch (...) {
            // A failure ends the search like a lost connection: quietly, with
            // the rows found so far.
        }
        // Set before the final report, so anything waiting on workerDone, such as the destructor,
        // learns the walk is over before the wake arrives.
        workerDone = true;
        sink.Ended();
    });
}

void CFindDlg::TakeOver() {
    // No inbox means no search is running (WorkerEnded has reset it), so a late wake does nothing.
    if (!inbox) {
        return;
    }
    std::vector<ListingEntry> found;
    std::wstring examining;
    bool ended = false;
    {
        std::lock_guard guard(inbox->lock);
        found.swap(inbox->found);
        examining.swap(inbox->examining);
        foldersSearched = inbox->folders;
        ended = inbox->ended;
        inbox->wakePending = false;
    }
    if (!found.empty()) {
        resultList->Freeze();
        // Each row stores the index of its entry in results, so later lookups do not depend on row
        // positions.
        for (ListingEntry& entry : found) {
            results.push_back(std::move(entry));
            AddFoundRow(results.back(), results.size() - 1);
        }
        resultList->Thaw();
    }
    // After the end the status shows the counts from SetSearchState, so the last path is not put
    // back over them.
    if (!examining.empty() && !ended) {
        status->SetLabel(examining);
    }
    if (ended) {
        WorkerEnded();
    }
}

void CFindDlg::WorkerEnded() {
    // Ended is the worker's last act, so this join waits at most for its return.
    worker.join();
    graceTimer.Stop();
    // Clears any abort the grace timer may have made.
    connection.ResetAbort();
    inbox.reset();
    if (closing) {
        EndModal(wxID_CANCEL);
        return;
    }
    // A search the user stopped ends as Idle, with "Stopped: " before the counts; one that ran to
    // its end ends as Finished.
    SetSearchState(searchState == StateStopping ? StateIdle : StateFinished);
}

void CFindDlg::SetSearchState(int state) {
    searchState = state;
    switch (state) {
    case StateSearching:
        status->SetLabel(wxEmptyString);
        findButton->SetLabel(wxT("Stop"));
        findButton->Enable();
        gotoButton->Disable();
        copyButton->Disable();
        deleteButton->Disable();
        break;
    case StateStopping:
        findButton->Disable();
        break;
    default: {
        // How far the search got, in place of the path it was at.
        const std::wstring count = CountText(foldersSearched, results.size());
        // With no folder searched the label is empty. Example: stopped after 4 folders with 2
        // hits, it reads "Stopped: 4 folders searched, 2 found."
        status->SetLabel(state == StateIdle && foldersSearched > 0 ? L"Stopped: " + count
                         : foldersSearched > 0                     ? count
                                                                   : std::wstring());
        findButton->SetLabel(wxT("Find"));
        findButton->Enable();
        // The action buttons follow the rows on show, which deletes may have reduced, not the size
        // of results.
        const bool rows = resultList->GetItemCount() > 0;
        gotoButton->Enable(rows);
        copyButton->Enable(rows);
        deleteButton->Enable(rows);
        break;
    }
    }
}

void CFindDlg::OnCancelSearch() {
    // With no search running, Cancel closes at once.
    if (!worker.joinable()) {
        EndModal(wxID_CANCEL);
        return;
    }
    // Closes once the worker has ended (WorkerEnded).
    closing = true;
    stopRequested = true;
    findButton->Disable();
    // If the worker still runs when the timer fires, the server work is aborted; otherwise
    // WorkerEnded stops the timer.
    graceTimer.StartOnce(CancelGraceMs);
}

void CFindDlg::AddFoundRow(const ListingEntry& entry, std::size_t index) {
    const bool isDirectory = entry.isDirectory != 0;
    const std::wstring kind = IconKind(entry.name, isDirectory, entry.isLink != 0);
    // Icons are cached per kind, so the image list gains one image per kind rather than one per
    // row.
    auto image = imageOfKind.find(kind);
    if (image == imageOfKind.end()) {
        image = imageOfKind
                    .emplace(kind, smallIcons.Add(FileIcons().Icon(entry.name, isDirectory, 16,
                                                                   GetContentScaleFactor(),
                                                                   entry.isLink != 0)))
                    .first;
    }
    const long row = resultList->InsertItem(
        resultList->GetItemCount(),
        platform::ShownName(JoinRemotePath(entry.directory, entry.name)), image->second);
    // A zero modification time shows as an empty cell.
    const platform::FILETIME none{};
    resultList->SetItem(row, 1,
                        entry.modified == none ? std::wstring()
                                               : FormatTimeText(TimeFromFileTime(entry.modified)));
    resultList->SetItem(row, 2, FormatSizeText(entry.size));
    resultList->SetItem(row, 3, platform::ShownName(entry.attributes.str()));
    resultList->SetItem(row, 4, platform::ShownName(entry.owner.str()));
    resultList->SetItemData(row, static_cast<long>(index));
}

std::vector<ListingEntry> CFindDlg::SelectedEntries() const {
    std::vector<ListingEntry> entries;
    for (long row = resultList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = resultList->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        const auto index = static_cast<std::size_t>(resultList->GetItemData(row));
        // Rows whose stored index is out of range are skipped.
        if (index < results.size()) {
            entries.push_back(results[index]);
        }
    }
    return entries;
}

void CFindDlg::OnGoto() {
    if (Busy() || closing) {
        return;
    }
    // Only the first selected entry is revealed; the dialog then closes with OK.
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (selected.empty()) {
        return;
    }
    if (actions.reveal) {
        actions.reveal(selected.front().name, selected.front().directory);
    }
    EndModal(wxID_OK);
}

void CFindDlg::OnCopySelected() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (Busy() || closing || selected.empty() || !actions.copy) {
        return;
    }
    actions.copy(selected);
}

void CFindDlg::OnResultsDrag() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (Busy() || closing || selected.empty() || !actions.drag) {
        return;
    }
    actions.drag(selected, resultList);
}

void CFindDlg::OnDeleteSelected() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (Busy() || closing || selected.empty()) {
        return;
    }
    if (platform::ShowMessage(L"Are you sure you want to delete the selected items?",
                              platform::ProgramCaption(),
                              platform::MbOkCancel | platform::MbIconQuestion) != platform::IdOk) {
        return;
    }
    // The delete runs through CUploadDlg in ModeDelete, fed a transfer list of the selected
    // entries. An approximate size is passed as UnknownSize.
    auto items = std::make_unique<TransferList>(&connection);
    for (const ListingEntry& entry : selected) {
        items->AddItem(entry.sizeApproximate ? UnknownSize : entry.size, entry.isDirectory,
                       entry.name, JoinRemotePath(entry.directory, entry.name), entry.modified);
    }
    int result;
    {
        // Scoped, so the delete dialog is destroyed before any row is touched.
        CUploadDlg deleting(this, connection, std::move(items), L"", ModeDelete);
        result = deleting.ShowModal();
    }
    // Set whatever the outcome, since a cancelled or failed delete may still have removed some
    // items.
    listingChanged = true;
    // Rows go only when the delete went through: after a cancel or a
    // failure the list cannot tell which of them are gone.
    if (result == wxID_OK) {
        // Walking from the last row down keeps the numbers of the rows not yet visited valid as
        // rows are removed. The results vector is left as is, so the item data still index into
        // it.
        for (long row = resultList->GetItemCount() - 1; row >= 0; --row) {
            if (resultList->GetItemState(row, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) {
                resultList->DeleteItem(row);
            }
        }
    }
}

std::vector<wxString> CFindDlg::ResultsMenuItems() const {
    // An empty vector means no menu is shown.
    if (Busy() || closing || resultList->GetItemCount() == 0) {
        return {};
    }
    // The empty strings stand in the separator positions. OnResultsMenu reads entries 0, 2 and 4,
    // so the two must change together.
    return {wxT("Goto"), wxEmptyString, wxT("Copy Selected"), wxEmptyString,
            wxT("Delete Selected")};
}

void CFindDlg::OnResultsMenu() {
    const std::vector<wxString> items = ResultsMenuItems();
    if (items.empty()) {
        return;
    }
    wxMenu menu;
    menu.Append(MenuGoto, items[0]);
    menu.AppendSeparator();
    menu.Append(MenuCopySelected, items[2]);
    menu.AppendSeparator();
    menu.Append(MenuDeleteSelected, items[4]);
    // Returns the chosen id, or another value when the menu is dismissed, which the default case
    // ignores.
    switch (resultList->GetPopupMenuSelectionFromUser(menu)) {
    case MenuGoto:
        OnGoto();
        break;
    case MenuCopySelected:
        OnCopySelected();
        break;
    case MenuDeleteSelected:
        OnDeleteSelected();
        break;
    default:
        break;
    }
}
