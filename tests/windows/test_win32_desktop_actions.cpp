#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "models/os/windows/win32_desktop_actions.h"

namespace {

std::wstring lower(std::wstring text)
{
    for (auto &c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// A folder of its own under the temporary folder, removed with its one file at the end.
class ScratchFolder {
public:
    ScratchFolder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        _path = std::wstring(temp) + L"quorvane-desktop-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(_path.c_str(), nullptr);
        _file = _path + L"\\note.txt";
        HANDLE h = CreateFileW(_file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(h);
    }
    ~ScratchFolder()
    {
        DeleteFileW(_file.c_str());
        RemoveDirectoryW(_path.c_str());
    }
    const std::wstring &path() const { return _path; }
    const std::wstring &file() const { return _file; }

private:
    std::wstring _path;
    std::wstring _file;
};

// Whatever the shell starts for a test (Wine's explorer) ends with the test process instead of
// holding its output open: every child joins this process's job, which kills them on close.
void endChildrenWithThisProcess()
{
    static HANDLE job = [] {
        HANDLE h = CreateJobObjectW(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(h, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        AssignProcessToJobObject(h, GetCurrentProcess());
        return h;
    }();
    (void)job;
}

} // namespace

TEST(Win32DesktopActions, PathsThatCannotTravelAsOneOperandAreRefused)
{
    const std::vector<std::wstring> refused = {
        L"C:\\a\" /e,C:\\b",
        L"C:\\tab\there",
        L"C:\\line\nbreak",
        L"C:\\bell\x07",
        L"C:\\del\x7F",
        L"C:\\c1\x85",
        std::wstring(L"C:\\nul\0x", 8),
    };
    for (const auto &path : refused) {
        SCOPED_TRACE(testing::Message() << "path of " << path.size() << " characters");
        EXPECT_FALSE(win32::isShellSafePath(path));
        EXPECT_EQ(win32::selectInExplorer(path).status, win32::ShellStatus::refusedPath);
        EXPECT_EQ(win32::exploreFolder(path).status, win32::ShellStatus::refusedPath);
        EXPECT_EQ(win32::showFileProperties(path).status, win32::ShellStatus::refusedPath);
    }
    EXPECT_TRUE(win32::isShellSafePath(L"C:\\Program Files (x86)\\Ünïcødé & [x] 'y' %PATH%"));
    EXPECT_EQ(win32::exploreFolder(L"").status, win32::ShellStatus::refusedPath);
}

TEST(Win32DesktopActions, SystemProgramsAreNamedByFullPath)
{
    const std::wstring folder = win32::systemDirectory();
    ASSERT_GE(folder.size(), 3u);
    EXPECT_EQ(folder.substr(1, 2), L":\\");
    EXPECT_EQ(lower(folder.substr(folder.size() - 9)), L"\\system32");
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);

    EXPECT_EQ(win32::systemProgramPath(L"taskmgr.exe"), folder + L"\\taskmgr.exe");
    EXPECT_EQ(win32::systemProgramPath(L"services.msc"), folder + L"\\services.msc");
    for (const wchar_t *name : {L"", L".", L"..", L"..\\cmd.exe", L"sub/x.exe", L"C:x.exe", L"a\"b.exe"})
        EXPECT_EQ(win32::systemProgramPath(name), L"") << "name " << name;
    EXPECT_EQ(win32::openMmcSnapIn(L"..\\..\\evil.msc").status, win32::ShellStatus::refusedPath);
}

TEST(Win32DesktopActions, OpeningAFolderChecksThatItIsOne)
{
    ScratchFolder scratch;

    const auto missing = win32::exploreFolder(scratch.path() + L"\\absent");
    EXPECT_EQ(missing.status, win32::ShellStatus::failed);
    EXPECT_TRUE(missing.code == L"2" || missing.code == L"3") << missing.code;

    EXPECT_EQ(win32::exploreFolder(scratch.file()).status, win32::ShellStatus::notAFolder);

    endChildrenWithThisProcess();
    const auto opened = win32::exploreFolder(scratch.path());
    EXPECT_TRUE(opened.ok()) << opened.code;
}

TEST(Win32DesktopActions, SelectionNeedsAnItemThatExists)
{
    ScratchFolder scratch;
    const auto missing = win32::selectInExplorer(scratch.path() + L"\\absent.txt");
    EXPECT_EQ(missing.status, win32::ShellStatus::failed);
    EXPECT_EQ(missing.code.substr(0, 3), L"0x8") << missing.code;

    endChildrenWithThisProcess();
    const auto selected = win32::selectInExplorer(scratch.file());
    EXPECT_TRUE(selected.ok()) << selected.code;
}

TEST(Win32DesktopActions, OnlyPlainHttpsAddressesReachTheBrowser)
{
    for (const wchar_t *url : {L"http://quorvane.example/", L"HTTPS://quorvane.example/", L"https://", L"file:///C:/x",
                               L"https://x.example/\"a", L"https://x.example/a b", L"https://x.example/\r\n"})
        EXPECT_EQ(win32::openUrl(url).status, win32::ShellStatus::refusedPath) << url;
}
