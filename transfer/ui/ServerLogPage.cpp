/*
 * Shows the shared server log in a virtual list that reads its rows from the page's deque of
 * lines. The log's listener only posts a call to the window thread. There, TakeNewLines fetches
 * the lines numbered after the last one taken, appends them, and trims the deque to the log's line
 * limit. It also keeps the newest line in view while the user has not scrolled up. The list asks
 * the page for each row's text and colour, and the context menu and keys copy, save or clear those
 * lines.
 */
#include "transfer/ui/ServerLogPage.h"

#include <ctime>
#include <fstream>
#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

namespace {

// The page that takes the log's wake-ups (window thread only).
CServerLogPage* livePage = nullptr;

// Menu ids start above wxID_HIGHEST so they cannot clash with stock ids.
enum { IdCopy = wxID_HIGHEST + 1, IdSaveAs, IdClear };

} // namespace

// A virtual list: it holds no rows of its own, so ten thousand lines cost
// nothing to show.
class CServerLogList final : public wxListCtrl {
public:
    explicit CServerLogList(CServerLogPage* owner)
        : wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                     wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER),
          page(owner) {
        AppendColumn(wxEmptyString, wxLIST_FORMAT_LEFT, 2000);
        refusal.SetTextColour(*wxRED);
        command.SetTextColour(wxColour(0, 0, 160));
    }

private:
    // Called by the list for each row it draws; the row index is the deque index.
    wxString OnGetItemText(long item, long) const override {
        return page->LineText(static_cast<std::size_t>(item));
    }
    // Errors are red, commands dark blue, other lines use the default (null attribute). The
    // returned pointers must outlive the call, so the attributes are members, mutable because this
    // method is const.
    wxItemAttr* OnGetItemAttr(long item) const override {
        switch (page->Line(static_cast<std::size_t>(item)).kind) {
        case nsFTP::LogLine::Kind::Error:
            return &refusal;
        case nsFTP::LogLine::Kind::Command:
            return &command;
        default:
            return nullptr;
        }
    }

    CServerLogPage* page;
    mutable wxItemAttr refusal;
    mutable wxItemAttr command;
};

CServerLogPage::CServerLogPage(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    list = new CServerLogList(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowMenu(); });
    list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        if (event.ControlDown() &&
            (event.GetKeyCode() == 'C' || event.GetKeyCode() == WXK_INSERT)) {
            CopySelection();
        } else if (event.ControlDown() && event.GetKeyCode() == 'A') {
            // Ctrl+A selects rows one by one; any other key is skipped on to the list's default
            // handling.
            for (long row = 0; row < list->GetItemCount(); ++row) {
                list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            }
        } else {
            event.Skip();
        }
    });
    // A list that follows its end keeps following it as it is resized
    // (first of all when the pane is shown).
    list->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        // Skip keeps the list's own resize handling; ShowEnd is deferred until the new size has
        // been laid out.
        event.Skip();
        if (following) {
            CallAfter([this] { ShowEnd(); });
        }
    });
    livePage = this;
    // Lines come from every connection's thread; the page reads them on
    // the window thread, woken once per batch.
    nsFTP::ServerLog().SetListener([] {
        if (wxTheApp) {
            // The page is looked up when the posted call runs, so a call still queued after the
            // destructor finds null.
            wxTheApp->CallAfter([] {
                if (livePage) {
                    livePage->TakeNewLines();
                }
            });
        }
    });
    // Lines logged before the page existed are taken at once.
    TakeNewLines();
}

CServerLogPage::~CServerLogPage() {
    // The listener is removed before the pointer is cleared; calls already posted then find null.
    nsFTP::ServerLog().SetListener({});
    livePage = nullptr;
}

wxListCtrl* CServerLogPage::List() const {
    return list;
}

