#pragma once
// The status bar's text channel: any thread may post a pane text; the caller
// never waits for the user-interface thread.

#include <functional>
#include <string>
#include <string_view>

namespace platform {

class IStatusBarTarget;

// The panes of the main window's status bar.
enum StatusPane : int {
    PaneMessage = 0,     // prompts, "Ready", server replies
    PaneDirectories = 1, // "Directories: %d"
    PaneFiles = 2,       // "Files: %d"
    PaneBytes = 3,       // "%d bytes"
    PaneSecurity = 4,    // "TLSv1.3, TLS_AES_256_GCM_SHA384", "Not encrypted", or empty
};

// Records the status bar that receives the texts (nullptr: none).
void SetStatusBarWindow(IStatusBarTarget* statusBar);

// Stores the text as the pane's latest text and posts a copy of it to the
// status bar. Pane indexes outside 0-9 are ignored.
void PostStatusText(int index, std::wstring_view text);

// Empties the directory, file and byte count panes.
void ClearCountPanes();

// Where a connection's status texts go: the status bar (PostStatusText), or
// nowhere for a connection the user does not look at (a background job's).
using StatusSink = std::function<void(int pane, std::wstring_view text)>;
StatusSink StatusBarSink();

// The latest text stored for the pane (empty when none or out of range).
std::wstring StatusSlotText(int index);

} // namespace platform
