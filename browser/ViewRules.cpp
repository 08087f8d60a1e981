/*
 * Window-free rules of the file browser view: turning toolkit ids back into commands and commands
 * into prompts, building the folder box from the working and logon directories, sorting and
 * counting a listing for its panes, and deciding which commands and context menu items are enabled
 * or checked. Each function works only on its arguments and constant tables, so calls can come in
 * any order.
 */
#include "browser/ViewRules.h"

#include <algorithm>
#include <cwctype>

#include "connection/Utilities.h"
#include "platform/TextCodec.h"

int CommandOfWxId(int id) {
    // Holds every CommandId, and their masked values are all distinct, so at most one entry
    // matches. Example: CmdCopy 57634 & 0x7FFF is 24866, so id 24866 yields CmdCopy, while CmdUp
    // 1001 is its own id.
    static const int commands[] = {CmdConnect,      CmdDisconnect,
                                   CmdNewDirectory, CmdDelete,
                                   CmdRename,       CmdProperties,
                                   CmdChmod,        CmdIcons,
                                   CmdWebSite,      CmdSetTempDirectory,
                                   CmdMove,         CmdOverview,
                                   CmdManual,       CmdList,
                                   CmdDetails,      CmdRefresh,
                                   CmdDownload,     CmdUpload,
                                   CmdCopy,         CmdFind,
                                   CmdPaste,        CmdAbout,
                                   CmdExit,         CmdUp,
                                   CmdGo,           CmdTransferConnections};
    for (int command : commands) {
        if (WxId(command) == id) {
            return command;
        }
    }
    // An id that no command masks to, such as 7, comes back unchanged.
    return id;
}

std::wstring CommandPrompt(int command) {
    static const std::pair<int, const wchar_t*> prompts[] = {
        {CmdConnect, L"Connect"},  {CmdDisconnect, L"Disconnect"},
        {CmdNewDirectory, L"New"}, {CmdDelete, L"Delete"},
        {CmdRename, L"Rename"},    {CmdProperties, L"Properties"},
        {CmdChmod, L"CHMOD"},      {CmdMove, L"Move"},
        {CmdCopy, L"Copy"},        {CmdFind, L"Find"},
        {CmdPaste, L"Paste"},      {CmdAbout, L"About"},
        {CmdRefresh, L"Refresh"},  {CmdDownload, L"Download"},
        {CmdUpload, L"Upload"}};
    for (const auto& [id, prompt] : prompts) {
        if (id == command) {
            return prompt;
        }
    }
    // Commands missing from the table, such as CmdIcons or CmdList, get the empty string.
    return {};
}

FolderBoxContent FolderBoxItems(const std::wstring& working, const std::wstring& logonDirectory) {
    FolderBoxContent box;
    // Each '/' ends an ancestor. For "/a/b" the slashes at 0 and 2 give "/" and "/a", and a slash
    // at 0 yields "/" rather than an empty prefix.
    for (std::size_t p = working.find(L'/'); p != std::wstring::npos;
         p = working.find(L'/', p + 1)) {
        box.items.push_back(p == 0 ? L"/" : working.substr(0, p));
    }
    // The loop has already added the root. Every other input adds itself, even one without a
    // slash, so the box is never empty.
    if (working != L"/") {
        box.items.push_back(working);
    }
    bool logonShown = false;
    for (const std::wstring& item : box.items) {
        logonShown = logonShown || platform::StartsWithNoCase(item, logonDirectory);
    }
    // Working "/a/b" with logon "/home/u" gives "/home/u", "/", "/a", "/a/b". Logon "/a" already
    // begins an item and adds nothing.
    if (!logonShown && !logonDirectory.empty()) {
        box.items.insert(box.items.begin(), logonDirectory);
    }
    // Like the box's own prefix search: from the second item on, then the first.
    const std::size_t n = box.items.size();
    // Index 0 is tried last because an inserted logon directory may begin with the working one:
    // logon "/a/b/c" and working "/a/b" select "/a/b" at 3, not the logon at 0. The box is never
    // empty, so the modulo is defined.
    for (std::size_t k = 0; k < n && box.selected < 0; ++k) {
        std::size_t i = (k + 1) % n;
        if (platform::StartsWithNoCase(box.items[i], working)) {
            box.selected = static_cast<int>(i);
        }
    }
    return box;
}