void CServerLogPage::TakeNewLines() {
    nsFTP::ServerLog().TakeWake();
    // Asks only for lines numbered after the last one taken, so no line is added twice.
    std::vector<nsFTP::LogLine> fresh = nsFTP::ServerLog().LinesAfter(lastTaken);
    if (fresh.empty()) {
        return;
    }
    const long count = list->GetItemCount();
    // The list follows its end unless the user scrolled up to read.
    if (count > 0 && list->IsShownOnScreen() && list->GetCountPerPage() > 0) {
        // Re-decided only when the list is visible and has rows. It holds when the page reaches
        // the row before the last or further: 100 rows, top 80, 19 per page gives 99 >= 99, so the
        // list is following.
        following = list->GetTopItem() + list->GetCountPerPage() >= count - 1;
    }
    // Taken before lines are added, because adding changes the count that decision rests on.
    const bool atEnd = following;
    lastTaken = fresh.back().number;
    for (nsFTP::LogLine& line : fresh) {
        lines.push_back(std::move(line));
    }
    std::size_t dropped = 0;
    // The oldest lines go first: with N+3 lines and a limit of N, three are dropped and every row
    // index shifts by three.
    while (lines.size() > nsFTP::CServerLog::MaxLines) {
        lines.pop_front();
        ++dropped;
    }
    list->SetItemCount(static_cast<long>(lines.size()));
    if (dropped > 0) {
        // Rows moved up: the selection would point at other lines.
        for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
             row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
            list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
        }
    }
    // Only a list that was following scrolls; a user reading older lines keeps their place.
    if (atEnd && !lines.empty()) {
        list->EnsureVisible(static_cast<long>(lines.size()) - 1);
    }
    // The virtual rows are redrawn, so rows whose line shifted show their new text.
    list->Refresh();
}

void CServerLogPage::ShowEnd() {
    if (!lines.empty()) {
        list->EnsureVisible(static_cast<long>(lines.size()) - 1);
    }
}

wxString CServerLogPage::LineText(std::size_t index) const {
    // An index past the end gives empty text instead of reading outside the deque.
    if (index >= lines.size()) {
        return wxEmptyString;
    }
    const nsFTP::LogLine& line = lines[index];
    // Local time as HH:MM:SS, then the connection number in brackets, then the line's text.
    const std::time_t seconds = std::chrono::system_clock::to_time_t(line.time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[16];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    return wxString::Format(wxT("%s [%d] %s"), stamp, line.connection, wxString(line.text));
}

wxString CServerLogPage::SelectedText() const {
    wxString text;
    // Selected rows are walked in list order, each line ending with a newline.
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        text += LineText(static_cast<std::size_t>(row)) + wxT("\n");
    }
    return text;
}

void CServerLogPage::CopySelection() {
    const wxString text = SelectedText();
    if (text.empty()) {
        return;
    }
    // The clipboard is written only if it could be opened; Flush keeps the text available after
    // the program exits.
    wxClipboardLocker locker;
    if (!!locker) {
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Flush();
    }
}

bool CServerLogPage::SaveTo(const wxString& path) const {
    // Binary mode writes each line with a single '\n' on every platform, and trunc replaces an
    // existing file.
    std::ofstream out(path.utf8_string(), std::ios::binary | std::ios::trunc);
    // Stops at the first failed write. The result is the stream's state after close, so a failed
    // open, write or close each return false.
    for (std::size_t i = 0; out && i < lines.size(); ++i) {
        out << LineText(i).utf8_string() << '\n';
    }
    out.close();
    return static_cast<bool>(out);
}

void CServerLogPage::SaveAs() {
    wxFileDialog dialog(this, wxT("Save Log As"), wxEmptyString, wxT("pellix-log.txt"),
                        wxT("Text files (*.txt)|*.txt|All files|*"),
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) {
        return;
    }
    if (!SaveTo(dialog.GetPath())) {
        wxMessageBox(wxT("The log could not be saved to ") + dialog.GetPath() + wxT("."),
                     wxT("Pellix FTP"), wxOK | wxICON_ERROR, this);
    }
}

void CServerLogPage::ShowMenu() {
    wxMenu menu;
    menu.Append(IdCopy, wxT("&Copy\tCtrl+C"));
    // Entries are disabled rather than hidden when there is nothing to act on.
    menu.Enable(IdCopy, list->GetSelectedItemCount() > 0);
    menu.Append(IdSaveAs, wxT("&Save as..."));
    menu.Enable(IdSaveAs, !lines.empty());
    menu.AppendSeparator();
    menu.Append(IdClear, wxT("C&lear"));
    menu.Enable(IdClear, !lines.empty());
    // Blocks until the menu closes; a dismissed menu returns no id and falls to default.
    switch (GetPopupMenuSelectionFromUser(menu)) {
    case IdCopy:
        CopySelection();
        break;
    case IdSaveAs:
        SaveAs();
        break;
    case IdClear:
        // Clear empties only this page's copy. lastTaken stays, so cleared lines do not return on
        // the next wake-up.
        lines.clear();
        list->SetItemCount(0);
        list->Refresh();
        break;
    default:
        break;
    }
}
