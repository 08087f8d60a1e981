#include "browser/ListCtrlEx.h"

#include <memory>
#include <vector>
#include <wx/menu.h>

#include "platform/ShownText.h"

namespace {

constexpr long ModeStyles[] = {wxLC_ICON, wxLC_REPORT | wxLC_VIRTUAL, wxLC_SMALL_ICON, wxLC_LIST};
constexpr long AllModeStyles = wxLC_MASK_TYPE | wxLC_VIRTUAL;

} // namespace

CListCtrlEx::CListCtrlEx(wxWindow* parent)
    : wxListCtrl(parent, ListId, wxDefaultPosition, wxDefaultSize,
                 ModeStyles[ModeReport] | wxLC_HRULES | wxLC_VRULES | wxBORDER_SUNKEN |
                     wxWANTS_CHARS) {
    Bind(wxEVT_CONTEXT_MENU, &CListCtrlEx::OnContextMenu, this);
}

wxString CListCtrlEx::OnGetItemText(long item, long column) const {
    // Names and owners are the server's: shown visibly, and never so long
    // that laying them out holds the window up.
    return rowText && item < rowCount
               ? wxString(platform::ShownName(rowText(item, column).ToStdWstring()))
               : wxString();
}

int CListCtrlEx::OnGetItemImage(long item) const {
    return rowImage && item < rowCount ? rowImage(item) : -1;
}

void CListCtrlEx::ShowRows(long count) {
    // Emptying first also drops the virtual control's cached line, which a
    // later change to a filled mode would otherwise take for a row.
    DeleteAllItems();
    rowCount = count;
    if (IsVirtual()) {
        SetItemCount(count);
        FocusFirstRow();
        Refresh();
        return;
    }
    // The icon and list modes show the name and the image only.
    Freeze();
    for (long row = 0; row < count; ++row) {
        InsertItem(row, OnGetItemText(row, 0), OnGetItemImage(row));
        SetItemData(row, row);
    }
    Thaw();
    FocusFirstRow();
}

void CListCtrlEx::FocusFirstRow() {
    // A list without a focused row opens a context menu for a right click
    // before it selects the clicked row, and then a second one after.
    if (rowCount > 0) {
        SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
}

int CListCtrlEx::Mode() const {
    const long style = GetWindowStyleFlag();
    if (style & wxLC_REPORT) {
        return ModeReport;
    }
    if (style & wxLC_SMALL_ICON) {
        return ModeSmallIcons;
    }
    if (style & wxLC_LIST) {
        return ModeList;
    }
    return ModeIcons;
}

void CListCtrlEx::SetMode(int mode) {
    mode &= 3;
    if (Mode() == mode) {
        return;
    }
    std::vector<long> selected;
    for (long row = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        selected.push_back(row);
    }
    const long focused = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED);
    const long count = rowCount;
    ShowRows(0);
    // The whole style at once: the toolkit's single-style setter would drop
    // the virtual flag on its own.
    SetWindowStyleFlag((GetWindowStyleFlag() & ~AllModeStyles) | ModeStyles[mode]);
    ShowRows(count);
    for (long row : selected) {
        SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    if (focused >= 0) {
        SetItemState(focused, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    }
    // Items keep an empty rectangle after a mode change until a relayout.
    SendSizeEvent();
}

std::vector<ContextMenuItem> CListCtrlEx::MenuItems() const {
    ViewState s = state ? state() : ViewState{};
    s.connected = connected != 0;
    s.selectedRows = SelectedCount();
    return BuildContextMenu(s, remote != 0);
}

void CListCtrlEx::ShowContextMenu(const wxPoint& screenPoint) {
    if (GetParent()) {
        GetParent()->SetFocus();
    }
    SetFocus();
    wxMenu menu;
    auto view = std::make_unique<wxMenu>();
    std::vector<ContextMenuItem> items = MenuItems();
    std::vector<int> commandOf(MaxContextItem + 1, 0);
    for (const ContextMenuItem& item : items) {
        if (item.itemId == 0) {
            menu.AppendSeparator();
        } else if (item.itemId > 0) {
            wxMenu& target = item.inSubmenu ? *view : menu;
            target.Append(item.itemId, item.text)->Enable(item.enabled);
            commandOf[static_cast<std::size_t>(item.itemId)] = item.command;
        }
    }
    menu.AppendSubMenu(view.release(), wxT("View"));
    const wxPoint at =
        screenPoint == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(screenPoint);
    const int chosen = GetPopupMenuSelectionFromUser(menu, at);
    if (chosen >= 1 && chosen <= MaxContextItem && sendCommand) {
        sendCommand(commandOf[static_cast<std::size_t>(chosen)]);
    }
}

void CListCtrlEx::OnContextMenu(wxContextMenuEvent& event) {
    ShowContextMenu(event.GetPosition());
}
