#pragma once
// The unit of work of the transfer jobs: the items the user chose, expanded
// in place into whole trees in breadth-first order, each with its source
// path and its path relative to the job's target folder.

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <map>
#include <utility>

#include "connection/ListingEntry.h"
#include "platform/FileTime.h"

class CServerConnection;
class CTransferLanes;
namespace nsFTP {
class CFTPClient;
}

// The folder a listed item sits in, as both of its paths begin: each "" or
// ending in "/". Items of one folder share it, so that a tree of millions
// of files keeps each path's folder once.
struct TransferFolder {
    std::wstring target;
    std::wstring source;
};

// One item of a list: about 72 bytes and its name (inline up to 15 bytes).
struct TransferItem {
    // Bytes; UnknownSize (-1) when the listing gave none.
    std::int64_t size = 0;
    // UTC FILETIME.
    platform::FILETIME modified;
    const TransferFolder* folder = nullptr;
    // The name, each character packed as UTF-8 packs it (any value, so that
    // every name comes back as it went in).
    std::string packedName;
    // Non-zero for a directory (1 from a listing, 0x10 from a local folder).
    std::int32_t isDirectory = 0;
    // The number of files before this item.
    std::int32_t fileIndex = 0;
    // The item's position.
    std::int32_t itemIndex = 0;
    std::int8_t expanded = 0;
    // A remote link: 1 while what it leads to is not known (it counts as a
    // file), 2 once the expansion has tried to enter it.
    std::int8_t isLink = 0;
    // The listing gave the size rounded ("9.0M"): good for the progress,
    // not for checking what arrives.
    std::int8_t sizeApproximate = 0;

    std::wstring Name() const;
    // Relative to the target folder, joined with "/".
    std::wstring TargetPath() const;
    // Where the item is now (remote or local).
    std::wstring SourcePath() const;
};

inline constexpr std::int32_t LocalDirectoryAttribute = 0x10;

// How far a tree is followed: a server that shows a folder inside every
// folder (or a link to a folder above) would be listed for ever.
inline constexpr int MaxTreeDepth = 64;
inline constexpr std::size_t MaxTreePathLength = 4096;

// How large a job's plan grows before the user is asked whether it may
// grow on: files, and bytes of memory the list takes.
struct PlanBudget {
    std::int64_t files = 5'000'000;
    std::int64_t bytes = std::int64_t{1} << 30;
};

class TransferList {
public:
    // connection lists remote directories; may be null for local lists.
    explicit TransferList(CServerConnection* connection);
    TransferList(const TransferList&) = delete;
    TransferList& operator=(const TransferList&) = delete;

    // isLink: a remote link, whose target the expansion finds out.
    void AddItem(std::int64_t size, std::int32_t isDirectory, const std::wstring& targetPath,
                 const std::wstring& sourcePath, platform::FILETIME modified,
                 std::int32_t isLink = 0);
    void ClearItems();
    // Every folder now in the list counts as listed: a list rebuilt from a
    // plan already made holds what those folders hold.
    void MarkFoldersListed();
    // Leaves out the items at these positions (folders already expanded
    // stay so; what they held is left out only where its position is given).
    void RemoveItems(const std::vector<std::int32_t>& itemIndexes);
    // The first item (or first file); starts the cursor afresh.
    TransferItem* FirstItem(bool filesOnly);
    TransferItem* NextItem(bool filesOnly);

    // Appends the contents of every unexpanded remote directory item, breadth
    // first. With followLinks a link is tried as a folder first (the server
    // enters it: its contents are listed; else it stays a file). Listed names that cannot be local
    // file names ("", ".", "..", or holding "/" or a control character) are left out and collected
    // in rejectedNames. Folders deeper than MaxTreeDepth levels or with a path longer than
    // MaxTreePathLength are not listed and are collected in leftOutFolders; a folder already listed
    // is not listed again.
    void ExpandRemoteDirectories();
    // The same with the folders of each level listed on all the job's
    // connections at once; the list comes out as above. Stops early (the
    // rest unlisted) once stop() is true.
    void ExpandRemoteDirectories(CTransferLanes& lanes, const std::function<bool()>& stop);
    // The same for local directory items; what cannot be read is collected
    // in leftOutLocal.
    void ExpandLocalDirectories();

    CServerConnection* const connection;
    // Links are followed where they lead (downloads); otherwise a link is
    // an item of its own (deleted, moved as itself), never what it leads to.
    bool followLinks = false;
    // Sum of the known sizes of all items added.
    std::int64_t totalSize = 0;
    std::int32_t fileCount = 0;
    std::int32_t itemCount = 0;
    std::vector<std::wstring> rejectedNames;
    std::vector<std::wstring> leftOutFolders;
    // Folders no connection was left to list.
    std::vector<std::wstring> unlistedFolders;
    // Local items that cannot be read, or are not files or folders (links
    // to folders are not followed): left out, and named to the user.
    std::vector<std::wstring> leftOutLocal;

    // Asked, once the list passes its budget, whether it may grow on (and
    // then without a limit); the expansion stops where it is otherwise, and
    // budgetRefused says so. None: no limit.
    PlanBudget budget{};
    std::function<bool(const TransferList&)> pastBudget{};
    bool budgetRefused = false;
    // The memory the list takes, about: its items, their names and folders.
    std::int64_t PlanBytes() const { return planBytes + folderBytes; }

    const std::deque<TransferItem>& Items() const { return items; }

private:
    template <typename ListChildren> void Expand(ListChildren listChildren);
    // A link not tried yet becomes a folder when the server enters it.
    static void ResolveLink(TransferItem& item, nsFTP::CFTPClient& client);
    // The folder the items of a listed folder sit in.
    const TransferFolder* ChildFolder(const TransferItem& parent);
    // The entries of one listed folder, as they are taken: appended to the
    // list once the whole folder has been read.
    struct Listed {
        // Grown a block at a time and handed over as it is taken, so that a
        // folder of millions never stands twice in memory.
        std::deque<TransferItem> items;
        std::vector<std::wstring> rejected;
    };
    // Takes a listed entry of folder into listed (a name that cannot be a
    // local file name is rejected).
    static void TakeListed(Listed& listed, const TransferFolder* folder, ListingEntry&& entry);
    void Append(TransferItem&& item);
    void AppendListed(Listed&& listed);
    // False once the list is past its budget and the user said no more.
    bool WithinBudget();
    // A folder too deep or with too long a path is not listed: recorded in
    // leftOutFolders and marked done. True when it is one.
    bool LeftOut(TransferItem& folder);
    // The key a folder is listed under ("/a/" and "/a" are one folder); false
    // when it was listed before.
    bool FirstListing(std::set<std::wstring>& listed, const std::wstring& source) const;

    std::deque<TransferItem> items; // references stay valid as items are appended
    // Where the items' folders live; never moved, never shrunk.
    std::deque<TransferFolder> folders;
    std::map<std::pair<std::wstring, std::wstring>, const TransferFolder*> namedFolders;
    // Bytes of the items, and of their folders (kept when items are removed).
    std::int64_t planBytes = 0;
    std::int64_t folderBytes = 0;
    bool budgetAsked = false;
    std::size_t cursor = 0;
};

// True when a name listed by a server can become part of a local path: not
// empty, ".", "..", and without "/" or a control character (CR and LF
// would also break the commands that name it).
bool IsSafeLocalName(const std::wstring& name);
// True when every "/"-separated part of a relative path is a safe name.
bool IsSafeRelativePath(const std::wstring& path);
