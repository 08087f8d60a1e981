/*
 * Streams one remote folder's entries to a callback, choosing to list without a path, with the
 * path, or by changing into the folder and back.
 */
#include "connection/ReadFolder.h"

bool ReadFolder(nsFTP::CFTPClient& client, bool passive, const std::wstring& path,
                const std::function<void(ListingEntry&&)>& take, CTextPool* pool) {
    CTextPool ownPool;
    CTextPool& texts = pool ? *pool : ownPool;
    const SharedText folder = texts.Share(path);
    auto each = [&](const nsFTP::CFTPFileStatus& status) {
        if (status.name == L"." || status.name == L"..") {
            return;
        }
        ListingEntry entry = MakeListingEntry(status, &texts);
        entry.directory = folder;
        take(std::move(entry));
    };
    std::wstring working;
    // A failed PWD leaves working empty, which rules out the change-and-return route below.
    if (path.empty() || client.QueryCurrentDirectory(working) != 0) {
        working.clear();
    }
    if (path.empty() || path == working) {
        return client.ListDirectory(L"", each, passive);
    }
    if (path.find(L' ') == std::wstring::npos || working.empty()) {
        return client.ListDirectory(path, each, passive);
    }
    if (client.ChangeDirectory(path) != 0) {
        return false;
    }
    const bool listed = client.ListDirectory(L"", each, passive);
    // Returns to the saved directory whatever the listing's result, so later calls see the same
    // working directory.
    client.ChangeDirectory(working);
    return listed;
}
