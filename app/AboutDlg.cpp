/*
 * Builds the About dialog: the program icon and name with version in a row, and an OK button below
 * it on the right. The button and the minimum width are given in dialog units through Dlu, so they
 * scale with the dialog's font.
 */
#include "app/AboutDlg.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/ApplicationIcon.h"
#include "widgets/DialogUnits.h"
#include "widgets/StaticEx.h"

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, 100, wxT("About Pellix FTP")) {
    const int margin = DialogMargin(this);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    auto* icon = new CStaticEx(this, wxID_ANY, wxSize(32, 32));
    icon->SetIcon(ProgramIcon());
    row->Add(icon, 0, wxALL, margin);
    row->Add(new wxStaticText(this, wxID_ANY, wxT("Pellix FTP  v1.0")), 0,
             wxALIGN_CENTER_VERTICAL | wxALL, margin);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 47, 14));
    // Made the default button so that Enter closes the dialog.
    ok->SetDefault();
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(row);
    column->Add(ok, 0, wxALIGN_RIGHT | wxALL, margin);
    column->SetMinSize(Dlu(this, 186, 0));
    LayOutDialog(this, column);
}
