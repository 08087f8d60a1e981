/*
 * Shows the transfer queue's items in a virtual report list, as the "Queue" page or the "Failed"
 * page. Reload takes a snapshot of item pointers and the queue's layout number under the queue's
 * lock; while the layout stays the same it only measures speeds again and repaints the visible
 * rows. The list asks CellText for each visible cell, which reads the item under the lock. Keys
 * and the context menu go through RunCommand, which checks IsCommandEnabled, calls the queue, then
 * afterCommand or Reload so that rows are taken again before they are read.
 */
#include "transfer/ui/QueuePage.h"

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/time.h>

#include "connection/Utilities.h"
#include "platform/ShellOpen.h"
#include "platform/TextCodec.h"

namespace {

struct Column {
    const wchar_t* heading;
    int width;
};

// The first four columns are the same on both pages; CellText's column numbers follow the order of
// these arrays.
const Column QueueColumns[] = {{L"Direction", 80}, {L"Local file", 220}, {L"Remote file", 220},
                               {L"Size", 90},      {L"Progress", 170},   {L"Speed", 90},
                               {L"State", 120}};
const Column FailedColumns[] = {{L"Direction", 80},
                                {L"Local file", 220},
                                {L"Remote file", 220},
                                {L"Size", 90},
                                {L"Reason", 320}};

// A bar of ten cells and the percentage: "█████░░░░░ 50%".
wxString ProgressText(std::int64_t moved, std::int64_t size) {
    // With no known size, anything moved shows as complete and nothing moved shows as empty.
    if (size <= 0) {
        return moved > 0 ? wxString(wxT("██████████ 100%")) : wxString();
    }
    // Truncated and capped at 100: 537 of 1000 bytes gives 53% and five full cells (53 / 10);
    // moved beyond size still shows 100%.
    const int percent = static_cast<int>(std::min<std::int64_t>(moved * 100 / size, 100));
    wxString bar;
    for (int cell = 0; cell < 10; ++cell) {
        bar += cell < percent / 10 ? wxT("█") : wxT("░");
    }
    return wxString::Format(wxT("%s %d%%"), bar, percent);
}

// Zero or less shows nothing; from 1 MiB/s up one decimal in MB, below that whole KB: 1572864
// gives "1.5 MB/s", 51200 gives "50 KB/s".
wxString SpeedText(double bytesPerSecond) {
    if (bytesPerSecond <= 0) {
        return wxEmptyString;
    }
    if (bytesPerSecond >= 1024.0 * 1024.0) {
        return wxString::Format(wxT("%.1f MB/s"), bytesPerSecond / (1024.0 * 1024.0));
    }
    return wxString::Format(wxT("%.0f KB/s"), bytesPerSecond / 1024.0);
}

} // namespace

class CQueueList final : public wxListCtrl {
public:
    // With wxLC_VIRTUAL the control holds no text: it asks OnGetItemText for each cell it paints,
    // and its row count comes from SetItemCount.
    explicit CQueueList(CQueuePage* owner)
        : wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_VIRTUAL),
          page(owner) {}

private:
    wxString OnGetItemText(long item, long column) const override {
        return page->CellText(item, column);
    }

    CQueuePage* page;
};

CQueuePage::CQueuePage(wxWindow* parent, CTransferQueue& transfers, bool failed)
    : wxPanel(parent, wxID_ANY), queue(transfers), failedPage(failed) {
    list = new CQueueList(this);
    if (failedPage) {
        for (const Column& column : FailedColumns) {
            list->AppendColumn(column.heading, wxLIST_FORMAT_LEFT, column.width);
        }
    } else {
        for (const Column& column : QueueColumns) {
            list->AppendColumn(column.heading, wxLIST_FORMAT_LEFT, column.width);
        }
    }
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list, 1, wxEXPAND);
    SetSizer(sizer);
    // Delete, Ctrl+Up and Ctrl+Down work on both pages, Ctrl+R only on the Failed page; other keys
    // are skipped so the list handles them as usual.
    list->Bind(wxEVT_CONTEXT_MENU, [this](wxContextMenuEvent&) { ShowMenu(); });
    list->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) {
        const int key = event.GetKeyCode();
        if (key == WXK_DELETE) {
            RunCommand(IdRemove);
        } else if (event.ControlDown() && key == WXK_UP) {
            RunCommand(IdMoveUp);
        } else if (event.ControlDown() && key == WXK_DOWN) {
            RunCommand(IdMoveDown);
        } else if (event.ControlDown() && key == 'R' && failedPage) {
            RunCommand(IdRetry);
        } else {
            event.Skip();
        }
    });
}

