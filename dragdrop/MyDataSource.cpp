/*
 * Fills the composite with the same copied-files text under the GNOME name (preferred) and the
 * MATE name, then a text/uri-list, then the marker. The marker holds a single zero byte because it
 * carries no data.
 */
#include "dragdrop/MyDataSource.h"

#include "dragdrop/DropTarget.h"
#include "dragdrop/FileLists.h"

namespace {

wxCustomDataObject* Holding(const wxDataFormat& format, const std::string& bytes) {
    auto* object = new wxCustomDataObject(format);
    object->SetData(bytes.size(), bytes.data());
    return object;
}

} // namespace

CMyDataSource::CMyDataSource(const std::vector<std::wstring>& paths) {
    const std::string copied = CopiedFilesText(paths);
    Add(Holding(wxDataFormat(wxT("x-special/gnome-copied-files")), copied), true);
    Add(Holding(wxDataFormat(wxT("x-special/mate-copied-files")), copied));
    Add(Holding(wxDataFormat(wxT("text/uri-list")), UriListText(paths)));
    Add(Holding(MarkerFormat(), std::string(1, '\0')));
}
