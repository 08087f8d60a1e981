/*
 * Shows a transfer's progress as a modal dialog and serves as the window its CTransferDialogCore
 * reports to. The core's worker wakes the dialog through CallAfter. The core then calls back with
 * the path, count and bar, and this dialog adds a rate and time left for uploads and downloads.
 * Cancel or Background marks the dialog as cancelling and asks the core to stop. A 20 ms timer
 * then waits for the worker, aborts server work after a grace time, hands unfinished files to the
 * queue, and ends the modal loop.
 */
#include "transfer/ui/UploadDlg.h"

#include <cmath>
#include <future>
#include <limits>
#include <wx/sizer.h>

#include "connection/ServerConnection.h"
#include "platform/MessageService.h"
#include "platform/ShownText.h"
#include "transfer/ui/AskReplaceDlg.h"
#include "widgets/DialogUnits.h"

namespace {

using Clock = std::chrono::steady_clock;

// Job results map to dialog ids; anything but IdOk and IdAbort, IdCancel included, ends as
// wxID_CANCEL.
int DialogResult(int jobResult) {
    switch (jobResult) {
    case platform::IdOk:
        return wxID_OK;
    case platform::IdAbort:
        return wxID_ABORT;
    default:
        return wxID_CANCEL;
    }
}

} // namespace

CUploadDlg::CUploadDlg(wxWindow* parent, CServerConnection& owner,
                       std::unique_ptr<TransferList> list, std::wstring targetDirectory,
                       TransferMode mode)
    : wxDialog(parent, 131, wxT("Uploading...")), connection(owner),
      core(std::make_unique<CTransferDialogCore>(owner, std::move(list), std::move(targetDirectory),
                                                 mode, static_cast<ITransferWindow&>(*this))) {
    const int margin = DialogMargin(this);
    pathText = new wxStaticText(this, PathId, wxT("Preparing, please wait."), wxDefaultPosition,
                                Dlu(this, 178, 8), wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE);
    bar = new wxGauge(this, BarId, 100, wxDefaultPosition, Dlu(this, 172, 11));
    countText = new wxStaticText(this, CountId, wxEmptyString, wxDefaultPosition, Dlu(this, 172, 8),
                                 wxST_NO_AUTORESIZE);
    speedText = new wxStaticText(this, SpeedId, wxEmptyString, wxDefaultPosition, Dlu(this, 172, 8),
                                 wxST_NO_AUTORESIZE);
    cancelButton =
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14));
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(pathText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    column->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    column->Add(countText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    column->Add(speedText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin / 2);
    column->Add(cancelButton, 0, wxALIGN_RIGHT | wxALL, margin);
    // The title follows the mode; an unknown mode keeps the default title.
    if (!core->Title().empty()) {
        SetTitle(core->Title());
    }
    // Escape presses the Cancel button, and the handler below routes that to Cancel() instead of
    // closing at once.
    SetEscapeId(wxID_CANCEL);
    LayOutDialog(this, column);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Cancel(); }, wxID_CANCEL);
    endTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
        // Past CancelGraceMs with the worker still running, server work is aborted, once only.
        if (cancelling && !aborted && !core->WorkerFinished() &&
            Clock::now() - cancelledAt > std::chrono::milliseconds(CancelGraceMs)) {
            // Stuck in a network call: cut it short.
            aborted = true;
            connection.AbortServerWork();
        }
        // The dialog ends only when an end was asked for, the worker has returned, and the modal
        // loop is running; until then the timer keeps ticking every 20 ms.
        if (endResult && core->WorkerFinished() && IsModal()) {
            endTimer.Stop();
            core->JoinWorker();
            // Unfinished files reach takeBackground only on a hand-over. If nothing is left, the
            // dialog ends with wxID_OK instead of BackgroundId.
            if (core->HandingOver() && takeBackground) {
                QueueRequest left = core->HandedOver();
                if (left.entries.empty()) {
                    // The job finished every file before it could stop.
                    endResult = wxID_OK;
                } else {
                    takeBackground(std::move(left));
                }
            }
            EndModal(*endResult);
        }
    });
}

