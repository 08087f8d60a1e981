/*
 * Lets the browser list take files dropped from the desktop. The composite data object holds the
 * marker as its preferred format, plus a file object. Effect copies only when the matching format
 * is the file list. Entering raises the window and focuses the list. Each drag-over moves the
 * selection to the row under the pointer, and OnData collects the filenames and posts them.
 */
#include "dragdrop/DropTarget.h"

#include <string>
#include <vector>

#include "dragdrop/DroppedFiles.h"

wxDataFormat MarkerFormat() {
    static const wxDataFormat marker(wxT("Quarn_CFM"));
    return marker;
}

CMyDropTarget::CMyDropTarget(wxListCtrl* target, CServerConnection* server)
    : list(target), connection(server) {
    auto* composite = new wxDataObjectComposite;
    // The marker first: a drag that offers it is the program's own.
    composite->Add(new wxCustomDataObject(MarkerFormat()), true);
    files = new wxFileDataObject;
    composite->Add(files);
    SetDataObject(composite);
    SetDefaultAction(wxDragCopy);
}

wxDragResult CMyDropTarget::Effect() {
    const wxDataFormat offered = GetMatchingPair();
    return offered == wxDataFormat(wxDF_FILENAME) ? wxDragCopy : wxDragNone;
}

void CMyDropTarget::SelectRowAt(wxCoord x, wxCoord y) {
    for (long row =
             list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
         row != -1; row = list->GetNextItem(row, wxLIST_NEXT_ALL,
                                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED)) {
        // Every selected or focused row is cleared first, so only the row under the pointer stays
        // selected. A pointer that is off every row leaves no row selected.
        list->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    int flags = 0;
    const long row = list->HitTest(wxPoint(x, y), flags);
    if (row != wxNOT_FOUND && (flags & wxLIST_HITTEST_ONITEM)) {
        list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
}

wxDragResult CMyDropTarget::OnEnter(wxCoord x, wxCoord y, wxDragResult) {
    // The window the user drops on comes to the front, its list focused.
    if (wxWindow* top = wxGetTopLevelParent(list)) {
        top->Raise();
    }
    list->SetFocus();
    // The suggested action is ignored, and the result depends on the drag's formats alone.
    return OnDragOver(x, y, wxDragCopy);
}

wxDragResult CMyDropTarget::OnDragOver(wxCoord x, wxCoord y, wxDragResult) {
    const wxDragResult effect = Effect();
    if (effect == wxDragCopy) {
        SelectRowAt(x, y);
    }
    return effect;
}

wxDragResult CMyDropTarget::OnData(wxCoord, wxCoord, wxDragResult) {
    // GetData fills the composite object, and with it files, from the drag. Without it the
    // filenames would be empty.
    if (Effect() != wxDragCopy || !GetData()) {
        return wxDragNone;
    }
    std::vector<std::wstring> paths;
    for (const wxString& name : files->GetFilenames()) {
        paths.push_back(name.ToStdWstring());
    }
    return PostDroppedFiles(paths, connection, list) ? wxDragCopy : wxDragNone;
}
