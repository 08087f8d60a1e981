// The browser view's operations on the selected entries: open, new
// directory, rename, delete, move, properties, CHMOD, the temp directory,
// and moving files between the server and the desktop. Server work runs off
// the window thread; jobs run behind the progress dialog.

#include <filesystem>
#include <gtk/gtk.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/stdpaths.h>

#include "browser/QuarnView.h"
#include "connection/FileAttributesDlg.h"
#include "connection/FileModeBits.h"
#include "connection/PropDlg.h"
#include "connection/ServerWork.h"
#include "connection/Utilities.h"
#include "dragdrop/Clipboard.h"
#include "dragdrop/DropTarget.h"
#include "dragdrop/DroppedFiles.h"
#include "dragdrop/FileLists.h"
#include "dragdrop/XdsDragSource.h"
#include "platform/LaunchRisk.h"
#include "platform/MessageService.h"
#include "platform/ShownText.h"
#include "platform/StatusText.h"
#include "platform/TextCodec.h"
#include "platform/UserFolders.h"
#include "search/FindDlg.h"
#include "transfer/plan/LocalDirectory.h"
#include "transfer/run/TransferConnections.h"
#include "transfer/ui/ConnectionsDlg.h"
#include "transfer/ui/UploadDlg.h"
#include "widgets/FrontWindow.h"
#include "widgets/RiskDlg.h"
#include "widgets/TextDlg.h"

namespace {

// The text of a dialog that ended with OK, or none.
std::optional<std::wstring> Ask(const wxString& title, const wxString& initial) {
    CTextDlg ask(FrontWindow(), title, initial);
    // Any end other than OK, such as Cancel or closing the box, gives none, so callers treat it as
    // the user backing out. An OK with empty text still returns an empty string, and each caller
    // checks for that itself.
    if (ask.ShowModal() != wxID_OK) {
        return std::nullopt;
    }
    return ask.text.ToStdWstring();
}

// A file whose listed mode lets anybody run it ("-rwxr-xr-x").
bool IsExecutable(const ListingEntry& entry) {
    // The listed mode is read by place: index 0 is the type, and 3, 6 and 9 are the run places of
    // owner, group and others. "-rwxr-xr-x" gives true through mode[3]; "drwxr-xr-x" gives false
    // by its leading 'd'; a listing with fewer than ten characters (no Unix mode) gives false. A
    // lowercase 's' counts only in the owner and group places.
    const std::wstring mode = entry.attributes.str();
    return mode.size() >= 10 && mode[0] == L'-' &&
           (mode[3] == L'x' || mode[6] == L'x' || mode[9] == L'x' || mode[3] == L's' ||
            mode[6] == L's');
}

// What the user chose in one of the toolkit's file choosers, as the names'
// bytes: the toolkit's own texts have nothing for a name that is not UTF-8.
std::vector<std::wstring> ChosenFiles(wxDialog& chooser) {
    std::vector<std::wstring> paths;
    // The dialog's native handle is taken as a GTK file chooser. The caller owns the returned list
    // and every name in it, hence the g_free per name and the g_slist_free after the loop. Nothing
    // chosen gives an empty list and so an empty result.
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(chooser.GetHandle()));
    for (GSList* name = names; name; name = name->next) {
        paths.push_back(platform::FromUtf8(static_cast<const char*>(name->data)));
        g_free(name->data);
    }
    g_slist_free(names);
    return paths;
}

void Tell(const std::wstring& text, unsigned icon) {
    platform::ShowMessage(text, platform::ProgramCaption(), icon);
}

// Runs on the window thread (from any thread).
void OnWindowThread(std::function<void()> call) {
    // CallAfter queues the call for the event loop. Without an application object, as at shutdown,
    // the call is dropped silently.
    if (wxTheApp) {
        wxTheApp->CallAfter(std::move(call));
    }
}

