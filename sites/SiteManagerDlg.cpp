/*
 * A modal dialog that lists the connection's saved sites in a tree and connects to the chosen one
 * itself, or adds, edits and deletes sites through the site properties dialog. Each tree item
 * carries the index its record had in the site list, and the item's text is its label. The
 * handlers look records up by that text, while moving and renumbering items work by the index. The
 * tree is filled once, groups first, so that each site can be appended under its group's item. The
 * dialog's size and the label of the last site connected to are kept in the settings store between
 * openings.
 */
#include "sites/SiteManagerDlg.h"

#include <algorithm>
#include <map>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>

#include "connection/ServerConnection.h"
#include "connection/ServerWork.h"
#include "connection/Utilities.h"
#include "platform/LittleEndian.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "platform/TextCodec.h"
#include "platform/WindowPlacement.h"
#include "sites/SitePropDlg.h"
#include "sites/SiteRules.h"
#include "widgets/DialogUnits.h"
#include "widgets/TextDlg.h"

namespace {

// Kept in the layout key: the dialog's size (two little-endian 32-bit
// numbers); kept in the settings: the label of the site last connected to.
const wchar_t* const SiteManagerSizeValue = L"SiteManager";
const wchar_t* const LastSiteValue = L"Last Site";

// The tree item's record: its index in the site list at insertion.
class CSiteItemData final : public wxTreeItemData {
public:
    explicit CSiteItemData(int siteIndex) : index(siteIndex) {}
    // Set from the list index at insertion; OnDelete lowers it by one for every item whose record
    // came after the removed one, so it keeps matching the list.
    int index;
};

// Positions in the image list, in the order the constructor adds the folder and home icons.
constexpr int GroupImage = 0;
constexpr int SiteImage = 1;

// Orders groups before sites, then by label ignoring case: the group "Zeta" comes before the site
// "Alpha", and "alpha" before "Beta".
bool LabelLess(const Site& a, const Site& b) {
    if (a.IsGroup() != b.IsGroup()) {
        return a.IsGroup(); // groups before sites
    }
    return wxString(a.label).CmpNoCase(wxString(b.label)) < 0;
}

} // namespace

// Builds the tree and the four buttons, binds them, loads the sites and fills the tree. It then
// restores the stored size and reselects the last site; both steps are skipped when nothing is
// stored.
CSiteManager::CSiteManager(wxWindow* parent, CServerConnection& owner)
    : wxDialog(parent, 135, wxT("Site Manager"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      connection(owner) {
    const int margin = DialogMargin(this);
    tree = new wxTreeCtrl(this, TreeId, wxDefaultPosition, Dlu(this, 200, 94),
                          wxTR_HIDE_ROOT | wxTR_HAS_BUTTONS | wxTR_FULL_ROW_HIGHLIGHT |
                              wxTR_SINGLE | wxTR_NO_LINES | wxBORDER_SUNKEN);
    // Sixteen-pixel masked images; the tree takes ownership of the list through AssignImageList.
    auto* images = new wxImageList(16, 16, true, 2);
    images->Add(wxArtProvider::GetIcon(wxART_FOLDER, wxART_OTHER, wxSize(16, 16)));
    images->Add(wxArtProvider::GetIcon(wxART_GO_HOME, wxART_OTHER, wxSize(16, 16)));
    tree->AssignImageList(images);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const std::pair<int, const wchar_t*> labels[] = {
        {ConnectId, L"Connect"}, {NewId, L"New"}, {EditId, L"Edit"}, {DeleteId, L"Delete"}};
    for (const auto& [id, text] : labels) {
        auto* button = new wxButton(this, id, text, wxDefaultPosition, Dlu(this, 50, 14));
        buttons->Add(button, 1, wxEXPAND);
    }
    // Connect is made the default button and shown bold, so Return is expected to connect.
    auto* connect = dynamic_cast<wxButton*>(FindWindow(ConnectId));
    connect->SetDefault();
    MakeDlgItemBold(connect);

    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(tree, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    column->Add(buttons, 0, wxEXPAND | wxALL, margin);
    LayOutDialog(this, column);

    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnConnect(); }, ConnectId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnNew(); }, NewId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnEdit(); }, EditId);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDelete(); }, DeleteId);
    // A double-click or activation on a group item reaches OnConnect too, which ignores groups.
    tree->Bind(wxEVT_TREE_ITEM_ACTIVATED, [this](wxTreeEvent&) { OnConnect(); });
    // Return in the list connects once, here: left to the list and to the
    // toolkit, it connected twice (the list's activation, then the default
    // button's, which the toolkit finishes with the next key release, such
    // as the one that closes the logon's error box).
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        // Return or keypad Enter, with no modifier, while the tree or the Connect button has
        // focus, connects here and the event is not skipped. Every other key goes on to normal
        // handling.
        const int key = event.GetKeyCode();
        wxWindow* focus = wxWindow::FindFocus();
        if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers() &&
            (focus == tree || focus == FindWindow(ConnectId))) {
            OnConnect();
            return;
        }
        event.Skip();
    });
    // Every way out but a successful Connect is Cancel.
    SetAffirmativeId(wxID_NONE);
    SetEscapeId(wxID_CANCEL);

    // The list is read before FillTree, which builds the items from it.
    connection.Sites().LoadSites();
    FillTree();
    // The size the user gave it last time, never smaller than its own.
    platform::CSettingsStore& store = connection.Sites().Store();
    // Only an 8-byte value is used: the width in bytes 0 to 3 and the height in bytes 4 to 7, as
    // the destructor writes them.
    if (const auto size = store.QueryValue(platform::LayoutKeyPath, SiteManagerSizeValue);
        size && size->data.size() == 8) {
        const int width = static_cast<int>(platform::ReadLe32(size->data, 0));
        const int height = static_cast<int>(platform::ReadLe32(size->data, 4));
        const wxSize least = GetMinSize();
        // Each side is kept between the minimum and four times the minimum: with a minimum of
        // 300×200, a stored 2000×100 becomes 1200×200.
        SetSize(std::clamp(width, least.GetWidth(), 4 * least.GetWidth()),
                std::clamp(height, least.GetHeight(), 4 * least.GetHeight()));
        CentreOnParent();
    }
    if (const auto last = store.QueryValue(SettingsKeyPath, LastSiteValue)) {
        const std::string label(last->data.begin(), last->data.end());
        // The label is stored as UTF-8 bytes (see OnConnect). When no site matches, the first site
        // that FillTree selected stays selected.
        SelectSite(root, platform::FromUtf8(label));
    }
}

