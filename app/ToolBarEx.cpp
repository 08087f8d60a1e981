#include "app/ToolBarEx.h"

#include <wx/artprov.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "app/resources/ToolbarStrip.h"
#include "browser/ViewRules.h"

namespace {

// In strip order; 0 marks a separator. Refresh, which the strip has no
// image for, comes last with the icon theme's image.
const int Buttons[] = {
    CmdConnect, CmdDisconnect, 0, CmdCopy,       CmdPaste, 0,        CmdNewDirectory,
    CmdRename,  CmdDelete,     0, CmdProperties, 0,        CmdChmod, 0,
    CmdAbout};

} // namespace

wxString CToolBarEx::CaptionOf(const wxString& prompt) {
    return prompt.AfterLast(wxT('\n'));
}

std::vector<wxBitmap> CToolBarEx::LoadTrueColorImages() {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_BMP)) {
        wxImage::AddHandler(new wxBMPHandler);
    }
    wxMemoryInputStream stream(ToolbarStrip, ToolbarStripSize);
    wxImage strip(stream, wxBITMAP_TYPE_BMP);
    if (!strip.IsOk() || strip.GetWidth() < 32 || strip.GetHeight() != 32) {
        return {};
    }
    // A bottom-up bitmap stores its bottom-left pixel first.
    const int maskY = strip.GetHeight() - 1;
    strip.SetMaskColour(strip.GetRed(0, maskY), strip.GetGreen(0, maskY), strip.GetBlue(0, maskY));
    std::vector<wxBitmap> images;
    for (int x = 0; x + 32 <= strip.GetWidth(); x += 32) {
        images.emplace_back(strip.GetSubImage(wxRect(x, 0, 32, 32)));
    }
    return images;
}

CToolBarEx::CToolBarEx(wxWindow* parent)
    : wxToolBar(parent, WxId(ToolBarId), wxDefaultPosition, wxDefaultSize,
                wxTB_FLAT | wxTB_TEXT | wxTB_HORIZONTAL | wxTB_NODIVIDER) {
    SetToolBitmapSize(wxSize(32, 32));
    std::vector<wxBitmap> images = LoadTrueColorImages();
    std::size_t image = 0;
    for (int command : Buttons) {
        if (command == 0) {
            AddSeparator();
            continue;
        }
        wxBitmap bitmap = image < images.size() ? images[image] : wxBitmap(32, 32);
        ++image;
        const wxString caption = CaptionOf(CommandPrompt(command));
        AddTool(WxId(command), caption, bitmap, caption);
    }
    AddSeparator();
    const wxString refresh = CaptionOf(CommandPrompt(CmdRefresh));
    AddTool(WxId(CmdRefresh), refresh,
            wxArtProvider::GetBitmap(wxART_REFRESH, wxART_TOOLBAR, wxSize(32, 32)), refresh);
    Realize();
}
