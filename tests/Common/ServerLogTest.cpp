// The server log: what each connection said and heard, a password never
// in clear, refusals marked, listings only at the fullest level, and no
// more than the last lines kept.

#include <gtest/gtest.h>

#include <algorithm>

#include "Common/ServerLog.h"
#include "tests/support/TransferFixture.h"

using namespace testsupport;
using nsFTP::LogLevel;
using nsFTP::LogLine;
using nsFTP::ServerLog;

namespace {

// The lines of the log added since `after`, as "kind text" for the
// connection that added them.
std::vector<LogLine> LinesSince(std::uint64_t after) {
    // Log lines carry increasing numbers, and LinesAfter returns those numbered above after. So a
    // Span().second taken earlier yields exactly the lines added since then.
    return ServerLog().LinesAfter(after);
}

// rfind with position 0 only finds start at the very beginning, which makes this a prefix match
// within the given kind.
bool Has(const std::vector<LogLine>& lines, LogLine::Kind kind, const std::wstring& start) {
    return std::any_of(lines.begin(), lines.end(), [&](const LogLine& line) {
        return line.kind == kind && line.text.rfind(start, 0) == 0;
    });
}

// Sets the shared log's level for one scope and restores the earlier level on destruction. This
// keeps one test's level from leaking into others, even when an ASSERT returns early.
class LevelGuard {
public:
    explicit LevelGuard(LogLevel level) : before(ServerLog().Level()) {
        ServerLog().SetLevel(level);
    }
    ~LevelGuard() { ServerLog().SetLevel(before); }

private:
    LogLevel before;
};

} // namespace

// PASS and ACCT are masked in any case, with or without an argument, and the command word is shown
// upper-cased. PASSIVE and a PASS that is only an argument of RETR are left alone, so only a whole
// first word is matched.
TEST(ServerLogText, PasswordsNeverAppear) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"PASS secret", L"PASS ****"},
        {L"pass secret", L"PASS ****"},
        {L"ACCT account pw", L"ACCT ****"},
        {L"PASS", L"PASS ****"},
        {L"PASSIVE", L"PASSIVE"},
        {L"USER anonymous", L"USER anonymous"},
        {L"RETR PASS secret", L"RETR PASS secret"},
    };
    for (const auto& [command, shown] : cases) {
        EXPECT_EQ(nsFTP::MaskedCommand(command), shown) << command;
    }
}

TEST(ServerLogText, KeepsTheLastLinesAndWakesOncePerBatch) {
    nsFTP::CServerLog log;
    int wakes = 0;
    log.SetListener([&] { ++wakes; });
    // Fifty more lines than the window holds, so the first fifty must be dropped.
    for (std::size_t i = 0; i < nsFTP::CServerLog::MaxLines + 50; ++i) {
        log.Add(7, LogLine::Kind::Reply, L"200 line " + std::to_wstring(i));
    }
    // The listener fires on the first Add and not again until TakeWake is called, so a burst of
    // lines costs one wake-up.
    EXPECT_EQ(wakes, 1) << "one wake-up until the window has read the lines";
    const auto [first, last] = log.Span();
    // Numbers keep counting past dropped lines. The last of MaxLines + 50 additions is numbered
    // MaxLines + 50, so the oldest kept is 51.
    EXPECT_EQ(last, nsFTP::CServerLog::MaxLines + 50);
    EXPECT_EQ(last - first + 1, nsFTP::CServerLog::MaxLines);
    const std::vector<LogLine> tail = log.LinesAfter(last - 2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail.back().text, L"200 line " + std::to_wstring(nsFTP::CServerLog::MaxLines + 49));
    EXPECT_EQ(tail.back().connection, 7);
    EXPECT_EQ(log.LinesAfter(0).size(), nsFTP::CServerLog::MaxLines) << "older lines are gone";
    // TakeWake re-arms the listener, so the next Add wakes it again.
    log.TakeWake();
    log.Add(7, LogLine::Kind::Reply, L"200 again");
    EXPECT_EQ(wakes, 2);
    // At LogLevel::Off, Add keeps nothing and the newest number stays at last + 1.
    log.SetLevel(LogLevel::Off);
    log.Add(7, LogLine::Kind::Reply, L"200 not kept");
    EXPECT_EQ(log.Span().second, last + 1);
}

class ServerLogged : public TransferTest {};

// A second CServerConnection logs on by itself. Its logon, its refused CWD and its listing must
// all be logged under its own connection number.
TEST_P(ServerLogged, TheConversationIsLoggedPerConnection) {
    const LevelGuard level(LogLevel::CommandsAndReplies);
    const std::uint64_t before = ServerLog().Span().second;
    CServerConnection other{store};
    ASSERT_TRUE(other.ConnectToSite(TrustedTestServerSite(*server, GetParam())));
    EXPECT_FALSE(other.ChangeWorkingDirectory(L"/no-such-folder"));
    ASSERT_TRUE(other.ListFolder(L"/").has_value());
    const std::vector<LogLine> lines = LinesSince(before);
    const std::wstring password = Wide(server->Password());
    // The clear password must appear in no line of any kind.
    for (const LogLine& line : lines) {
        EXPECT_EQ(line.text.find(password), std::wstring::npos) << "the password is in the log";
    }
    EXPECT_TRUE(Has(lines, LogLine::Kind::Command, L"USER " + Wide(server->User())));
    EXPECT_TRUE(Has(lines, LogLine::Kind::Command, L"PASS ****"));
    EXPECT_TRUE(Has(lines, LogLine::Kind::Reply, L"230"));
    EXPECT_TRUE(Has(lines, LogLine::Kind::Command, L"CWD /no-such-folder"));
    EXPECT_TRUE(Has(lines, LogLine::Kind::Error, L"550")) << "a refusal stands out";
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.kind == LogLine::Kind::Listing;
    })) << "listings only at the fullest level";
    // Every line of the other connection carries its number, not this
    // fixture's connection's.
    const auto user = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.text.rfind(L"USER ", 0) == 0;
    });
    ASSERT_NE(user, lines.end());
    EXPECT_TRUE(std::all_of(lines.begin(), lines.end(), [&](const LogLine& line) {
        return line.connection == user->connection;
    }));

    // This inner guard raises the level to WithListings. Guards are destroyed in reverse order, so
    // CommandsAndReplies returns first and the original level last.
    const LevelGuard full(LogLevel::WithListings);
    WriteBytes(server->Root() / "listed-file.txt", "x");
    server->HandOver(server->Root());
    // Only lines from the second listing are examined. At WithListings they must include a Listing
    // line naming the new file.
    const std::uint64_t listed = ServerLog().Span().second;
    ASSERT_TRUE(other.ListFolder(L"/").has_value());
    const std::vector<LogLine> listing = LinesSince(listed);
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [](const LogLine& line) {
        return line.kind == LogLine::Kind::Listing &&
               line.text.find(L"listed-file.txt") != std::wstring::npos;
    }));
}

PELLIX_FOR_EACH_SERVER(ServerLogged);