CUploadDlg::~CUploadDlg() {
    endTimer.Stop();
    core.reset(); // the worker has ended; if not, this waits with the events running
}

int CUploadDlg::ShowModal() {
    // The worker starts here, just before the modal loop, so its reports find the dialog's
    // controls built.
    if (!core->Start()) {
        return wxID_CANCEL; // nothing to do: no list, or no such job
    }
    return wxDialog::ShowModal();
}

void CUploadDlg::RequestWake() {
    // Any thread: the reports are read on the window thread. A wake that
    // arrives while the destructor waits for the worker (with the events
    // running) finds the core already given up: nothing is left to show.
    CallAfter([this] {
        // core is null once the destructor has reset it.
        if (core) {
            core->OnWake();
        }
    });
}

void CUploadDlg::ShowPathText(const std::wstring& text) {
    // After Cancel or Background, the status label stays instead of the job's path.
    if (!cancelling) {
        pathText->SetLabel(platform::ShownName(text));
    }
}

void CUploadDlg::ShowCountText(const std::wstring& text) {
    countText->SetLabel(text);
}

void CUploadDlg::SetBar(std::uint64_t position, std::uint64_t range) {
    // The bar takes an int: a range past it (files over 2 GiB) is scaled.
    constexpr std::uint64_t most = std::numeric_limits<int>::max();
    // A range over int's maximum is divided down: 5,000,000,000 bytes gives scale 5001 and a gauge
    // range of 999,800; ranges that fit use scale 1.
    const std::uint64_t scale = range > most ? range / 1000000 + 1 : 1;
    // At least 1, so an empty range still gives the gauge a valid range; the position below is
    // clamped to the range.
    bar->SetRange(static_cast<int>(std::max<std::uint64_t>(range / scale, 1)));
    bar->SetValue(static_cast<int>(std::min(position, range) / scale));
    if (core->Mode() == ModeUpload || core->Mode() == ModeDownload) {
        UpdateSpeed(position, range);
    }
}

wxString CUploadDlg::SpeedText(double bytesPerSecond, std::uint64_t bytesLeft) {
    if (bytesPerSecond <= 0) {
        return wxString();
    }
    // Time left rounds up: 10 MB left at 3 MB/s gives 4 s, shown as "0:04"; an hour or more shows
    // h:mm:ss.
    const auto seconds =
        static_cast<long long>(std::ceil(static_cast<double>(bytesLeft) / bytesPerSecond));
    const wxString left = seconds >= 3600
                              ? wxString::Format(wxT("%lld:%02lld:%02lld"), seconds / 3600,
                                                 seconds / 60 % 60, seconds % 60)
                              : wxString::Format(wxT("%lld:%02lld"), seconds / 60, seconds % 60);
    // Megabytes here are 1,000,000 bytes.
    return wxString::Format(wxT("%.1f MB/s, %s left"), bytesPerSecond / 1e6, left);
}

void CUploadDlg::UpdateSpeed(std::uint64_t position, std::uint64_t range) {
    const auto now = Clock::now();
    samples.emplace_back(now, position);
    // The speed of the last three seconds.
    while (samples.size() > 2 && now - samples.front().first > std::chrono::seconds(3)) {
        samples.pop_front();
    }
    // The rate is shown at most four times a second, and only once there are two samples.
    if (now - speedShownAt < std::chrono::milliseconds(250) || samples.size() < 2) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - samples.front().first).count();
    // A span under 0.2 s, or a position below the oldest sample, shows nothing this time.
    if (seconds < 0.2 || position < samples.front().second) {
        return;
    }
    speedShownAt = now;
    speedText->SetLabel(SpeedText(static_cast<double>(position - samples.front().second) / seconds,
                                  range > position ? range - position : 0));
}

