/*
 * Stores the title and passes it to any listener; clearing the contents resets it and quits a live
 * connection.
 */
#include "connection/QuarnDoc.h"

#include "platform/StatusText.h"

void CQuarnDoc::SetTitle(const std::wstring& newTitle) {
    title = newTitle;
    if (titleChanged) {
        titleChanged(title);
    }
}

void CQuarnDoc::DeleteContents() {
    SetTitle(DisconnectedTitle());
    if (connection.IsConnected()) {
        connection.Quit();
        platform::ClearCountPanes();
    }
}
