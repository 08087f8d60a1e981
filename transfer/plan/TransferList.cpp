#include "transfer/plan/TransferList.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>

#include "Common/FTPClient.h"
#include "connection/ReadFolder.h"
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

namespace {

// Each character as UTF-8 packs it, any value up to 31 bits (surrogates and
// the escaped bytes of local names too), so that every name comes back.
std::string PackName(const std::wstring& name) {
    std::string packed;
    packed.reserve(name.size());
    for (const wchar_t wc : name) {
        const auto c = static_cast<std::uint32_t>(wc) & 0x7FFFFFFFu;
        if (c < 0x80) {
            packed.push_back(static_cast<char>(c));
            continue;
        }
        int extra = c < 0x800 ? 1 : c < 0x10000 ? 2 : c < 0x200000 ? 3 : c < 0x4000000 ? 4 : 5;
        static constexpr unsigned char Lead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
        packed.push_back(static_cast<char>(Lead[extra] | (c >> (6 * extra))));
        while (extra-- > 0) {
            packed.push_back(static_cast<char>(0x80 | ((c >> (6 * extra)) & 0x3F)));
        }
    }
    return packed;
}

std::wstring UnpackName(const std::string& packed) {
    std::wstring name;
    name.reserve(packed.size());
    for (std::size_t i = 0; i < packed.size();) {
        const auto lead = static_cast<unsigned char>(packed[i++]);
        int extra = lead < 0x80   ? 0
                    : lead < 0xE0 ? 1
                    : lead < 0xF0 ? 2
                    : lead < 0xF8 ? 3
                    : lead < 0xFC ? 4
                                  : 5;
        std::uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
        for (; extra > 0 && i < packed.size(); --extra) {
            c = (c << 6) | (static_cast<unsigned char>(packed[i++]) & 0x3Fu);
        }
        name.push_back(static_cast<wchar_t>(c));
    }
    return name;
}

// The heap a string of this many bytes takes beyond its object (none while
// it fits inline), as the allocator rounds it.
std::int64_t HeapBytes(std::size_t size, std::size_t inlineSize, std::size_t unit) {
    return size <= inlineSize ? 0
                              : static_cast<std::int64_t>(((size + 1) * unit + 15) / 16 * 16 + 16);
}

// A folder's path as the start of its items' paths.
std::wstring FolderPrefix(const std::wstring& path) {
    return JoinRemotePath(path, L"");
}

} // namespace

std::wstring TransferItem::Name() const {
    return UnpackName(packedName);
}

std::wstring TransferItem::TargetPath() const {
    return folder->target + Name();
}

std::wstring TransferItem::SourcePath() const {
    return folder->source + Name();
}

TransferList::TransferList(CServerConnection* owner) : connection(owner) {}

void TransferList::MarkFoldersListed() {
    for (TransferItem& item : items) {
        if (item.isDirectory != 0) {
            item.expanded = 1;
        }
    }
}

void TransferList::AddItem(std::int64_t size, std::int32_t isDirectory,
                           const std::wstring& targetPath, const std::wstring& sourcePath,
                           platform::FILETIME modified, std::int32_t isLink) {
    // The paths part where they end in the same name: what comes before it
    // is the folder, shared by the items the user chose from one folder.
    const std::size_t slash = targetPath.find_last_of(L'/');
    std::wstring name = slash == std::wstring::npos ? targetPath : targetPath.substr(slash + 1);
    const bool sameName =
        !name.empty() && sourcePath.size() >= name.size() &&
        sourcePath.compare(sourcePath.size() - name.size(), name.size(), name) == 0 &&
        (sourcePath.size() == name.size() ||
         sourcePath[sourcePath.size() - name.size() - 1] == L'/');
    std::pair<std::wstring, std::wstring> paths =
        sameName ? std::pair(targetPath.substr(0, targetPath.size() - name.size()),
                             sourcePath.substr(0, sourcePath.size() - name.size()))
                 : std::pair(targetPath, sourcePath);
    if (!sameName) {
        name.clear();
    }
    auto found = namedFolders.find(paths);
    if (found == namedFolders.end()) {
        folders.push_back({paths.first, paths.second});
        folderBytes += static_cast<std::int64_t>(sizeof(TransferFolder)) +
                       HeapBytes(paths.first.size(), 3, sizeof(wchar_t)) +
                       HeapBytes(paths.second.size(), 3, sizeof(wchar_t));
        found = namedFolders.emplace(std::move(paths), &folders.back()).first;
    }
    TransferItem item;
    item.size = size;
    item.isDirectory = isDirectory;
    item.isLink = static_cast<std::int8_t>(isLink);
    item.modified = modified;
    item.folder = found->second;
    item.packedName = PackName(name);
    Append(std::move(item));
}

