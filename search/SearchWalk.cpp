/*
 * CWalk carries the connection, the options and the sink through a recursive walk. Entries stamps
 * each listed entry with its folder and passes it to Entry. Entry checks for a stop, reports the
 * entry, tests it for a match and goes into subfolders through Folder. Folder lists the subfolder
 * through the connection and calls Entries again. A false at any level unwinds the whole walk, and
 * searchedIds is shared by the whole walk.
 */
#include "search/SearchWalk.h"

#include <unordered_set>

#include "connection/ServerConnection.h"
#include "connection/Utilities.h"
#include "search/MatchName.h"
#include "transfer/plan/TransferList.h"

namespace {

class CWalk {
public:
    CWalk(CServerConnection& server, const SearchOptions& searchOptions, ISearchSink& searchSink)
        : connection(server), options(searchOptions), sink(searchSink) {}

    // False when stopped.
    bool Entries(const std::vector<ListingEntry>& entries, const std::wstring& directory,
                 int depth) {
        // The folder is counted before its entries, so a folder that is stopped partway through
        // still counts.
        sink.FolderSearched();
        // The entry is taken by value, so setting its directory leaves the caller's listing
        // untouched.
        for (ListingEntry entry : entries) {
            entry.directory = directory;
            if (!Entry(entry, depth)) {
                return false;
            }
        }
        return true;
    }

private:
    bool Entry(const ListingEntry& entry, int depth) {
        if (sink.StopRequested()) {
            return false;
        }
        const std::wstring path = JoinRemotePath(entry.directory, entry.name);
        sink.Examining(path);
        if (MatchName(entry.name, options)) {
            sink.Found(entry);
        }
        if (entry.isDirectory && !entry.isLink && options.searchSubdirectories) {
            // A folder met again under another path is a link the listing
            // did not mark (MLSD follows links): searched once only.
            if (!entry.id.empty() && !searchedIds.insert(entry.id).second) {
                return true;
            }
            return Folder(JoinRemotePath(entry.directory, entry.name), depth + 1);
        }
        return true;
    }

    bool Folder(const std::wstring& path, int depth) {
        // The top listing is depth 0, so its subfolders come here at 1. Hitting a limit or losing
        // the connection ends only this branch and returns true, so the siblings are still
        // searched.
        if (depth > MaxTreeDepth || path.size() > MaxTreePathLength || !connection.IsConnected()) {
            return true;
        }
        std::optional<std::vector<ListingEntry>> entries = connection.ListFolder(path);
        // A listing that fails (no value) counts as done rather than stopped.
        return !entries || Entries(*entries, path, depth);
    }

    CServerConnection& connection;
    const SearchOptions& options;
    ISearchSink& sink;
    std::unordered_set<std::wstring> searchedIds;
};

} // namespace

bool SearchTree(CServerConnection& connection, const std::vector<ListingEntry>& top,
                const std::wstring& topDirectory, const SearchOptions& options, ISearchSink& sink) {
    return CWalk(connection, options, sink).Entries(top, topDirectory, 0);
}
