#pragma once
// The pane under the file list: the transfers going on in the background
// and the server log, a page each.

#include <wx/notebook.h>

class CServerLogPage;

class CQueuePane final : public wxNotebook {
public:
    static constexpr int LogPage = 0;

    explicit CQueuePane(wxWindow* parent);

    CServerLogPage* Log() const { return log; }

private:
    CServerLogPage* log;
};
