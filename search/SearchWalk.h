#pragma once
// The search walk, run on the search worker while it holds the connection's
// client: the entries of the folder on show first, then (when asked) every
// subfolder, depth first: each subfolder is searched completely before the
// next entry of its parent is looked at.
//
// Links are not followed, and a folder deeper than MaxTreeDepth levels or
// with a path longer than MaxTreePathLength is not listed, so a server whose
// links or folders loop cannot keep the search going for ever. A folder that
// cannot be listed is passed over without a word.

#include <string>
#include <vector>

#include "connection/ListingEntry.h"
#include "search/SearchOptions.h"

class CServerConnection;

// What the walk reports, on the worker thread.
class ISearchSink {
public:
    virtual ~ISearchSink() = default;
    // Asked before every entry; true ends the walk there.
    virtual bool StopRequested() = 0;
    // The entry about to be looked at (its full remote path).
    virtual void Examining(const std::wstring& path) = 0;
    // A match; its directory is the folder it was listed in.
    virtual void Found(const ListingEntry& entry) = 0;
    // One more folder has been searched (the one on show counts too).
    virtual void FolderSearched() = 0;
};

// Walks from the listing on show (the entries of topDirectory). False when
// the sink stopped it.
bool SearchTree(CServerConnection& connection, const std::vector<ListingEntry>& top,
                const std::wstring& topDirectory, const SearchOptions& options, ISearchSink& sink);
