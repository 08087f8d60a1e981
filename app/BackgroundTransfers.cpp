/*
 * Links the main window to the background transfer queue. The constructor opens the queue
 * database, builds the queue and installs two callbacks. The question callback, Ask, blocks its
 * caller on a promise while the window thread shows the replace dialog. It shows it only when the
 * frame is the front window, checking again every 200 ms through a self-deleting timer. The shared
 * closing flag lets both the waiting side and the retrying side give up with Cancel once StopAll
 * has run. Job-end reports are posted to the window thread and dropped if the frame has gone.
 */
#include "app/BackgroundTransfers.h"

#include <future>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/notifmsg.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>

#include "connection/QuarnDoc.h"
#include "connection/Utilities.h"
#include "platform/MessageService.h"
#include "platform/SettingsStore.h"
#include "sites/SiteList.h"
#include "transfer/plan/TransferList.h"
#include "transfer/run/TransferConnections.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "widgets/FrontWindow.h"

namespace {

// Runs a function once, a while later, and goes (window thread).
class COnceLater final : public wxTimer {
public:
    // The timer is allocated and frees itself after its single run, so callers keep no pointer to
    // it. It must be started on the window thread.
    static void Start(int milliseconds, std::function<void()> run) {
        (new COnceLater(std::move(run)))->StartOnce(milliseconds);
    }

private:
    explicit COnceLater(std::function<void()> function) : run(std::move(function)) {}
    void Notify() override {
        run();
        // Deleting comes last, and nothing touches the object after it.
        delete this;
    }
    std::function<void()> run;
};

const wchar_t* const EnabledName = L"Background Transfers";

// Shows the question once no other dialog is open, then fulfils the
// promise (window thread).
void AskWhenFree(wxWeakRef<wxWindow> frame, std::shared_ptr<std::atomic<bool>> closing,
                 std::shared_ptr<std::promise<QueueAnswer>> answer,
                 std::function<QueueAnswer()> ask) {
    if (!frame || *closing) {
        // The promise is always fulfilled, with Cancel here, so Ask's wait ends even when no
        // dialog can be shown.
        answer->set_value({platform::IdCancel, false});
        return;
    }
    if (FrontWindow() != frame.get()) {
        // Another dialog is in front: asked when it has gone.
        COnceLater::Start(
            200, [frame, closing, answer, ask] { AskWhenFree(frame, closing, answer, ask); });
        return;
    }
    answer->set_value(ask());
}

} // namespace

CBackgroundTransfers::CBackgroundTransfers(wxWindow& window, CQuarnDoc& doc,
                                           platform::CSettingsStore& settings)
    : frame(window), document(doc), store(settings) {
    std::unique_ptr<CQueueStore> db = CQueueStore::Open(DefaultQueuePath(), storeProblem);
    queue = std::make_unique<CTransferQueue>(store, std::move(db));
    ReadSettings();
    // Ask blocks until the window thread answers, so it must not be called on the window thread
    // itself.
    queue->SetQuestion([this](const std::wstring& site, bool isDirectory, const std::wstring& name,
                              const std::wstring& serverText, const std::wstring& localText,
                              bool offerResume) {
        return Ask(site, isDirectory, name, serverText, localText, offerResume);
    });
    queue->SetJobEnded(
        [this, weak = wxWeakRef<wxWindow>(&frame)](TransferMode mode, int done, int failed) {
            if (wxTheApp) {
                // The weak reference is checked when the posted call runs, so a frame destroyed
                // after posting is never touched.
                wxTheApp->CallAfter([this, weak, mode, done, failed] {
                    if (weak) {
                        Notify(mode, done, failed);
                    }
                });
            }
        });
}

CBackgroundTransfers::~CBackgroundTransfers() {
    StopAll();
    queue.reset();
}

void CBackgroundTransfers::ReadSettings() {
    // Settings are read again before each Add, so changes made since the last job apply to the
    // next one.
    queue->SetConnections(StoredTransferConnections(store), StoredReconnectTries(store));
    queue->SetMaxRunning(StoredBackgroundJobs(store));
}

bool CBackgroundTransfers::Enabled() const {
    // A missing value counts as off.
    const std::optional<std::uint32_t> stored = store.QueryDword(SettingsKeyPath, EnabledName);
    return stored && *stored != 0;
}

void CBackgroundTransfers::SetEnabled(bool enabled) {
    store.SetDword(SettingsKeyPath, EnabledName, enabled ? 1 : 0);
}

