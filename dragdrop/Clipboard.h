#pragma once
// Local files on and off the desktop's clipboard, in the forms file
// managers copy and paste (see CMyDataSource). Files the program put there
// itself do not count as a file list to paste: they are copies of the
// server's own files.

#include <string>
#include <vector>

// Puts the files on the clipboard as copied files; false when the clipboard
// cannot be opened.
bool PutFilesOnClipboard(const std::vector<std::wstring>& paths);

// Whether the clipboard offers a file list (asks the clipboard's owner).
bool ClipboardOffersFiles();

// The local files the clipboard offers (none when it offers no file list).
std::vector<std::wstring> FilesOnClipboard();
