#pragma once
// The main window's toolbar: flat buttons with 32x32 images and a caption
// under each. The images are drawn from vector sources at the display's
// scale, so they stay sharp at 2x.

#include <vector>
#include <wx/bmpbndl.h>
#include <wx/toolbar.h>

class CToolBarEx final : public wxToolBar {
public:
    static constexpr int ToolBarId = 59392;

    explicit CToolBarEx(wxWindow* parent);

    // The ten images of the strip's buttons, 32 x 32 at scale 1.
    static std::vector<wxBitmapBundle> LoadImages();
    // The caption of a command: the last line of its prompt string.
    static wxString CaptionOf(const wxString& prompt);

    // Shows the captions where the buttons have room for them in this
    // width, and the images alone where they have not, so that no button
    // goes behind the overflow arrow.
    void FitWidth(int width);
    bool ShowsCaptions() const { return HasFlag(wxTB_TEXT); }

private:
    // The width the buttons take with their captions.
    int widthWithCaptions = 0;
};
