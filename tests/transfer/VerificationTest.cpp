// Every file a job moves is checked: by the server's checksum where it has
// the HASH command (the bytes summed as they stream, SHA-256 chosen with
// OPTS HASH), by size where it has not. A checksum that differs fails the
// file after one more try, with a reason that says so.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/TransferFixture.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

int CountStarting(const std::vector<std::string>& lines, const std::string& start) {
    return static_cast<int>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

} // namespace

class Verification : public TransferTest {};

// A tree both ways on two connections: every file arrives whole, and where
// the server has HASH each one was asked for (after SHA-256 was chosen).
TEST_P(Verification, ATreeIsCheckedByChecksumWhereTheServerHasOne) {
    const bool hashes = GetParam() == ServerKind::PyftpdlibHash;
    std::vector<std::string> contents;
    for (int i = 0; i < 4; ++i) {
        contents.push_back(RandomContent(100000 + 7 * static_cast<std::size_t>(i),
                                         700u + static_cast<unsigned>(i)));
        WriteBytes(server->Root() / ("src/f" + std::to_string(i)), contents.back());
        WriteBytes(local / ("up/f" + std::to_string(i)), contents.back());
    }
    fs::create_directories(server->Root() / "in");
    HandOver();
    store.SetDword(SettingsKeyPath, L"Transfer Connections", 2);
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"src"});
    EXPECT_EQ(Run(std::move(list), (local / "dst").wstring(), ModeDownload), platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    list = NewList();
    AddLocal(*list, local / "up");
    EXPECT_EQ(Run(std::move(list), L"/in", ModeUpload), platform::IdOk)
        << testing::PrintToString(f.messages.Texts());
    for (int i = 0; i < 4; ++i) {
        const std::string name = "f" + std::to_string(i);
        EXPECT_TRUE(ReadBytes(local / "dst/src" / name) == contents[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(ReadBytes(server->Root() / "in/up" / name) ==
                    contents[static_cast<std::size_t>(i)]);
    }
    EXPECT_TRUE(f.messages.Texts().empty());
    const std::vector<std::string> commands = server->Commands();
    EXPECT_EQ(CountStarting(commands, "HASH "), hashes ? 8 : 0) << testing::PrintToString(commands);
    if (hashes) {
        EXPECT_GE(CountStarting(commands, "OPTS HASH SHA-256"), 1)
            << "the server's MD5 is not used";
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, Verification,
                         ::testing::Values(ServerKind::PyftpdlibHash, ServerKind::Vsftpd),
                         [](const auto& info) { return ServerName(info.param); });

class LyingChecksums : public TransferTest {};

// The server's checksum never agrees: the file goes once more, then fails
// with the reason, in the job's one message; the old copy stays.
TEST_P(LyingChecksums, AChecksumThatDiffersFailsTheFile) {
    WriteBytes(server->Root() / "f", "server's bytes");
    WriteBytes(server->Root() / "g", "the server's old copy");
    WriteBytes(local / "f", "old local copy");
    WriteBytes(local / "up/g", "local bytes");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"f"});
    window.answers = {platform::IdOk};
    EXPECT_EQ(Run(std::move(list), local.Path().wstring(), ModeDownload), platform::IdAbort);
    EXPECT_EQ(ReadBytes(local / "f"), "old local copy");
    EXPECT_FALSE(fs::exists(local / ".f.pellix-part"));
    list = NewList();
    AddLocal(*list, local / "up/g");
    window.answers = {platform::IdOk};
    EXPECT_EQ(Run(std::move(list), L"/", ModeUpload), platform::IdAbort);
    EXPECT_EQ(ReadBytes(server->Root() / "g"), "the server's old copy") << "safe upload";
    EXPECT_EQ(
        f.messages.Texts(),
        (std::vector<std::wstring>{L"Failed to download file:\n" + (local / "f").wstring() +
                                       L"\n\nIts checksum differs from the server's (SHA-256).",
                                   L"Failed to upload file:\n" + (local / "up/g").wstring() +
                                       L"\n\nIts checksum differs from the server's (SHA-256)."}));
    const std::vector<std::string> commands = server->Commands();
    EXPECT_EQ(CountStarting(commands, "RETR /f"), 2) << "tried once more";
    EXPECT_EQ(CountStarting(commands, "HASH "), 4);
}

// A download the user resumes from its part is checked too: the part's
// bytes are summed with what arrives.
TEST_P(LyingChecksums, AResumedDownloadIsCheckedToo) {
    WriteBytes(server->Root() / "f", "server's bytes");
    WriteBytes(local / ".f.pellix-part", "server's");
    HandOver();
    auto list = NewList();
    AddRemote(*list, connection, L"/", {L"f"});
    window.answers = {platform::IdResume};
    EXPECT_EQ(Run(std::move(list), local.Path().wstring(), ModeDownload), platform::IdAbort);
    ASSERT_EQ(window.questions.size(), 1u);
    EXPECT_TRUE(window.questions[0].offerResume);
    EXPECT_FALSE(fs::exists(local / "f"));
    const auto texts = f.messages.Texts();
    ASSERT_EQ(texts.size(), 1u) << testing::PrintToString(texts);
    EXPECT_NE(texts[0].find(L"Its checksum differs from the server's"), std::wstring::npos)
        << testing::PrintToString(texts);
}

INSTANTIATE_TEST_SUITE_P(Servers, LyingChecksums, ::testing::Values(ServerKind::PyftpdlibHashLies),
                         [](const auto& info) { return ServerName(info.param); });
