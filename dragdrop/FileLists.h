#pragma once
// The file lists of the desktop's drag-and-drop and clipboard: URI lists
// (text/uri-list), the file managers' copied-files text, the X Direct Save
// answer, and the transfer list of dropped local paths.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transfer/plan/TransferList.h"

class CServerConnection;

// The local paths of a text/uri-list or an x-special/gnome-copied-files text
// ("copy" or "cut" on the first line, then the URIs). Lines that are
// comments, empty, or not local file:// URIs are left out.
std::vector<std::wstring> PathsOfUriList(const std::string& text);

// A local path as a file:// URI, every byte that needs it escaped.
std::string UriOfPath(const std::wstring& path);

// The text file managers paste from: "copy", then one URI per line.
std::string CopiedFilesText(const std::vector<std::wstring>& paths);
// text/uri-list: one URI per line, each ended with CR LF.
std::string UriListText(const std::vector<std::wstring>& paths);

// The folder of the file:// URI a file manager wrote back for an X Direct
// Save drop ("file:///home/u/Desktop/name" gives "/home/u/Desktop"); none for
// a URI that is not a local file's.
std::optional<std::wstring> FolderOfDirectSaveUri(const std::string& uri);

// The transfer list of dropped or pasted local paths: each path found on
// disk becomes one item named by its last part; paths that cannot be found
// are left out and listed in the list's leftOutLocal, which the job names.
std::unique_ptr<TransferList> LocalFileList(const std::vector<std::wstring>& paths,
                                            CServerConnection* connection);