wxListCtrl* CQueuePage::List() const {
    return list;
}

void CQueuePage::Reload() {
    const std::uint64_t layout = queue.Layout();
    // Only the visible range is repainted; GetTopItem is raised to 0 at least and the end is
    // clipped to the last row.
    if (layout == rowsLayout && rowsTaken) {
        // The same rows: only what they show has changed.
        MeasureSpeeds();
        // With no rows the end of the range would be -1.
        if (RowCount() == 0) {
            return;
        }
        list->RefreshItems(std::max(list->GetTopItem(), 0L),
                           std::min(list->GetTopItem() + list->GetCountPerPage(), RowCount() - 1));
        return;
    }
    // The selection is kept by item, not by row: rows come and go.
    std::vector<const QueueItem*> chosen = Selected();
    {
        // Rows and layout are taken under one lock, so the layout number matches the rows it
        // describes.
        auto guard = queue.Lock();
        rows = queue.Rows(failedPage);
        rowsLayout = queue.Layout();
        rowsTaken = true;
    }
    MeasureSpeeds();
    // The old selection marks row numbers that now hold other items, so it is cleared before the
    // chosen items are marked again.
    list->SetItemCount(RowCount());
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
    }
    // Each found item is erased from chosen, so the loop stops once all are marked again; items no
    // longer in the rows stay unmarked.
    for (long row = 0; row < RowCount() && !chosen.empty(); ++row) {
        const auto found = std::find(chosen.begin(), chosen.end(), rows[row]);
        if (found != chosen.end()) {
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            chosen.erase(found);
        }
    }
    list->Refresh();
}

// Runs at most every half second; the first call, with measuredAtMs at 0, always measures. Speed
// is the growth of moved since the last measure over the seconds between: 3 MB more in 1.5 s gives
// 2 MB/s. An item seen for the first time gets speed 0 and shows blank; the map is replaced, so
// items no longer running or visible drop out.
void CQueuePage::MeasureSpeeds() {
    if (failedPage) {
        return;
    }
    const long long now = wxGetLocalTimeMillis().GetValue();
    const double seconds = static_cast<double>(now - measuredAtMs) / 1000.0;
    if (seconds < 0.5) {
        return;
    }
    measuredAtMs = now;
    std::map<const QueueItem*, Speed> measured;
    auto guard = queue.Lock();
    // Only the rows on show have their speed shown.
    const long top = std::max(list->GetTopItem(), 0L);
    // One row more than a page, for a row partly visible at the bottom, clipped to RowCount.
    const long end = std::min(top + list->GetCountPerPage() + 1, RowCount());
    for (long row = top; row < end; ++row) {
        const QueueItem* item = rows[static_cast<std::size_t>(row)];
        if (item->state != QueueState::Running) {
            continue;
        }
        Speed speed;
        speed.moved = item->moved;
        const auto before = speeds.find(item);
        if (before != speeds.end()) {
            speed.bytesPerSecond =
                static_cast<double>(item->moved - before->second.moved) / seconds;
        }
        measured.emplace(item, speed);
    }
    speeds = std::move(measured);
}

wxString CQueuePage::CellText(long row, long column) const {
    // Rows outside the snapshot show empty.
    if (row < 0 || row >= RowCount()) {
        return wxEmptyString;
    }
    auto guard = queue.Lock();
    const QueueItem& item = *rows[static_cast<std::size_t>(row)];
    switch (column) {
    case 0:
        return item.direction == ModeUpload ? wxT("Upload") : wxT("Download");
    case 1:
        return wxString::FromUTF8(item.localPath);
    case 2:
        return wxString::FromUTF8(item.remotePath);
    case 3:
        // A chosen folder has no size of its own, so "Folder" stands in its place.
        return item.kind == QueueItem::Kind::ChosenFolder ? wxString(wxT("Folder"))
                                                          : wxString(FormatSizeText(item.size));
    default:
        break;
    }
    // On the Failed page column 4 is the reason and nothing follows it; on the Queue page columns
    // 4 to 6 are progress, speed and state.
    if (failedPage) {
        return column == 4 ? wxString::FromUTF8(item.reason) : wxString();
    }
    switch (column) {
    case 4:
        return ProgressText(item.moved, item.size);
    case 5: {
        const auto speed = speeds.find(&item);
        return speed == speeds.end() ? wxString() : SpeedText(speed->second.bytesPerSecond);
    }
    case 6: {
        wxString state = QueueStateText(item.state);
        // A waiting folder is marked "(to be listed)".
        if (item.state == QueueState::Waiting && item.kind == QueueItem::Kind::ChosenFolder) {
            state += wxT(" (to be listed)");
        }
        return state;
    }
    default:
        return wxEmptyString;
    }
}

