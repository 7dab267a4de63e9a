#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <optional>
#include <string>
#include <vector>

#include "models/os/windows/win32_environment.h"

namespace {

std::wstring lower(std::wstring s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return s;
}

bool endsWith(const std::wstring &s, const std::wstring &suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Sets variables for one test and puts the old values back afterwards.
class ScopedVariables {
public:
    void set(const wchar_t *name, const wchar_t *value)
    {
        _saved.emplace_back(name, win32::environmentVariable(name));
        ASSERT_TRUE(SetEnvironmentVariableW(name, value));
    }
    ~ScopedVariables()
    {
        for (auto it = _saved.rbegin(); it != _saved.rend(); ++it)
            SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }

private:
    std::vector<std::pair<std::wstring, std::optional<std::wstring>>> _saved;
};

} // namespace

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

// The last step of the roaming-folder fallback must hold when the variables before it do not.
TEST(Win32Environment, KnownRoamingFolderWithoutAppDataOrProfile)
{
    const std::wstring before = win32::knownRoamingFolder();
    ScopedVariables vars;
    vars.set(L"APPDATA", L"");
    vars.set(L"USERPROFILE", nullptr);
    EXPECT_FALSE(win32::environmentVariable(L"APPDATA").has_value());
    EXPECT_FALSE(win32::environmentVariable(L"USERPROFILE").has_value());

    const std::wstring roaming = win32::knownRoamingFolder();
    EXPECT_EQ(roaming, before);
    EXPECT_TRUE(endsWith(lower(roaming), L"\\appdata\\roaming")) << std::string(roaming.begin(), roaming.end());
}

TEST(Win32Environment, TemporaryFolderFollowsTmpThenTemp)
{
    ScopedVariables vars;
    vars.set(L"TMP", L"C:\\QuorvaneTmp\\");
    vars.set(L"TEMP", L"C:\\QuorvaneTemp");
    EXPECT_EQ(lower(win32::temporaryFolder()), L"c:\\quorvanetmp");

    vars.set(L"TMP", nullptr);
    EXPECT_EQ(lower(win32::temporaryFolder()), L"c:\\quorvanetemp");
}