// The desktop has no program for a fetched file: the user may keep it where
// people keep what they fetch, under a name nothing there has yet.
void OfferToSave(const std::filesystem::path& copy, const std::wstring& name) {
    const std::filesystem::path folder = platform::DownloadsFolder();
    const std::wstring shown = platform::ShownName(name);
    if (platform::ShowMessage(L"No program is set to open \"" + shown + L"\". Save it to " +
                                  platform::FromUtf8(folder.string()) + L" instead?",
                              platform::ProgramCaption(),
                              platform::MbYesNo | platform::MbIconQuestion) != platform::IdYes) {
        return;
    }
    // The first free name wins. If "report.pdf" exists, "report (2).pdf" is tried, then "(3)", up
    // to "(999)". After that the loop stops on a name that may still exist; copy_file then refuses
    // to overwrite and the error box reports it.
    const std::filesystem::path wanted = folder / platform::ToUtf8(name);
    std::filesystem::path target = wanted;
    for (int n = 2; std::filesystem::exists(target) && n < 1000; ++n) {
        target = folder / (wanted.stem().string() + " (" + std::to_string(n) + ")" +
                           wanted.extension().string());
    }
    std::error_code error;
    std::filesystem::copy_file(copy, target, error);
    if (!error) {
        // The saved copy gets mode 0644, readable by all but runnable by nobody, whatever mode the
        // temp copy had. A failure here also lands in error, so the user is told even though the
        // copy itself was made.
        std::filesystem::permissions(
            target,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read,
            error);
    }
    if (error) {
        Tell(L"\"" + shown + L"\" could not be saved in " + platform::FromUtf8(folder.string()) +
                 L": " + platform::FromUtf8(error.message()) + L".",
             platform::MbIconError);
        return;
    }
    platform::PostStatusText(platform::PaneMessage,
                             L"Saved as " + platform::FromUtf8(target.string()));
}

} // namespace

std::vector<ListingEntry> CQuarnView::SelectedEntries() const {
    std::vector<ListingEntry> entries;
    // Only selected rows are visited, in row order, through GetNextItem. A row for which EntryAt
    // has no entry is skipped, so the result can be shorter than the selection.
    for (long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
         row = list->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
        if (const ListingEntry* entry = EntryAt(row)) {
            entries.push_back(*entry);
        }
    }
    return entries;
}

std::unique_ptr<TransferList> CQuarnView::ListOf(const std::vector<ListingEntry>& entries) {
    // An entry whose listed size is only approximate goes in with UnknownSize, so the job never
    // relies on it. Each item carries both its bare name and its full remote path, built from the
    // entry's own directory.
    auto items = std::make_unique<TransferList>(&connection);
    for (const ListingEntry& entry : entries) {
        items->AddItem(entry.sizeApproximate ? UnknownSize : entry.size, entry.isDirectory,
                       entry.name, JoinRemotePath(entry.directory, entry.name), entry.modified,
                       entry.isLink);
    }
    return items;
}

int CQuarnView::RunTransfer(std::unique_ptr<TransferList> items, const std::wstring& target,
                            TransferMode mode, bool offerBackground) {
    // While other server work runs, no dialog opens and the caller sees Cancel, exactly as if the
    // user had cancelled.
    if (ServerWorkRunning()) {
        return wxID_CANCEL;
    }
    int result;
    {
        CUploadDlg dialog(FrontWindow(), connection, std::move(items), target, mode);
        if (offerBackground && handToQueue) {
            dialog.OfferBackground([this](QueueRequest&& left) { handToQueue(std::move(left)); });
        }
        result = dialog.ShowModal();
    }
    // A connection lost during the job switches the view to disconnected. The note names the
    // server only when the dialog ended with Cancel; any other result leaves the status bar
    // without a note.
    if (!connection.IsConnected()) {
        ShowDisconnected(result == wxID_CANCEL ? L"Cancelled: the connection to " +
                                                     connection.ServerText() + L" was closed."
                                               : std::wstring());
    }
    return result;
}

