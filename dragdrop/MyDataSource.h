#pragma once
// Local files as the desktop's file managers paste them:
// x-special/gnome-copied-files ("copy", then file:// URIs), the same under
// the MATE name (caja reads only that), and text/uri-list, with the
// program's marker so that its own drop target and Paste know them.

#include <string>
#include <vector>
#include <wx/dataobj.h>

class CMyDataSource final : public wxDataObjectComposite {
public:
    explicit CMyDataSource(const std::vector<std::wstring>& paths);
};
