/*
 * Gathers one job's failures from any of its connections under one lock and turns them into the
 * single message shown when the job ends. Add, NotDone and NotTried record each subject at most
 * once, and the first record wins. Text builds the message: a short form for one failed file,
 * otherwise a capped list of failures followed by a capped list of files not done. Show puts that
 * text in an error box.
 */
#include "transfer/run/JobFailures.h"

#include <algorithm>

#include "platform/MessageService.h"

namespace {

// Entries shown in a list (two lines each); the rest are counted, so the
// whole fits the lines a box shows.
constexpr std::size_t ShownEntries = 7;
// Files not done are listed one line each, at most four; the rest are only counted.
constexpr std::size_t ShownNotDone = 4;
// The most of one reason in a list, on one line.
constexpr std::size_t ReasonChars = 160;

// A reason on one line: the server's or the system's lines joined.
std::wstring OneLine(const std::wstring& reason) {
    // Carriage returns are dropped, and each line break becomes one space unless the text so far
    // is empty or already ends in a space, so "a" CR LF "b" becomes "a b".
    std::wstring line;
    for (wchar_t c : reason) {
        if (c == L'\r') {
            continue;
        }
        if (c == L'\n') {
            if (!line.empty() && line.back() != L' ') {
                line += L' ';
            }
            continue;
        }
        line += c;
    }
    // Over 160 characters, 159 are kept and an ellipsis is added, so the result is exactly 160.
    if (line.size() > ReasonChars) {
        line = line.substr(0, ReasonChars - 1) + L'\u2026';
    }
    return line;
}

const wchar_t* OneHead(TransferMode mode) {
    switch (mode) {
    case ModeUpload:
        return L"Failed to upload file:\n";
    case ModeDownload:
        return L"Failed to download file:\n";
    // Other modes have no one-file head, so Text then shows only the reason, or the subject when
    // there is no reason.
    default:
        return L"";
    }
}

std::wstring ManyHead(TransferMode mode, std::size_t count) {
    const std::wstring n = std::to_wstring(count);
    const wchar_t* files = count == 1 ? L" file:" : L" files:";
    const wchar_t* items = count == 1 ? L" item:" : L" items:";
    switch (mode) {
    case ModeUpload:
        return L"Failed to upload " + n + files;
    case ModeDownload:
        return L"Failed to download " + n + files;
    case ModeDelete:
        return L"Failed to delete " + n + items;
    case ModeMove:
        return L"Failed to move " + n + items;
    }
    return {};
}

} // namespace

// Takes no lock because its callers hold it already, and a std::mutex cannot be locked again by
// the thread that holds it.
bool CJobFailures::Named(const std::wstring& subject) const {
    return std::any_of(failed.begin(), failed.end(),
                       [&](const Entry& f) { return f.subject == subject; }) ||
           std::find(notDone.begin(), notDone.end(), subject) != notDone.end();
}

void CJobFailures::Add(std::wstring subject, std::wstring reason) {
    std::lock_guard guard(lock);
    // A subject already failed or not done keeps its first entry, so a range failing again on
    // another connection adds nothing.
    if (!Named(subject)) {
        failed.push_back({std::move(subject), std::move(reason)});
    }
}

void CJobFailures::NotDone(std::vector<std::wstring> subjects, std::wstring reason) {
    std::lock_guard guard(lock);
    for (std::wstring& subject : subjects) {
        if (!Named(subject)) {
            notDone.push_back(std::move(subject));
        }
    }
    // Each call replaces the reason, so the last call's reason is the one shown, even an empty
    // one.
    lostReason = std::move(reason);
}

void CJobFailures::NotTried(std::vector<std::wstring> subjects) {
    std::lock_guard guard(lock);
    for (std::wstring& subject : subjects) {
        if (!Named(subject)) {
            notDone.push_back(std::move(subject));
        }
    }
    // Switches the heading of the whole not-done list to the stopped wording.
    stopped = true;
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
        text = ManyHead(mode, failed.size()) + L"\n";
        // When there are files not done too, only four failures are shown: ten failures and two
        // not done list four and end with "... and 6 more".
        const std::size_t shown =
            std::min(failed.size(), notDone.empty() ? ShownEntries : ShownEntries - 3);
        for (std::size_t i = 0; i < shown; ++i) {
            text += L"\n" + failed[i].subject +
                    (failed[i].reason.empty() ? L"" : L"\n    " + OneLine(failed[i].reason));
        }
        if (shown < failed.size()) {
            text += L"\n... and " + std::to_wstring(failed.size() - shown) + L" more";
        }
    }
    if (!notDone.empty()) {
        text += (text.empty() ? L"" : L"\n\n") +
                std::wstring(stopped ? L"The job stopped there; these were not done:"
                                     : L"The connection to the server was lost and could not "
                                       L"be made again; these were not done:");
        const std::size_t shown = std::min(notDone.size(), ShownNotDone);
        for (std::size_t i = 0; i < shown; ++i) {
            text += L"\n" + notDone[i];
        }
        if (shown < notDone.size()) {
            text += L"\n... and " + std::to_wstring(notDone.size() - shown) + L" more";
        }
        if (!lostReason.empty()) {
            text += L"\n\n" + OneLine(lostReason);
        }
    }
    return text;
}

void CJobFailures::Show(TransferMode mode) {
    const std::wstring text = Text(mode);
    // An empty text means nothing failed, and no box is shown.
    if (!text.empty()) {
        platform::ShowMessage(text, platform::ProgramCaption(),
                              platform::MbIconError | platform::MbTopMost);
    }
}