void SortListing(std::vector<ListingEntry>& entries, int column, bool ascending) {
    // Columns outside 0 to 4, such as -1, skip the folder-first rule below and use only
    // CompareListingEntries.
    if (column < 0 || column > 4) {
        std::stable_sort(entries.begin(), entries.end(), CompareListingEntries);
        return;
    }
    // Negative when a sorts before b by the column alone.
    auto byColumn = [column](const ListingEntry& a, const ListingEntry& b) -> int {
        switch (column) {
        case 1: {
            const auto x = platform::FileTimeTicks(a.modified);
            const auto y = platform::FileTimeTicks(b.modified);
            return x < y ? -1 : x > y ? 1 : 0;
        }
        case 2:
            return a.size < b.size ? -1 : a.size > b.size ? 1 : 0;
        case 3:
            return a.attributes.compare(b.attributes);
        case 4:
            return platform::CompareNoCase(a.owner.str(), b.owner.str());
        default:
            return platform::CompareNoCase(a.name, b.name);
        }
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const ListingEntry& a, const ListingEntry& b) {
                         if (a.isDirectory != b.isDirectory) {
                             return a.isDirectory > b.isDirectory;
                         }
                         const int order = byColumn(a, b);
                         if (order != 0) {
                             // Only the column result flips. Descending by size, 10 against 5
                             // gives order 1, so the 10-byte entry comes first. Folders stay on
                             // top, and ties keep the CompareListingEntries order unreversed.
                             return ascending ? order < 0 : order > 0;
                         }
                         return CompareListingEntries(a, b);
                     });
}

ListingCounts CountListing(const std::vector<ListingEntry>& entries) {
    ListingCounts counts;
    // Every entry counts exactly once: as a directory when isDirectory is set, and as a file
    // otherwise.
    for (const ListingEntry& entry : entries) {
        // A link counts as what it is listed as: not a folder.
        ++(entry.isDirectory ? counts.directories : counts.files);
        // Zero and negative sizes are skipped, so the byte total never drops.
        if (entry.size > 0) {
            counts.bytes += entry.size;
        }
    }
    return counts;
}

std::wstring DirectoriesText(int count) {
    return L"Directories: " + std::to_wstring(count);
}

std::wstring FilesText(int count) {
    return L"Files: " + std::to_wstring(count);
}

std::wstring BytesText(std::int64_t bytes) {
    return std::to_wstring(bytes) + L" bytes";
}

bool IsCommandEnabled(int command, const ViewState& s) {
    // Commands without a case here, such as CmdAbout, CmdExit or the view modes, stay enabled.
    switch (command) {
    case CmdConnect:
        return true; // while connected, it asks to end the connection first
    case CmdDisconnect:
    case CmdNewDirectory:
    case CmdFind:
    case CmdRefresh:
    case CmdUpload:
        return s.connected;
    case CmdRename:
    case CmdProperties:
        return s.connected && s.selectedRows == 1;
    case CmdDelete:
    case CmdCopy:
    case CmdChmod:
    case CmdMove:
    case CmdDownload:
        return s.connected && s.selectedRows >= 1;
    case CmdPaste:
        return s.connected && s.clipboardHasFiles;
    default:
        return true;
    }
}

// ModeSmallIcons has no command, so in that mode none of the three is checked.
bool IsCommandChecked(int command, const ViewState& s) {
    switch (command) {
    case CmdIcons:
        return s.listMode == ModeIcons;
    case CmdList:
        return s.listMode == ModeList;
    case CmdDetails:
        return s.listMode == ModeReport;
    default:
        return false;
    }
}

std::vector<ContextMenuItem> BuildContextMenu(const ViewState& s, bool remote) {
    // False only for a remote pane without a connection. The local pane ignores connected, unlike
    // IsCommandEnabled.
    const bool all = !(remote && !s.connected);
    const bool some = s.selectedRows > 0;
    const bool one = s.selectedRows == 1;
    std::vector<ContextMenuItem> menu;
    // Item ids are fixed per entry, so leaving out Paste or CHMOD leaves gaps in the ids rather
    // than renumbering the rest.
    menu.push_back({1, L"Copy", CmdCopy, all && some, false});
    if (s.clipboardHasFiles) {
        menu.push_back({2, L"Paste", CmdPaste, all, false});
    }
    menu.push_back({11, L"Download...", CmdDownload, all && some, false});
    // Separators carry id 0 and no command, and are always enabled.
    menu.push_back({0, L"", 0, true, false});
    menu.push_back({3, L"New Directory...", CmdNewDirectory, all, false});
    menu.push_back({4, L"Rename", CmdRename, all && one, false});
    menu.push_back({5, L"Delete", CmdDelete, all && some, false});
    menu.push_back({0, L"", 0, true, false});
    if (remote) {
        menu.push_back({6, L"CHMOD...", CmdChmod, all && some, false});
    }
    menu.push_back({7, L"Properties", CmdProperties, all && one, false});
    menu.push_back({0, L"", 0, true, false});
    menu.push_back({-1, L"View", 0, true, false});
    menu.push_back({8, L"Icons", CmdIcons, all, true});
    menu.push_back({9, L"List", CmdList, all, true});
    menu.push_back({10, L"Details", CmdDetails, all, true});
    return menu;
}
