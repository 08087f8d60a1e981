#pragma once
// The browser list as a drop target for the desktop's files: it takes file
// lists (text/uri-list), refuses drags that carry the program's own marker
// (its own rows dragged back onto it), and selects the row under the pointer
// while a drag passes over it, so that a drop on a folder's row goes into
// that folder. The dropped paths are posted to the view (PostDroppedFiles).

#include <wx/dnd.h>
#include <wx/listctrl.h>

class CServerConnection;

// The program's own drag marker; it carries no data.
wxDataFormat MarkerFormat();

class CMyDropTarget final : public wxDropTarget {
public:
    CMyDropTarget(wxListCtrl* list, CServerConnection* connection);

    wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;

private:
    // Copy when the drag offers files and is not the program's own.
    wxDragResult Effect();
    void SelectRowAt(wxCoord x, wxCoord y);

    wxListCtrl* list;
    CServerConnection* connection;
    wxFileDataObject* files; // owned by the composite data object
};
