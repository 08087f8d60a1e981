#include "connection/RemoteListing.h"

bool ListRemoteFolder(nsFTP::CFTPClient& client, bool passive, const std::wstring& path,
                      std::vector<nsSP::RCIPtr<nsFTP::CFTPFileStatus>>& entries) {
    // Some servers (pyftpdlib, pure-ftpd) refuse LIST with a path holding a
    // space: list the working directory without a path, and any other such
    // directory by changing into it and back.
    std::wstring working;
    if (client.QueryCurrentDirectory(working) != 0) {
        working.clear();
    }
    bool listed;
    if (path == working) {
        listed = client.ListDirectory(L"", entries, passive);
    } else if (path.find(L' ') != std::wstring::npos && !working.empty()) {
        if (client.ChangeDirectory(path) != 0) {
            return false;
        }
        listed = client.ListDirectory(L"", entries, passive);
        client.ChangeDirectory(working);
    } else {
        return client.ListDirectory(path, entries, passive);
    }
    if (listed) {
        for (auto& entry : entries) {
            entry->path = path;
        }
    }
    return listed;
}
