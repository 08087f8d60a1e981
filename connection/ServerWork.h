#pragma once
// Server work started from the window: the engine is synchronous, so the
// work runs on a worker thread that holds the connection's client, while
// the window thread keeps handling its events (painting, timers, the boxes
// and questions the worker asks for). The user's input to the windows that
// were open is held back meanwhile. After a moment a busy dialog shows what
// is being done, with Cancel, which cuts the blocking socket call short at
// once: the work then ends as a transport failure does.

#include <functional>
#include <wx/string.h>

class CServerConnection;

enum class ServerWorkResult {
    Done,      // the work ran to its end
    Cancelled, // the user cancelled it (it has ended all the same)
    Refused,   // other server work was running; this one did not start
};

// Runs work and returns once it has ended. Window thread only.
ServerWorkResult RunServerWork(CServerConnection& connection, const wxString& text,
                               const std::function<void()>& work);

// True while server work started by RunServerWork runs.
bool ServerWorkRunning();
// Cancels the server work that runs, as its Cancel button would.
void CancelServerWork();
// The busy dialog of the server work that runs, if any, goes away: an
// error box is about to take its place (window thread).
void DismissBusyDialog();

// How long the work runs before the busy dialog shows.
inline constexpr int BusyDialogDelayMs = 300;
