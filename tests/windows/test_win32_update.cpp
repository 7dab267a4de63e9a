#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "models/os/windows/win32_installer.h"
#include "models/os/windows/win32_version_info.h"

namespace {

std::wstring ownFolder()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L"\\/"));
}

std::wstring ownPath()
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

bool exists(const std::wstring &path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = std::wstring(temp) + L"quorvane-update-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(counter++);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~ScratchFolder()
    {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name != L"." && name != L"..")
                    DeleteFileW((path + L"\\" + name).c_str());
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(path.c_str());
    }
    std::wstring file(const std::wstring &name) const { return path + L"\\" + name; }

    std::wstring path;
    static inline int counter = 0;
};

void writeFile(const std::wstring &path, const std::string &bytes)
{
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::string digestOf(const std::wstring &path)
{
    win32::HeldFile file(path);
    return file.sha256Hex().value_or(std::string());
}

bool waitFor(const std::wstring &path, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 50) {
        if (exists(path))
            return true;
        Sleep(50);
    }
    return exists(path);
}

} // namespace

TEST(Win32VersionInfo, ReadsTheProductVersionOfAnExecutable)
{
    EXPECT_EQ(win32::productVersionOf(ownPath()), std::optional<std::wstring>(L"1.0.4+5"));
}

TEST(Win32VersionInfo, NothingForAFileWithoutAVersionResource)
{
    EXPECT_FALSE(win32::productVersionOf(ownFolder() + L"\\installer_stub.exe").has_value());
    EXPECT_FALSE(win32::productVersionOf(ownFolder() + L"\\no-such-file.exe").has_value());
}

TEST(Win32Installer, Sha256OfKnownTexts)
{
    EXPECT_EQ(win32::sha256Hex("abc", 3),
              std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(win32::sha256Hex("", 0),
              std::optional<std::string>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

TEST(Win32Installer, HeldFileCannotBeChangedReplacedOrDeleted)
{
    ScratchFolder folder;
    const std::wstring path = folder.file(L"Quorvane-Setup-9.9.9-x64.exe");
    const std::wstring other = folder.file(L"other.exe");
    writeFile(path, "verified");
    writeFile(other, "swapped");
    {
        win32::HeldFile held(path);
        ASSERT_TRUE(held.isOpen());
        const HANDLE writer =
            CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(DeleteFileW(path.c_str()));
        EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        const HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        if (reader != INVALID_HANDLE_VALUE)
            CloseHandle(reader);
        EXPECT_EQ(held.sha256Hex(), win32::sha256Hex("verified", 8));
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(Win32Installer, StartsAVerifiedInstallerThroughTheShell)
{
    ScratchFolder folder;
    const std::wstring installer = folder.file(L"Quorvane-Setup-9.9.9-x64.exe");
    ASSERT_TRUE(CopyFileW((ownFolder() + L"\\installer_stub.exe").c_str(), installer.c_str(), FALSE));
    const win32::InstallerLaunch launch = win32::launchVerifiedInstaller(installer, digestOf(installer));
    EXPECT_TRUE(launch.verified);
    EXPECT_GT(launch.code, 32);
    EXPECT_TRUE(waitFor(installer + L".ran", 20000));
    // The handle is let go once the shell has answered.
    Sleep(200);
    for (int attempt = 0; attempt < 50 && !DeleteFileW(installer.c_str()); ++attempt)
        Sleep(100);
    EXPECT_FALSE(exists(installer));
}

TEST(Win32Installer, DigestThatNoLongerMatchesStartsNothing)
{
    ScratchFolder folder;
    const std::wstring installer = folder.file(L"Quorvane-Setup-9.9.9-x64.exe");
    ASSERT_TRUE(CopyFileW((ownFolder() + L"\\installer_stub.exe").c_str(), installer.c_str(), FALSE));
    std::string digest = digestOf(installer);
    digest.back() = digest.back() == '0' ? '1' : '0';
    const win32::InstallerLaunch launch = win32::launchVerifiedInstaller(installer, digest);
    EXPECT_FALSE(launch.verified);
    EXPECT_EQ(launch.code, 0);
    Sleep(1000);
    EXPECT_FALSE(exists(installer + L".ran"));
}

TEST(Win32Installer, RefusedStartGivesTheShellsCode)
{
    ScratchFolder folder;
    const std::wstring installer = folder.file(L"Quorvane-Setup-9.9.9-x64.exe");
    writeFile(installer, "not a program");
    const win32::InstallerLaunch launch = win32::launchVerifiedInstaller(installer, digestOf(installer));
    EXPECT_TRUE(launch.verified);
    EXPECT_LE(launch.code, 32);
}

TEST(Win32Installer, MissingFileIsNotVerified)
{
    ScratchFolder folder;
    const win32::InstallerLaunch launch =
        win32::launchVerifiedInstaller(folder.file(L"gone.exe"), std::string(64, 'a'));
    EXPECT_FALSE(launch.verified);
}