// Writes the width and then the height as two little-endian 32-bit numbers, the 8 bytes the
// constructor reads back.
CSiteManager::~CSiteManager() {
    const wxSize size = GetSize();
    std::vector<std::uint8_t> bytes =
        platform::Le32Bytes(static_cast<std::uint32_t>(size.GetWidth()));
    const std::vector<std::uint8_t> height =
        platform::Le32Bytes(static_cast<std::uint32_t>(size.GetHeight()));
    bytes.insert(bytes.end(), height.begin(), height.end());
    connection.Sites().Store().SetValue(platform::LayoutKeyPath, SiteManagerSizeValue,
                                        platform::ValueType::Binary, bytes);
}

// Searches depth first in the order shown and matches only non-group items whose label equals the
// given one, ignoring case. A group never matches, but its children are searched. The first match
// wins.
bool CSiteManager::SelectSite(const wxTreeItemId& parent, const std::wstring& label) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        const Site* record = connection.Sites().SiteAt(IndexOf(child));
        if (record && !record->IsGroup() && platform::EqualNoCase(record->label, label)) {
            tree->SelectItem(child);
            tree->EnsureVisible(child);
            return true;
        }
        if (SelectSite(child, label)) {
            return true;
        }
    }
    return false;
}

// Gives -1 for an invalid item and for any item without a CSiteItemData, such as the hidden root.
int CSiteManager::IndexOf(const wxTreeItemId& item) const {
    auto* data = item.IsOk() ? dynamic_cast<CSiteItemData*>(tree->GetItemData(item)) : nullptr;
    return data ? data->index : -1;
}

// Groups always go under the root. A site goes under the root when it has no parent group or when
// no group item with that id is found among the root's children.
wxTreeItemId CSiteManager::InsertItem(int index) {
    SiteList& sites = connection.Sites();
    const Site* record = sites.SiteAt(index);
    wxTreeItemId parent = root;
    if (!record->IsGroup() && record->parentGroupId != -1) {
        // A site of a known group goes under that group's item.
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(root, cookie); child.IsOk();
             child = tree->GetNextChild(root, cookie)) {
            const Site* group = sites.SiteAt(IndexOf(child));
            // Only the root's direct children are searched, which is enough because this method
            // never puts a group anywhere else.
            if (group && group->IsGroup() && group->groupId == record->parentGroupId) {
                parent = child;
                break;
            }
        }
    }
    const int image = record->IsGroup() ? GroupImage : SiteImage;
    // The tree owns the new item data and deletes it with the item.
    return tree->AppendItem(parent, record->label, image, image, new CSiteItemData(index));
}

