/*
 * Declares the About dialog, which builds everything in its constructor.
 */
#pragma once

#include <wx/dialog.h>

class CAboutDlg final : public wxDialog {
public:
    explicit CAboutDlg(wxWindow* parent);
};
