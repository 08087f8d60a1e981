/*
 * A borderless control that clears itself to the button-face colour and draws its icon at the
 * top-left corner. SetIcon repaints it.
 */
#include "widgets/StaticEx.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

CStaticEx::CStaticEx(wxWindow* parent, wxWindowID id, const wxSize& size)
    : wxControl(parent, id, wxDefaultPosition, size, wxBORDER_NONE) {
    // The paint handler clears the background itself, so nothing else erases it.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &CStaticEx::OnPaint, this);
}

void CStaticEx::SetIcon(const wxIcon& newIcon) {
    icon = newIcon;
    Refresh();
}

void CStaticEx::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    if (icon.IsOk()) {
        // Drawn at the icon's own size; it is not scaled to the control.
        dc.DrawIcon(icon, 0, 0);
    }
}
