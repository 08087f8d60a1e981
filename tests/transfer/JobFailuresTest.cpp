// The one message of a failed job: the file and its reason for one, a list
// with each reason on one line for several, and what no connection was left
// for; always within the lines a box shows.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/ShownText.h"
#include "transfer/run/JobFailures.h"

TEST(JobFailures, OneMessageNamesEachFileWithItsReason) {
    {
        CJobFailures none;
        EXPECT_EQ(none.Text(ModeDownload), L"");
        EXPECT_TRUE(none.Empty());
    }
    {
        CJobFailures one;
        one.Add(L"/home/u/f", L"550 No such file.");
        EXPECT_EQ(one.Text(ModeDownload),
                  L"Failed to download file:\n/home/u/f\n\n550 No such file.");
        EXPECT_EQ(one.Text(ModeDelete), L"550 No such file.") << "as the server said it";
    }
    {
        CJobFailures several;
        several.Add(L"/a", L"451 Local error.");
        several.Add(L"/b",
                    L"Unable to receive data.\n127.0.0.1:21 (data connection)\n\nError code: 110");
        EXPECT_EQ(several.Text(ModeUpload),
                  L"Failed to upload 2 files:\n\n/a\n    451 Local error.\n/b\n    Unable to "
                  L"receive data. 127.0.0.1:21 (data connection) Error code: 110");
    }
    {
        CJobFailures lost;
        lost.Add(L"/a", L"The server closed the connection.");
        lost.NotDone({L"/b", L"/c"}, L"The server closed the connection.");
        EXPECT_EQ(lost.Text(ModeDownload),
                  L"Failed to download 1 file:\n\n/a\n    The server closed the connection.\n\nThe "
                  L"connection to the server was lost and could not be made again; these were not "
                  L"done:\n/b\n/c\n\nThe server closed the connection.");
    }
}

// A file fetched in ranges fails once, however many of its ranges went
// wrong or were left.
TEST(JobFailures, AFileIsNamedOnce) {
    CJobFailures failures;
    failures.Add(L"/big", L"It arrived short: 1 of 2 bytes.");
    failures.Add(L"/big", L"another range's reason");
    failures.NotDone({L"/big", L"/other", L"/other"}, L"gone");
    EXPECT_EQ(failures.Text(ModeDownload),
              L"Failed to download 1 file:\n\n/big\n    It arrived short: 1 of 2 bytes.\n\n"
              L"The connection to the server was lost and could not be made again; these were "
              L"not done:\n/other\n\ngone");
}

TEST(JobFailures, AThousandFailuresFitOneBox) {
    CJobFailures many;
    for (int i = 0; i < 1000; ++i) {
        many.Add(L"/f" + std::to_wstring(i), std::wstring(500, L'x') + L"\nsecond line");
    }
    std::vector<std::wstring> left;
    for (int i = 0; i < 50; ++i) {
        left.push_back(L"/left" + std::to_wstring(i));
    }
    many.NotDone(std::move(left), L"gone");
    const std::wstring text = many.Text(ModeDownload);
    EXPECT_LE(std::count(text.begin(), text.end(), L'\n') + 1,
              static_cast<long>(platform::ShownTextLines));
    EXPECT_NE(text.find(L"... and 996 more"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"... and 46 more"), std::wstring::npos) << text;
}