void TransferList::Append(TransferItem&& item) {
    item.fileIndex = fileCount;
    item.itemIndex = itemCount;
    if (item.isDirectory == 0) {
        ++fileCount;
    }
    ++itemCount;
    if (item.size > 0) {
        totalSize += item.size;
    }
    planBytes +=
        static_cast<std::int64_t>(sizeof(TransferItem)) + HeapBytes(item.packedName.size(), 15, 1);
    items.push_back(std::move(item));
}

void TransferList::ClearItems() {
    items.clear();
    totalSize = 0;
    fileCount = 0;
    itemCount = 0;
    cursor = 0;
    planBytes = 0;
}

void TransferList::RemoveItems(const std::vector<std::int32_t>& itemIndexes) {
    std::deque<TransferItem> kept;
    kept.swap(items);
    ClearItems();
    for (TransferItem& item : kept) {
        if (std::find(itemIndexes.begin(), itemIndexes.end(), item.itemIndex) ==
            itemIndexes.end()) {
            // A folder listed already stays listed (no second copy of its
            // items); the folders stay where they are.
            Append(std::move(item));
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

const TransferFolder* TransferList::ChildFolder(const TransferItem& parent) {
    folders.push_back({FolderPrefix(parent.TargetPath()), FolderPrefix(parent.SourcePath())});
    const TransferFolder& folder = folders.back();
    folderBytes += static_cast<std::int64_t>(sizeof(TransferFolder)) +
                   HeapBytes(folder.target.size(), 3, sizeof(wchar_t)) +
                   HeapBytes(folder.source.size(), 3, sizeof(wchar_t));
    return &folder;
}

void TransferList::TakeListed(Listed& listed, const TransferFolder* folder, ListingEntry&& entry) {
    if (!IsSafeLocalName(entry.name)) {
        listed.rejected.push_back(folder->source + entry.name);
        return;
    }
    TransferItem& item = listed.items.emplace_back();
    item.size = entry.size;
    item.sizeApproximate = entry.sizeApproximate ? 1 : 0;
    item.isDirectory = entry.isDirectory;
    item.isLink = static_cast<std::int8_t>(entry.isLink);
    item.modified = entry.modified;
    item.folder = folder;
    item.packedName = PackName(entry.name);
}

void TransferList::AppendListed(Listed&& listed) {
    while (!listed.items.empty()) {
        Append(std::move(listed.items.front()));
        listed.items.pop_front();
    }
    for (std::wstring& name : listed.rejected) {
        rejectedNames.push_back(std::move(name));
    }
}

bool TransferList::WithinBudget() {
    if (budgetRefused) {
        return false;
    }
    if (budgetAsked || (fileCount <= budget.files && planBytes <= budget.bytes)) {
        return true;
    }
    budgetAsked = true;
    budgetRefused = pastBudget && !pastBudget(*this);
    return !budgetRefused;
}

template <typename ListChildren> void TransferList::Expand(ListChildren listChildren) {
    // Children are appended at the end, so walking forward once expands the
    // tree level by level. A directory that cannot be listed is tried once:
    // asking again would only show the same error again.
    for (std::size_t i = 0; i < items.size() && WithinBudget(); ++i) {
        if (items[i].isDirectory == 0 || items[i].expanded || LeftOut(items[i])) {
            continue;
        }
        const TransferFolder* folder = ChildFolder(items[i]);
        Listed listed;
        if (listChildren(*folder, listed)) {
            items[i].expanded = 1;
            AppendListed(std::move(listed));
        }
    }
}

bool TransferList::LeftOut(TransferItem& folder) {
    const std::wstring target = folder.TargetPath();
    const std::wstring source = folder.SourcePath();
    const auto depth = std::count(target.begin(), target.end(), L'/') + 1;
    if (depth < MaxTreeDepth && source.size() <= MaxTreePathLength) {
        return false;
    }
    leftOutFolders.push_back(source);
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

void TransferList::ResolveLink(TransferItem& item, nsFTP::CFTPClient& client) {
    if (item.isLink != 1) {
        return;
    }
    item.isLink = 2;
    // As opening it does: entered, it is a folder; refused, a file (quietly).
    nsFTP::CFTPClient::CWithoutRefusals quiet(client);
    std::wstring back;
    if (client.QueryCurrentDirectory(back) != 0 || client.ChangeDirectory(item.SourcePath()) != 0) {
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
    for (std::size_t i = 0; i < items.size() && WithinBudget(); ++i) {
        if (followLinks && items[i].isLink == 1 && !items[i].expanded) {
            ResolveLink(items[i], connection->Client());
        }
        if (items[i].isDirectory == 0 || items[i].expanded || LeftOut(items[i])) {
            continue;
        }
        const std::wstring source = items[i].SourcePath();
        if (!FirstListing(listed, source)) {
            items[i].expanded = 1; // its entries are in the list already
            continue;
        }
        const TransferFolder* folder = ChildFolder(items[i]);
        Listed entries;
        if (connection->ReadFolder(source, [&](ListingEntry&& entry) {
                TakeListed(entries, folder, std::move(entry));
            })) {
            items[i].expanded = 1;
            AppendListed(std::move(entries));
        }
    }
}

void TransferList::ExpandRemoteDirectories(CTransferLanes& lanes,
                                           const std::function<bool()>& stop) {
    std::set<std::wstring> listed;
    // Level by level: the folders found so far are listed at once, and what
    // they hold is appended in their order, so the list is the one a
    // listing folder after folder gives.
    for (std::size_t levelStart = 0; levelStart < items.size() && !stop() && WithinBudget();) {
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
        std::vector<std::size_t> folderItems;
        std::vector<const TransferFolder*> levelFolders;
        for (std::size_t i = levelStart; i < levelEnd; ++i) {
            TransferItem& item = items[i];
            if (item.isDirectory == 0 || item.expanded || LeftOut(item)) {
                continue;
            }
            if (!FirstListing(listed, item.SourcePath())) {
                item.expanded = 1; // its entries are in the list already
            } else {
                folderItems.push_back(i);
                levelFolders.push_back(ChildFolder(item));
            }
        }
        // Each folder's entries are taken as they arrive, in its own part,
        // and appended in the folders' order as soon as the folders before
        // it are in: a level of many folders is never held twice.
        std::vector<std::wstring> sources;
        for (std::size_t i : folderItems) {
            sources.push_back(items[i].SourcePath());
        }
        enum class Outcome : char { Pending, Listed, Refused };
        std::vector<Outcome> outcomes(folderItems.size(), Outcome::Pending);
        std::vector<Listed> results(folderItems.size());
        std::mutex appendLock;
        std::size_t nextToAppend = 0;
        // Under appendLock: the folders whose turn has come go in.
        auto appendReady = [&] {
            for (; nextToAppend < folderItems.size() && outcomes[nextToAppend] != Outcome::Pending;
                 ++nextToAppend) {
                if (outcomes[nextToAppend] == Outcome::Listed) {
                    items[folderItems[nextToAppend]].expanded = 1;
                    AppendListed(std::move(results[nextToAppend]));
                }
            }
        };
        lanes.Run(
            folderItems.size(),
            [&](TransferLane& lane, std::size_t k) {
                Listed entries;
                const TransferFolder* folder = levelFolders[k];
                CFailureRecord record(lane.client);
                const bool read =
                    ReadFolder(lane.client, lane.passive, sources[k], [&](ListingEntry&& entry) {
                        TakeListed(entries, folder, std::move(entry));
                    });
                // A lost connection lists it again elsewhere; the server's
                // refusal is told as always.
                if (!read && record.ConnectionLost() && !stop()) {
                    return LaneWork::Lost;
                }
                if (!read) {
                    record.PassOn();
                }
                std::lock_guard guard(appendLock);
                outcomes[k] = read ? Outcome::Listed : Outcome::Refused;
                results[k] = std::move(entries);
                appendReady();
                return LaneWork::Done;
            },
            stop);
        for (std::size_t k : lanes.Left()) {
            unlistedFolders.push_back(sources[k]);
            outcomes[k] = Outcome::Refused;
        }
        lanes.ShareWireNames();
        {
            // Folders after one no connection was left for.
            std::lock_guard guard(appendLock);
            for (std::size_t k = nextToAppend; k < outcomes.size(); ++k) {
                if (outcomes[k] == Outcome::Pending) {
                    outcomes[k] = Outcome::Refused;
                }
            }
            appendReady();
        }
        levelStart = levelEnd;
    }
}

void TransferList::ExpandLocalDirectories() {
    Expand([this](const TransferFolder& folder, Listed& listed) {
        // The folder's own path, without the "/" its items add.
        std::wstring source = folder.source;
        if (source.size() > 1 && source.back() == L'/') {
            source.pop_back();
        }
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
            TransferItem& item = listed.items.emplace_back();
            item.size = entry.size;
            item.isDirectory = entry.isDirectory ? LocalDirectoryAttribute : 0;
            item.modified = entry.modified;
            item.folder = &folder;
            item.packedName = PackName(entry.name);
        }
        return true;
    });
}