void CQuarnView::OpenSelectedItem() {
    // Only the first selected row is acted on; further selected rows are ignored.
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (selected.empty() || !IsConnected()) {
        return;
    }
    const ListingEntry& entry = selected.front();
    const std::wstring path = JoinRemotePath(entry.directory, entry.name);
    if (entry.isDirectory) {
        ChangeFolder(path);
        return;
    }
    if (entry.isLink) {
        // A link may lead to a folder or to a file: a server that will not
        // enter it gets it opened as a file, without an error box.
        const std::optional<bool> entered = EnterFolder(path, true);
        // No value means the user cancelled the folder change; true means the folder was entered
        // and shown. Only a quiet refusal (false) falls through to open the link as a file.
        if (!entered || *entered) {
            return;
        }
    }
    OpenFile(entry);
}

void CQuarnView::OpenFile(const ListingEntry& entry) {
    // The name is checked before it is joined to a local path, so a remote name cannot place the
    // copy outside the temp directory.
    if (!IsSafeLocalName(entry.name)) {
        Tell(L"\"" + entry.name + L"\" cannot be the name of a local file; it was not opened.",
             platform::MbIconError);
        return;
    }
    const std::wstring folder = GetTempDirectory();
    const std::wstring local = JoinLocalPath(folder, entry.name);
    // A copy opened before is replaced.
    ::unlink(platform::ToUtf8(local).c_str());
    ListingEntry file = entry;
    if (file.isLink) {
        // The size listed is the link's own, not its target's.
        file.isDirectory = 0;
        file.size = UnknownSize;
    }
    // Any result but OK stops here, including Cancel from a busy connection. No Background button
    // is offered, since the copy must exist before it is opened.
    if (RunTransfer(ListOf({file}), folder, ModeDownload) != wxID_OK) {
        return;
    }
    const std::filesystem::path copy = platform::ToUtf8(local);
    // The copy is for reading: never a program by its mode, whatever the
    // server's was.
    ::chmod(copy.c_str(), 0600);
    document.openedCopies.Record(copy);
    // The server's mode counts as a sign of a program, beside what the local judge finds in the
    // file.
    const platform::LaunchRisk risk = platform::JudgeLaunch(copy, IsExecutable(entry));
    // Only a file judged able to run asks first. A refusal leaves the copy in the temp directory
    // without opening it.
    if (risk.runs && !MayRun(entry.name, risk)) {
        return;
    }
    // The callback runs when the desktop has no program for the file, possibly off the window
    // thread, so it hops back before any dialog opens. The path and name are captured by value
    // because the callback outlives this call.
    OpenWithShell(local, [copy, name = entry.name] {
        OnWindowThread([copy, name] { OfferToSave(copy, name); });
    });
}

bool CQuarnView::MayRun(const std::wstring& name, const platform::LaunchRisk& risk) {
    std::wstring kind;
    // A known file kind is named with its MIME type. Otherwise the only sign left is the server's
    // mode bits, which is what the text then says.
    if (!risk.description.empty()) {
        kind = L"It is a " + risk.description + L" (" + platform::FromUtf8(risk.mimeType) + L")";
    } else {
        kind = L"It is marked as a program on the server";
    }
    kind += L", fetched from " + connection.ServerText() +
            L". Open it only if you trust where it comes from.";
    CRiskDlg question(FrontWindow(), wxT("Open File"),
                      L"\"" + platform::ShownName(name) +
                          L"\" may run a program on this computer. Open it anyway?",
                      kind, wxT("Open"));
    // Every answer other than Cancel counts as permission to open.
    return question.Ask() != CRiskDlg::Answer::Cancel;
}

void CQuarnView::NewDirectory() {
    std::wstring target;
    // TargetDirectory picks the first selected row if it is a folder, else the working directory.
    // Not connected, nothing is asked.
    if (!TargetDirectory(target)) {
        return;
    }
    const std::optional<std::wstring> name = Ask(wxT("New Directory"), wxEmptyString);
    if (!name || name->empty()) {
        return;
    }
    bool changed = false;
    std::optional<std::vector<ListingEntry>> listing;
    const std::wstring path = JoinRemotePath(target, *name);
    if (RunWork(wxT("Creating ") + path + wxT("..."),
                [&] {
                    // The view then shows the folder the new one was made in.
                    if (connection.MakeDirectory(path, true) &&
                        connection.ChangeWorkingDirectory(target)) {
                        changed = true;
                        listing = connection.ReadListing();
                    }
                }) &&
        changed) {
        // A failed step, or work that lost the connection, leaves the view as it was.
        ShowReadListing(std::move(listing));
    }
}

