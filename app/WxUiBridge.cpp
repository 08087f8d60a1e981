#include "app/WxUiBridge.h"

#include <algorithm>
#include <future>
#include <vector>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

#include "connection/ServerWork.h"
#include "platform/StatusText.h"
#include "widgets/FrontWindow.h"

int ShowMessageBoxNow(const std::wstring& text, const std::wstring& caption, unsigned flags) {
    long style = wxCENTRE;
    switch (flags & 0xF) {
    case platform::MbOkCancel:
        style |= wxOK | wxCANCEL;
        break;
    case platform::MbYesNo:
        style |= wxYES_NO;
        break;
    default:
        style |= wxOK;
        break;
    }
    switch (flags & 0xF0) {
    case platform::MbIconError:
        style |= wxICON_ERROR;
        break;
    case platform::MbIconQuestion:
        style |= wxICON_QUESTION;
        break;
    case platform::MbIconWarning:
        style |= wxICON_WARNING;
        break;
    case platform::MbIconInformation:
        style |= wxICON_INFORMATION;
        break;
    default:
        break;
    }
    if ((flags & 0xF0) == platform::MbIconError) {
        // The error ends the wait: the box is not shown over a "Please
        // Wait" that no longer waits for anything.
        DismissBusyDialog();
    }
    // Parented to the window in front, so that the window manager keeps the
    // box above it and the toolkit does not raise another window over it.
    switch (wxMessageBox(wxString(text), wxString(caption), style, FrontWindow())) {
    case wxCANCEL:
        return platform::IdCancel;
    case wxYES:
        return platform::IdYes;
    case wxNO:
        return platform::IdNo;
    default:
        return platform::IdOk;
    }
}

int CWxMessageService::ShowMessage(const std::wstring& text, const std::wstring& caption,
                                   unsigned flags) {
    return RunOnWindowThread([&] { return ShowMessageBoxNow(text, caption, flags); });
}

int RunOnWindowThread(const std::function<int()>& call) {
    if (wxThread::IsMain()) {
        return call();
    }
    // GTK allows widgets on the main thread only: ask it and wait for the
    // answer. The call's captures live until then, since this thread waits.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    wxTheApp->CallAfter([answer, &call] { answer->set_value(call()); });
    return result.get();
}

namespace {

// Shows a pane at the end of the bar that is there only while it has text,
// as wide as its text. (A pane of no width would still be drawn, and GTK
// complains about the empty rectangle.)
void ShowTrailingPane(wxStatusBar& bar, int pane, const std::wstring& text) {
    std::vector<int> widths;
    for (int i = 0; i < std::min(pane, bar.GetFieldsCount()); ++i) {
        widths.push_back(bar.GetStatusWidth(i));
    }
    if (!text.empty()) {
        // Room for the field's frame and, as the last field, the size grip.
        widths.push_back(bar.GetTextExtent(wxString(text)).GetWidth() + 40);
    }
    if (static_cast<int>(widths.size()) != bar.GetFieldsCount()) {
        bar.SetFieldsCount(static_cast<int>(widths.size()), widths.data());
    } else if (!text.empty()) {
        bar.SetStatusWidths(static_cast<int>(widths.size()), widths.data());
    }
    if (!text.empty()) {
        bar.SetStatusText(wxString(text), pane);
    }
}

} // namespace

CWxStatusBarTarget::CWxStatusBarTarget() : shared(std::make_shared<Shared>()) {}

void CWxStatusBarTarget::Attach(wxStatusBar* bar) {
    shared->statusBar = bar;
}

void CWxStatusBarTarget::PostPaneText(int pane, std::wstring text) {
    if (!wxTheApp) {
        return;
    }
    {
        std::lock_guard guard(shared->lock);
        shared->texts[pane] = std::move(text);
        if (shared->deliveryPosted) {
            return;
        }
        shared->deliveryPosted = true;
    }
    wxTheApp->CallAfter([state = shared] {
        std::map<int, std::wstring> texts;
        {
            std::lock_guard guard(state->lock);
            texts.swap(state->texts);
            state->deliveryPosted = false;
        }
        for (const auto& [pane, text] : texts) {
            if (!state->statusBar) {
                continue;
            }
            if (pane == platform::PaneSecurity) {
                ShowTrailingPane(*state->statusBar, pane, text);
            } else if (pane < state->statusBar->GetFieldsCount()) {
                state->statusBar->SetStatusText(wxString(text), pane);
            }
        }
    });
}
