#pragma once
// The remote browser: the folder box with Go and Up over the file list of
// the working directory. It is the command target of the main window.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "browser/ListCtrlEx.h"
#include "connection/BackgroundTask.h"
#include "connection/QuarnDoc.h"
#include "dragdrop/StagingFolder.h"
#include "platform/WindowTarget.h"
#include "transfer/TransferMode.h"
#include "transfer/plan/TransferList.h"
#include "transfer/queue/TransferQueue.h"

namespace platform {
class CSettingsStore;
struct LaunchRisk;
} // namespace platform

class CQuarnView final : public wxPanel {
public:
    static constexpr int FolderBoxId = 1000;
    static constexpr int FolderLabelId = 1030;
    static constexpr int KeepAliveTimerId = 345;
    static constexpr int KeepAliveMs = 30000;

    CQuarnView(wxWindow* parent, CQuarnDoc& document);
    ~CQuarnView() override;

    // Takes a download or upload the user chose into the background queue
    // instead of the progress dialog; false leaves it to the dialog. None:
    // every transfer has its dialog.
    std::function<bool(const TransferList& items, const std::wstring& target, TransferMode mode)>
        sendToQueue;
    // Takes what a transfer sent to the background from its progress dialog
    // left (none: the dialog offers no "Background").
    std::function<void(QueueRequest&&)> handToQueue;

    // Runs a command of the menu, the toolbar, the keys or the context menu.
    void OnCommand(int command);
    ViewState State() const;
    bool IsConnected() const;

    // Reloads the listing from the server and shows it.
    void Refresh();
    void ShowListing();
    void FillFolderBox();
    // Where uploads and new folders go: the first selected row when it is a
    // directory, else the working directory. False when not connected.
    bool TargetDirectory(std::wstring& target);
    void Up();
    void EnterPath();
    void Connect();
    void Disconnect();
    // Sends QUIT (off the window thread) when connected; for the window's close.
    void CloseConnection();

    // The operations on the selection; each checks its own conditions, so
    // the keys may call them whatever the enable rules say.
    // Enters a directory; downloads a file into the temp directory and hands
    // it to the desktop's program for it. A link the server will not enter
    // is opened as a file.
    void OpenSelectedItem();
    void NewDirectory();
    void RenameSelected();
    void DeleteSelected();
    void MoveSelected();
    void ShowProperties();
    // The CHMOD command: the picker, then SITE CHMOD for each selected row.
    void Chmod();
    void ChmodSelected(const std::wstring& permissions);
    void SetTempDirectory();
    void SetTransferConnections();
    // Opens a document that lies beside the program, or says it is missing.
    void OpenDocument(const std::wstring& name);
    // Download...: the selection into a folder the user chooses.
    void DownloadSelectedTo();
    // Upload...: files the user chooses into TargetDirectory().
    void UploadFiles();
    // Uploads a list of local items into TargetDirectory() (the handler of
    // dropped and pasted files).
    void UploadList(std::unique_ptr<TransferList> items);
    // Copy: the selection fetched into a private folder and put on the
    // clipboard as copied files, for a file manager to paste.
    void CopySelected();
    void CopyEntries(const std::vector<ListingEntry>& entries);
    // Drags entries out of a window to a file manager, which tells where
    // they are to be downloaded.
    void DragEntries(const std::vector<ListingEntry>& entries, wxWindow* from);
    // Find: the search dialog; the folder is read again when it deleted.
    void Find();
    // Paste: the clipboard's files uploaded into TargetDirectory().
    void Paste();
    // Goes to the directory (if not there) and selects the row of the name.
    void RevealFoundItem(const std::wstring& name, const std::wstring& directory);
    // Sorts the rows by a column (again: the other way); -1 is the default
    // order. Folders stay first.
    void SortBy(int column);

    // The list's mode and column widths under the layout key.
    void LoadListLayout(platform::CSettingsStore& store, const std::wstring& key);
    void SaveListLayout(platform::CSettingsStore& store, const std::wstring& key);

