#pragma once
// The four jobs a transfer dialog runs on its worker thread: upload a tree,
// download a tree, delete remote items, move remote items. Each is built
// as a plan (transfer/plan), run as a queue of items on the job's
// connections (transfer/run), one file at a time as a task that owns its
// result (transfer/file).

#include <cstdint>
#include <string>

#include "transfer/TransferJob.h"

void RunUpload(TransferJob& job);
void RunDownload(TransferJob& job);
void RunDelete(TransferJob& job);
void RunMove(TransferJob& job);
// Runs the job of the mode.
void RunJob(TransferJob& job);

// The folder part of a path: everything up to its last "/" or "\", with a
// trailing "\" removed (a trailing "/" stays).
std::wstring FolderOfPath(const std::wstring& path);

// The texts of the replace question: "size text (N bytes)\r\ntime text";
// the time alone for a size not known (UnknownSize: a folder's).
std::wstring ReplaceText(std::int64_t size, std::int64_t time, bool spaceBeforeBytes = true);

// The count text of the dialog for a position.
std::wstring CountText(TransferMode mode, std::uint64_t position, std::uint64_t total);
// The dialog's title for a mode ("" for an unknown one).
std::wstring TitleText(TransferMode mode);
