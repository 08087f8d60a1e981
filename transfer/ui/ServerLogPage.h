#pragma once
// The "Log" page: the server log as a list that follows its end, refusals
// and failures in red. Ctrl+C and the context menu copy the selected lines;
// "Save as..." writes them all to a file.

#include <deque>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include "Common/ServerLog.h"

class CServerLogList;

class CServerLogPage final : public wxPanel {
public:
    explicit CServerLogPage(wxWindow* parent);
    ~CServerLogPage() override;

    // Takes the lines added since the last call (window thread).
    void TakeNewLines();
    // Scrolls to the newest line.
    void ShowEnd();
    std::size_t LineCount() const { return lines.size(); }
    // A line as the page shows and copies it: "HH:MM:SS [n] text".
    wxString LineText(std::size_t index) const;
    const nsFTP::LogLine& Line(std::size_t index) const { return lines[index]; }
    wxListCtrl* List() const;

    // The selected lines, one a line, for the clipboard.
    wxString SelectedText() const;
    void CopySelection();
    // Writes every line to a file the user picks; says so when it fails.
    void SaveAs();
    bool SaveTo(const wxString& path) const;

private:
    void ShowMenu();

    CServerLogList* list;
    std::deque<nsFTP::LogLine> lines;
    std::uint64_t lastTaken = 0;
    // The newest line is kept in view (until the user scrolls up).
    bool following = true;
};
