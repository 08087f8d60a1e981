/*
 * Gathers a job's failures, possibly from several connection threads, under one lock, and turns
 * them into a single message. Add records an item with its reason. NotDone records items left
 * undone when the connection was lost. Text builds the message from both kinds, and Show displays
 * it only when there is something to say.
 */
#include "transfer/JobFailures.h"

#include <algorithm>

#include "platform/MessageService.h"

namespace {

// Entries shown in full; the rest are counted.
constexpr std::size_t ShownEntries = 10;

// Only uploads and downloads have a one-file head; for delete and move a lone failure shows just
// its reason, or its subject when it has none.
const wchar_t* OneHead(TransferMode mode) {
    switch (mode) {
    case ModeUpload:
        return L"Failed to upload file:\n";
    case ModeDownload:
        return L"Failed to download file:\n";
    default:
        return L"";
    }
}

std::wstring ManyHead(TransferMode mode, std::size_t count) {
    const std::wstring n = std::to_wstring(count);
    switch (mode) {
    case ModeUpload:
        return L"Failed to upload " + n + L" files:";
    case ModeDownload:
        return L"Failed to download " + n + L" files:";
    case ModeDelete:
        return L"Failed to delete " + n + L" items:";
    case ModeMove:
        return L"Failed to move " + n + L" items:";
    }
    // Reached only for a mode outside the four handled.
    return {};
}

} // namespace

void CJobFailures::Add(std::wstring subject, std::wstring reason) {
    std::lock_guard guard(lock);
    failed.push_back({std::move(subject), std::move(reason)});
}

void CJobFailures::NotDone(std::vector<std::wstring> subjects, std::wstring reason) {
    std::lock_guard guard(lock);
    notDone.insert(notDone.end(), subjects.begin(), subjects.end());
    // Each call replaces the reason, so only the last one given is shown.
    lostReason = std::move(reason);
}

bool CJobFailures::Empty() {
    std::lock_guard guard(lock);
    return failed.empty() && notDone.empty();
}

std::wstring CJobFailures::Text(TransferMode mode) {
    std::lock_guard guard(lock);
    if (failed.empty() && notDone.empty()) {
        return {};
    }
    // For example, one failed upload gives "Failed to upload file:\n<subject>\n\n<reason>".
    if (failed.size() == 1 && notDone.empty()) {
        // One file: the head the user knows, the file, and why.
        const Entry& entry = failed.front();
        const std::wstring head = OneHead(mode);
        if (head.empty()) {
            return entry.reason.empty() ? entry.subject : entry.reason;
        }
        return head + entry.subject + (entry.reason.empty() ? L"" : L"\n\n" + entry.reason);
    }
    std::wstring text;
    if (!failed.empty()) {
        text = ManyHead(mode, failed.size());
        // With 13 failures, 10 are listed and "... and 3 more" follows.
        const std::size_t shown = std::min(failed.size(), ShownEntries);
        for (std::size_t i = 0; i < shown; ++i) {
            text += L"\n\n" + failed[i].subject +
                    (failed[i].reason.empty() ? L"" : L"\n" + failed[i].reason);
        }
        if (shown < failed.size()) {
            text += L"\n\n... and " + std::to_wstring(failed.size() - shown) + L" more";
        }
    }
    if (!notDone.empty()) {
        text += (text.empty() ? L"" : L"\n\n") +
                std::wstring(L"The connection to the server was lost and could not be made "
                             L"again; these were not done:");
        const std::size_t shown = std::min(notDone.size(), ShownEntries);
        for (std::size_t i = 0; i < shown; ++i) {
            text += L"\n" + notDone[i];
        }
        if (shown < notDone.size()) {
            text += L"\n... and " + std::to_wstring(notDone.size() - shown) + L" more";
        }
        if (!lostReason.empty()) {
            text += L"\n\n" + lostReason;
        }
    }
    return text;
}

void CJobFailures::Show(TransferMode mode) {
    // Text takes the lock itself, so the lock is not held while the message box is open.
    const std::wstring text = Text(mode);
    if (!text.empty()) {
        platform::ShowMessage(text, platform::ProgramCaption(),
                              platform::MbIconError | platform::MbTopMost);
    }
}
