#include <gtest/gtest.h>
#include <windows.h>

#include "models/os/windows/win32_environment.h"

TEST(Win32Environment, NamesWithoutCaseAndEmptyIsUnset)
{
    ASSERT_TRUE(SetEnvironmentVariableW(L"QuorvaneProbe", L"C:\\x"));
    EXPECT_EQ(win32::environmentVariable(L"QUORVANEPROBE").value_or(L""), L"C:\\x");
    EXPECT_EQ(win32::environmentVariable(L"quorvaneprobe").value_or(L""), L"C:\\x");

    ASSERT_TRUE(SetEnvironmentVariableW(L"QuorvaneProbe", L""));
    EXPECT_FALSE(win32::environmentVariable(L"QuorvaneProbe").has_value());
    ASSERT_TRUE(SetEnvironmentVariableW(L"QuorvaneProbe", nullptr));
    EXPECT_FALSE(win32::environmentVariable(L"QuorvaneProbe").has_value());
}

TEST(Win32Environment, LongValuesAreReadWhole)
{
    const std::wstring value(5000, L'v');
    ASSERT_TRUE(SetEnvironmentVariableW(L"QuorvaneLong", value.c_str()));
    EXPECT_EQ(win32::environmentVariable(L"QuorvaneLong").value_or(L""), value);
}

TEST(Win32Environment, KnownRoamingFolderIsAbsolute)
{
    const std::wstring roaming = win32::knownRoamingFolder();
    ASSERT_GE(roaming.size(), 3u);
    EXPECT_EQ(roaming[1], L':');
}
