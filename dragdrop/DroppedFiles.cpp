/*
 * Posts a built transfer list to the list control's parent in a queued event. Copies of the event
 * share one holder, so only the first TakeList gets the list.
 */
#include "dragdrop/DroppedFiles.h"

#include "dragdrop/FileLists.h"

wxDEFINE_EVENT(EVT_UPLOAD_LIST, CUploadListEvent);

CUploadListEvent::CUploadListEvent(std::unique_ptr<TransferList> list)
    : wxEvent(wxID_ANY, EVT_UPLOAD_LIST),
      items(std::make_shared<std::unique_ptr<TransferList>>(std::move(list))) {}

bool PostDroppedFiles(const std::vector<std::wstring>& paths, CServerConnection* connection,
                      wxWindow* list) {
    wxWindow* view = list ? list->GetParent() : nullptr;
    if (!view) {
        return false;
    }
    wxQueueEvent(view->GetEventHandler(), new CUploadListEvent(LocalFileList(paths, connection)));
    return true;
}
