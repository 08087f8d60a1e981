#pragma once
// "Find": searches the connected server, from the folder on show and (when
// asked) through every subfolder, for entries whose names hold a text, and
// lists each match with its full path. From the results the user goes to a
// match in the browser (Goto), copies or drags matches out, or deletes them.
//
// The search runs on a worker thread that holds the connection's client for
// the whole search (the keep-alive leaves it alone meanwhile) and works on
// its own copy of the text and the options. It hands rows and status over
// to the window thread, which never waits for it: Stop and Cancel ask it to
// stop before its next entry, and the dialog closes once it has ended. A
// Cancel that the worker has not noticed within CancelGraceMs (it is inside
// a long listing) cuts the listing short, which ends the connection.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "connection/ListingEntry.h"
#include "search/SearchOptions.h"

class CServerConnection;

class CFindDlg final : public wxDialog {
public:
    enum Ids {
        ResultsId = 1002,
        GotoId = 1016,
        CopySelectedId = 1015,
        DeleteSelectedId = 1014,
        FindWhatId = 1018,
        FindId = 1019,
        MatchCaseId = 1020,
        MatchWholeWordId = 1021,
        SearchSubdirectoriesId = 1023,
        StatusId = 1052,
    };
    enum SearchState { StateIdle = 0, StateSearching = 1, StateStopping = 2, StateFinished = 3 };
    // The results menu's commands.
    enum MenuIds { MenuGoto = 1, MenuCopySelected = 2, MenuDeleteSelected = 3 };
    static constexpr int CancelGraceMs = 1000;

    // What the browser does for the dialog.
    struct Actions {
        // Shows the entry's row in the browser (its listed name, its folder).
        std::function<void(const std::wstring& name, const std::wstring& directory)> reveal;
        // Copy: the entries on the clipboard as files.
        std::function<void(const std::vector<ListingEntry>& entries)> copy;
        // Starts dragging the entries out from the window.
        std::function<void(const std::vector<ListingEntry>& entries, wxWindow* from)> drag;
    };

    CFindDlg(wxWindow* parent, CServerConnection& connection, Actions actions);
    ~CFindDlg() override;

    // Set once Delete Selected has run: the browser reads its folder again.
    bool listingChanged = false;

    int State() const { return searchState; }
    // Every match found, in the order found (rows keep their index).
    const std::vector<ListingEntry>& Results() const { return results; }
    wxListCtrl* ResultList() const { return resultList; }
    // The results menu's items as a right click would show them now (none:
    // no menu).
    std::vector<wxString> ResultsMenuItems() const;

private:
    // What the worker has handed over and the window has not yet shown.
    struct Inbox;
    class CSink;

    void OnFind();
    void StartSearch(SearchOptions options);
    void OnCancelSearch();
    void OnGoto();
    void OnCopySelected();
    void OnDeleteSelected();
    void OnResultsMenu();
    void OnResultsDrag();
    // Takes over what the worker handed over; once it has ended, joins it.
    void TakeOver();
    void WorkerEnded();
    void SetSearchState(int state);
    void AddFoundRow(const ListingEntry& entry, std::size_t index);
    // The entries of the selected rows, in list order.
    std::vector<ListingEntry> SelectedEntries() const;
    bool Busy() const { return searchState == StateSearching || searchState == StateStopping; }

    CServerConnection& connection;
    Actions actions;
    std::vector<ListingEntry> results;
    wxTextCtrl* findWhat;
    wxCheckBox* searchSubdirectories;
    wxCheckBox* matchCase;
    wxCheckBox* matchWholeWord;
    wxButton* findButton;
    wxListCtrl* resultList;
    wxStaticText* status;
    wxButton* gotoButton;
    wxButton* copyButton;
    wxButton* deleteButton;
    wxImageList smallIcons{16, 16, true, 5};
    std::map<std::wstring, int> imageOfKind;

    int searchState = StateIdle;
    bool closing = false;
    // The list reports one right press as two context-menu events; the
    // second, arriving once the first menu has closed, is dropped.
    bool menuShownForPress = false;
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> workerDone{false};
    std::shared_ptr<Inbox> inbox;
    std::thread worker;
    wxTimer graceTimer;
    int foldersSearched = 0;
};