void CQuarnView::RenameSelected() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (selected.empty() || !IsConnected()) {
        return;
    }
    const ListingEntry& entry = selected.front();
    const std::optional<std::wstring> name = Ask(wxT("Rename"), entry.name);
    if (!name || name->empty()) {
        return;
    }
    bool renamed = false;
    std::optional<std::vector<ListingEntry>> listing;
    const std::wstring from = JoinRemotePath(entry.directory, entry.name);
    if (RunWork(wxT("Renaming ") + from + wxT("..."),
                [&] {
                    // The new name is joined to the entry's own directory, so the rename stays in
                    // the same folder. The listing is read in the same work only after the server
                    // accepted it.
                    renamed = connection.RenameRemote(from, JoinRemotePath(entry.directory, *name));
                    if (renamed) {
                        listing = connection.ReadListing();
                    }
                }) &&
        renamed) {
        ShowReadListing(std::move(listing));
    }
}

void CQuarnView::DeleteSelected() {
    // An empty known working directory counts as nothing to act on, just like having no
    // connection.
    const std::wstring working = connection.KnownWorkingDirectory();
    if (working.empty() || !IsConnected()) {
        return;
    }
    if (platform::ShowMessage(L"Are you sure you want to delete the selected items?",
                              platform::ProgramCaption(),
                              platform::MbOkCancel | platform::MbIconQuestion) != platform::IdOk) {
        return;
    }
    // Rows are read at this point, after the question. Refresh runs whatever the dialog returned,
    // so rows already deleted before a Cancel leave the view.
    RunTransfer(ListOf(SelectedEntries()), working, ModeDelete);
    Refresh();
}

void CQuarnView::MoveSelected() {
    const std::wstring working = connection.KnownWorkingDirectory();
    if (working.empty() || !IsConnected()) {
        return;
    }
    // The box starts with the working directory, so the user edits a path rather than typing one
    // from scratch.
    const std::optional<std::wstring> target = Ask(wxT("Move To"), working);
    if (!target || target->empty()) {
        return;
    }
    RunTransfer(ListOf(SelectedEntries()), *target, ModeMove);
    Refresh();
}

void CQuarnView::ShowProperties() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    // No connection check is needed: everything shown comes from the cached listing entry.
    if (selected.empty()) {
        return;
    }
    const ListingEntry& entry = selected.front();
    CPropDlg properties(FrontWindow());
    properties.isFolder = entry.isDirectory != 0;
    properties.nameText = platform::ShownName(entry.ListedName());
    properties.pathText = platform::ShownName(entry.directory.str());
    // An unknown size shows as blank. Otherwise the formatted size is followed by the exact count,
    // such as "(1536 bytes)" after the formatted text for 1536.
    properties.sizeText = entry.size == UnknownSize
                              ? wxString()
                              : wxString::Format(wxT("%s (%lld bytes)"), FormatSizeText(entry.size),
                                                 static_cast<long long>(entry.size));
    // An all-zero time stands for "not listed" and shows as blank.
    properties.modifiedText = entry.modified == platform::FILETIME{}
                                  ? wxString()
                                  : wxString(FormatTimeText(TimeFromFileTime(entry.modified)));
    properties.attributesText = platform::ShownName(entry.attributes.str());
    properties.ownerText = platform::ShownName(entry.owner.str());
    properties.Build();
    properties.ShowModal();
}

