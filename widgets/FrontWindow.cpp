#include "widgets/FrontWindow.h"

#include <algorithm>
#include <vector>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

namespace {

// The modal dialogs in the order they opened (window thread only).
class CModalStack final : public wxModalDialogHook {
public:
    std::vector<wxWeakRef<wxDialog>> open;

protected:
    int Enter(wxDialog* dialog) override {
        open.emplace_back(dialog);
        return wxID_NONE;
    }
    void Exit(wxDialog* dialog) override {
        auto found = std::find_if(open.rbegin(), open.rend(),
                                  [dialog](const wxWeakRef<wxDialog>& d) { return d == dialog; });
        if (found != open.rend()) {
            open.erase(std::next(found).base());
        }
    }
};

CModalStack& Stack() {
    static CModalStack stack;
    return stack;
}

// The open modal dialogs, innermost last.
std::vector<wxDialog*> OpenDialogs() {
    auto& open = Stack().open;
    // Dialogs already destroyed are gone from the stack.
    open.erase(
        std::remove_if(open.begin(), open.end(), [](const wxWeakRef<wxDialog>& d) { return !d; }),
        open.end());
    std::vector<wxDialog*> dialogs;
    for (const wxWeakRef<wxDialog>& entry : open) {
        wxDialog* dialog = entry.get();
        // One that another hook kept from opening is neither shown nor modal,
        // and a busy dialog that stood aside for an error box is modal but
        // hidden: neither is in front. A native message box is neither
        // shown nor modal to the toolkit while it runs, but it is open all
        // the same.
        if (dialog->IsShown() || dynamic_cast<wxMessageDialogBase*>(dialog) != nullptr) {
            dialogs.push_back(dialog);
        }
    }
    return dialogs;
}

} // namespace

void TrackFrontWindow() {
    static bool registered = false;
    if (!registered) {
        Stack().Register();
        registered = true;
    }
}

wxWindow* FrontWindow() {
    std::vector<wxDialog*> dialogs = OpenDialogs();
    if (!dialogs.empty()) {
        return dialogs.back();
    }
    return wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
}

int OpenModalDialogs() {
    return static_cast<int>(OpenDialogs().size());
}
