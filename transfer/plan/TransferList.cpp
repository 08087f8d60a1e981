#include "transfer/plan/TransferList.h"

#include <algorithm>
#include <optional>
#include <set>

#include "Common/FTPClient.h"
#include "connection/RemoteListing.h"
#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "platform/ShownText.h"
#include "transfer/file/FailureRecord.h"
#include "transfer/plan/LocalDirectory.h"
#include "transfer/run/TransferLanes.h"

bool IsSafeLocalName(const std::wstring& name) {
    if (name.empty() || name == L"." || name == L"..") {
        return false;
    }
    for (wchar_t c : name) {
        // Invisible format characters would make the file look like
        // another one (a bidirectional override turns "gpj.exe" around).
        if (c == L'/' || c < 0x20 || c == 0x7F || platform::IsInvisibleFormat(c)) {
            return false;
        }
    }
    return true;
}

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

void TransferList::AddItem(std::int64_t size, std::int32_t isDirectory,
                           const std::wstring& targetPath, const std::wstring& sourcePath,
                           platform::FILETIME modified, std::int32_t isLink) {
    TransferItem& item = items.emplace_back();
    item.isDirectory = isDirectory;
    item.isLink = isLink;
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

void TransferList::RemoveItems(const std::vector<std::int32_t>& itemIndexes) {
    std::deque<TransferItem> kept;
    kept.swap(items);
    ClearItems();
    for (TransferItem& item : kept) {
        if (std::find(itemIndexes.begin(), itemIndexes.end(), item.itemIndex) ==
            itemIndexes.end()) {
            AddItem(item.size, item.isDirectory, item.targetPath, item.sourcePath, item.modified,
                    item.isLink);
            // A folder listed already stays listed (no second copy of its items).
            items.back().expanded = item.expanded;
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
        if (items[i].isDirectory == 0 || items[i].expanded) {
            continue;
        }
        if (LeftOut(items[i])) {
            continue;
        }
        const std::wstring target = items[i].targetPath;
        const std::wstring source = items[i].sourcePath;
        if (listChildren(target, source)) {
            items[i].expanded = 1;
        }
    }
}

bool TransferList::LeftOut(TransferItem& folder) {
    const auto depth = std::count(folder.targetPath.begin(), folder.targetPath.end(), L'/') + 1;
    if (depth < MaxTreeDepth && folder.sourcePath.size() <= MaxTreePathLength) {
        return false;
    }
    leftOutFolders.push_back(folder.sourcePath);
    folder.expanded = 1;
    return true;
}

bool TransferList::FirstListing(std::set<std::wstring>& listed, const std::wstring& source) const {
    std::wstring key = source;
    while (key.size() > 1 && key.back() == L'/') {
        key.pop_back();
    }
    return listed.insert(key).second;
}

void TransferList::AddListed(const std::wstring& target, const std::wstring& source,
                             const std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>& entries) {
    for (const auto& status : entries) {
        if (status->name == L"." || status->name == L"..") {
            continue;
        }
        ListingEntry entry = MakeListingEntry(*status);
        if (!IsSafeLocalName(entry.name)) {
            rejectedNames.push_back(JoinRemotePath(source, entry.name));
            continue;
        }
        AddItem(entry.size, entry.isDirectory, JoinRemotePath(target, entry.name),
                JoinRemotePath(source, entry.name), entry.modified, entry.isLink);
    }
}

void TransferList::ResolveLink(TransferItem& item, nsFTP::CFTPClient& client) {
    if (item.isLink != 1) {
        return;
    }
    item.isLink = 2;
    // As opening it does: entered, it is a folder; refused, a file (quietly).
    nsFTP::CFTPClient::CWithoutRefusals quiet(client);
    std::wstring back;
    if (client.QueryCurrentDirectory(back) != 0 || client.ChangeDirectory(item.sourcePath) != 0) {
        return;
    }
    item.isDirectory = 1;
    item.size = UnknownSize; // the link's own size says nothing of the folder
    client.ChangeDirectory(back);
}

void TransferList::ExpandRemoteDirectories() {
    if (!connection) {
        return;
    }
    std::set<std::wstring> listed;
    // Links are found out level by level, before each is looked at.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (followLinks && items[i].isLink == 1 && !items[i].expanded) {
            ResolveLink(items[i], connection->Client());
        }
        if (items[i].isDirectory == 0 || items[i].expanded || LeftOut(items[i])) {
            continue;
        }
        const std::wstring target = items[i].targetPath;
        const std::wstring source = items[i].sourcePath;
        if (!FirstListing(listed, source)) {
            items[i].expanded = 1; // its entries are in the list already
            continue;
        }
        std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
        if (connection->ListDirectory(source, entries)) {
            items[i].expanded = 1;
            AddListed(target, source, entries);
        }
    }
}

