#pragma once
// Dropped and pasted local files on their way to the browser view: the list
// is built at once and posted, so the drop (or the paste command) returns
// before the upload asks its questions and shows its progress.

#include <memory>
#include <string>
#include <vector>
#include <wx/event.h>
#include <wx/window.h>

#include "transfer/plan/TransferList.h"

class CServerConnection;

// Carries a new TransferList of local items to upload; the handler takes it.
class CUploadListEvent final : public wxEvent {
public:
    explicit CUploadListEvent(std::unique_ptr<TransferList> items);
    wxEvent* Clone() const override { return new CUploadListEvent(*this); }
    // The list, once (copies of the event share it).
    std::unique_ptr<TransferList> TakeList() { return std::move(*items); }

private:
    std::shared_ptr<std::unique_ptr<TransferList>> items;
};

wxDECLARE_EVENT(EVT_UPLOAD_LIST, CUploadListEvent);

// Builds the transfer list of the paths (those that cannot be found are
// named by the job) and posts it to the list control's parent, the browser view.
// False when there is no list control to post through.
bool PostDroppedFiles(const std::vector<std::wstring>& paths, CServerConnection* connection,
                      wxWindow* list);
