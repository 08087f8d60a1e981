/*
 * Renders the embedded SVG icon as wx icons. Each call parses the SVG again. ApplicationIcons
 * draws seven sizes from one bundle, and ProgramIcon draws one size.
 */
#include "app/ApplicationIcon.h"

#include <wx/bmpbndl.h>

#include "app/resources/AppIconSvg.h"

namespace {

wxBitmapBundle Drawing() {
    return wxBitmapBundle::FromSVG(AppIconSvg, wxSize(128, 128));
}

} // namespace

wxIconBundle ApplicationIcons() {
    const wxBitmapBundle drawing = Drawing();
    wxIconBundle icons;
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        icons.AddIcon(drawing.GetIcon(wxSize(size, size)));
    }
    return icons;
}

wxIcon ProgramIcon(int size) {
    return Drawing().GetIcon(wxSize(size, size));
}
