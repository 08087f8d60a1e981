#include "transfer/ui/QueuePane.h"

#include "transfer/ui/ServerLogPage.h"

CQueuePane::CQueuePane(wxWindow* parent) : wxNotebook(parent, wxID_ANY) {
    log = new CServerLogPage(this);
    AddPage(log, wxT("Log"));
}
