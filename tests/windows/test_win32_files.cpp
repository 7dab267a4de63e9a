#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "models/os/windows/win32_files.h"

namespace {

// A fresh folder under the temporary folder, removed with what is in it.
class Folder {
public:
    Folder()
    {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH, temp);
        _path = std::wstring(temp) + L"quorvane-files-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(_path.c_str(), nullptr);
    }
    ~Folder()
    {
        for (const wchar_t *name : {L"store.json", L"store.json.bak", L"store.json.tmp", L"missing.bak"})
            DeleteFileW(file(name).c_str());
        RemoveDirectoryW(_path.c_str());
    }
    std::wstring file(const wchar_t *name) const { return _path + L"\\" + name; }

private:
    std::wstring _path;
};

void write(const std::wstring &path, const std::string &bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

std::string read(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    char buffer[256];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
}

} // namespace

// A store keeps its backup as a second name of the previous file and then renames the new text
// over the store's own name: the backup must keep the previous text.
TEST(Win32Files, ASecondNameKeepsTheFileWhenTheFirstIsReplaced)
{
    Folder folder;
    const std::wstring store = folder.file(L"store.json");
    const std::wstring backup = folder.file(L"store.json.bak");
    const std::wstring next = folder.file(L"store.json.tmp");
    write(store, "[previous]");
    ASSERT_TRUE(win32::createHardLink(store, backup));
    EXPECT_EQ(read(backup), "[previous]");

    write(next, "[next]");
    ASSERT_TRUE(MoveFileExW(next.c_str(), store.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(read(store), "[next]");
    EXPECT_EQ(read(backup), "[previous]");
}

TEST(Win32Files, NoSecondNameOverAnotherFileOrForNoFile)
{
    Folder folder;
    const std::wstring store = folder.file(L"store.json");
    const std::wstring backup = folder.file(L"store.json.bak");
    write(store, "[store]");
    write(backup, "[older]");
    EXPECT_FALSE(win32::createHardLink(store, backup));
    EXPECT_EQ(read(backup), "[older]");
    EXPECT_FALSE(win32::createHardLink(folder.file(L"store.json.tmp"), folder.file(L"missing.bak")));
    EXPECT_EQ(read(folder.file(L"missing.bak")), "<missing>");
}