bool CBackgroundTransfers::Send(const TransferList& items, const std::wstring& target,
                                TransferMode mode) {
    if (!Enabled() || !document.connection.IsConnected()) {
        return false;
    }
    QueueRequest request;
    request.site = document.connection.connectedSite;
    request.mode = mode;
    request.targetFolder = target;
    request.entries = QueueEntries(items);
    // The source folder is everything before the last '/' of the first entry's source. Example:
    // "/pub/a/file.txt" gives "/pub/a", and a source with no '/' gives "".
    if (!request.entries.empty()) {
        const std::wstring& source = request.entries.front().source;
        const std::size_t slash = source.find_last_of(L'/');
        request.sourceFolder = slash == std::wstring::npos ? L"" : source.substr(0, slash);
    }
    if (request.entries.empty()) {
        return false;
    }
    ReadSettings();
    queue->Add(std::move(request));
    return true;
}

void CBackgroundTransfers::HandOver(QueueRequest&& left) {
    // The request's site is always replaced by the site the window is connected to now.
    left.site = document.connection.connectedSite;
    ReadSettings();
    queue->Add(std::move(left));
}

QueueAnswer CBackgroundTransfers::Ask(const std::wstring& site, bool isDirectory,
                                      const std::wstring& name, const std::wstring& serverText,
                                      const std::wstring& localText, bool offerResume) {
    auto answer = std::make_shared<std::promise<QueueAnswer>>();
    std::future<QueueAnswer> result = answer->get_future();
    wxWeakRef<wxWindow> weak(&frame);
    // Everything is captured by value because Ask may return on closing before the window thread
    // runs this.
    auto ask = [weak, site, isDirectory, name, serverText, localText, offerResume] {
        CAskReplaceDlg question(weak.get(), isDirectory, name, serverText, localText, offerResume);
        question.SetTitle(question.GetTitle() + wxT(" - ") + wxString(site));
        const int chosen = question.ShowModal();
        // Any dialog result other than the three known ids, closing the dialog included, counts as
        // Cancel.
        const int given = chosen == wxID_OK                    ? platform::IdOk
                          : chosen == CAskReplaceDlg::SkipId   ? platform::IdSkip
                          : chosen == CAskReplaceDlg::ResumeId ? platform::IdResume
                                                               : platform::IdCancel;
        return QueueAnswer{given, question.SameForAll()};
    };
    wxTheApp->CallAfter(
        [weak, closing = closing, answer, ask] { AskWhenFree(weak, closing, answer, ask); });
    // A window that closes meanwhile may never ask: the job is refused then.
    while (result.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (*closing) {
            return {platform::IdCancel, false};
        }
    }
    return result.get();
}

void CBackgroundTransfers::Notify(TransferMode mode, int done, int failed) {
    // The upload callback runs before the active-window check, so the view is told even when no
    // notification follows.
    if (mode == ModeUpload && done > 0 && uploadEnded) {
        uploadEnded();
    }
    auto* top = dynamic_cast<wxTopLevelWindow*>(&frame);
    if (top && top->IsActive()) {
        return;
    }
    wxString text;
    if (done > 0) {
        // Example: an upload with done 3 and failed 1 gives "3 files uploaded, 1 file failed" with
        // a warning icon.
        text = wxString::Format(done == 1 ? wxT("%d file %s") : wxT("%d files %s"), done,
                                mode == ModeUpload ? wxT("uploaded") : wxT("downloaded"));
    }
    if (failed > 0) {
        text +=
            (text.empty() ? wxT("") : wxT(", ")) +
            wxString::Format(failed == 1 ? wxT("%d file failed") : wxT("%d files failed"), failed);
    }
    if (text.empty()) {
        return;
    }
    wxNotificationMessage note(wxT("Pellix FTP"), text, &frame,
                               failed > 0 ? wxICON_WARNING : wxICON_INFORMATION);
    note.Show();
}

void CBackgroundTransfers::OfferLeftFromLastTime() {
    const CTransferQueue::Left left = queue->LeftFromLastTime();
    if (left.jobs.empty()) {
        return;
    }
    // The site list is loaded afresh for each label; a label no longer in the list gives nullopt.
    auto siteOf = [this](const std::wstring& label) -> std::optional<Site> {
        SiteList sites(store);
        sites.LoadSites();
        if (const Site* site = sites.FindSite(label)) {
            return *site;
        }
        return std::nullopt;
    };
    // Jobs with no items left hold only failures, so they are resumed without asking.
    if (left.items == 0) {
        // Only failures are left: they stay on the Failed page.
        queue->ResumeLeft(siteOf);
        return;
    }
    // Yes goes on with them, No forgets them.
    const std::wstring text =
        left.items == 1
            ? std::wstring(L"Resume the transfer left from last time?")
            : L"Resume the " + std::to_wstring(left.items) + L" transfers left from last time?";
    if (platform::ShowMessage(text, platform::ProgramCaption(),
                              platform::MbYesNo | platform::MbIconQuestion) == platform::IdYes) {
        queue->ResumeLeft(siteOf);
    } else {
        queue->ForgetLeft();
    }
}

void CBackgroundTransfers::StopAll() {
    *closing = true;
    queue->StopAll();
}