void CUploadDlg::OnWorkerClose(int result) {
    EndWhenFinished(cancelling ? wxID_CANCEL : DialogResult(result));
}

void CUploadDlg::EndWhenFinished(int result) {
    // The first end asked for wins: after Cancel or Background, the job's own close keeps
    // wxID_CANCEL or BackgroundId.
    if (!endResult) {
        endResult = result;
    }
    // Starting a running timer restarts it; its tick ends the dialog once the worker is done.
    endTimer.Start(20);
}

void CUploadDlg::OfferBackground(std::function<void(QueueRequest&&)> take) {
    // Offered only for uploads and downloads, and only once.
    if (backgroundButton || (core->Mode() != ModeUpload && core->Mode() != ModeDownload)) {
        return;
    }
    takeBackground = std::move(take);
    backgroundButton =
        new wxButton(this, BackgroundId, wxT("&Background"), wxDefaultPosition, Dlu(this, 50, 14));
    backgroundButton->SetToolTip(wxT("Goes on in the transfer queue while you browse on"));
    // Beside Cancel, to its left.
    wxSizer* sizer = cancelButton->GetContainingSizer();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    const int margin = DialogMargin(this);
    // Cancel moves out of the column into a row with Background to its left.
    sizer->Detach(cancelButton);
    buttons->Add(backgroundButton, 0, wxRIGHT, margin);
    buttons->Add(cancelButton, 0);
    sizer->Add(buttons, 0, wxALIGN_RIGHT | wxALL, margin);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { SendToBackground(); }, BackgroundId);
    // Size hints are recomputed so the dialog fits the new button row.
    GetSizer()->SetSizeHints(this);
}

void CUploadDlg::SendToBackground() {
    // Either button acts once; a later press of either does nothing.
    if (cancelling) {
        return;
    }
    cancelling = true;
    cancelledAt = Clock::now();
    cancelButton->Disable();
    backgroundButton->Disable();
    pathText->SetLabel(wxT("Moving to the background..."));
    core->RequestHandOver();
    EndWhenFinished(BackgroundId);
}

void CUploadDlg::Cancel() {
    if (cancelling) {
        return;
    }
    cancelling = true;
    cancelledAt = Clock::now();
    cancelButton->Disable();
    if (backgroundButton) {
        backgroundButton->Disable();
    }
    pathText->SetLabel(wxT("Cancelling..."));
    core->RequestCancel();
    EndWhenFinished(wxID_CANCEL);
}

int CUploadDlg::AskReplaceOnWindowThread(bool isDirectory, const std::wstring& name,
                                         const std::wstring& serverText,
                                         const std::wstring& localText, bool offerResume) {
    // The worker's thread: the question is asked on the window thread, and
    // the worker waits for the answer.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    CallAfter([this, answer, isDirectory, name, serverText, localText, offerResume] {
        answer->set_value(AskReplace(isDirectory, name, serverText, localText, offerResume));
    });
    return result.get();
}

int CUploadDlg::AskReplace(bool isDirectory, const std::wstring& name,
                           const std::wstring& serverText, const std::wstring& localText,
                           bool offerResume) {
    // An answer given with "same for all" is returned for every later item without asking.
    if (rememberedAnswer) {
        return *rememberedAnswer;
    }
    CAskReplaceDlg question(this, isDirectory, name, serverText, localText, offerResume);
    const int chosen = question.ShowModal();
    // Dialog ids map to job answers; closing the question any other way refuses the job.
    const int answer = chosen == wxID_OK                    ? platform::IdOk
                       : chosen == CAskReplaceDlg::SkipId   ? platform::IdSkip
                       : chosen == CAskReplaceDlg::ResumeId ? platform::IdResume
                                                            : platform::IdCancel;
    if (question.SameForAll()) {
        rememberedAnswer = answer;
    }
    return answer;
}
