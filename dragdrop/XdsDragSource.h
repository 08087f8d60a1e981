#pragma once
// Dragging remote files out to a file manager by the X Direct Save protocol
// (XDS): the drag offers "XdndDirectSave0" and the program's marker only. At
// the start the drag window gets the property XdndDirectSave0 with a file
// name; a file manager that takes the drop writes a file:// URI back into it
// and asks for the data, and the answer is "S" at once. The files are then
// fetched by the normal download job into the URI's folder, once the drag
// has ended.

#include <functional>
#include <string>
#include <wx/window.h>

// Starts a drag from the window (inside its mouse handling) with a drag
// image of the icon and the text. onDrop runs on the window thread after the
// drag when a file manager named a folder; nothing runs when the drag was
// refused or cancelled. False when no drag could start.
bool StartDirectSaveDrag(wxWindow* from, const wxString& iconName, const wxString& text,
                         const wxString& suggestedName,
                         std::function<void(const std::wstring& folder)> onDrop);