void TransferList::ExpandRemoteDirectories(CTransferLanes& lanes,
                                           const std::function<bool()>& stop) {
    std::set<std::wstring> listed;
    // Level by level: the folders found so far are listed at once, and what
    // they hold is appended in their order, so the list is the one a
    // listing folder after folder gives.
    for (std::size_t levelStart = 0; levelStart < items.size() && !stop();) {
        const std::size_t levelEnd = items.size();
        // The level's links first, found out on all the connections.
        std::vector<std::size_t> links;
        for (std::size_t i = levelStart; i < levelEnd && followLinks; ++i) {
            if (items[i].isLink == 1 && !items[i].expanded) {
                links.push_back(i);
            }
        }
        lanes.RunEach(
            links.size(),
            [&](TransferLane& lane, std::size_t k) { ResolveLink(items[links[k]], lane.client); },
            stop);
        std::vector<std::size_t> folders;
        for (std::size_t i = levelStart; i < levelEnd; ++i) {
            TransferItem& item = items[i];
            if (item.isDirectory == 0 || item.expanded || LeftOut(item)) {
                continue;
            }
            if (!FirstListing(listed, item.sourcePath)) {
                item.expanded = 1; // its entries are in the list already
            } else {
                folders.push_back(i);
            }
        }
        std::vector<std::optional<std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>>> results(
            folders.size());
        lanes.Run(
            folders.size(),
            [&](TransferLane& lane, std::size_t k) {
                std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>> entries;
                CFailureRecord record(lane.client);
                if (ListRemoteFolder(lane.client, lane.passive, items[folders[k]].sourcePath,
                                     entries)) {
                    results[k] = std::move(entries);
                    return LaneWork::Done;
                }
                // A lost connection lists it again elsewhere; the server's
                // refusal is told as always.
                if (record.ConnectionLost() && !stop()) {
                    return LaneWork::Lost;
                }
                record.PassOn();
                return LaneWork::Done;
            },
            stop);
        for (std::size_t k : lanes.Left()) {
            unlistedFolders.push_back(items[folders[k]].sourcePath);
        }
        lanes.ShareWireNames();
        for (std::size_t k = 0; k < folders.size(); ++k) {
            TransferItem& item = items[folders[k]];
            if (results[k]) {
                item.expanded = 1;
                // Copies: the deque may move nothing, but the item's strings
                // are read while items are appended after it.
                const std::wstring target = item.targetPath;
                const std::wstring source = item.sourcePath;
                AddListed(target, source, *results[k]);
            }
        }
        levelStart = levelEnd;
    }
}

void TransferList::ExpandLocalDirectories() {
    Expand([this](const std::wstring& target, const std::wstring& source) {
        std::vector<LocalEntry> entries;
        std::vector<std::wstring> passedOver;
        if (!ReadLocalDirectory(source, entries, &passedOver)) {
            leftOutLocal.push_back(source);
            return false;
        }
        for (const std::wstring& name : passedOver) {
            leftOutLocal.push_back(JoinLocalPath(source, name));
        }
        for (const LocalEntry& entry : entries) {
            AddItem(entry.size, entry.isDirectory ? LocalDirectoryAttribute : 0,
                    JoinRemotePath(target, entry.name), JoinLocalPath(source, entry.name),
                    entry.modified);
        }
        return true;
    });
}
