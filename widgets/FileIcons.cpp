/*
 * Builds one icon per kind and size from the desktop theme, keyed by IconKind, logical size and
 * scale. A file first tries its extension's registered icon and then the stock file icon; a
 * directory uses the stock folder icon. A blank square is the last resort. A link's icon is built
 * from the non-link icon, which is cached as well, with an arrow box drawn over it. Every result
 * is marked with the display scale, so it is drawn at its logical size.
 */
#include "widgets/FileIcons.h"

#include <algorithm>
#include <memory>
#include <wx/artprov.h>
#include <wx/iconloc.h>
#include <wx/image.h>
#include <wx/mimetype.h>

namespace {

wxIcon Scaled(const wxIcon& icon, int size) {
    // An icon that is invalid or already the right size is returned unchanged.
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
    // An empty extension or a missing MIME manager gives an empty icon, and the caller then falls
    // back to the stock file icon.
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

// The icon with a link's arrow in a white box in its lower left corner, as
// file managers mark links.
wxIcon WithLinkArrow(const wxIcon& icon, int pixels) {
    wxBitmap bitmap;
    bitmap.CopyFromIcon(icon);
    wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk()) {
        return icon;
    }
    if (!image.HasAlpha()) {
        image.InitAlpha();
    }
    // The box is half the icon, at least 6 pixels wide. For a 32-pixel icon it is 16 pixels wide,
    // covering rows 16 to 31 and columns 0 to 15.
    const int box = std::max(6, pixels / 2);
    const int top = pixels - box;
    // Clips to the image, because the converted image may be smaller than pixels.
    const auto set = [&](int x, int y, unsigned char shade) {
        if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight()) {
            image.SetRGB(x, y, shade, shade, shade);
            image.SetAlpha(x, y, 255);
        }
    };
    for (int y = top; y < pixels; ++y) {
        for (int x = 0; x < box; ++x) {
            // The box has a dark grey border and a white inside.
            const bool edge = x == 0 || y == top || x == box - 1 || y == pixels - 1;
            set(x, y, edge ? 64 : 255);
        }
    }
    // An arrow from the lower left up to the right.
    const int stroke = std::max(1, box / 8);
    // For pixels 32 and box 16, the stroke is 2 pixels and the diagonal runs from (2,29) up to
    // (13,18).
    for (int i = 2; i < box - 2; ++i) {
        for (int w = 0; w < stroke; ++w) {
            set(i, pixels - 1 - i + w, 0);
        }
    }
    const int tip = box - 3;
    // The head is two arms of box/3 pixels from the tip, one leftward and one downward. For box 16
    // each arm is 5 pixels long.
    for (int i = 0; i < box / 3; ++i) {
        for (int w = 0; w < stroke; ++w) {
            set(tip - i, top + 2 + w, 0);
            set(tip - w, top + 2 + i, 0);
        }
    }
    wxIcon marked;
    marked.CopyFromBitmap(wxBitmap(image));
    return marked;
}

} // namespace

// The link mark is a prefix on the target's kind: "a.TAR.gz" gives "f.gz" and a link to it
// "lf.gz"; "README" gives "f.", and every directory "d".
std::wstring IconKind(const wxString& name, bool isDirectory, bool isLink) {
    if (isLink) {
        return L"l" + IconKind(name, isDirectory);
    }
    if (isDirectory) {
        return L"d";
    }
    return L"f." +
           (name.Contains(wxT(".")) ? name.AfterLast(wxT('.')).Lower() : wxString()).ToStdWstring();
}

wxIcon CFileIcons::Icon(const wxString& name, bool isDirectory, int size, double scale,
                        bool isLink) {
    const std::wstring kind = IconKind(name, isDirectory, isLink);
    // Scales below 1 are treated as 1. For size 16 at scale 1.5 this gives 24 pixels and a scale
    // key of 150.
    const double factor = scale > 1.0 ? scale : 1.0;
    const int pixels = static_cast<int>(size * factor + 0.5);
    const auto key = std::make_tuple(kind, size, static_cast<int>(factor * 100 + 0.5));
    auto found = cache.find(key);
    if (found != cache.end()) {
        return found->second;
    }
    if (isLink) {
        // Built from the plain icon of the same size and scale, which this call also caches. The
        // link's own key starts with "l", so the two never collide.
        wxIcon linked = WithLinkArrow(Icon(name, isDirectory, size, scale), pixels);
        linked.SetScaleFactor(factor);
        cache.emplace(key, linked);
        return linked;
    }
    // Stripping the leading "f." leaves the extension, which is empty for names without a dot.
    wxIcon icon = isDirectory ? wxIcon() : TypeIcon(wxString(kind.substr(2)), pixels);
    if (!icon.IsOk()) {
        // The art provider may return another size, so its icon is scaled to the pixel size too.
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
    // Created on the first call and shared by every later one.
    static CFileIcons icons;
    return icons;
}
