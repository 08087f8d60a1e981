/*
 * A CHMOD dialog that keeps its nine check boxes and its typed mode text in step. The table Boxes
 * ties each box's id to its bit and to the bool member that mirrors it, so every transfer and
 * recomputation walks one table. A tick reads all boxes into the members and rewrites the text
 * from their bits, while a typed text that parses ticks the boxes instead. After OK, the members
 * and manualValue hold the result.
 */
#include "connection/FileAttributesDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/valtext.h>

#include "connection/FileModeBits.h"
#include "widgets/DialogUnits.h"

namespace {

// One check box: its control id, its label, its bit in the mode and the member that mirrors its
// state.
struct BoxInfo {
    int id;
    const wchar_t* text;
    unsigned bit;
    bool CFileAttributes::*member;
};

const BoxInfo Boxes[3][3] = {
    {{CFileAttributes::OwnerReadId, L"Read", OwnerRead, &CFileAttributes::ownerRead},
     {CFileAttributes::OwnerWriteId, L"Write", OwnerWrite, &CFileAttributes::ownerWrite},
     {CFileAttributes::OwnerExecuteId, L"Execute", OwnerExecute, &CFileAttributes::ownerExecute}},
    {{CFileAttributes::GroupReadId, L"Read", GroupRead, &CFileAttributes::groupRead},
     {CFileAttributes::GroupWriteId, L"Write", GroupWrite, &CFileAttributes::groupWrite},
     {CFileAttributes::GroupExecuteId, L"Execute", GroupExecute, &CFileAttributes::groupExecute}},
    {{CFileAttributes::PublicReadId, L"Read", PublicRead, &CFileAttributes::publicRead},
     {CFileAttributes::PublicWriteId, L"Write", PublicWrite, &CFileAttributes::publicWrite},
     {CFileAttributes::PublicExecuteId, L"Execute", PublicExecute,
      &CFileAttributes::publicExecute}},
};
const wchar_t* const Groups[3] = {L"Owner Permissions", L"Group Permissions",
                                  L"Public Permissions"};

} // namespace

// Builds the layout, then shows the member defaults in the boxes and derives the text from them:
// owner read and write with group and public read gives 644.
CFileAttributes::CFileAttributes(wxWindow* parent)
    : wxDialog(parent, 137, wxT("Change File(s) Attributes")) {
    const int margin = DialogMargin(this);
    auto* column = new wxBoxSizer(wxVERTICAL);
    for (int g = 0; g < 3; ++g) {
        auto* group = new wxStaticBoxSizer(wxHORIZONTAL, this, Groups[g]);
        for (const BoxInfo& info : Boxes[g]) {
            auto* box = new wxCheckBox(group->GetStaticBox(), info.id, info.text);
            box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UpdateManualValue(); });
            group->Add(box, 1, wxALL, margin / 2);
        }
        column->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, margin);
    }
    auto* manualRow = new wxBoxSizer(wxHORIZONTAL);
    manualRow->Add(new wxStaticText(this, wxID_ANY, wxT("Manual value:")), 0,
                   wxALIGN_CENTER_VERTICAL | wxRIGHT, margin / 2);
    manual = new wxTextCtrl(this, ManualId, wxEmptyString, wxDefaultPosition, Dlu(this, 41, 12), 0,
                            wxTextValidator(wxFILTER_DIGITS));
    manualRow->Add(manual);
    // The boxes follow a typed value as the value follows the boxes.
    manual->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
        // A text that does not parse (empty, over three digits, or an 8 or 9, which the digit
        // filter lets through) leaves boxes and members as they were. SetValue raises no checkbox
        // event, so the typed text is not rewritten. Typing 75 gives 0x75: all three for group,
        // read and execute for public, nothing for owner.
        if (const std::optional<unsigned> bits =
                ModeBitsOfText(manual->GetValue().ToStdWstring())) {
            for (const auto& row : Boxes) {
                for (const BoxInfo& info : row) {
                    Box(info.id)->SetValue((*bits & info.bit) != 0);
                    this->*info.member = (*bits & info.bit) != 0;
                }
            }
        }
    });
    column->Add(manualRow, 0, wxLEFT | wxRIGHT | wxTOP, margin);
    auto* note = new wxStaticText(
        this, wxID_ANY,
        wxT("Note: This command is server dependant. It is mostly used by UNIX servers."));
    note->Wrap(Dlu(this, 136, 20).GetWidth());
    column->Add(note, 0, wxLEFT | wxRIGHT | wxTOP, margin);
    auto* ok = new wxButton(this, wxID_OK, wxT("OK"), wxDefaultPosition, Dlu(this, 50, 14));
    ok->SetDefault();
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(ok);
    buttons->Add(
        new wxButton(this, wxID_CANCEL, wxT("Cancel"), wxDefaultPosition, Dlu(this, 50, 14)));
    column->Add(buttons, 0, wxALIGN_CENTER | wxALL, margin);
    LayOutDialog(this, column);
    TransferDataToWindow();
    UpdateManualValue();
}

// Searches the dialog's descendants, since the boxes are children of their groups' static boxes
// rather than of the dialog.
wxCheckBox* CFileAttributes::Box(int id) const {
    return dynamic_cast<wxCheckBox*>(FindWindow(id));
}

bool CFileAttributes::TransferDataToWindow() {
    for (const auto& row : Boxes) {
        for (const BoxInfo& info : row) {
            Box(info.id)->SetValue(this->*info.member);
        }
    }
    // ChangeValue, unlike SetValue, sends no text event, so writing the computed text does not run
    // the parse handler back.
    manual->ChangeValue(manualValue);
    return true;
}

bool CFileAttributes::TransferDataFromWindow() {
    for (const auto& row : Boxes) {
        for (const BoxInfo& info : row) {
            this->*info.member = Box(info.id)->GetValue();
        }
    }
    manualValue = manual->GetValue();
    return true;
}

void CFileAttributes::UpdateManualValue() {
    // Reading the window also copies the typed text into manualValue, and the computed text then
    // replaces it.
    TransferDataFromWindow();
    unsigned bits = 0;
    for (const auto& row : Boxes) {
        for (const BoxInfo& info : row) {
            if (this->*info.member) {
                bits |= info.bit;
            }
        }
    }
    manualValue = ModeText(bits);
    TransferDataToWindow();
}

// Sets the members, then the boxes, then the text, so all three agree: 0x755 gives 755.
void CFileAttributes::SetBits(unsigned bits) {
    for (const auto& row : Boxes) {
        for (const BoxInfo& info : row) {
            this->*info.member = (bits & info.bit) != 0;
        }
    }
    TransferDataToWindow();
    UpdateManualValue();
}