std::vector<const QueueItem*> CQueuePage::Selected() const {
    std::vector<const QueueItem*> chosen;
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        // Selected row numbers at or past RowCount are left out.
        if (row < RowCount()) {
            chosen.push_back(rows[static_cast<std::size_t>(row)]);
        }
    }
    return chosen;
}

// The selection is read before the lock is taken and the items are tested under it. Stop needs one
// unsettled item, Remove one settled or waiting, Retry one failed or stopped; Move needs exactly
// one waiting item, Open exactly one of any state; Clear Finished looks at all rows, not at the
// selection.
bool CQueuePage::IsCommandEnabled(int id) const {
    const std::vector<const QueueItem*> chosen = Selected();
    auto guard = queue.Lock();
    auto any = [&chosen](auto test) { return std::any_of(chosen.begin(), chosen.end(), test); };
    switch (id) {
    case IdStop:
        return any([](const QueueItem* item) { return !item->Settled(); });
    case IdRemove:
        return any([](const QueueItem* item) {
            return item->Settled() || item->state == QueueState::Waiting;
        });
    case IdRetry:
        return any([](const QueueItem* item) {
            return item->state == QueueState::Failed || item->state == QueueState::Stopped;
        });
    case IdMoveUp:
    case IdMoveDown:
        return chosen.size() == 1 && chosen[0]->state == QueueState::Waiting;
    case IdOpenFolder:
        return chosen.size() == 1;
    case IdClearFinished:
        return std::any_of(rows.begin(), rows.end(),
                           [](const QueueItem* item) { return item->Finished(); });
    default:
        return false;
    }
}

void CQueuePage::RunCommand(int id) {
    // Checked again here, so a key for a command that is not enabled does nothing.
    if (!IsCommandEnabled(id)) {
        return;
    }
    const std::vector<const QueueItem*> chosen = Selected();
    switch (id) {
    case IdStop:
        queue.Stop(chosen);
        break;
    case IdRemove:
        queue.Remove(chosen);
        break;
    case IdRetry:
        queue.Retry(chosen);
        break;
    case IdMoveUp:
        queue.MoveUp(*chosen[0]);
        break;
    case IdMoveDown:
        queue.MoveDown(*chosen[0]);
        break;
    case IdOpenFolder: {
        std::string local;
        {
            // The path is copied under the lock, which is released before the desktop is asked to
            // open the folder.
            auto guard = queue.Lock();
            local = chosen[0]->localPath;
        }
        // The folder is the part before the last '/': "/home/u/a.txt" gives "/home/u", and
        // "/a.txt" gives "/".
        const std::size_t slash = local.find_last_of('/');
        platform::OpenWithDesktop(
            platform::FromUtf8(slash == 0 ? std::string("/") : local.substr(0, slash)));
        break;
    }
    case IdClearFinished:
        queue.ClearFinished();
        break;
    default:
        break;
    }
    // Items may be gone: the rows are taken again before anything reads them.
    if (afterCommand) {
        afterCommand();
    } else {
        Reload();
    }
}

void CQueuePage::ShowMenu() {
    wxMenu menu;
    menu.Append(IdStop, wxT("&Stop"));
    menu.Append(IdRemove, wxT("&Remove\tDel"));
    menu.Append(IdRetry, wxT("Re&try"));
    menu.AppendSeparator();
    menu.Append(IdMoveUp, wxT("Move &Up\tCtrl+Up"));
    menu.Append(IdMoveDown, wxT("Move &Down\tCtrl+Down"));
    menu.AppendSeparator();
    menu.Append(IdOpenFolder, wxT("&Open Containing Folder"));
    menu.Append(IdClearFinished, wxT("&Clear Finished"));
    // The enum's ids run consecutively from IdStop to IdClearFinished, so this loop covers every
    // menu command.
    for (int id = IdStop; id <= IdClearFinished; ++id) {
        menu.Enable(id, IsCommandEnabled(id));
    }
    // Returns the chosen id, or wxID_NONE when the menu is dismissed; the command runs after the
    // menu has closed.
    const int chosen = GetPopupMenuSelectionFromUser(menu);
    if (chosen != wxID_NONE) {
        RunCommand(chosen);
    }
}
