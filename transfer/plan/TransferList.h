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

#include "Common/FTPFileStatus.h"
#include "Common/RCIPtr.h"
#include "platform/FileTime.h"

class CServerConnection;
class CTransferLanes;
namespace nsFTP {
class CFTPClient;
}

struct TransferItem {
    // Non-zero for a directory (1 from a listing, 0x10 from a local folder).
    std::int32_t isDirectory = 0;
    // Bytes; UnknownSize (-1) when the listing gave none.
    std::int64_t size = 0;
    // UTC FILETIME.
    platform::FILETIME modified;
    // Relative to the target folder, joined with "/".
    std::wstring targetPath;
    // Where the item is now (remote or local).
    std::wstring sourcePath;
    // The number of files before this item.
    std::int32_t fileIndex = 0;
    // The item's position.
    std::int32_t itemIndex = 0;
    std::int32_t expanded = 0;
    // A remote link: 1 while what it leads to is not known (it counts as a
    // file), 2 once the expansion has tried to enter it.
    std::int32_t isLink = 0;
};

inline constexpr std::int32_t LocalDirectoryAttribute = 0x10;

// How far a tree is followed: a server that shows a folder inside every
// folder (or a link to a folder above) would be listed for ever.
inline constexpr int MaxTreeDepth = 64;
inline constexpr std::size_t MaxTreePathLength = 4096;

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

    const std::deque<TransferItem>& Items() const { return items; }

private:
    template <typename ListChildren> void Expand(ListChildren listChildren);
    // A link not tried yet becomes a folder when the server enters it.
    static void ResolveLink(TransferItem& item, nsFTP::CFTPClient& client);
    // Appends the safe entries of a listed folder below target/source.
    void AddListed(const std::wstring& target, const std::wstring& source,
                   const std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>& entries);
    // A folder too deep or with too long a path is not listed: recorded in
    // leftOutFolders and marked done. True when it is one.
    bool LeftOut(TransferItem& folder);
    // The key a folder is listed under ("/a/" and "/a" are one folder); false
    // when it was listed before.
    bool FirstListing(std::set<std::wstring>& listed, const std::wstring& source) const;

    std::deque<TransferItem> items; // references stay valid as items are appended
    std::size_t cursor = 0;
};

// True when a name listed by a server can become part of a local path: not
// empty, ".", "..", and without "/" or a control character (CR and LF
// would also break the commands that name it).
bool IsSafeLocalName(const std::wstring& name);
// True when every "/"-separated part of a relative path is a safe name.
bool IsSafeRelativePath(const std::wstring& path);