    CListCtrlEx* List() const { return list; }
    wxChoice* FolderBox() const { return folderBox; }
    wxTimer& KeepAliveTimer() { return keepAlive; }
    // For the clipboard rule of Paste (refreshed at most once a second).
    bool ClipboardHasFiles() const;

private:
    // Runs server work for the view (see RunServerWork). A connection the
    // work lost is shown as lost. True when the work ran and the connection
    // is still there.
    bool RunWork(const wxString& text, const std::function<void()>& work);
    // Changes to a folder and shows its listing; a refusal changes nothing.
    void ChangeFolder(const std::wstring& path);
    // Shows a listing read by server work, or that it could not be read.
    void ShowReadListing(std::optional<std::vector<ListingEntry>> listing);
    // Enters the folder and shows its listing, the server work beside the
    // window: nothing when the user cancelled it, otherwise whether the
    // server entered the folder. A refusal is shown unless quietRefusal.
    std::optional<bool> EnterFolder(const std::wstring& path, bool quietRefusal);
    // The view of no connection, as after Disconnect, with a note in the
    // status bar when one is given.
    void ShowDisconnected(const std::wstring& note = {});
    void OnKeepAliveTimer();
    // Runs a job behind the progress dialog and returns its result; a
    // connection the job lost is shown as lost.
    int RunTransfer(std::unique_ptr<TransferList> items, const std::wstring& target,
                    TransferMode mode, bool offerBackground = false);
    // Copies of the selected rows' entries, in row order.
    std::vector<ListingEntry> SelectedEntries() const;
    // A list of entries as the commands hand them to a job.
    std::unique_ptr<TransferList> ListOf(const std::vector<ListingEntry>& entries);
    // Downloads a file entry into the temp directory and opens it.
    void OpenFile(const ListingEntry& entry);
    // Asks before a fetched file that may run a program is handed to the
    // desktop (Cancel is the default); true to open it.
    bool MayRun(const std::wstring& name, const platform::LaunchRisk& risk);
    // Sorts the cache by the chosen column and shows the arrow.
    void ApplySort();
    // Starts dragging the selection out to a file manager.
    void StartDrag();
    // The list takes dropped files while connected.
    void AcceptDrops(bool accept);
    // The list's row source: row n shows entry n of the listing cache.
    const ListingEntry* EntryAt(long row) const;
    wxString ListingRowText(long row, long column) const;
    int ListingRowImage(long row);
    void DiscardImageLists();
    void OnFolderSelected(wxCommandEvent& event);
    void OnListKey(wxListEvent& event);
    void ChangeToSelectedFolder();
    void RememberColumnWidths();

    CQuarnDoc& document;
    CServerConnection& connection;
    wxStaticText* folderLabel;
    wxChoice* folderBox;
    // The folder box's paths, item by item.
    std::vector<std::wstring> folderPaths;
    wxButton* upButton;
    wxButton* goButton;
    CListCtrlEx* list;
    std::unique_ptr<wxImageList> largeIcons;
    std::unique_ptr<wxImageList> smallIcons;
    wxTimer keepAlive;
    CBackgroundTask keepAliveTask;

    // Socket activity from any thread restarts the keep-alive timer. A
    // transfer reports activity for every block: one restart at a time is
    // queued, so it cannot flood the event queue.
    class CActivityTarget final : public platform::IWindowTarget {
    public:
        explicit CActivityTarget(CQuarnView* view);
        void PostMessage(unsigned message, std::uintptr_t, std::intptr_t) override;
        // The view is going: later posts find nobody.
        void Detach();

    private:
        struct Shared {
            std::atomic<CQuarnView*> view;
            std::atomic<bool> restartQueued{false};
        };
        std::shared_ptr<Shared> shared;
    };
    CActivityTarget activity{this};

    // The image of each icon kind (IconKind) in both image lists.
    std::map<std::wstring, int> imageOfKind;
    // Column widths last seen in report mode (other modes have no header).
    std::vector<int> columnWidths;

    // The folders copied files wait in until the program ends.
    CStagingFolders staging;
    // The column the rows are sorted by (-1: the default order).
    int sortColumn = -1;
    bool sortAscending = true;

    mutable bool clipboardFiles = false;
    mutable long long clipboardCheckedMs = -1000000;
};
