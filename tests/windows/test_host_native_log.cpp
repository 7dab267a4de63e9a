#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "host_rules.h"
#include "host_test_support.h"
#include "native_log.h"

using namespace hosttest;

namespace {

// APPDATA and the temporary folder both point into one scratch folder, so each case sees only
// its own lines.
class NativeLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateDirectoryW((_scratch / L"roaming").c_str(), nullptr);
        CreateDirectoryW((_scratch / L"temp").c_str(), nullptr);
        _variables.set(L"APPDATA", _scratch / L"roaming");
        _variables.set(L"TMP", _scratch / L"temp");
        _variables.set(L"TEMP", _scratch / L"temp");
    }

    std::wstring roamingLog() const { return _scratch / L"roaming\\Quorvane\\logs\\Quorvane.log"; }
    std::wstring temporaryLog() const { return _scratch / L"temp\\Quorvane\\logs\\Quorvane.log"; }

    ScratchFolder _scratch{L"log"};
    ScopedVariables _variables;
};

std::size_t prefixLength()
{
    return host::formatNativeLogLine(host::LocalTime{}, GetCurrentProcessId(), "")->size() - 2;
}

} // namespace

TEST_F(NativeLogTest, LinesAreAppendedWithTimeProcessAndCarriageReturnLineFeed)
{
    host::writeNativeLine("Windows runner started");
    host::writeNativeLine("second line: \xc3\xa4");

    const auto content = readFile(roamingLog());
    ASSERT_TRUE(content.has_value());
    const std::regex line(
        "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} PID " + std::to_string(GetCurrentProcessId()) +
        " NATIVE: Windows runner started\r\n"
        "\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} PID \\d+ NATIVE: second line: \xc3\xa4\r\n");
    EXPECT_TRUE(std::regex_match(*content, line)) << *content;
    EXPECT_FALSE(readFile(temporaryLog()).has_value());
}

TEST_F(NativeLogTest, GoesToTheTemporaryFolderWhenAppDataIsUnsetTooLongOrUnwritable)
{
    struct Case {
        const char *name;
        std::wstring appData; // empty: unset
    };
    const std::wstring blocked = _scratch / L"blocked";
    CreateDirectoryW(blocked.c_str(), nullptr);
    // A file where the Quorvane folder should be: nothing can be created below it.
    ASSERT_TRUE(writeFile(blocked + L"\\Quorvane", "not a folder"));
    const Case cases[] = {
        {"unset", L""},
        {"longer than a path", std::wstring(300, L'a')},
        {"unwritable", blocked},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileW(temporaryLog().c_str());
        ScopedVariables variables;
        variables.set(L"APPDATA", c.appData.empty() ? nullptr : c.appData.c_str());

        host::writeNativeLine(c.name);

        const auto content = readFile(temporaryLog());
        ASSERT_TRUE(content.has_value());
        EXPECT_NE(content->find(std::string(" NATIVE: ") + c.name + "\r\n"), std::string::npos) << *content;
    }
    EXPECT_FALSE(readFile(roamingLog()).has_value());
}

TEST_F(NativeLogTest, ALineLongerThan4095BytesIsDroppedWhole)
{
    const std::size_t fits = host::nativeLineLimit - prefixLength() - 2;
    host::writeNativeLine(std::string(fits, 'x').c_str());
    host::writeNativeLine(std::string(fits + 1, 'y').c_str());
    host::writeNativeLine("after");

    const auto content = readFile(roamingLog());
    ASSERT_TRUE(content.has_value());
    const auto written = lines(*content);
    ASSERT_EQ(written.size(), 2u) << *content;
    EXPECT_EQ(written[0].size() + 2, host::nativeLineLimit);
    EXPECT_NE(written[1].find("NATIVE: after"), std::string::npos);
    EXPECT_EQ(content->find('y'), std::string::npos);
}

TEST_F(NativeLogTest, NothingIsWrittenAndNothingFailsWithoutAnyFolder)
{
    ScopedVariables variables;
    const std::wstring missing = _scratch / L"missing\\deeper";
    variables.set(L"APPDATA", missing);
    variables.set(L"TMP", missing);
    variables.set(L"TEMP", missing);
    host::writeNativeLine("lost");
    EXPECT_FALSE(readFile(missing + L"\\Quorvane\\logs\\Quorvane.log").has_value());
}
