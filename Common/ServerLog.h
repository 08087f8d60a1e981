#pragma once
// The conversation of every connection with its server, kept for the user
// to read: commands (a password never in clear), replies, failures and, at
// the fullest level, the lines of listings. The last MaxLines lines are
// kept. Any thread adds lines; the window that shows them is woken once
// per batch, never flooded.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace nsFTP {

enum class LogLevel : int {
    Off = 0,
    CommandsAndReplies = 1,
    WithListings = 2,
};

struct LogLine {
    enum class Kind { Command, Reply, Error, Listing };
    // Counts from 1 over the program's run; a line's number never changes.
    std::uint64_t number = 0;
    std::chrono::system_clock::time_point time{};
    // The connection's own number (see NextConnectionNumber).
    int connection = 0;
    Kind kind = Kind::Reply;
    std::wstring text;
};

class CServerLog {
public:
    static constexpr std::size_t MaxLines = 10000;

    void SetLevel(LogLevel level);
    LogLevel Level() const;
    bool Wants(LogLine::Kind kind) const;

    // Adds a line when the level takes its kind. A command that carries a
    // password (PASS, ACCT) is kept with the password as asterisks.
    void Add(int connection, LogLine::Kind kind, std::wstring_view text);
    // The lines numbered after `after` that are still kept.
    std::vector<LogLine> LinesAfter(std::uint64_t after) const;
    // The number of the oldest line still kept, and of the newest (0, 0
    // while empty).
    std::pair<std::uint64_t, std::uint64_t> Span() const;
    void Clear();

    // Called on the adding thread after lines were added, once until
    // TakeWake is called: the listener posts a wake-up to its window.
    void SetListener(std::function<void()> listener);
    // The window has read the lines: the next line wakes it again.
    void TakeWake();

private:
    mutable std::mutex lock;
    std::deque<LogLine> lines;
    std::uint64_t lastNumber = 0;
    LogLevel level = LogLevel::CommandsAndReplies;
    std::function<void()> listener;
    bool wakePending = false;
};

// The program's one log.
CServerLog& ServerLog();

// A number for a new connection, for the log's lines (1, 2, 3...).
int NextConnectionNumber();

// The command as the log shows it: the argument of PASS and ACCT as
// asterisks.
std::wstring MaskedCommand(std::wstring_view command);

} // namespace nsFTP
