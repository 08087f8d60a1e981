#pragma once
// The progress dialog every upload, download, delete and move runs behind:
// the current path, a bar, the count, and for transfers the speed and the
// time left. The job runs on a worker thread (CTransferDialogCore); the
// dialog never blocks: Cancel asks the job to stop and the dialog ends once
// the worker has ended, answering any question it asks meanwhile.

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "transfer/ui/TransferDialogCore.h"

class CUploadDlg final : public wxDialog, private ITransferWindow {
public:
    enum Ids { PathId = 1034, BarId = 1005, CountId = 1006, SpeedId = 1007, BackgroundId = 1043 };
    // How long a cancelled job may take to stop by itself before its
    // blocking network call is cut short (which ends the connection).
    static constexpr int CancelGraceMs = 3000;

    CUploadDlg(wxWindow* parent, CServerConnection& connection, std::unique_ptr<TransferList> list,
               std::wstring targetDirectory, TransferMode mode);
    ~CUploadDlg() override;

    // Runs the job behind the dialog until it has ended: wxID_OK when every
    // item was done, wxID_CANCEL when the user cancelled or refused a
    // replacement, wxID_ABORT when a failure stopped the job.
    int ShowModal() override;
    // Adds "Background" to an upload or download (before ShowModal): the
    // job stops here, keeping what it moved, and take gets what is left for
    // the queue; ShowModal then returns BackgroundId (wxID_OK when every
    // file was in before the job could stop).
    void OfferBackground(std::function<void(QueueRequest&&)> take);
    // Bytes per block (before ShowModal; for tests).
    void SetBlockSize(int bytes) { core->SetBlockSize(bytes); }
    // The speed line's text for bytes moved over seconds with left bytes to go.
    static wxString SpeedText(double bytesPerSecond, std::uint64_t bytesLeft);

private:
    void RequestWake() override;
    void ShowPathText(const std::wstring& text) override;
    void ShowCountText(const std::wstring& text) override;
    void SetBar(std::uint64_t position, std::uint64_t range) override;
    void OnWorkerClose(int result) override;
    int AskReplaceOnWindowThread(bool isDirectory, const std::wstring& name,
                                 const std::wstring& serverText, const std::wstring& localText,
                                 bool offerResume) override;

    int AskReplace(bool isDirectory, const std::wstring& name, const std::wstring& serverText,
                   const std::wstring& localText, bool offerResume);
    void Cancel();
    void SendToBackground();
    // Ends the dialog with result once the worker has ended.
    void EndWhenFinished(int result);
    void UpdateSpeed(std::uint64_t position, std::uint64_t range);

    CServerConnection& connection;
    std::unique_ptr<CTransferDialogCore> core;
    wxStaticText* pathText;
    wxStaticText* countText;
    wxStaticText* speedText;
    wxGauge* bar;
    wxButton* cancelButton;
    wxButton* backgroundButton = nullptr;
    std::function<void(QueueRequest&&)> takeBackground;
    wxTimer endTimer;
    std::optional<int> endResult;
    bool cancelling = false;
    std::chrono::steady_clock::time_point cancelledAt;
    bool aborted = false;
    // An answer given with "Do the same for the remaining items".
    std::optional<int> rememberedAnswer;
    // Recent (time, bytes) points for the speed; the text changes a few
    // times a second at most.
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::uint64_t>> samples;
    std::chrono::steady_clock::time_point speedShownAt;
};
