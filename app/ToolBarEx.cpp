/*
 * Builds the main toolbar from the Buttons table: each nonzero command takes the next SVG image
 * and a caption from its prompt, each zero becomes a separator, and Refresh comes last with the
 * art provider's image. The captioned width is recorded after Realize, and FitWidth compares each
 * offered width with it to turn captions on or off.
 */
#include "app/ToolBarEx.h"

#include <wx/artprov.h>

#include "app/resources/ToolbarImages.h"
#include "browser/ViewRules.h"

namespace {

// In the images' order; 0 marks a separator. Refresh, which has no image
// of its own, comes last with the icon theme's image.
const int Buttons[] = {
    CmdConnect, CmdDisconnect, 0, CmdCopy,       CmdPaste, 0,        CmdNewDirectory,
    CmdRename,  CmdDelete,     0, CmdProperties, 0,        CmdChmod, 0,
    CmdAbout};

} // namespace

// A prompt without a newline comes back whole.
wxString CToolBarEx::CaptionOf(const wxString& prompt) {
    return prompt.AfterLast(wxT('\n'));
}

std::vector<wxBitmapBundle> CToolBarEx::LoadImages() {
    std::vector<wxBitmapBundle> images;
    for (std::size_t i = 0; i < ToolbarImageCount; ++i) {
        images.push_back(wxBitmapBundle::FromSVG(ToolbarImageSvgs[i], wxSize(32, 32)));
    }
    return images;
}

CToolBarEx::CToolBarEx(wxWindow* parent)
    : wxToolBar(parent, WxId(ToolBarId), wxDefaultPosition, wxDefaultSize,
                wxTB_FLAT | wxTB_TEXT | wxTB_HORIZONTAL | wxTB_NODIVIDER) {
    SetToolBitmapSize(wxSize(32, 32));
    const std::vector<wxBitmapBundle> images = LoadImages();
    std::size_t image = 0;
    for (int command : Buttons) {
        if (command == 0) {
            AddSeparator();
            continue;
        }
        // Only buttons advance the image index, not separators. If the table has more buttons than
        // images, the rest get an empty bundle instead of reading past the vector.
        const wxBitmapBundle bitmap = image < images.size() ? images[image] : wxBitmapBundle();
        ++image;
        const wxString caption = CaptionOf(CommandPrompt(command));
        AddTool(WxId(command), caption, bitmap, caption);
    }
    AddSeparator();
    const wxString refresh = CaptionOf(CommandPrompt(CmdRefresh));
    AddTool(WxId(CmdRefresh), refresh,
            wxArtProvider::GetBitmapBundle(wxART_REFRESH, wxART_TOOLBAR, wxSize(32, 32)), refresh);
    Realize();
    // This is measured while wxTB_TEXT is still set, so it is the width with captions.
    widthWithCaptions = GetBestSize().GetWidth();
}

void CToolBarEx::FitWidth(int width) {
    // With a captioned width of 700, a width of 650 hides the captions. When the state would not
    // change, the method returns before Realize.
    const bool captions = width >= widthWithCaptions;
    if (captions == ShowsCaptions()) {
        return;
    }
    SetWindowStyleFlag(captions ? GetWindowStyleFlag() | wxTB_TEXT
                                : GetWindowStyleFlag() & ~static_cast<long>(wxTB_TEXT));
    Realize();
    // The size asked for follows the new form; the cached one would not.
    InvalidateBestSize();
}
