#pragma once
// The one way a remote folder's listing becomes entries, for the browser,
// Find and the tree jobs alike.

#include <functional>
#include <string>

#include "Common/FTPClient.h"
#include "connection/ListingEntry.h"

// Hands each entry of path to take as its line arrives, "." and ".." left
// out, each with path as its folder (path "" is the working directory:
// those entries get no folder); pool, when given, shares the texts entries
// have in common. Some servers (pyftpdlib, pure-ftpd) refuse LIST or MLSD
// with a path that holds a space: such a folder is listed by changing into
// it and back. False (told through the client's sink) when the folder
// cannot be listed; take may have had some entries then.
bool ReadFolder(nsFTP::CFTPClient& client, bool passive, const std::wstring& path,
                const std::function<void(ListingEntry&&)>& take, CTextPool* pool = nullptr);