void CQuarnView::Chmod() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (selected.empty() || !IsConnected()) {
        return;
    }
    CFileAttributes picker(FrontWindow());
    // It starts from what the first row has, when the listing says.
    if (const std::optional<unsigned> bits = ModeBitsOfAttributes(selected.front().attributes)) {
        // If the attributes do not parse into mode bits, the picker keeps its own default start.
        picker.SetBits(*bits);
    }
    if (picker.ShowModal() == wxID_OK) {
        // The picker's text is passed on as typed; the server judges it.
        ChmodSelected(picker.manualValue.ToStdWstring());
    }
}

void CQuarnView::ChmodSelected(const std::wstring& permissions) {
    // The selection is copied on the window thread before the work starts, because the work must
    // not touch the list.
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (connection.KnownWorkingDirectory().empty() || !IsConnected()) {
        return;
    }
    std::optional<std::vector<ListingEntry>> listing;
    if (RunWork(wxT("Changing permissions..."), [&] {
            // One SITE command per row, in row order; a refusal does not stop
            // the others.
            for (const ListingEntry& entry : selected) {
                connection.Client().SendSiteCommand(L"CHMOD " + permissions + L" " +
                                                    JoinRemotePath(entry.directory, entry.name));
                // A lost connection ends the loop at once; the rest are not sent and no listing is
                // read.
                if (!connection.IsConnected()) {
                    return;
                }
            }
            listing = connection.ReadListing();
        })) {
        // This runs only when RunWork reports the work done with the connection still up, which is
        // also the only case in which the listing was read.
        ShowReadListing(std::move(listing));
    }
}

void CQuarnView::SetTempDirectory() {
    const std::optional<std::wstring> path = Ask(wxT("Set Temp Directory"), GetTempDirectory());
    // Cancel keeps the old setting. An empty text goes on to be stored, clearing the setting, and
    // no folder is made for it.
    if (!path) {
        return;
    }
    // Made if missing (one level; a failure is no matter); stored as typed.
    if (!path->empty()) {
        ::mkdir(platform::ToUtf8(*path).c_str(), 0700);
    }
    // The path is stored as typed, even if mkdir failed.
    const std::vector<std::uint8_t> bytes = EncodeTempDirSetting(*path);
    if (!WriteTempDirSetting(bytes.data(), bytes.size())) {
        Tell(L"The temp directory could not be saved in the settings file.", platform::MbIconError);
    }
}

void CQuarnView::SetTransferConnections() {
    platform::CSettingsStore& store = connection.Sites().Store();
    CConnectionsDlg ask(FrontWindow(), StoredTransferConnections(store),
                        StoredReconnectTries(store), StoredBackgroundJobs(store));
    if (ask.ShowModal() != wxID_OK) {
        return;
    }
    // The three values are stored in order, and the first failure stops the rest. One message
    // covers every case, so tries or jobs may be the value that was not stored.
    if (!StoreTransferConnections(store, ask.count) || !StoreReconnectTries(store, ask.tries) ||
        !StoreBackgroundJobs(store, ask.jobs)) {
        Tell(L"The number of transfer connections could not be saved in the settings file.",
             platform::MbIconError);
    }
}

void CQuarnView::OpenDocument(const std::wstring& name) {
    const std::filesystem::path program(wxStandardPaths::Get().GetExecutablePath().ToStdString());
    // Beside the program when it runs from its build folder; in the
    // installed documentation folder otherwise.
    const std::filesystem::path places[] = {
        program.parent_path(),
        (program.parent_path() / PELLIX_DOC_DIR_FROM_BIN).lexically_normal()};
    for (const std::filesystem::path& place : places) {
        const std::filesystem::path document = place / platform::ToUtf8(name);
        // The first place holding the file wins; an existing document never reaches the
        // missing-file message.
        if (std::filesystem::exists(document)) {
            const std::wstring path = platform::FromUtf8(document.string());
            // The callback fires when no program takes the document. It only tells the user where
            // the file lies, back on the window thread.
            OpenWithShell(path, [path] {
                OnWindowThread([path] {
                    Tell(L"No program is set to open the document. It is at\n" + path,
                         platform::MbIconInformation);
                });
            });
            return;
        }
    }
    Tell(L"The document \"" + name + L"\" could not be found, neither beside the program (in " +
             platform::FromUtf8(places[0].string()) + L") nor in " +
             platform::FromUtf8(places[1].string()) + L". Reinstalling the program brings it back.",
         platform::MbIconInformation);
}

