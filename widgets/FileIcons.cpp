#include "widgets/FileIcons.h"

#include <memory>
#include <wx/artprov.h>
#include <wx/iconloc.h>
#include <wx/image.h>
#include <wx/mimetype.h>

namespace {

wxIcon Scaled(const wxIcon& icon, int size) {
    if (!icon.IsOk() || (icon.GetWidth() == size && icon.GetHeight() == size)) {
        return icon;
    }
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) {
        return icon;
    }
    wxIcon scaled;
    scaled.CopyFromBitmap(wxBitmap(image.Scale(size, size, wxIMAGE_QUALITY_HIGH)));
    return scaled;
}

wxIcon TypeIcon(const wxString& extension, int size) {
    if (extension.empty() || !wxTheMimeTypesManager) {
        return {};
    }
    std::unique_ptr<wxFileType> type(wxTheMimeTypesManager->GetFileTypeFromExtension(extension));
    wxIconLocation location;
    if (!type || !type->GetIcon(&location) || !location.IsOk()) {
        return {};
    }
    wxIcon icon(location);
    return icon.IsOk() ? Scaled(icon, size) : wxIcon();
}

} // namespace

std::wstring IconKind(const wxString& name, bool isDirectory) {
    if (isDirectory) {
        return L"d";
    }
    return L"f." +
           (name.Contains(wxT(".")) ? name.AfterLast(wxT('.')).Lower() : wxString()).ToStdWstring();
}

wxIcon CFileIcons::Icon(const wxString& name, bool isDirectory, int size, double scale) {
    const std::wstring kind = IconKind(name, isDirectory);
    const double factor = scale > 1.0 ? scale : 1.0;
    const int pixels = static_cast<int>(size * factor + 0.5);
    const auto key = std::make_tuple(kind, size, static_cast<int>(factor * 100 + 0.5));
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    wxIcon icon = isDirectory ? wxIcon() : TypeIcon(wxString(kind.substr(2)), pixels);
    if (!icon.IsOk()) {
        icon = Scaled(wxArtProvider::GetIcon(isDirectory ? wxART_FOLDER : wxART_NORMAL_FILE,
                                             wxART_OTHER, wxSize(pixels, pixels)),
                      pixels);
    }
    if (!icon.IsOk()) {
        // The theme has nothing: a plain square still keeps rows aligned.
        wxBitmap blank(pixels, pixels);
        icon.CopyFromBitmap(blank);
    }
    icon.SetScaleFactor(factor);
    cache.emplace(key, icon);
    return icon;
}

CFileIcons& FileIcons() {
    static CFileIcons icons;
    return icons;
}
