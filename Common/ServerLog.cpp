/*
 * Keeps a bounded, numbered log of connection traffic behind one mutex, masking password arguments
 * before they are stored. Add checks the level, numbers and stamps the line and trims the deque to
 * MaxLines. If no wake-up is outstanding, it also copies the listener to call once the lock is
 * released. The reader then calls LinesAfter with the last number it saw, and TakeWake to allow
 * the next wake-up. Numbers keep rising across Clear, so a reader's position stays meaningful.
 */
#include "Common/ServerLog.h"

#include <atomic>
#include <cwctype>

namespace nsFTP {

namespace {

// Compares the upper-cased text against word, which must already be upper case. The word must end
// the text or be followed by a space, so "pass secret" matches PASS and "PASSX" does not.
bool StartsWithWord(std::wstring_view text, std::wstring_view word) {
    if (text.size() < word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (static_cast<wchar_t>(std::towupper(static_cast<wint_t>(text[i]))) != word[i]) {
            return false;
        }
    }
    return text.size() == word.size() || text[word.size()] == L' ';
}

} // namespace

std::wstring MaskedCommand(std::wstring_view command) {
    for (std::wstring_view word : {std::wstring_view(L"PASS"), std::wstring_view(L"ACCT")}) {
        if (StartsWithWord(command, word)) {
            // Everything after the word is replaced, so a bare "PASS" also becomes "PASS ****".
            return std::wstring(word) + L" ****";
        }
    }
    return std::wstring(command);
}

void CServerLog::SetLevel(LogLevel wanted) {
    std::lock_guard guard(lock);
    level = wanted;
}

LogLevel CServerLog::Level() const {
    std::lock_guard guard(lock);
    return level;
}

namespace {

// Listing lines need WithListings; every other kind needs any level but Off.
bool LevelTakes(LogLevel level, LogLine::Kind kind) {
    return kind == LogLine::Kind::Listing ? level == LogLevel::WithListings
                                          : level != LogLevel::Off;
}

} // namespace

bool CServerLog::Wants(LogLine::Kind kind) const {
    return LevelTakes(Level(), kind);
}

void CServerLog::Add(int connection, LogLine::Kind kind, std::wstring_view text) {
    std::function<void()> wake;
    {
        std::lock_guard guard(lock);
        if (!LevelTakes(level, kind)) {
            return;
        }
        LogLine line;
        line.number = ++lastNumber;
        line.time = std::chrono::system_clock::now();
        line.connection = connection;
        line.kind = kind;
        line.text = kind == LogLine::Kind::Command ? MaskedCommand(text) : std::wstring(text);
        lines.push_back(std::move(line));
        while (lines.size() > MaxLines) {
            lines.pop_front();
        }
        if (!wakePending && listener) {
            wakePending = true;
            wake = listener;
        }
    }
    // The listener runs outside the lock, so it can call back into the log without blocking on the
    // non-recursive mutex.
    if (wake) {
        wake();
    }
}

std::vector<LogLine> CServerLog::LinesAfter(std::uint64_t after) const {
    std::lock_guard guard(lock);
    std::vector<LogLine> taken;
    if (lines.empty() || after >= lines.back().number) {
        return taken;
    }
    const std::uint64_t first = lines.front().number;
    const std::size_t skip = after < first ? 0 : static_cast<std::size_t>(after - first + 1);
    taken.assign(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end());
    return taken;
}

std::pair<std::uint64_t, std::uint64_t> CServerLog::Span() const {
    std::lock_guard guard(lock);
    if (lines.empty()) {
        return {0, 0};
    }
    return {lines.front().number, lines.back().number};
}

void CServerLog::Clear() {
    std::lock_guard guard(lock);
    lines.clear();
}

void CServerLog::SetListener(std::function<void()> wake) {
    std::lock_guard guard(lock);
    listener = std::move(wake);
    // Clearing the flag lets the next added line call the new listener.
    wakePending = false;
}

void CServerLog::TakeWake() {
    std::lock_guard guard(lock);
    wakePending = false;
}

CServerLog& ServerLog() {
    static CServerLog log;
    return log;
}

int NextConnectionNumber() {
    static std::atomic<int> last{0};
    return ++last;
}

} // namespace nsFTP