void CSiteManager::FillTree() {
    // Rebuilding clears every item, the root included, so a new root is added before anything
    // else.
    tree->DeleteAllItems();
    root = tree->AddRoot(wxT("Sites"));
    SiteList& sites = connection.Sites();
    std::vector<int> order(static_cast<std::size_t>(sites.Count()));
    for (int i = 0; i < sites.Count(); ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    // The sort is stable, so records that compare equal keep their list order. The tree receives
    // indices and never moves the list's records.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return LabelLess(*sites.SiteAt(a), *sites.SiteAt(b)); });
    // Groups first, so their sites find them.
    for (int index : order) {
        InsertItem(index);
    }
    // Expanded, so a site inside a group can be seen and selected at once.
    tree->ExpandAll();
    // The first site as shown, so that Enter connects to it at once.
    SelectFirstSite(root);
}

// Depth first: a group's children are searched before the group's later siblings, so the first
// site shown wins even when it sits inside a group.
bool CSiteManager::SelectFirstSite(const wxTreeItemId& parent) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        const Site* record = connection.Sites().SiteAt(IndexOf(child));
        if (record && !record->IsGroup()) {
            tree->SelectItem(child);
            return true;
        }
        if (SelectFirstSite(child)) {
            return true;
        }
    }
    return false;
}

// Connects to the selected site and closes with wxID_OK only when the logon succeeds. A failure or
// a cancel leaves the dialog open.
void CSiteManager::OnConnect() {
    wxTreeItemId item = tree->GetSelection();
    if (!item.IsOk()) {
        return;
    }
    // The record is found by the item's text, its label, and not by the item's index. A group or a
    // missing record does nothing.
    const Site* found = connection.Sites().FindSite(tree->GetItemText(item).ToStdWstring());
    if (!found || found->IsGroup()) {
        return;
    }
    // A copy, so the password asked for here never reaches the stored record.
    Site site = *found;
    SiteList& sites = connection.Sites();
    // An anonymous site never asks. A site whose password is kept nowhere uses the password
    // remembered for this run, or asks for one.
    const bool askPassword = site.passwordPlace == PasswordPlace::NotSaved && !site.anonymous;
    if (askPassword) {
        // Kept nowhere: asked once, and kept for this run.
        if (const std::optional<std::wstring> kept = sites.RunPassword(site.label)) {
            site.password = *kept;
        } else {
            CTextDlg ask(this, wxT("Password for ") + site.userName + wxT("@") + site.host,
                         wxEmptyString, true);
            // Cancelling the password prompt ends the attempt before any connection is made.
            if (ask.ShowModal() != wxID_OK) {
                return;
            }
            site.password = ask.text.ToStdWstring();
        }
        // Marks the copy's password as filled in.
        site.passwordKnown = true;
    }
    bool connected = false;
    // The lambda captures by reference, so connected holds ConnectToSite's result when
    // RunServerWork returns. The initial directory is opened only after a successful connect.
    RunServerWork(connection, wxString::Format(wxT("Connecting to %s:%d..."), site.host, site.port),
                  [&] {
                      connected = connection.ConnectToSite(site);
                      if (connected) {
                          connection.OpenInitialDirectory(site.initialDirectory);
                      }
                  });
    // The logon may have stored what it learned, or the user's "always".
    sites.ReloadSiteSecurity(site.label);
    // Only a password asked for this run is remembered after success or dropped after failure.
    if (askPassword) {
        // A password the server refused is asked for again next time.
        if (connected) {
            sites.KeepRunPassword(site.label, site.password);
        } else {
            sites.ForgetRunPassword(site.label);
        }
    }
    // The connection's own state is checked as well as the result, so a connect that was then
    // dropped also keeps the dialog open.
    if (!connected || !connection.IsConnected()) {
        return; // the connection has said why (a cancel needs no word); the dialog stays
    }
    connectedTitle = ConnectedTitle(site);
    // Stored as raw UTF-8 bytes with the binary type; the constructor turns them back with
    // FromUtf8.
    const std::string label = platform::ToUtf8(site.label);
    sites.Store().SetValue(SettingsKeyPath, LastSiteValue, platform::ValueType::Binary,
                           std::vector<std::uint8_t>(label.begin(), label.end()));
    EndModal(wxID_OK);
}

// Adds the site built in the properties dialog. A cancelled dialog or a negative index from
// AddSite leaves the tree unchanged.
void CSiteManager::OnNew() {
    CSiteProp properties(this, connection.Sites());
    if (properties.ShowModal() != wxID_OK) {
        return;
    }
    Site site;
    properties.ToSite(site);
    int index = connection.Sites().AddSite(site);
    if (index < 0) {
        return;
    }
    // The new item is appended at the end of its parent, not in sorted place, and is selected and
    // scrolled into view.
    wxTreeItemId item = InsertItem(index);
    tree->EnsureVisible(item);
    tree->SelectItem(item);
}

