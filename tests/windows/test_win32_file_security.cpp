#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "models/os/windows/win32_file_security.h"

namespace {

std::wstring temporaryFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length);
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

} // namespace

TEST(UnelevatedWriteAccess, OwnFileAndFolderCanBeChangedByTheUser)
{
    const std::wstring folder = temporaryFolder() + L"\\quorvane-security-test";
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\quorvane.exe";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    // What the user made, the user may replace: no task may run it with the highest rights.
    EXPECT_EQ(win32::unelevatedWriteAccess(file), win32::UnelevatedWriteAccess::allowed);
    EXPECT_EQ(win32::unelevatedWriteAccess(folder), win32::UnelevatedWriteAccess::allowed);

    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

TEST(UnelevatedWriteAccess, AMissingPathIsUnknownNeverDenied)
{
    const std::wstring missing = temporaryFolder() + L"\\quorvane-no-such-folder\\quorvane.exe";
    EXPECT_EQ(win32::unelevatedWriteAccess(missing), win32::UnelevatedWriteAccess::unknown);
}
