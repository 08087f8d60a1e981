#pragma once
// Where a file is written until it is whole, on either side: the part
// beside a local file being downloaded, the hidden name beside a server
// file being uploaded over. The names stay the same from one try to the
// next, so that a transfer that stopped can go on.

#include <string>

#include "platform/FileTime.h"

// Where a download of localPath is written until it is whole.
std::wstring PartFilePath(const std::wstring& localPath);
// Where an upload goes before it replaces its target.
std::wstring TemporaryUploadPath(const std::wstring& remotePath);

// Opens the part of localPath: emptied (taking the permissions of the file
// it will replace), or kept and positioned at its end (resume). -1 with
// errno on failure; partPath learns its name.
int OpenPartFile(const std::wstring& localPath, bool resume, std::string& partPath);

// A downloaded file keeps the time the server listed for it (none listed:
// the time it arrived).
void KeepListedTime(const std::wstring& localPath, const platform::FILETIME& modified);