void CQuarnView::DownloadSelectedTo() {
    const std::vector<ListingEntry> selected = SelectedEntries();
    if (selected.empty() || !IsConnected()) {
        return;
    }
    wxDirDialog chooser(FrontWindow(), wxT("Download to"), wxGetHomeDir(),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    // A folder dialog is read as a GTK chooser too, so the chosen folder keeps its bytes even if
    // the name is not UTF-8. Any count other than exactly one, as when nothing was returned,
    // downloads nothing.
    const std::vector<std::wstring> chosen = ChosenFiles(chooser);
    if (chosen.size() == 1) {
        std::unique_ptr<TransferList> items = ListOf(selected);
        // The queue gets the first chance. Only when there is no queue, or it declines, does the
        // progress dialog run, with Background offered.
        if (!sendToQueue || !sendToQueue(*items, chosen.front(), ModeDownload)) {
            RunTransfer(std::move(items), chosen.front(), ModeDownload, true);
        }
    }
}

void CQuarnView::UploadFiles() {
    if (!IsConnected()) {
        return;
    }
    wxFileDialog chooser(FrontWindow(), wxT("Upload"), wxGetHomeDir(), wxEmptyString,
                         wxFileSelectorDefaultWildcardStr,
                         wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() != wxID_OK) {
        return;
    }
    // The chosen files become a transfer list here; a null list is dropped by UploadList.
    UploadList(LocalFileList(ChosenFiles(chooser), &connection));
}

void CQuarnView::UploadList(std::unique_ptr<TransferList> items) {
    std::wstring target;
    if (!items || !TargetDirectory(target)) {
        // A null list also ends here, so nothing is uploaded.
        return; // not connected: the list is dropped
    }
    if (sendToQueue && sendToQueue(*items, target, ModeUpload)) {
        return; // the listing is read again when the job ends
    }
    // A job the dialog handed to the background will read the listing itself, so only the other
    // endings refresh now, Cancel included, since part may have been uploaded.
    if (RunTransfer(std::move(items), target, ModeUpload, true) != CUploadDlg::BackgroundId) {
        Refresh();
    }
}

void CQuarnView::RevealFoundItem(const std::wstring& name, const std::wstring& directory) {
    if (directory != connection.KnownWorkingDirectory()) {
        // A refusal (shown by the engine) leaves the folder on show, which
        // is read again and searched all the same.
        std::optional<std::vector<ListingEntry>> listing;
        // ChangeWorkingDirectory's result is not checked. On a refusal the current folder is read
        // again, and the name is then sought in it.
        if (!RunWork(wxT("Opening ") + directory + wxT("..."), [&] {
                connection.ChangeWorkingDirectory(directory);
                listing = connection.ReadListing();
            })) {
            return;
        }
        ShowReadListing(std::move(listing));
    }
    // The first row after the first selected one (or from the top) whose
    // text is the name, letter case aside.
    const long start = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    for (long row = start + 1; row < list->GetItemCount(); ++row) {
        const ListingEntry* entry = EntryAt(row);
        if (entry && platform::EqualNoCase(entry->name, name)) {
            for (long other = 0; other < list->GetItemCount(); ++other) {
                // Every row loses both selection and focus, so only the found row stays selected.
                list->SetItemState(other, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
            }
            list->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
            list->EnsureVisible(row);
            return;
        }
    }
}

void CQuarnView::CopySelected() {
    CopyEntries(SelectedEntries());
}

void CQuarnView::CopyEntries(const std::vector<ListingEntry>& selected) {
    if (selected.empty() || !IsConnected()) {
        return;
    }
    // File managers ask for pasted files right away (and give up after half
    // a minute): the files are fetched now, into a folder of their own.
    const std::wstring folder = staging.NewFolder();
    if (folder.empty()) {
        Tell(L"No private folder could be made for the copied files.", platform::MbIconError);
        return;
    }
    // Anything but OK puts nothing on the clipboard, even if some files already arrived.
    if (RunTransfer(ListOf(selected), folder, ModeDownload) != wxID_OK) {
        return;
    }
    std::vector<std::wstring> paths;
    for (const ListingEntry& entry : selected) {
        // Names that cannot be local file names are left off the clipboard, so it can list fewer
        // files than were selected.
        if (IsSafeLocalName(entry.name)) {
            paths.push_back(JoinLocalPath(folder, entry.name));
        }
    }
    if (!PutFilesOnClipboard(paths)) {
        Tell(L"The clipboard could not be opened.", platform::MbIconError);
    }
}

void CQuarnView::Paste() {
    if (!IsConnected()) {
        return;
    }
    const std::vector<std::wstring> paths = FilesOnClipboard();
    // The files are posted to the list as if dropped on it, so they take the dropped files' way to
    // the upload.
    if (!paths.empty()) {
        PostDroppedFiles(paths, &connection, list);
    }
}

void CQuarnView::StartDrag() {
    DragEntries(SelectedEntries(), list);
}

void CQuarnView::DragEntries(const std::vector<ListingEntry>& selected, wxWindow* from) {
    // A drag needs the connection free now, because the download starts as soon as the file
    // manager names a folder.
    if (selected.empty() || !IsConnected() || ServerWorkRunning()) {
        return;
    }
    const bool one = selected.size() == 1;
    // One folder shows a folder icon; anything else shows a generic file icon.
    const wxString icon = one && selected[0].isDirectory ? wxT("folder") : wxT("text-x-generic");
    const wxString text =
        one ? wxString(selected[0].name) : wxString::Format(wxT("%zu items"), selected.size());
    StartDirectSaveDrag(from, icon, text, one ? wxString(selected[0].name) : wxT("Pellix FTP"),
                        [this, selected](const std::wstring& folder) {
                            if (IsConnected()) {
                                RunTransfer(ListOf(selected), folder, ModeDownload);
                            }
                        });
}

void CQuarnView::AcceptDrops(bool accept) {
    if (!accept) {
        // A null target removes the list's drop target, so files dropped while disconnected are
        // refused.
        list->SetDropTarget(nullptr);
        return;
    }
    // The list takes ownership of the new target and replaces any earlier one.
    list->SetDropTarget(new CMyDropTarget(list, &connection));
}

void CQuarnView::Find() {
    if (!IsConnected() || ServerWorkRunning()) {
        return;
    }
    // Goto is carried out once the dialog has closed, after the folder on
    // show has been read again if the dialog deleted anything: a refresh
    // afterwards would lose the row Goto selected.
    std::optional<std::pair<std::wstring, std::wstring>> reveal;
    CFindDlg::Actions actions;
    // Goto from the dialog is only recorded here, while copy and drag act at once from inside the
    // dialog.
    actions.reveal = [&reveal](const std::wstring& name, const std::wstring& directory) {
        reveal.emplace(name, directory);
    };
    actions.copy = [this](const std::vector<ListingEntry>& entries) { CopyEntries(entries); };
    actions.drag = [this](const std::vector<ListingEntry>& entries, wxWindow* from) {
        DragEntries(entries, from);
    };
    bool changed = false;
    {
        // The dialog is destroyed at the end of this scope, before the connection is checked.
        CFindDlg dialog(FrontWindow(), connection, std::move(actions));
        dialog.ShowModal();
        changed = dialog.listingChanged;
    }
    // If the dialog lost the connection, neither the refresh nor Goto is tried.
    if (!connection.IsConnected()) {
        ShowDisconnected(L"The connection to " + connection.ServerText() + L" was closed.");
        return;
    }
    if (changed) {
        Refresh();
    }
    if (reveal) {
        // This comes last, after any refresh, so the row it selects stays selected.
        RevealFoundItem(reveal->first, reveal->second);
    }
}
