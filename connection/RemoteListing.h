#pragma once
// Lists one remote folder on a client, working around servers that refuse
// LIST or MLSD with a path that holds a space.

#include <string>
#include <vector>

#include "Common/FTPClient.h"

// The entries of path, each with path as its folder; false (shown) when the
// folder cannot be listed. A path with a space is listed by changing into
// it and back.
bool ListRemoteFolder(nsFTP::CFTPClient& client, bool passive, const std::wstring& path,
                      std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>& entries);