// A group is only renamed, through a text prompt. A site is edited in the properties dialog with
// its password fetched first, and its item is moved when its parent group changes.
void CSiteManager::OnEdit() {
    wxTreeItemId item = tree->GetSelection();
    if (!item.IsOk()) {
        return;
    }
    const std::wstring oldLabel = tree->GetItemText(item).ToStdWstring();
    SiteList& sites = connection.Sites();
    const Site* record = sites.FindSite(oldLabel);
    if (!record) {
        return;
    }
    // A group's label is checked for length first, then against the other labels, and is saved
    // only when both checks pass.
    if (record->IsGroup()) {
        CTextDlg ask(this, wxT("New Group"), oldLabel);
        if (ask.ShowModal() != wxID_OK) {
            return;
        }
        const std::wstring newLabel = ask.text.ToStdWstring();
        // An empty or over-long label would be stored under a wrong name.
        std::wstring problem = CheckFieldLength(L"label", newLabel);
        if (problem.empty()) {
            // The old label is passed so that the group may keep its own name.
            problem = CheckSiteLabel(newLabel, oldLabel, sites);
        }
        if (!problem.empty()) {
            platform::ShowMessage(problem, platform::ProgramCaption(), platform::MbIconError);
            return;
        }
        // Only the label changes; the group id stays, so the sites that name it as parent stay
        // with it.
        Site renamed = *record;
        renamed.label = newLabel;
        if (sites.ReplaceSite(oldLabel, renamed)) {
            tree->SetItemText(item, newLabel);
        }
        return;
    }
    // The copy is filled with the password so that the dialog shows it. A failed fetch shows the
    // error and ends the edit.
    Site stored = *record;
    std::wstring error;
    if (!sites.FetchPassword(stored, error)) {
        // Edited without it, the site would lose it.
        platform::ShowMessage(error, platform::ProgramCaption(), platform::MbIconError);
        return;
    }
    CSiteProp properties(this, sites);
    properties.FromSite(stored);
    if (properties.ShowModal() != wxID_OK) {
        return;
    }
    // The record is read again after the dialog closes. Its old parent is kept before ToSite
    // overwrites every field.
    Site edited = *sites.FindSite(oldLabel);
    const std::int32_t oldParent = edited.parentGroupId;
    properties.ToSite(edited);
    if (!sites.ReplaceSite(oldLabel, edited)) {
        return;
    }
    // Same group: only the text changes. Otherwise the item is removed and appended again under
    // its new group, with the same list index.
    if (edited.parentGroupId == oldParent) {
        tree->SetItemText(item, edited.label);
        return;
    }
    const int index = IndexOf(item);
    tree->Delete(item);
    wxTreeItemId moved = InsertItem(index);
    tree->EnsureVisible(moved);
    tree->SelectItem(moved);
}

// Deletes the selected site or empty group after a confirmation. It then renumbers the remaining
// items' indices to match the list.
void CSiteManager::OnDelete() {
    wxTreeItemId item = tree->GetSelection();
    if (!item.IsOk()) {
        return;
    }
    const std::wstring label = tree->GetItemText(item).ToStdWstring();
    const Site* record = connection.Sites().FindSite(label);
    if (!record) {
        return;
    }
    const bool group = record->IsGroup();
    // A group that still has items under it is refused with a message.
    if (group && tree->ItemHasChildren(item)) {
        platform::ShowMessage(L"The group is not empty.", platform::ProgramCaption(),
                              platform::MbIconError);
        return;
    }
    const wchar_t* question =
        group ? L"Are you sure you want to delete the selected group?"
              : L"Are you sure you want to delete the selected site from Site Manager?";
    if (platform::ShowMessage(question, platform::ProgramCaption(),
                              platform::MbOkCancel | platform::MbIconQuestion) != platform::IdOk) {
        return;
    }
    // The record is removed from the list before the tree is touched.
    connection.Sites().RemoveSite(label, true);
    // Later records moved down one place: keep every item's index in step.
    const int removed = IndexOf(item);
    tree->Delete(item);
    // An explicit stack walks every item at every depth, root first, without recursion.
    std::vector<wxTreeItemId> pending = {root};
    while (!pending.empty()) {
        wxTreeItemId parent = pending.back();
        pending.pop_back();
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
             child = tree->GetNextChild(parent, cookie)) {
            if (auto* data = dynamic_cast<CSiteItemData*>(tree->GetItemData(child));
                data && data->index > removed) {
                --data->index;
            }
            pending.push_back(child);
        }
    }
}
