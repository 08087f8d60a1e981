/*
 * Moves local file lists on and off the desktop clipboard through wxWidgets. Each function holds
 * the clipboard open with a locker for its own call only. Reading prefers the copied-files text
 * and falls back to plain filenames. A clipboard that also carries the program's marker format
 * counts as offering no files.
 */
#include "dragdrop/Clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include "dragdrop/DropTarget.h"
#include "dragdrop/FileLists.h"
#include "dragdrop/MyDataSource.h"

namespace {

const wxDataFormat& GnomeCopiedFiles() {
    static const wxDataFormat format(wxT("x-special/gnome-copied-files"));
    return format;
}

// With the clipboard open: a file list that is not the program's own.
bool OffersFiles() {
    return !wxTheClipboard->IsSupported(MarkerFormat()) &&
           (wxTheClipboard->IsSupported(GnomeCopiedFiles()) ||
            wxTheClipboard->IsSupported(wxDF_FILENAME));
}

} // namespace

bool PutFilesOnClipboard(const std::vector<std::wstring>& paths) {
    wxClipboardLocker locker;
    return !!locker && wxTheClipboard->SetData(new CMyDataSource(paths));
}

bool ClipboardOffersFiles() {
    wxClipboardLocker locker;
    return !!locker && OffersFiles();
}

std::vector<std::wstring> FilesOnClipboard() {
    wxClipboardLocker locker;
    if (!locker || !OffersFiles()) {
        return {};
    }
    if (wxTheClipboard->IsSupported(GnomeCopiedFiles())) {
        wxCustomDataObject copied(GnomeCopiedFiles());
        if (wxTheClipboard->GetData(copied)) {
            return PathsOfUriList(
                std::string(static_cast<const char*>(copied.GetData()), copied.GetSize()));
        }
    }
    std::vector<std::wstring> paths;
    wxFileDataObject files;
    if (wxTheClipboard->IsSupported(wxDF_FILENAME) && wxTheClipboard->GetData(files)) {
        for (const wxString& name : files.GetFilenames()) {
            paths.push_back(name.ToStdWstring());
        }
    }
    return paths;
}
