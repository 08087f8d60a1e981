#include "app/WxUiBridge.h"

#include <future>
#include <vector>
#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/thread.h>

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
    if (wxThread::IsMain()) {
        return ShowMessageBoxNow(text, caption, flags);
    }
    // GTK allows widgets on the main thread only: ask it and wait for the answer.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    wxTheApp->CallAfter([answer, text, caption, flags] {
        answer->set_value(ShowMessageBoxNow(text, caption, flags));
    });
    return result.get();
}

namespace {

// Gives the pane the width of its text (none when it is empty).
void FitPaneToText(wxStatusBar& bar, int pane, const std::wstring& text) {
    std::vector<int> widths(static_cast<std::size_t>(bar.GetFieldsCount()));
    for (int i = 0; i < bar.GetFieldsCount(); ++i) {
        widths[static_cast<std::size_t>(i)] = bar.GetStatusWidth(i);
    }
    widths[static_cast<std::size_t>(pane)] =
        text.empty() ? 0 : bar.GetTextExtent(wxString(text)).GetWidth() + 16;
    bar.SetStatusWidths(bar.GetFieldsCount(), widths.data());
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
            if (state->statusBar && pane < state->statusBar->GetFieldsCount()) {
                state->statusBar->SetStatusText(wxString(text), pane);
                if (pane == platform::PaneSecurity) {
                    FitPaneToText(*state->statusBar, pane, text);
                }
            }
        }
    });
}
