/*
 * Builds the flat list of items a job transfers and walks it with one cursor. Folders are expanded
 * by listing them, remote ones through the owner connection and local ones from disk, and their
 * children are appended to the same list. Each added item gets running indexes, and positive sizes
 * are summed into the total.
 */
#include "transfer/TransferList.h"

#include <algorithm>
#include <set>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "transfer/LocalDirectory.h"

bool IsSafeLocalName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    for (wchar_t c : name) {
        if (c == L'/' || c < 0x20 || c == 0x7F) {
            return false;
        }
    }
    return true;
}

// Each slash-separated segment must pass IsSafeLocalName, so a leading, trailing or doubled slash
// fails on its empty segment: "a/b" passes, while "a//b" and "/a" do not. Once no slash is left,
// substr with npos takes the rest of the path.
bool IsSafeRelativePath(const std::wstring& path) {
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = path.find(L'/', start);
        if (!IsSafeLocalName(path.substr(start, slash - start))) {
            return false;
        }
        if (slash == std::wstring::npos) {
            return true;
        }
        start = slash + 1;
    }
}

TransferList::TransferList(CServerConnection* owner) : connection(owner) {}

// fileIndex counts the files added before this item and itemIndex counts all items added before
// it: after a folder and a file, the next file gets 1 and 2. A size of zero or below adds nothing
// to totalSize.
void TransferList::AddItem(std::int64_t size, std::int32_t isDirectory,
                           const std::wstring& targetPath, const std::wstring& sourcePath,
                           platform::FILETIME modified) {
    TransferItem& item = items.emplace_back();
    item.isDirectory = isDirectory;
    item.size = size;
    item.modified = modified;
    item.targetPath = targetPath;
    item.sourcePath = sourcePath;
    item.fileIndex = fileCount;
    item.itemIndex = itemCount;
    if (isDirectory == 0) {
        ++fileCount;
    }
    ++itemCount;
    if (size > 0) {
        totalSize += size;
    }
}

void TransferList::ClearItems() {
    items.clear();
    totalSize = 0;
    fileCount = 0;
    itemCount = 0;
    cursor = 0;
}

// Each kept item is re-added through AddItem, so indexes, counts and the total are recomputed:
// removing item 1 of items 0, 1, 2 makes the old item 2 into item 1.
void TransferList::RemoveItems(const std::vector<std::int32_t>& itemIndexes) {
    std::deque<TransferItem> kept;
    kept.swap(items);
    ClearItems();
    for (TransferItem& item : kept) {
        if (std::find(itemIndexes.begin(), itemIndexes.end(), item.itemIndex) ==
            itemIndexes.end()) {
            AddItem(item.size, item.isDirectory, item.targetPath, item.sourcePath, item.modified);
        }
    }
}

TransferItem* TransferList::FirstItem(bool filesOnly) {
    cursor = 0;
    while (filesOnly && cursor < items.size() && items[cursor].isDirectory != 0) {
        ++cursor;
    }
    return cursor < items.size() ? &items[cursor] : nullptr;
}

// The cursor never moves past the end, so calls after the last item keep returning nullptr.
TransferItem* TransferList::NextItem(bool filesOnly) {
    if (cursor < items.size()) {
        ++cursor;
    }
    while (filesOnly && cursor < items.size() && items[cursor].isDirectory != 0) {
        ++cursor;
    }
    return cursor < items.size() ? &items[cursor] : nullptr;
}

template <typename ListChildren> void TransferList::Expand(ListChildren listChildren) {
    // Children are appended at the end, so walking forward once expands the
    // tree level by level. A directory that cannot be listed is tried once:
    // asking again would only show the same error again.
    for (std::size_t i = 0; i < items.size(); ++i) {
        // items.size() is read again on each pass, so children that listChildren appends are
        // reached later in this same loop.
        if (items[i].isDirectory == 0 || items[i].expanded) {
            continue;
        }
        const std::wstring target = items[i].targetPath;
        const std::wstring source = items[i].sourcePath;
        // Depth counts the target's segments, so "a/b" gives 2. A folder that is too deep, or
        // whose source is too long, is recorded in leftOutFolders and marked expanded, so it is
        // neither listed nor recorded again.
        const auto depth = std::count(target.begin(), target.end(), L'/') + 1;
        if (depth >= MaxTreeDepth || source.size() > MaxTreePathLength) {
            leftOutFolders.push_back(source);
            items[i].expanded = 1;
            continue;
        }
        // A failed listing leaves expanded unset.
        if (listChildren(target, source)) {
            items[i].expanded = 1;
        }
    }
}

void TransferList::ExpandRemoteDirectories() {
    if (!connection) {
        return;
    }
    std::set<std::wstring> listed;
    Expand([this, &listed](const std::wstring& target, const std::wstring& source) {
        // Trailing slashes are trimmed, keeping a lone "/", so "dir/" and "dir" are listed once. A
        // repeat returns true, which marks it expanded with nothing added.
        std::wstring key = source;
        while (key.size() > 1 && key.back() == L'/') {
            key.pop_back();
        }
        if (!listed.insert(key).second) {
            return true; // its entries are in the list already
        }
        std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
        if (!connection->ListDirectory(source, entries)) {
            return false;
        }
        for (const auto& status : entries) {
            if (status->name == L"." || status->name == L"..") {
                continue;
            }
            ListingEntry entry = MakeListingEntry(*status);
            // Names unfit for a local file are left out of the list and kept in rejectedNames with
            // their full remote path.
            if (!IsSafeLocalName(entry.name)) {
                rejectedNames.push_back(JoinRemotePath(source, entry.name));
                continue;
            }
            AddItem(entry.size, entry.isDirectory, JoinRemotePath(target, entry.name),
                    JoinRemotePath(source, entry.name), entry.modified);
        }
        return true;
    });
}

void TransferList::ExpandLocalDirectories() {
    Expand([this](const std::wstring& target, const std::wstring& source) {
        std::vector<LocalEntry> entries;
        if (!ReadLocalDirectory(source, entries)) {
            return false;
        }
        for (const LocalEntry& entry : entries) {
            AddItem(entry.size, entry.isDirectory ? LocalDirectoryAttribute : 0,
                    JoinRemotePath(target, entry.name), JoinLocalPath(source, entry.name),
                    entry.modified);
        }
        return true;
    });
}
